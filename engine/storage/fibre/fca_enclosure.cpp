/*
 * Loads a server's fibre-channel storage from its agent, namely host controllers, logical drives,
 * arrays and the attachments between them, and keeps it in step with the agent afterwards.
 * LoadConfig builds and links the objects, MapOsDisks then ties the drives to operating-system
 * disks and passes them to the arrays, and AttachSharedEnclosures joins network-storage arrays to
 * enclosures shared between servers. The InValidate methods compare the loaded state with the
 * agent and answer true when it has to be loaded again. Links between the objects are plain
 * pointers, which ClearConfig ends together.
 */
#include "engine/storage/fibre/fca_enclosure.h"

#include <algorithm>
#include <cstdint>

#include "engine/components/pci_device.h"
#include "engine/components/pci_subsystem.h"
#include "engine/framework/agent_version_info.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "engine/storage/os_physical_disk.h"
#include "engine/storage/os_physical_disk_system.h"
#include "foundation/cwolk_exception.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/snmp_oid.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/text_helpers.h"

namespace {

// An embedded fibre-channel device in the PCI records' kind bits.
const int32_t kFibreChannelKindMask = 16;
const int32_t kAttachedState = 2;
const char kOnServer[] = "<!=STO_On=RUXMSG> on <!/STO_On>";

std::string Column(const char* entry, int column) { return entry + IntToText(column); }

// The reply's index component n places from the end (0 the last); -1 without one.
int32_t ComponentFromEnd(const SnmpValue& reply, uint32_t n) {
  const SnmpOid name = reply.GetNameOid();
  // The test also keeps the unsigned subtraction below from wrapping. For a name ending in .3.7, n
  // = 0 gives 7 and n = 1 gives 3.
  if (name.GetLength() <= n) return -1;
  return static_cast<int32_t>(name.GetComponent(name.GetLength() - 1 - n));
}

// The operating-system disk from the sixth character of the agent's text; "" for a text
// of five characters or fewer.
std::string OsDiskNameOf(const std::string& text) { return text.size() > 5 ? text.substr(5) : std::string(); }

// The leading decimal digits of the text; 0 without any, capped at the largest int.
int32_t LeadingNumber(const std::string& text) {
  // The sum is kept in 64 bits and checked after each digit, so it is at most INT32_MAX before the
  // next multiplication and cannot overflow. "3 C: D:" gives 3, and "sda" gives 0.
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(n);
}

// A Windows disk's key is its name up to the first blank ("3 C: D:" gives "3").
std::string OsDiskKey(const std::string& diskName, bool windows, bool isLinux) {
  // Without a blank, find gives npos and substr returns the whole name. The result is compared
  // with what OsDiskNameOf cuts from the agent's text, so "3 C: D:" meets "Disk 3".
  if (windows) return diskName.substr(0, diskName.find(' '));
  if (isLinux) return diskName;
  return std::string();
}

}  // namespace

// The reload mark is set from the start, as LoadConfig does nothing without it.
FCAEnclosure::FCAEnclosure() : Subsystem("Storage") { SetReloadNeeded(true); }

FCAEnclosure::~FCAEnclosure() { ClearConfig(); }

void FCAEnclosure::Reset() { ClearConfig(); }

void FCAEnclosure::ClearConfig() {
  Subsystem::Reset();
  m_vAttachments.clear();
  // The drives no array holds are found before the arrays go: an array frees its own
  // drives, and their shares, under its enclosure's lock.
  std::vector<FCALgclDrive*> unheld;
  for (FCALgclDrive* d : m_vLogicalDrives) {
    const bool held = std::any_of(m_vFibreArrays.begin(), m_vFibreArrays.end(),
                                  [d](const std::unique_ptr<FibreArray>& a) { return a->HoldsLogicalDrive(d); });
    if (!held) unheld.push_back(d);
  }
  m_vFibreArrays.clear();
  // These include the drives of a load that failed before there were arrays: LoadLogicalDrives
  // gives up its ownership, so nothing else would free them.
  for (FCALgclDrive* d : unheld) delete d;
  m_vLogicalDrives.clear();
  m_vHbas.clear();
  ClearChildren();
  m_iWorstArrayStatus = 0;
  // Set again on each clearing, so the next LoadConfig starts over, also after a failed load, and
  // SampleMetrics refuses to run until then.
  SetReloadNeeded(true);
}

bool FCAEnclosure::IsWindowsAgent() const { return GetAgentInfo() != nullptr && GetAgentInfo()->IsWindows(); }

bool FCAEnclosure::IsLinuxAgent() const {
  return GetAgentInfo() != nullptr && GetAgentInfo()->GetOsType() == AgentVersionInfo::kOsLinux;
}

// ------------------------------------------------------------------------------ load

bool FCAEnclosure::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  // False here means that nothing was loaded because nothing had to be; a failed load gives the
  // same answer.
  if (!IsReloadNeeded()) return false;
  ClearConfig();
  // ClearConfig has just reset the base as well, so the base's part of the load is repeated before
  // the loaders run.
  Subsystem::LoadConfig(session, agentInfo);
  // The order matters: arrays and port attachments are kept only for storage that has a logical
  // drive, so the drives have to be there first. The first failure stops the chain, and what was
  // loaded so far is thrown away.
  if (!LoadHostControllers(session) || !LoadLogicalDrives(session, agentInfo) || !LoadFibreArrays(session) ||
      !LoadAttachments(session)) {
    ClearConfig();
    return false;
  }
  LinkLoadedObjects();
  SetReloadNeeded(false);
  return true;
}

bool FCAEnclosure::LoadHostControllers(SnmpSession& session) {
  // The walk over the first column supplies the index, and the other columns are read one by one
  // with it as suffix. An exception in any of these reads gives false, which makes LoadConfig drop
  // everything.
  SnmpTableWalk walk(session, Column(kHostControllerEntry, 1));
  try {
    for (SnmpValue row; walk.Next(row);) {
      const int32_t i = row.GetInteger();
      const std::string suffix = "." + IntToText(i);
      auto hba = std::make_unique<FCAHostController>();
      hba->SetHbaIndex(i);
      hba->SetModelId(session.GetInteger(Column(kHostControllerEntry, 3) + suffix));
      hba->SetPciSlot(session.GetInteger(Column(kHostControllerEntry, 2) + suffix));
      hba->SetConditionOid(Column(kHostControllerEntry, 4) + suffix);
      hba->SetLastCondition(session.GetInteger(hba->GetConditionOid()));
      hba->SetWorldWidePortName(session.GetText(Column(kHostControllerEntry, 12) + suffix));
      m_vHbas.push_back(std::move(hba));
    }
  } catch (const CWOLKException&) {
    return false;
  }
  return true;
}

bool FCAEnclosure::LoadLogicalDrives(SnmpSession& session, AgentVersionInfo* agentInfo) {
  const bool windows = agentInfo != nullptr && agentInfo->IsWindows();
  const bool isLinux = agentInfo != nullptr && agentInfo->GetOsType() == AgentVersionInfo::kOsLinux;
  SnmpTableWalk walk(session, Column(kLogicalDriveEntry, 9));
  try {
    for (SnmpValue row; walk.Next(row);) {
      // The row's index ends in the storage index followed by the drive number: a name ending in
      // .2.5 is drive 5 on storage 2.
      const int32_t a = ComponentFromEnd(row, 1);
      const int32_t b = ComponentFromEnd(row, 0);
      const int32_t size = row.GetInteger();
      const std::string text =
          session.GetText(Column(kLogicalDriveEntry, 13) + "." + IntToText(a) + "." + IntToText(b));
      // rfind with position 0 tests for a prefix. Rows whose text names no disk in the form of the
      // agent's system are skipped, and InValidateLgclDrives has to use the same test or its count
      // would not match.
      const bool names = (windows && text.rfind("Disk", 0) == 0) || (isLinux && text.rfind("/dev/", 0) == 0);
      if (!names) continue;
      auto drive = std::make_unique<FCALgclDrive>();
      drive->SetNumber(b);
      drive->SetStorageIndex(a);
      drive->SetReportedSize(size);
      // The factor is 1,048,576 / 1,000,000, the ratio of a binary to a decimal megabyte. A
      // reported 1000 becomes 1048.576 and is rounded to 1049.
      drive->SetSize(static_cast<int32_t>(RoundHalfUp(size * 1.048576)));
      // "Disk 3" leaves the name "3" and the number 3; "/dev/sda" leaves "sda" and, having no
      // leading digit, the number 0.
      drive->SetOsDiskName(OsDiskNameOf(text));
      drive->SetOsDiskNumber(LeadingNumber(drive->GetOsDiskName()));
      // The list holds plain pointers, so ownership is given up here. ClearConfig deletes each
      // drive that no array holds by then.
      m_vLogicalDrives.push_back(drive.release());
    }
  } catch (const CWOLKException&) {
    return false;
  }
  return true;
}

bool FCAEnclosure::LoadFibreArrays(SnmpSession& session) {
  SnmpTableWalk walk(session, Column(kArrayEntry, 2));
  try {
    for (SnmpValue row; walk.Next(row);) {
      const int32_t s = ComponentFromEnd(row, 0);
      // Arrays that the agent sees but that carry none of this server's drives are left out.
      if (!HasLogicalDriveOnStorage(s)) continue;
      const std::string suffix = "." + IntToText(s);
      auto array = std::make_unique<FibreArray>();
      array->SetArrayIndex(s);
      array->SetArraySerial(session.GetText(Column(kArrayEntry, 3) + suffix));
      array->SetArrayName(session.GetText(Column(kArrayEntry, 4) + suffix));
      array->LookupModel(session.GetInteger(Column(kArrayEntry, 19) + suffix));
      array->SetAgentInfo(GetAgentInfo());
      m_vFibreArrays.push_back(std::move(array));
    }
  } catch (const CWOLKException&) {
    return false;
  }
  return true;
}

bool FCAEnclosure::LoadAttachments(SnmpSession& session) {
  m_vAttachments.clear();
  // Port attachments go first because LoadControllerAttachments drops a record whose controller
  // index and port are already known; in the other order the controller records would never meet
  // them.
  return LoadPortAttachments(session) && LoadControllerAttachments(session);
}

bool FCAEnclosure::LoadPortAttachments(SnmpSession& session) {
  SnmpTableWalk walk(session, Column(kPortAttachmentEntry, 1));
  try {
    for (SnmpValue row; walk.Next(row);) {
      const std::string suffix = "." + IntToText(row.GetInteger());
      const int32_t c = session.GetInteger(Column(kPortAttachmentEntry, 2) + suffix);
      const int32_t p = session.GetInteger(Column(kPortAttachmentEntry, 3) + suffix);
      session.GetInteger(Column(kPortAttachmentEntry, 6) + suffix);
      const int32_t s = session.GetInteger(Column(kPortAttachmentEntry, 5) + suffix);
      const int32_t state = session.GetInteger(Column(kPortAttachmentEntry, 4) + suffix);
      // Only attached ports that lead to storage with a loaded drive are kept. A port dropped here
      // does not block a controller record with the same indexes later.
      if (state != kAttachedState || !HasLogicalDriveOnStorage(s)) continue;
      auto record = std::make_unique<StorageAttachment>();
      record->SetKind(StorageAttachment::kKindPort);
      record->SetControllerIndex(c);
      record->SetPort(p);
      record->SetStorageIndex(s);
      m_vAttachments.push_back(std::move(record));
    }
  } catch (const CWOLKException&) {
    return false;
  }
  return true;
}

bool FCAEnclosure::LoadControllerAttachments(SnmpSession& session) {
  SnmpTableWalk walk(session, Column(kControllerAttachmentEntry, 1));
  try {
    for (SnmpValue row; walk.Next(row);) {
      const std::string suffix = "." + IntToText(row.GetInteger());
      auto record = std::make_unique<StorageAttachment>();
      record->SetKind(StorageAttachment::kKindController);
      record->SetControllerIndex(session.GetInteger(Column(kControllerAttachmentEntry, 2) + suffix));
      record->SetPort(session.GetInteger(Column(kControllerAttachmentEntry, 3) + suffix));
      record->SetStorageIndex(session.GetInteger(Column(kControllerAttachmentEntry, 6) + suffix));
      session.GetInteger(Column(kControllerAttachmentEntry, 7) + suffix);
      // Controller index and port identify an attachment; the storage index is not compared. With
      // controller 1, port 2 already listed, a second record for 1 and 2 is discarded. Unlike
      // ports, these records are not filtered by state or storage, and one without a matching
      // array stays unlinked.
      const bool known = std::any_of(m_vAttachments.begin(), m_vAttachments.end(), [&](const auto& a) {
        return a->GetControllerIndex() == record->GetControllerIndex() && a->GetPort() == record->GetPort();
      });
      if (!known) m_vAttachments.push_back(std::move(record));
    }
  } catch (const CWOLKException&) {
    return false;
  }
  return true;
}

bool FCAEnclosure::LinkLoadedObjects() {
  // Attachments, arrays and drives meet through the storage index. The pointers stay good while
  // the lists grow, since the vectors move the unique_ptrs and not the objects.
  for (auto& array : m_vFibreArrays) {
    for (auto& a : m_vAttachments) {
      if (a->GetStorageIndex() != array->GetArrayIndex()) continue;
      a->SetFibreArray(array.get());
      array->AddAttachment(a.get());
    }
    for (FCALgclDrive* d : m_vLogicalDrives)
      if (d->GetStorageIndex() == array->GetArrayIndex()) d->SetFibreArray(array.get());
  }
  return true;
}

bool FCAEnclosure::HasLogicalDriveOnStorage(int32_t storageIndex) const {
  return std::any_of(m_vLogicalDrives.begin(), m_vLogicalDrives.end(),
                     [storageIndex](FCALgclDrive* d) { return d->GetStorageIndex() == storageIndex; });
}

FCALgclDrive* FCAEnclosure::FindLogicalDriveByOsDiskName(const std::string& name) const {
  for (FCALgclDrive* d : m_vLogicalDrives)
    if (d->GetOsDiskName() == name) return d;
  return nullptr;
}

// ----------------------------------------------------------------- links after the load

void FCAEnclosure::FindHbasInPciDevices(PCISubsystem* pci) {
  // Works in two passes. Controllers reported by the agent first claim their PCI records; then
  // records still unclaimed may become controllers of their own. The order keeps a claimed card
  // from being listed a second time.
  if (pci == nullptr) return;
  bool embeddedClaimed = false;
  for (auto& hba : m_vHbas) {
    if (hba->GetModelId() == FCAHostController::kUnclaimingModel) continue;
    if (hba->GetPciSlot() > 0) {
      PCIDevice* device = pci->FindDeviceBySlot(hba->GetPciSlot());
      if (device == nullptr) continue;
      // Both ports of such a card are reported as separate controllers with the same slot. The
      // first to arrive becomes claimant and port 1, the next finds the record claimed and becomes
      // second claimant and port 2.
      if (hba->GetModelId() == FCAHostController::kDualPortModel) {
        if (device->GetClaimant() == nullptr) {
          device->SetClaimant(hba.get());
          hba->SetHbaPort(1);
        } else {
          device->SetSecondClaimant(hba.get());
          hba->SetHbaPort(2);
        }
      } else {
        device->SetClaimant(hba.get());
      }
    } else {
      PCIDevice* device = pci->FindEmbeddedDevice(kFibreChannelKindMask);
      if (device == nullptr) continue;
      // Embedded controllers have no slot to tell them apart, so the flag records whether the
      // device already went to one of them: the first is port 1, a later one port 2.
      if (!embeddedClaimed) {
        device->SetClaimant(hba.get());
        hba->SetHbaPort(1);
        embeddedClaimed = true;
      } else {
        device->SetSecondClaimant(hba.get());
        hba->SetHbaPort(2);
      }
    }
  }
  // These controllers have no index from the agent and are numbered from a start value of their
  // own. The index matters because LinkAttachmentsToHbas matches by it. A record that yields no
  // controller uses up no number.
  int32_t next = FCAHostController::kFirstPciHbaIndex;
  for (PCIDevice* device : pci->GetDevices()) {
    if (device->IsEmpty() || device->GetClaimant() != nullptr) continue;
    std::unique_ptr<FCAHostController> hba = FCAHostController::CreateFromPciDevice(*device);
    if (!hba) continue;
    hba->SetHbaIndex(next++);
    m_vHbas.push_back(std::move(hba));
  }
}

bool FCAEnclosure::MapOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo* agentInfo) {
  const bool windows = agentInfo != nullptr && agentInfo->IsWindows();
  const bool isLinux = agentInfo != nullptr && agentInfo->GetOsType() == AgentVersionInfo::kOsLinux;
  for (int i = 0; i < disks.GetDiskCount(); ++i) {
    OsPhysicalDisk* disk = disks.GetDisk(i);
    const std::string key = OsDiskKey(disk->GetDiskName(), windows, isLinux);
    for (FCALgclDrive* d : m_vLogicalDrives) {
      // The first drive with the disk's key gets the disk and the search ends. A drive that
      // matches no disk is not marked valid here and makes AreLogicalDrivesMapped answer false.
      if (d->GetOsDiskName() != key) continue;
      d->SetOsDisk(disk);
      d->SetValid(true);
      disk->SetTraced(true);
      break;
    }
  }
  // The arrays receive their drives only after the disks are linked. Each gets its own copy of the
  // complete list, and its tree is built once the mapping is done.
  for (auto& array : m_vFibreArrays) {
    array->MapLogicalDrives(std::vector<FCALgclDrive*>(m_vLogicalDrives));
    array->BuildTree();
  }
  return true;
}

bool FCAEnclosure::AreLogicalDrivesMapped() const {
  // With no logical drives at all the answer is true.
  return std::all_of(m_vLogicalDrives.begin(), m_vLogicalDrives.end(),
                     [](FCALgclDrive* d) { return d->GetOsDisk() != nullptr; });
}

void FCAEnclosure::LinkAttachmentsToHbas(std::vector<StorageAttachment*> attachments) {
  for (StorageAttachment* a : attachments) {
    for (auto& hba : m_vHbas) {
      // The search does not stop at a match: each controller with this index gets the attachment,
      // and the attachment itself is left with the last of them.
      if (hba->GetHbaIndex() != a->GetControllerIndex()) continue;
      a->SetHba(hba.get());
      hba->AddAttachment(a);
    }
  }
}

std::vector<StorageAttachment*> FCAEnclosure::GetAttachments() const {
  std::vector<StorageAttachment*> list;
  // The list does not own the attachments; its pointers end with the next ClearConfig or
  // LoadAttachments.
  for (const auto& a : m_vAttachments) list.push_back(a.get());
  return list;
}

FCAHostController* FCAEnclosure::AddHba(std::unique_ptr<FCAHostController> hba) {
  m_vHbas.push_back(std::move(hba));
  return m_vHbas.back().get();
}

FibreArray* FCAEnclosure::AddFibreArray(std::unique_ptr<FibreArray> array) {
  m_vFibreArrays.push_back(std::move(array));
  return m_vFibreArrays.back().get();
}

// --------------------------------------------------------------------- shared enclosures

bool FCAEnclosure::AttachSharedEnclosures(SnmpSession& session, const std::string& serverSerial,
                                          const std::string& serverName) {
  // False ends the work at the first array that fails, and arrays handled before it stay attached.
  // The two locks are never held together here: the registry's is released before the enclosure's
  // is taken.
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  for (auto& array : m_vFibreArrays) {
    if (!array->IsNetworkStorage()) continue;
    GateLockGuard registryHold(registry.GetLock());
    if (!registryHold) return false;
    // Search and creation happen under one hold of the registry lock, so two servers that see the
    // same serial number cannot both create its enclosure.
    NSEncl* enclosure = registry.FindBySerial(array->GetArraySerial());
    if (enclosure == nullptr) enclosure = registry.CreateAndAdd(session, array->GetArrayIndex());
    if (enclosure == nullptr) return false;
    // Registered enclosures live until exit: a busy one is waited for without the registry
    // lock, which every other server's storage and the pages need meanwhile.
    registryHold.Unlock();
    GateLockGuard hold(enclosure->GetLock());
    if (!hold) return false;
    // Tested under the enclosure's lock, so of several servers waiting for a new enclosure one
    // initializes it and the others find it done.
    if (enclosure->NeedsInitialize()) enclosure->Initialize(session, array->GetArrayIndex());
    array->SetSharedEnclosure(enclosure);
    array->SetAttachedServerName(serverName);
    for (int i = 0; i < array->GetLogicalDriveCount(); ++i) {
      FCALgclDrive* drive = array->GetLogicalDrive(i);
      // The share belongs to this server's serial number and the drive number. Without one the
      // drive's share is set to null below, which also drops a link from an earlier call.
      NSServerShare* share = enclosure->GetServerShare(serverSerial, drive->GetNumber());
      if (share != nullptr) {
        // Two paths to one drive of the enclosure meet in one share: the drive that gets
        // it last holds it, so that it is freed once.
        for (FCALgclDrive* other : m_vLogicalDrives)
          if (other != drive && other->GetServerShare() == share) other->SetServerShare(nullptr);
        share->SetServerName(serverName);
        share->SetServerDriveName(drive->GetNodeName());
        share->SetDisplayName(drive->GetNodeName() + kOnServer + serverName);
        share->SetServerDrive(drive);
        share->CopyLogicalDriveGeometry();
      }
      drive->SetServerShare(share);
    }
    enclosure->AddServerName(serverName);
  }
  return true;
}

bool FCAEnclosure::InValidateConfig(SnmpSession& session) {
  // Enclosures are checked first, and a change there makes the drive check pointless. True tells
  // the caller that the configuration no longer fits.
  if (InValidateEnclosures(session)) return true;
  return InValidateLgclDrives(session);
}

bool FCAEnclosure::InValidateEnclosures(SnmpSession& session) {
  // Marks are cleared here and set for each array the agent still reports; one left unmarked after
  // the walk has been removed.
  for (auto& array : m_vFibreArrays) array->SetRevalidationMark(false);
  SnmpTableWalk walk(session, Column(kArrayEntry, 3));
  try {
    for (SnmpValue row; walk.Next(row);) {
      const int32_t s = ComponentFromEnd(row, 0);
      const std::string serial = row.GetText();
      auto match = std::find_if(m_vFibreArrays.begin(), m_vFibreArrays.end(),
                                [&](const auto& a) { return a->GetArraySerial() == serial; });
      // An unknown serial number is not a change in itself, because the load also ignores arrays
      // without drives of this server. A new drive on such an array is noticed by
      // InValidateLgclDrives.
      if (match == m_vFibreArrays.end()) continue;
      FibreArray* array = match->get();
      // The serial number identifies the array, so a different index is simply taken over and
      // causes no reload.
      array->SetArrayIndex(s);
      const std::string name = session.GetText(Column(kArrayEntry, 4) + "." + IntToText(s));
      if (name != array->GetArrayName()) {
        LogDetail(session.GetAgent(), "FCAEnclosure::InValidateEnclosures: Name Changed");
        return true;
      }
      array->SetRevalidationMark(true);
    }
  } catch (const CWOLKException&) {
    LogDetail(session.GetAgent(), "FCAEnclosure::InValidateEnclosures: SNMP exception");
    return true;
  }
  for (auto& array : m_vFibreArrays) {
    if (!array->GetRevalidationMark()) {
      LogDetail(session.GetAgent(), "FCAEnclosure::InValidateEnclosures: Enclosure Removed");
      return true;
    }
    NSEncl* enclosure = array->GetSharedEnclosure();
    if (enclosure == nullptr) continue;
    GateLockGuard hold(enclosure->GetLock());
    // An enclosure whose lock cannot be had is passed over in this round and does not count as
    // changed.
    if (!hold) continue;
    // The shared enclosure is refreshed in place. What is found there does not make this method
    // answer true, so the server's own objects are kept.
    if (enclosure->GetState() == NSEncl::kStateInitialized) {
      enclosure->InValidateConfig(session, array->GetArrayIndex());
    } else if (enclosure->NeedsInitialize()) {
      enclosure->Initialize(session, array->GetArrayIndex());
    }
  }
  return false;
}

bool FCAEnclosure::InValidateLgclDrives(SnmpSession& session) {
  const bool windows = IsWindowsAgent();
  const bool isLinux = IsLinuxAgent();
  int count = 0;
  SnmpTableWalk walk(session, Column(kLogicalDriveEntry, 13));
  try {
    for (SnmpValue row; walk.Next(row);) {
      const int32_t a = ComponentFromEnd(row, 1);
      const int32_t b = ComponentFromEnd(row, 0);
      const std::string text = row.GetText();
      if (!((windows && text.rfind("Disk", 0) == 0) || (isLinux && text.rfind("/dev/", 0) == 0))) continue;
      ++count;
      // Drives are recognized by their operating-system name, so new storage and drive numbers are
      // only copied over, while an unknown name means an added drive.
      FCALgclDrive* drive = FindLogicalDriveByOsDiskName(OsDiskNameOf(text));
      if (drive == nullptr) {
        LogDetail(session.GetAgent(), "FCAEnclosure::InValidateLgclDrives: Logical Drive Added");
        return true;
      }
      drive->SetStorageIndex(a);
      drive->SetNumber(b);
    }
  } catch (const CWOLKException&) {
    LogDetail(session.GetAgent(), "FCAEnclosure::InValidateLgclDrives: SNMP exception");
    return true;
  }
  // Each counted row matched a loaded drive, so a different count points to a drive that is gone:
  // three known rows against four loaded drives give true.
  if (count != static_cast<int>(m_vLogicalDrives.size())) {
    LogDetail(session.GetAgent(), "FCAEnclosure::InValidateLgclDrives: Logical Drive Removed");
    return true;
  }
  return false;
}

// ------------------------------------------------------------------ sampling, analysis

void FCAEnclosure::SetAnalysisSamples(int count) {
  for (auto& array : m_vFibreArrays) array->SetAnalysisSamples(count);
  for (auto& hba : m_vHbas) hba->SetAnalysisSamples(count);
  for (FCALgclDrive* d : m_vLogicalDrives) d->SetAnalysisSamples(count);
}

bool FCAEnclosure::InitializeMetrics() {
  for (FCALgclDrive* d : m_vLogicalDrives) d->InitializeDisplayMetrics();
  for (auto& array : m_vFibreArrays) array->InitializeDisplayMetrics();
  for (auto& hba : m_vHbas) hba->InitializeDisplayMetrics();
  return true;
}

bool FCAEnclosure::SampleMetrics() {
  // Without a loaded configuration nothing is sampled, and the round is not counted either.
  if (IsReloadNeeded()) return false;
  // Each array finds its enclosure under the registry lock and samples under the
  // enclosure's alone: a registry lock held across would make every server's storage wait
  // while one enclosure is busy with another server.
  for (auto& array : m_vFibreArrays) array->SampleMetrics();
  for (auto& hba : m_vHbas) hba->SampleMetrics();
  CountSample();
  return true;
}

bool FCAEnclosure::AnalyzePerformance() {
  // Only the arrays decide the worst status: 1, 3 and 2 give 3, and no arrays give 0. Host
  // controllers are analysed too, but their result stays with them.
  int worst = 0;
  for (auto& array : m_vFibreArrays) {
    array->AnalyzePerformance();
    worst = std::max(worst, array->GetPerformance());
  }
  for (auto& hba : m_vHbas) hba->AnalyzePerformance();
  m_iWorstArrayStatus = worst;
  return true;
}

int FCAEnclosure::GetBytesPerSample() const {
  // The estimate depends on the object counts alone, so it changes only when drives, arrays or
  // controllers are added or cleared.
  return kBytesPerLogicalDrive * static_cast<int>(m_vLogicalDrives.size()) +
         kBytesPerFibreArray * static_cast<int>(m_vFibreArrays.size()) + kBytesPerHba * static_cast<int>(m_vHbas.size());
}

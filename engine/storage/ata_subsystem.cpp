/*
 * Loads IDE controllers, ATA disks and logical drives from the agent's SNMP tables, links them and
 * maps them to the operating system's disks. LoadConfig reads disks first, then logical drives,
 * then controllers, and LinkComponents joins them; MapToOsDisks and LinkControllersToPciDevices
 * work on the linked result. Disks and logical drives are held here, while the controllers belong
 * to the base class and m_cntlrs only points to them. Sampling and analysis are passed to the
 * controllers, but rows are gathered from all three lists. A pending reload stops sampling and
 * analysis.
 */
#include "engine/storage/ata_subsystem.h"

#include <algorithm>

#include "engine/components/pci_device.h"
#include "engine/components/pci_subsystem.h"
#include "engine/framework/agent_version_info.h"
#include "engine/storage/os_physical_disk.h"
#include "engine/storage/os_physical_disk_system.h"
#include "foundation/cwolk_exception.h"
#include "foundation/snmp_oid.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/text_helpers.h"

namespace {

const std::string kIde = ".1.3.6.1.4.1.32473.14";
const std::string kRevisionMajor = kIde + ".1.1.0";
const std::string kRevisionMinor = kIde + ".1.2.0";
const std::string kControllerTable = kIde + ".2.3.1.1.";
const std::string kDiskTable = kIde + ".2.4.1.1.";
const std::string kLogicalDriveTable = kIde + ".2.6.1.1.";
const char* kUnassigned = "UnAssigned";
const char* kNotMapped = "Not Mapped";
const int32_t kIdeKindMask = 2;

std::string Column(const std::string& table, int column, const std::string& suffix) {
  return table + std::to_string(column) + suffix;
}

// Channel and position both count from 2, so (2, 3) is the primary slave and (3, 2) the secondary
// master. Any other pair gives the unknown location.
std::string Location(int32_t channel, int32_t position) {
  if (channel == 2 && position == 2) return "<!=ASSST_Primary_Master=RUXMSG>Primary Master<!/ASSST_Primary_Master>";
  if (channel == 2 && position == 3) return "<!=ASSST_Primary_Slave=RUXMSG>Primary Slave<!/ASSST_Primary_Slave>";
  if (channel == 3 && position == 2)
    return "<!=ASSST_Secondary_Master=RUXMSG>Secondary Master<!/ASSST_Secondary_Master>";
  if (channel == 3 && position == 3) return "<!=ASSST_Secondary_Slave=RUXMSG>Secondary Slave<!/ASSST_Secondary_Slave>";
  return "<!=ASSST_Unknown_Location=RUXMSG>Unknown Location<!/ASSST_Unknown_Location>";
}

// The last two components of a row's name: controller and disk (or logical-drive) index.
bool RowIndexes(const SnmpValue& row, int32_t& c, int32_t& d) {
  // A row name ending in ".1.3" gives controller 1 and disk or logical drive 3. A name with fewer
  // than two components is refused, and the callers skip that row.
  const SnmpOid oid = row.GetNameOid();
  if (oid.GetLength() < 2) return false;
  c = static_cast<int32_t>(oid.GetComponent(oid.GetLength() - 2));
  d = static_cast<int32_t>(oid.GetComponent(oid.GetLength() - 1));
  return true;
}

// Each octet is one index, not a bit mask: the bytes 1, 2 give the disk indexes 1 and 2.
std::vector<int32_t> OctetIndexes(const std::vector<uint8_t>& bytes) {
  return std::vector<int32_t>(bytes.begin(), bytes.end());
}

// Converts units of 1048576 bytes to units of 1000000 bytes: 1000 becomes 1048.576 and is rounded
// to 1049.
int32_t SizeOfCapacity(int32_t capacity) { return static_cast<int32_t>(RoundHalfUp(capacity * 1.048576)); }

// The key an OS disk's name offers a claimant: up to its first blank.
std::string NameToBlank(const std::string& name) { return name.substr(0, name.find(' ')); }

}  // namespace

AtaSubsystem::AtaSubsystem() : StorageFamily("ATA Subsystem") {}

// The qualified name makes plain that this class's own Reset runs, as virtual calls in a
// destructor do not reach a derived class.
AtaSubsystem::~AtaSubsystem() { AtaSubsystem::Reset(); }

void AtaSubsystem::Reset() {
  // These pointers go first because the base Reset deletes the controllers they point to.
  m_cntlrs.clear();
  StorageFamily::Reset();  // deletes the controllers and with them their channels
  m_logicalDrives.clear();
  m_disks.clear();
  ClearChildren();
}

bool AtaSubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  // False therefore means either that the loaded configuration still stands or, further down, that
  // loading failed and everything was cleared.
  if (!IsReloadNeeded()) return false;
  Reset();
  SetAgentInfo(agentInfo);
  // The order matters: LoadDisks sets the revision that ReadOsName tests for both tables, and
  // LoadControllers keeps only controllers that a loaded disk or logical drive refers to. A
  // failure in one step drops the results of all.
  if (!LoadDisks(session, agentInfo) || !LoadLogicalDrives(session, agentInfo) || !LoadControllers(session)) {
    Reset();
    return false;
  }
  LinkComponents();
  SetReloadNeeded(false);
  return true;
}

bool AtaSubsystem::ReadOsName(SnmpSession& session, const std::string& oid, AgentVersionInfo* agentInfo,
                              std::string& name) {
  // At or below the default revision the name column is not read at all. The placeholder contains
  // a blank, so it can never equal a key cut by NameToBlank.
  if (m_iRevision <= kDefaultRevision) {
    name = kNotMapped;
    return false;
  }
  std::string prefix;
  if (agentInfo && agentInfo->IsWindows())
    prefix = "Disk ";
  else if (agentInfo && agentInfo->GetOsType() == AgentVersionInfo::kOsLinux)
    prefix = "/dev/";
  const std::string text = session.GetText(oid);
  // The prefix is taken as five characters; a shorter text names nothing.
  if (text.size() >= 5 && text.compare(0, 5, prefix) == 0 && prefix.size() == 5) {
    // "Disk 0" on Windows gives "0" and "/dev/sda" on Linux gives "sda". On other systems the
    // prefix stays empty and fails the size test, so the name becomes the unassigned placeholder.
    name = text.substr(5);
    return true;
  }
  name = kUnassigned;
  return false;
}

bool AtaSubsystem::LoadDisks(SnmpSession& session, AgentVersionInfo* agentInfo) {
  m_disks.clear();
  try {
    // Major and minor are folded into one comparable number: 4 and 20 give 420. An agent that does
    // not answer gets the default revision, which also turns off reading of OS names.
    m_iRevision = session.GetInteger(kRevisionMajor) * 100 + session.GetInteger(kRevisionMinor);
  } catch (const CWOLKException&) {
    m_iRevision = kDefaultRevision;
  }
  SnmpTableWalk walk(session, kDiskTable + "2");
  SnmpValue row;
  // Tells an absent table from a broken walk. An exception before the first row is taken as "no
  // disks" and the load goes on; one after a row would leave a partial list, so the load fails.
  // The other two loaders follow the same rule.
  bool replied = false;
  try {
    while (walk.Next(row)) {
      replied = true;
      int32_t c = 0, d = 0;
      // The row is skipped, but it has already counted as a reply.
      if (!RowIndexes(row, c, d)) continue;
      const std::string suffix = "." + std::to_string(c) + "." + std::to_string(d);
      auto disk = std::make_unique<AtaDisk>();
      disk->m_iControllerIndex = c;
      disk->m_iDiskIndex = d;
      disk->m_sModel = session.GetText(Column(kDiskTable, 3, suffix));
      disk->m_iCapacity = session.GetInteger(Column(kDiskTable, 8, suffix));
      disk->m_iSize = SizeOfCapacity(disk->m_iCapacity);
      disk->m_iChannel = session.GetInteger(Column(kDiskTable, 11, suffix));
      disk->m_iPosition = session.GetInteger(Column(kDiskTable, 12, suffix));
      disk->m_iLogicalDriveNumber = session.GetInteger(Column(kDiskTable, 13, suffix));
      disk->m_iSpare = session.GetInteger(Column(kDiskTable, 14, suffix));
      // The status name is kept because AtaDisk::InValidateConfig reads it again later.
      disk->m_sStatusOid = Column(kDiskTable, 6, suffix);
      disk->m_iStatus = session.GetInteger(disk->m_sStatusOid);
      disk->SetAgentInfo(agentInfo);
      if (!ReadOsName(session, Column(kDiskTable, 15, suffix), agentInfo, disk->m_sOsName)) disk->SetValid(false);
      disk->m_sLocation = Location(disk->m_iChannel, disk->m_iPosition);
      m_disks.push_back(std::move(disk));
    }
  } catch (const CWOLKException&) {
    if (replied) return false;
    SetReloadNeeded(false);
  }
  return true;
}

bool AtaSubsystem::LoadLogicalDrives(SnmpSession& session, AgentVersionInfo* agentInfo) {
  m_logicalDrives.clear();
  SnmpTableWalk walk(session, kLogicalDriveTable + "2");
  SnmpValue row;
  bool replied = false;
  try {
    while (walk.Next(row)) {
      replied = true;
      int32_t c = 0, l = 0;
      if (!RowIndexes(row, c, l)) continue;
      const std::string suffix = "." + std::to_string(c) + "." + std::to_string(l);
      auto drive = std::make_unique<AtaLogicalDrive>();
      drive->m_iControllerIndex = c;
      drive->m_iIndex = l;
      drive->m_raidLevel.SetFromIdeRaidType(session.GetInteger(Column(kLogicalDriveTable, 3, suffix)));
      drive->m_iCapacity = session.GetInteger(Column(kLogicalDriveTable, 4, suffix));
      drive->m_iSize = SizeOfCapacity(drive->m_iCapacity);
      drive->m_sStatusOid = Column(kLogicalDriveTable, 5, suffix);
      drive->m_iStatus = session.GetInteger(drive->m_sStatusOid);
      // These are only index numbers; the pointers in m_members and m_spares are separate and are
      // not filled here.
      drive->m_memberIndexes = OctetIndexes(session.GetBytes(Column(kLogicalDriveTable, 7, suffix)));
      drive->m_iStripeSize = session.GetInteger(Column(kLogicalDriveTable, 8, suffix));
      drive->m_spareIndexes = OctetIndexes(session.GetBytes(Column(kLogicalDriveTable, 9, suffix)));
      drive->SetAgentInfo(agentInfo);
      // The result is not needed: on failure the name holds a placeholder, and the drive stays
      // unmapped unless MapToOsDisks finds a match.
      ReadOsName(session, Column(kLogicalDriveTable, 11, suffix), agentInfo, drive->m_sOsName);
      m_logicalDrives.push_back(std::move(drive));
    }
  } catch (const CWOLKException&) {
    if (replied) return false;
    SetReloadNeeded(false);
  }
  return true;
}

bool AtaSubsystem::HasDevicesOnController(int32_t c) const {
  return std::any_of(m_disks.begin(), m_disks.end(), [c](const auto& d) { return d->m_iControllerIndex == c; }) ||
         std::any_of(m_logicalDrives.begin(), m_logicalDrives.end(),
                     [c](const auto& l) { return l->m_iControllerIndex == c; });
}

bool AtaSubsystem::LoadControllers(SnmpSession& session) {
  for (IDECntlr* c : m_cntlrs) c->ClearChildren();
  m_cntlrs.clear();
  SnmpTableWalk walk(session, kControllerTable + "1");
  SnmpValue row;
  bool replied = false;
  try {
    while (walk.Next(row)) {
      replied = true;
      const SnmpOid oid = row.GetNameOid();
      if (oid.GetLength() < 1) continue;
      const int32_t c = static_cast<int32_t>(oid.GetComponent(oid.GetLength() - 1));
      // A controller without loaded disks or logical drives is left out, so the two other tables
      // have to be loaded before this one.
      if (!HasDevicesOnController(c)) continue;
      const std::string suffix = "." + std::to_string(c);
      auto cntlr = std::make_unique<IDECntlr>();
      cntlr->SetControllerIndex(c);
      cntlr->SetModelName(session.GetText(Column(kControllerTable, 3, suffix)));
      cntlr->SetPciSlot(session.GetInteger(Column(kControllerTable, 5, suffix)));
      cntlr->SetAgentInfo(GetAgentInfo());
      cntlr->GetSupportedSpeed().SetCode(4);
      // Ownership passes to the base class, and the returned pointer is cast back to the type just
      // created. m_cntlrs must therefore be cleared whenever the base class drops its controllers.
      m_cntlrs.push_back(static_cast<IDECntlr*>(AddController(std::move(cntlr))));
    }
  } catch (const CWOLKException&) {
    if (replied) return false;
    SetReloadNeeded(false);
  }
  return true;
}

bool AtaSubsystem::LinkComponents() {
  std::vector<AtaDisk*> disks;
  for (auto& d : m_disks) disks.push_back(d.get());
  std::vector<AtaLogicalDrive*> drives;
  for (auto& l : m_logicalDrives) drives.push_back(l.get());
  // Linking comes before the two loops below: SetGeometry counts a drive's members, and
  // CheckComplete tests a disk's controller, channel and logical drive. Run earlier, they would
  // see empty links.
  for (IDECntlr* c : m_cntlrs) {
    c->LinkChildren(disks, drives);
    c->BuildTree();
  }
  for (auto& l : m_logicalDrives) l->SetGeometry();
  for (auto& d : m_disks) d->CheckComplete();
  return true;
}

bool AtaSubsystem::MapToOsDisks(OsPhysicalDiskSystem& osDisks, AgentVersionInfo* agentInfo) {
  const bool windows = agentInfo && agentInfo->IsWindows();
  const bool linux = agentInfo && agentInfo->GetOsType() == AgentVersionInfo::kOsLinux;
  for (auto& disk : m_disks) {
    disk->SetValid(false);
    for (int i = 0; i < osDisks.GetDiskCount(); ++i) {
      OsPhysicalDisk* os = osDisks.GetDisk(i);
      // On Windows only the part before the first blank is compared: an OS disk named "0 C:" gives
      // "0", which matches the agent's "Disk 0" after ReadOsName has cut it. On Linux the whole
      // name is compared.
      const std::string key = windows ? NameToBlank(os->GetDiskName()) : linux ? os->GetDiskName() : std::string();
      if (key != disk->m_sOsName) continue;
      disk->m_pOsDisk = os;
      os->SetTraced(true);
      disk->SetValid(true);
      if (disk->m_pController) os->SetMappedTo(disk->m_pController->GetNodeName());
      // The first match wins, so a disk gets at most one OS disk.
      break;
    }
  }
  // Logical drives come after the single disks, so the drive's OS disk replaces whatever a member
  // was given above.
  for (auto& drive : m_logicalDrives) {
    for (int i = 0; i < osDisks.GetDiskCount(); ++i) {
      OsPhysicalDisk* os = osDisks.GetDisk(i);
      if (NameToBlank(os->GetDiskName()) != drive->m_sOsName) continue;
      drive->m_pOsDisk = os;
      os->SetTraced(true);
      if (drive->m_pController) os->SetMappedTo(drive->m_pController->GetNodeName());
      for (AtaDisk* member : drive->m_members) {
        member->m_pOsDisk = os;
        member->SetValid(true);
      }
      break;
    }
    // This has to follow the mapping, as a missing OS disk is an issue and the flags are kept once
    // worked out. It also marks the members of a faulty drive before the controllers are checked
    // below.
    drive->CheckValid();
  }
  bool valid = true;
  // The loop does not stop at the first invalid controller, so each one gets its own check.
  for (IDECntlr* c : m_cntlrs)
    if (!c->CheckValid()) valid = false;
  SetValid(valid);
  return true;
}

void AtaSubsystem::LinkControllersToPciDevices(PCISubsystem* pci) {
  if (!pci) return;
  for (IDECntlr* c : m_cntlrs) {
    const int32_t slot = c->GetPciSlot();
    // A positive slot number finds the device by slot, 0 looks among the embedded devices and a
    // negative number among the chipset's. A controller without a matching device is passed over.
    PCIDevice* device = slot > 0    ? pci->FindDeviceBySlot(slot)
                        : slot == 0 ? pci->FindEmbeddedDevice(kIdeKindMask)
                                    : pci->FindChipsetDevice(kIdeKindMask);
    if (!device) continue;
    device->SetClaimant(c);
    device->SetName(c->GetModelName());
  }
}

int AtaSubsystem::GetBytesPerSample() const {
  const int shownDrives = static_cast<int>(
      std::count_if(m_logicalDrives.begin(), m_logicalDrives.end(), [](const auto& l) { return l->IsShown(); }));
  int channels = 0;
  for (IDECntlr* c : m_cntlrs)
    if (c->AreChannelsShown()) channels += c->GetChannelCount();
  // Two disks, one shown logical drive and one controller with two shown channels give 95 * 3 + 75
  // * 1 + 67 * 2 = 494. Logical drives with fewer than two members are left out, as they write no
  // metrics row.
  return 95 * (GetDiskCount() + shownDrives) + 75 * static_cast<int>(m_cntlrs.size()) + 67 * channels;
}

bool AtaSubsystem::InValidateConfig(SnmpSession& session) {
  // One changed controller is enough, so the remaining ones are not asked.
  for (IDECntlr* c : m_cntlrs)
    if (c->InValidateConfig(session)) return true;
  return false;
}

bool AtaSubsystem::InitializeMetrics() {
  for (IDECntlr* c : m_cntlrs) c->InitializeDisplayMetrics();
  return true;
}

void AtaSubsystem::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  for (IDECntlr* c : m_cntlrs) c->SetAnalysisSamples(count);
}

bool AtaSubsystem::SampleMetrics() {
  // While a reload is pending the components may be missing or out of date, so no sample is taken
  // or counted.
  if (IsReloadNeeded()) return false;
  for (IDECntlr* c : m_cntlrs) c->SampleMetrics();
  CountSample();
  return true;
}

bool AtaSubsystem::AnalyzePerformance() {
  if (IsReloadNeeded()) return false;
  for (IDECntlr* c : m_cntlrs) c->AnalyzePerformance();
  return true;
}

bool AtaSubsystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                               StatementList& statements) {
  // A false result ends the work at once, but statements already added stay in the list, so the
  // caller has to decide what becomes of them.
  for (IDECntlr* c : m_cntlrs)
    if (!c->WriteConfig(deviceKey, cfgTime, statements)) return false;
  for (auto& l : m_logicalDrives)
    if (!l->WriteConfig(deviceKey, cfgTime, statements)) return false;
  for (auto& d : m_disks)
    if (!d->WriteConfig(deviceKey, cfgTime, statements)) return false;
  return true;
}

bool AtaSubsystem::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                const std::string& sampleTime, StatementList& statements) {
  // Disks and logical drives are written from here and not through their controllers, in the same
  // order as in WriteConfig.
  for (IDECntlr* c : m_cntlrs)
    if (!c->WriteMetrics(deviceKey, cfgTime, sampleTime, statements)) return false;
  for (auto& l : m_logicalDrives)
    if (!l->WriteMetrics(deviceKey, cfgTime, sampleTime, statements)) return false;
  for (auto& d : m_disks)
    if (!d->WriteMetrics(deviceKey, cfgTime, sampleTime, statements)) return false;
  return true;
}

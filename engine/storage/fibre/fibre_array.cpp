/*
 * Ties one server's view of a fibre array to the enclosure that several servers may share. The
 * array takes over mapped drives, sums their samples and rates itself by the worst of them.
 * Destruction, sampling and the analysis of network-storage models go through FindSharedEnclosure,
 * which returns the enclosure already locked, and a guard then adopts that lock. Inside it the
 * order matters: drives feed their shares before the enclosure samples, and the enclosure analyses
 * before the drives read their shares.
 */
#include "engine/storage/fibre/fibre_array.h"

#include <algorithm>
#include <optional>

#include "engine/framework/agent_version_info.h"
#include "engine/framework/performance_status.h"
#include "engine/storage/fibre/fca_lgcl_drive.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/storage/fibre/storage_attachment.h"
#include "engine/storage/os_physical_disk.h"
#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/js_escape.h"
#include "foundation/reference_row.h"

namespace {

constexpr const char* kUnknownModel = "<!=FCAET_Unknown_Model=RUXMSG>UnKnown<!/FCAET_Unknown_Model>";
constexpr const char* kUnknown = "<!=STO_Unknown=RUXMSG>Unknown<!/STO_Unknown>";
constexpr const char* kUnidentifiedArray = "<!=FCAET_Un_Fibre_Array=RUXMSG>Unidentified Fibre Array<!/FCAET_Un_Fibre_Array>";

}  // namespace

FibreArray::FibreArray()
    : StorageTarget("FIBREARRAY"),
      m_sArrayModelName(kUnknownModel),
      m_sArrayShortModelName(kUnknownModel),
      m_sArrayName(kUnknown),
      m_sArraySerial(kUnknown) {}

FibreArray::~FibreArray() {
  NSEncl* enclosure = FindSharedEnclosure();
  if (enclosure == nullptr) {
    // No registered enclosure, so no drive of this array holds a share in one.
    m_vArrayLogicalDrives.clear();
    return;
  }
  // The lock was taken in FindSharedEnclosure; the guard only takes over releasing it at the end
  // of the destructor.
  GateLockGuard hold(enclosure->GetLock(), GateLockGuard::kAdopt);
  m_vArrayLogicalDrives.clear();  // each drive deletes its share inside the enclosure
  // The name noted at attachment comes first, and the agent's current name serves only when none
  // was noted.
  if (!m_sAttachedServerName.empty()) enclosure->RemoveServerName(m_sAttachedServerName);
  else if (GetAgentInfo() != nullptr) enclosure->RemoveServerName(GetAgentInfo()->GetServerName());
  // This comes last so that the refresh meets an enclosure already without this array's shares and
  // server name.
  if (GetNSEnclosureRegistry().AreRefreshesHeld()) enclosure->HoldRefresh();
  else enclosure->RefreshConfig();
}

bool FibreArray::IsNetworkStorageModel(int32_t modelId) {
  switch (modelId) {
    case 3: case 4: case 7: case 8: case 9: return true;
    default: return false;
  }
}

void FibreArray::LookupModel(int32_t modelId) {
  m_iArrayModelId = modelId;
  // The flag depends on the id alone, so it holds even when the lookup fails: model 7 without a
  // row is still network storage, under the unidentified name.
  m_bNetworkStorage = IsNetworkStorageModel(modelId);
  const std::string query =
      "SELECT Model_Name, Short_Model_Name FROM Supported_External_Storage WHERE Model_Id = " + std::to_string(modelId);
  const bool found = ReadReferenceRow(query, [this](AdoRecordSet& rs) {
    m_sArrayModelName = rs.GetFieldValue("Model_Name");
    m_sArrayShortModelName = rs.GetFieldValue("Short_Model_Name");
  });
  if (!found) m_sArrayModelName = kUnidentifiedArray;
}

// Two locks are taken one after the other, never together. A null result means that no lock is
// held; any other result obliges the caller to release the enclosure's lock.
NSEncl* FibreArray::FindSharedEnclosure() {
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  NSEncl* enclosure = nullptr;
  {
    // The inner block ends the registry hold before the enclosure's lock is requested.
    GateLockGuard registryHold(registry.GetLock());
    if (!registryHold) return nullptr;
    enclosure = registry.FindBySerial(m_sArraySerial);
  }
  // A registered enclosure lives until exit, so its lock is waited for without the
  // registry's: another server's worker may hold it through a revalidation over SNMP, and
  // every other server's storage and the pages need the registry meanwhile.
  if (enclosure == nullptr || !enclosure->GetLock().Lock()) return nullptr;
  // Reached only on success, so after a failed search the member still names the enclosure found
  // earlier.
  m_pSharedEnclosure = enclosure;
  return enclosure;
}

// The list holds plain pointers, and a drive that is taken belongs to this array's unique_ptr from
// then on. The caller must give up its own ownership of such drives, or they would be deleted
// twice.
bool FibreArray::MapLogicalDrives(const std::vector<FCALgclDrive*>& drives) {
  bool took = false;
  for (FCALgclDrive* drive : drives) {
    // An array whose index was never set has -1 and so does not match a drive still at its default
    // index of 0.
    if (drive == nullptr || drive->GetStorageIndex() != m_iArrayIndex || !drive->IsMapped()) continue;
    // This lets the same list be passed again: a second unique_ptr for one drive would delete it
    // twice.
    if (HoldsLogicalDrive(drive)) continue;  // taken already: one owner
    drive->SetFibreArray(this);
    // The disk gets the name the array has at this moment, so the array name should be set before
    // mapping.
    drive->GetOsDisk()->SetMappedTo(GetNodeName());
    m_vArrayLogicalDrives.emplace_back(drive);
    took = true;
  }
  return took;
}

bool FibreArray::HoldsLogicalDrive(const FCALgclDrive* drive) const {
  return std::any_of(m_vArrayLogicalDrives.begin(), m_vArrayLogicalDrives.end(),
                     [drive](const std::unique_ptr<FCALgclDrive>& d) { return d.get() == drive; });
}

FCALgclDrive* FibreArray::GetLogicalDrive(int index) const {
  return index < 0 || index >= GetLogicalDriveCount() ? nullptr : m_vArrayLogicalDrives[index].get();
}

// Children are added as plain pointers; the drives stay owned by the array, and unmapped ones are
// left out of the tree.
void FibreArray::BuildTree() {
  for (auto& drive : m_vArrayLogicalDrives)
    if (drive->IsMapped()) AddChild(drive.get());
}

bool FibreArray::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  AddDisplayMetric(&m_ArrayTransfersPerSec, 1);
  AddDisplayMetric(&m_ArrayMBytesPerSec, 100);
  AddDisplayMetric(&m_ArrayMillisecPerTransfer, 1);
  AddDisplayMetric(&m_EnclosureQueue, 10);
  return true;
}

void FibreArray::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  for (SnmpMetric* m : {&m_ArrayMBytesPerSec, &m_ArrayTransfersPerSec, &m_ArrayMillisecPerTransfer, &m_EnclosureQueue})
    m->SetAnalysisSamples(GetAnalysisSamples());
}

bool FibreArray::SampleMetrics() {
  NSEncl* enclosure = FindSharedEnclosure();
  std::optional<GateLockGuard> hold;
  // The guard is optional because an array without an enclosure samples its drives with no
  // enclosure lock at all.
  if (enclosure != nullptr) hold.emplace(enclosure->GetLock(), GateLockGuard::kAdopt);
  m_ArraySample.Reset();
  // The drives hand their samples to their shares inside the enclosure, under its lock.
  for (auto& drive : m_vArrayLogicalDrives) {
    // The drive must sample first, since the sum below reads the sample this call stores.
    drive->SampleMetrics();
    m_ArraySample.AddReadWrite(drive->GetLogicalSample());
  }
  if (enclosure != nullptr) {
    // The interval is reported before the enclosure samples, so that it is already known there in
    // this round.
    if (GetAgentInfo() != nullptr) enclosure->NoteServerInterval(GetAgentInfo()->GetSampleSeconds());
    enclosure->SampleMetrics();
    // The rest touches only this array's own metrics, so other servers need not wait for it.
    hold.reset();
  }
  m_ArrayMBytesPerSec.AddSample(m_ArraySample.GetMBytes());
  m_ArrayTransfersPerSec.AddSample(m_ArraySample.GetTransfers());
  m_ArrayMillisecPerTransfer.AddSample(m_ArraySample.GetMillisecPerTransfer());
  m_EnclosureQueue.AddSample(m_ArraySample.GetQueueLength());
  CountSample();
  return true;
}

bool FibreArray::AnalyzePerformance() {
  bool found = false;
  bool enclosureEnough = false;
  // Held until the drives have read their shares: another server's worker may analyse the
  // same enclosure, and rewrite those shares' statuses, as soon as it is released.
  std::optional<GateLockGuard> hold;
  // Only network-storage models look for an enclosure here, whereas sampling looks for one
  // whatever the model.
  if (m_bNetworkStorage) {
    if (NSEncl* enclosure = FindSharedEnclosure()) {
      hold.emplace(enclosure->GetLock(), GateLockGuard::kAdopt);
      found = true;
      // The enclosure works out its shares' statuses, which the drives take over below.
      enclosure->AnalyzePerformance();
      enclosureEnough = enclosure->HasEnoughSamples();
      m_bHasLinkedSample = enclosure->GetLinkedSampleTime(m_sLinkedSampleTime);
    }
  }
  int worst = StatusNormal;
  for (auto& drive : m_vArrayLogicalDrives) {
    drive->AnalyzePerformance();
    // Taking the maximum relies on status values that rise with severity, so one major drive among
    // normal ones makes the whole array major.
    worst = std::max(worst, drive->GetPerformance());
  }
  hold.reset();
  if (found) {
    // Both counts must suffice: the array's own samples and those of the enclosure, whose analysis
    // the drive statuses come from.
    if (!HasEnoughSamples() || !enclosureEnough)
      SetStatus(StatusUnknown, kMsgNotEnoughSamples);
    else if (worst >= StatusMajor)
      SetStatusWithAction(StatusMajor, kMsgVeryHigh, kActVeryHigh);
    else if (worst == StatusMinor)
      SetStatus(StatusMinor, kMsgHigh);
    else
      SetStatus(StatusNormal, kMsgNormal);
  } else if (m_bNetworkStorage) {
    SetStatus(StatusUnknown, kMsgNoEnclosure);
  } else {
    SetStatus(HasEnoughSamples() ? StatusNormal : StatusUnknown, kMsgOtherModel);
  }
  return true;
}

bool FibreArray::GetEnclosureSampleTime(std::string& text) const {
  if (m_bHasLinkedSample)
    text = m_sLinkedSampleTime;
  else
    text.clear();
  return m_bHasLinkedSample;
}

void FibreArray::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=STO_Enclosure_Cfg_Hdr=RUXMSG>*Enclosure Configuration<!/STO_Enclosure_Cfg_Hdr>");
  lines.push_back(m_sArrayModelName);
  lines.push_back("<!=STO_Name_Colon=RUXMSG>Name: <!/STO_Name_Colon>" + m_sArrayName);
  lines.push_back("<!=STO_Serial_Number_Colon=RUXMSG>Serial Number: <!/STO_Serial_Number_Colon>" + m_sArraySerial);
  // Each attachment appends its own controller lines, in the order in which the attachments were
  // added.
  for (StorageAttachment* a : m_vArrayAttachments) a->DescribeController(lines);
}

void FibreArray::DescribeOsDisks(TextLines& lines) const {
  for (const auto& drive : m_vArrayLogicalDrives) {
    if (!drive->IsMapped()) continue;
    lines.push_back("<!=STO_Disk_Bold=RUXMSG>Disk<b> <!/STO_Disk_Bold>" + drive->GetOsDisk()->GetDiskName() +
                    "<!=FCAET_Is_Defined_On=RUXMSG></b> is defined on <!/FCAET_Is_Defined_On>" + m_sArrayName + ".");
  }
}

bool FibreArray::WriteConfigTree(FILE* file) {
  if (file == nullptr) return false;
  for (size_t i = 0; i < m_vArrayLogicalDrives.size(); ++i) {
    FCALgclDrive* drive = m_vArrayLogicalDrives[i].get();
    if (!drive->IsMapped()) continue;
    drive->SetParentKey(GetNodeKey());
    // The number is the position among all drives, unmapped ones included. If the second of three
    // drives is unmapped, the keys end in -LD-0 and -LD-2. Key and depth are set before the line
    // is built because the line reads them back from the drive.
    drive->SetNodeKey(GetNodeKey() + "-LD-" + std::to_string(i));
    drive->SetDepth(GetDepth() + 1);
    // Two blanks after the first, third and fourth commas: the form these lines have always had.
    const std::string line = "\"" + JsArgumentEscape(drive->GetParentKey()) + "\",  " +
                             std::to_string(drive->GetDepth()) + ", \"" + JsArgumentEscape(drive->GetNodeKey()) +
                             "\",  \"" + JsArgumentEscape(drive->GetNodeName()) + "\",  " + drive->GetTreeLineTail() +
                             "\n";
    // Writing by length puts the text out as it is, so a percent sign in a name is not taken for a
    // format.
    std::fwrite(line.data(), 1, line.size(), file);
  }
  return true;
}

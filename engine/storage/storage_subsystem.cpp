/*
 * Joins file systems, OS disks, ATA, array, SCSI and fibre storage into one node and passes each
 * step of the server's cycle on to them. LoadConfig loads the members, maps their disks to the OS
 * disks and then clears the reload mark, which most later steps test first. BuildTree then
 * collects the controllers into m_controllers; the analysis and the issue reports read that list,
 * so they see controllers only after it has run. Sampling takes its totals from the OS disks, and
 * Reset empties everything and asks for a reload.
 */
#include "engine/storage/storage_subsystem.h"

#include <algorithm>
#include <utility>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/array/rux_tessel_cntlr.h"
#include "foundation/js_escape.h"
#include "foundation/text_helpers.h"

namespace {

// Messages of the analysis.
const int kMsgFewSamples = 4000;  // + 1 not every disk traced, + 2 a controller not valid
const int kMsgNotLoaded = 4001;
const int kMsgNormal = 4011;
const int kMsgDegraded = 4023;
const int kMsgCritical = 4030;
const int kMsgNoData = 9999;

// Bits that GetConfigIssueFlags combines and WriteConfigIssues tests, so a new issue needs the
// next free power of two.
const uint32_t kIssueController = 1;
const uint32_t kIssueUntracedDisks = 2;
const uint32_t kIssueInaccessible = 4;
const uint32_t kIssueAtaAgent = 8;
const uint32_t kIssueAnalysisAgent = 16;

// Below this many controllers the tree orders them by slot and leaves model-5 adapters out.
const int kSortedControllerLimit = 20;
// From this many fibre arrays on they are shown in the order m_fibre holds them.
const int kSortedFibreArrayLimit = 100;
const int kLeftOutHbaModel = 5;
const int kBytesPerOsDisk = 88;

// Gives the middle part of a child's node key in WriteConfigTree. The names must match the
// components' type names exactly; any other type gets a bare dash and is told apart by its number
// alone.
const char* KindCode(const std::string& typeName) {
  if (typeName == "TESSELCntlr") return "-AC-";
  if (typeName == "SCSICntlr") return "-SC-";
  if (typeName == "IDECntlr") return "-IC-";
  if (typeName == "HBA") return "-HBA-";
  if (typeName == "FIBREARRAY") return "-FCSB-";
  if (typeName == "HardDrive") return "-UD-";
  return "-";
}

}  // namespace

StorageSubsystem::StorageSubsystem()
    : Subsystem("Storage"),
      m_TransfersPerSec(
          "<!=STOSST_Storage_Transfers_Sec=RUXMSG>Storage Transfers/Sec<!/STOSST_Storage_Transfers_Sec>"),
      m_MBytesPerSec("<!=STOSST_Storage_MBytes_Sec=RUXMSG>Storage MBytes/Sec<!/STOSST_Storage_MBytes_Sec>") {
  SetParentKey("Server");
  SetNodeKey("Storage");
  SetDepth(1);
}

// The qualified call names the version that runs, as a destructor does not reach overrides in
// derived classes. The members still exist at this point, so Reset can use them.
StorageSubsystem::~StorageSubsystem() { StorageSubsystem::Reset(); }

std::string StorageSubsystem::GetNodeName() {
  return "<!=STOSST_Storage_Tree=RUXMSG>Storage<!/STOSST_Storage_Tree>";
}

// A false return has two meanings: no reload was needed and the present data stays, or a member
// failed and everything was reset. IsReloadNeeded tells them apart afterwards.
bool StorageSubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  if (!IsReloadNeeded()) return false;
  Reset();
  // The base step is repeated because Reset, which also resets the base part, has run since the
  // first call.
  Subsystem::LoadConfig(session, agentInfo);
  Subsystem* members[] = {&m_fileSystems, &m_osDisks, &m_fibre, &m_ata, &m_arrays, &m_scsi};
  for (Subsystem* m : members) {
    // Loading is all or nothing: the first member to fail resets them all, and the reload mark
    // that Reset sets makes the next call try again.
    if (!m->LoadConfig(session, agentInfo)) {
      Reset();
      return false;
    }
  }
  // The order counts from here on. The families map their disks first, the shared enclosures are
  // attached before their attachments are handed out, and CreateUntracedDisks comes last, after
  // every family has had its chance to claim a disk.
  m_ata.MapToOsDisks(m_osDisks, agentInfo);
  m_arrays.MapOsDisks(m_osDisks, agentInfo);
  m_arrays.CheckValid();
  m_scsi.MapOsDisks(m_osDisks, agentInfo);
  m_fibre.MapOsDisks(m_osDisks, agentInfo);
  const std::string serial = agentInfo ? agentInfo->GetServerSerial() : std::string();
  const std::string name = agentInfo ? agentInfo->GetServerName() : std::string();
  m_fibre.AttachSharedEnclosures(session, serial, name);
  AttachStorage(m_fibre.GetAttachments());
  m_osDisks.CreateUntracedDisks();
  SetReloadNeeded(false);
  InitializeMetrics();
  return true;
}

// Arrays and HBAs both receive pointers to the same attachment objects, so the two sides meet in
// shared objects rather than in copies.
void StorageSubsystem::AttachStorage(std::vector<StorageAttachment*> attachments) {
  m_arrays.AttachStorage(attachments);
  m_fibre.LinkAttachmentsToHbas(attachments);
}

// True means that a member reported its configuration as no longer valid. The first one is enough,
// so later members are not asked; nothing is deleted here, and the reload mark leaves the
// rebuilding to the next LoadConfig.
bool StorageSubsystem::InValidateConfig(SnmpSession& session) {
  Subsystem* members[] = {&m_fileSystems, &m_osDisks, &m_ata, &m_arrays, &m_scsi, &m_fibre};
  for (Subsystem* m : members) {
    if (m->InValidateConfig(session)) {
      SetReloadNeeded(true);
      return true;
    }
  }
  return false;
}

bool StorageSubsystem::InitializeMetrics() {
  // The file systems are missing from this list and from those for sampling, analysis and metric
  // writing; they take part only in the configuration steps.
  Subsystem* members[] = {&m_osDisks, &m_ata, &m_arrays, &m_scsi, &m_fibre};
  for (Subsystem* m : members) m->InitializeMetrics();
  ClearDisplayMetrics();
  AddDisplayMetric(&m_TransfersPerSec, 1);
  AddDisplayMetric(&m_MBytesPerSec, 100);
  return true;
}

// Exactly one of the three marks is set on return. Only a partial collection returns false; when
// nothing was collected the result is still true, and a caller has to look at m_bCollectedNone to
// notice.
bool StorageSubsystem::CollectMetrics(SnmpSession& session) {
  m_bCollectedAll = m_bCollectedPartially = m_bCollectedNone = false;
  if (m_osDisks.CollectMetrics(session)) {
    m_bCollectedAll = true;
    return true;
  }
  if (m_osDisks.CollectedPartially()) {
    m_bCollectedPartially = true;
    return false;
  }
  // Without disks there is nothing to read, so nothing is missing: counting that as
  // "nothing collected" would fail every sample of the server.
  if (!IsReloadNeeded() && m_osDisks.GetDiskCount() == 0) m_bCollectedAll = true;
  else m_bCollectedNone = true;
  return true;
}

void StorageSubsystem::SaveDiskCounterBaselines() { m_osDisks.SaveCounterBaselines(); }

void StorageSubsystem::ComputeDiskSamples() { m_osDisks.ComputeDiskSamples(); }

bool StorageSubsystem::SampleMetrics() {
  if (IsReloadNeeded()) return false;
  Subsystem* members[] = {&m_osDisks, &m_ata, &m_fibre, &m_scsi, &m_arrays};
  for (Subsystem* m : members) m->SampleMetrics();
  // The totals are read after m_osDisks has sampled above. They come from the OS disks alone; the
  // samples of the controllers are not added to them.
  m_TransfersPerSec.AddSample(m_osDisks.GetTotalSample().GetTransfers());
  m_MBytesPerSec.AddSample(m_osDisks.GetTotalSample().GetMBytes());
  CountSample();
  return true;
}

bool StorageSubsystem::AnalyzePerformance() {
  if (IsReloadNeeded()) {
    SetStatus(0, kMsgNotLoaded);
    return false;
  }
  Subsystem* members[] = {&m_osDisks, &m_ata, &m_fibre, &m_scsi, &m_arrays};
  for (Subsystem* m : members) m->AnalyzePerformance();
  const bool traced = m_osDisks.AreAllDisksTraced();
  // Starting at 1 makes a server without controllers come out as normal, and a controller at level
  // 0 cannot lower the result: levels 0 and 2 give 2.
  int worst = 1;
  bool valid = true;
  // Fibre arrays are not in this list, so their worst level is fetched separately below. An HBA
  // that BuildTree left out does not count here either.
  for (Controller* c : m_controllers) {
    worst = std::max(worst, c->GetPerformance());
    if (!c->IsValid()) valid = false;
  }
  worst = std::max(worst, m_fibre.GetWorstArrayStatus());
  // Validity is recorded before the sample test, so it is up to date even while there are too few
  // samples for a level.
  SetValid(valid && traced);
  if (!HasEnoughSamples()) {
    // With an untraced disk and an invalid controller the message is 4000 + 1 + 2 = 4003.
    SetStatus(0, kMsgFewSamples + (traced ? 0 : 1) + (valid ? 0 : 2));
    return true;
  }
  switch (worst) {
    case 1: SetStatus(1, kMsgNormal); break;
    case 2: SetStatus(2, kMsgDegraded); break;
    case 3: SetStatus(3, kMsgCritical); break;
    default: SetStatus(0, kMsgNoData); break;
  }
  return true;
}

void StorageSubsystem::SetAnalysisSamples(int count) {
  Subsystem::SetAnalysisSamples(count);
  m_TransfersPerSec.SetAnalysisSamples(GetAnalysisSamples());
  m_MBytesPerSec.SetAnalysisSamples(GetAnalysisSamples());
  Subsystem* members[] = {&m_osDisks, &m_ata, &m_arrays, &m_scsi, &m_fibre};
  // The members get the count as asked for and limit it themselves; the two metrics above take the
  // value the base class kept.
  for (Subsystem* m : members) m->SetAnalysisSamples(count);
}

void StorageSubsystem::Reset() {
  HardwareComponent::Reset();
  m_TransfersPerSec.Reset();
  m_MBytesPerSec.Reset();
  Subsystem* members[] = {&m_fileSystems, &m_osDisks, &m_arrays, &m_scsi, &m_fibre, &m_ata};
  for (Subsystem* m : members) m->Reset();
  // These are plain pointers to controllers the families own and have just deleted. The list has
  // to be emptied in the same call, or the analysis and the reports would read freed objects.
  m_controllers.clear();
  ClearChildren();
  SetReloadNeeded(true);
}

bool StorageSubsystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                                   StatementList& statements) {
  // This order is also the order in which the members are handed the shared statement list.
  Subsystem* members[] = {&m_fileSystems, &m_osDisks, &m_arrays, &m_scsi, &m_fibre, &m_ata};
  for (Subsystem* m : members) m->WriteConfig(deviceKey, cfgTime, statements);
  return true;
}

bool StorageSubsystem::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                    const std::string& sampleTime, StatementList& statements) {
  Subsystem* members[] = {&m_osDisks, &m_arrays, &m_scsi, &m_fibre, &m_ata};
  for (Subsystem* m : members) m->WriteMetrics(deviceKey, cfgTime, sampleTime, statements);
  return true;
}

void StorageSubsystem::LinkControllersToPciDevices(PCISubsystem* pci) {
  m_ata.LinkControllersToPciDevices(pci);
  m_arrays.LinkControllersToPciDevices(pci);
  m_scsi.LinkControllersToPciDevices(pci);
  m_fibre.FindHbasInPciDevices(pci);
}

// Controllers and children are added to what is already there and only Reset empties both lists,
// so this belongs once after each load. Without loaded data it returns true and adds nothing.
bool StorageSubsystem::BuildTree() {
  if (IsReloadNeeded()) return true;
  m_osDisks.AddUntracedDisksToTree(this);
  // HBAs are counted before any is left out. With 17 controllers and 2 HBAs of model 5 the sum is
  // 19, so the tree is sorted and drops both HBAs; with one more controller it is 20, and both
  // stay, unsorted.
  const int n = m_ata.GetControllerCount() + m_arrays.GetControllerCount() + m_scsi.GetControllerCount() +
                m_fibre.GetHbaCount();
  const bool sorted = n < kSortedControllerLimit;
  std::vector<Controller*> found;
  for (int i = 0; i < m_ata.GetControllerCount(); ++i) found.push_back(m_ata.GetController(i));
  for (int i = 0; i < m_arrays.GetControllerCount(); ++i) found.push_back(m_arrays.GetController(i));
  for (int i = 0; i < m_scsi.GetControllerCount(); ++i) found.push_back(m_scsi.GetController(i));
  for (int i = 0; i < m_fibre.GetHbaCount(); ++i) {
    FCAHostController* hba = m_fibre.GetHba(i);
    if (sorted && hba->GetModelId() == kLeftOutHbaModel) continue;
    found.push_back(hba);
  }
  if (sorted) {
    // An exchange sort, not a stable one: the order it leaves among equal keys is the order
    // the tree has always shown.
    auto greater = [](Controller* a, Controller* b) {
      // The PCI slot decides first; the model ID only orders controllers that report the same
      // slot.
      if (a->GetPciSlot() != b->GetPciSlot()) return a->GetPciSlot() > b->GetPciSlot();
      return a->GetModelId() > b->GetModelId();
    };
    // Each place is compared with all later ones and swapped at once. Slots 3a, 3b, 1 become 1,
    // 3b, 3a: the swap of 3a with 1 carries it past 3b, which a stable sort would not do.
    for (size_t i = 0; i + 1 < found.size(); ++i)
      for (size_t j = i + 1; j < found.size(); ++j)
        if (greater(found[i], found[j])) std::swap(found[i], found[j]);
  }
  for (Controller* c : found) {
    // One loop fills both lists: m_controllers serves analysis and issue reports, the children
    // serve the tree. Fibre arrays further down become children only.
    m_controllers.push_back(c);
    AddChild(c);
  }
  std::vector<FibreArray*> arrays;
  for (int i = 0; i < m_fibre.GetFibreArrayCount(); ++i) arrays.push_back(m_fibre.GetFibreArray(i));
  if (arrays.size() < static_cast<size_t>(kSortedFibreArrayLimit)) {
    // Names compare as text, so a name ending in 10 comes before the same name ending in 2.
    std::stable_sort(arrays.begin(), arrays.end(),
                     [](FibreArray* a, FibreArray* b) { return a->GetNodeName() < b->GetNodeName(); });
  }
  for (FibreArray* a : arrays) AddChild(a);
  return true;
}

bool StorageSubsystem::WriteConfigTree(FILE* file) {
  SetParentKey("Server");
  SetNodeKey("Storage");
  // The keys are set before this test, so they are in place even when there is no file to write
  // to.
  if (file == nullptr) return false;
  SetDepth(1);
  WriteConfigTreeLine(file);
  // Without loaded data the node's own line is the whole tree, which still counts as success.
  if (IsReloadNeeded()) return true;
  for (int i = 0; i < GetChildCount(); ++i) {
    GenericObject* child = GetChild(i);
    child->SetParentKey("Storage");
    child->SetDepth(2);
    // The number is the position among all children, not within one kind: an array controller
    // followed by an HBA gives Storage-AC-0 and Storage-HBA-1.
    child->SetNodeKey("Storage" + std::string(KindCode(child->GetTypeName())) + std::to_string(i));
    if (child->GetTypeName() == "FIBREARRAY") {
      // The fibre arrays' own line form; the shared enclosures' lines carry the serial.
      auto* array = static_cast<FibreArray*>(child);
      std::string line = "\"" + JsArgumentEscape(child->GetParentKey()) + "\",  " + std::to_string(child->GetDepth()) +
                         ", \"" + JsArgumentEscape(child->GetNodeKey()) + "\",  \"" + JsArgumentEscape(child->GetNodeName()) +
                         "\", " + child->GetTreeLineTail();
      if (array->IsNetworkStorage()) line += ", \"" + JsArgumentEscape(array->GetArraySerial()) + "\"";
      line += "\n";
      std::fwrite(line.data(), 1, line.size(), file);
    } else {
      child->WriteConfigTreeLine(file);
    }
    // This must follow the key and depth settings above, because a component may build the keys of
    // its own children from them, as SCSIBUS does.
    child->WriteConfigTree(file);
  }
  return true;
}

// Worked out once and kept while m_bIssuesWorkedOut is set. As the controllers come from
// m_controllers, a first call before BuildTree would keep a result without them.
uint32_t StorageSubsystem::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  for (Controller* c : m_controllers) {
    if (c->HasConfigIssues()) {
      flags |= kIssueController;
      break;
    }
  }
  if (!m_osDisks.AreAllDisksTraced()) flags |= kIssueUntracedDisks;
  if (!IsAllStorageAccessible()) flags |= kIssueInaccessible;
  // Without agent information neither version bit is set. The ATA bit also needs at least one ATA
  // disk, so servers without such disks are not told to upgrade for them.
  if (AgentVersionInfo* info = GetAgentInfo()) {
    if (m_ata.GetDiskCount() > 0 && !info->SupportsAtaStorage()) flags |= kIssueAtaAgent;
    if (!info->SupportsStorageAnalysis()) flags |= kIssueAnalysisAgent;
  }
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

// The SCSI family answers true in every case, so it never makes storage count as inaccessible.
bool StorageSubsystem::IsAllStorageAccessible() {
  return m_ata.AreAllDisksMapped() && m_arrays.AreAllLogicalDrivesMapped() && m_scsi.AreAllDisksMapped() &&
         m_fibre.AreLogicalDrivesMapped();
}

// Returns whether a line was added, not whether a bit was set: on a system that is neither Windows
// nor Linux the untraced-disk bit alone adds none.
bool StorageSubsystem::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  const size_t before = lines.size();
  const std::string upgrade = "<!=STOSST_Up_DV_Mgt_Agnt_Ver=RUXMSG>Upgrade DV Management Agents to higher version <!/STOSST_Up_DV_Mgt_Agnt_Ver>";
  if (flags & kIssueUntracedDisks) {
    if (IsWindows())
      lines.push_back("<!=STOSST_Not_Traced_Support_Storage=RUXMSG>One or more Windows Physical Disks cannot be traced to the supporting storage.<!/STOSST_Not_Traced_Support_Storage>");
    if (IsLinux())
      lines.push_back("<!=STOSST_Not_Traced_Support_Storage1=RUXMSG>One or more Linux Physical Disks cannot be traced to the supporting storage.<!/STOSST_Not_Traced_Support_Storage1>");
  }
  if (flags & kIssueInaccessible)
    lines.push_back("<!=STOSST_Not_Access_Some_Storage=RUXMSG>Some storage cannot be accessed by the Operating System.<!/STOSST_Not_Access_Some_Storage>");
  AgentVersionInfo* info = GetAgentInfo();
  // The flags come from the caller, so the agent information is tested again here and a missing
  // version leaves just the fixed text.
  if (flags & kIssueAtaAgent)
    lines.push_back(upgrade + (info ? info->GetRequiredAtaVersion() : "") +
                    "<!=STOSST_Sup_ATA_Storage=RUXMSG> to support ATA Storage.<!/STOSST_Sup_ATA_Storage>");
  if (flags & kIssueAnalysisAgent)
    lines.push_back(upgrade + (info ? info->GetRequiredAnalysisVersion() : "") +
                    "<!=STOSST_Sup_Storage_Analysis=RUXMSG> to support Storage Analysis.<!/STOSST_Sup_Storage_Analysis>");
  // The controller bit is not tested; each controller is asked again, because every one with
  // issues gets its own line.
  for (Controller* c : m_controllers) {
    if (c->HasConfigIssues())
      lines.push_back("<!=STOST_Configuration_Issue_On=RUXMSG>One or more configuration issues detected on <!/STOST_Configuration_Issue_On><b>" +
                      c->GetNodeName() + "</b>");
  }
  return lines.size() > before;
}

bool StorageSubsystem::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back("<!=STOSST_Storage=RUXMSG>*Storage<!/STOSST_Storage>");
  if (IsReloadNeeded()) {
    // The heading is already written, so the reader sees why the section is empty, and false tells
    // the caller that no analysis followed.
    lines.push_back("<!=STOSST_Not_Collected_LMA=RUXMSG>Storage information could not be collected from the Lumerak Management agent.<!/STOSST_Not_Collected_LMA>");
    return false;
  }
  WriteConfigIssues(lines, GetConfigIssueFlags());
  for (Controller* c : m_controllers) c->WriteStaticAnalysis(lines);
  lines.push_back("<br>");
  return true;
}

void StorageSubsystem::WriteConfigText(TextLines& lines) {
  m_fileSystems.WriteFileSystemList(lines);
  lines.push_back("<br>");
  // The file system list is written in any case, the disk list only when there is a disk to show.
  if (m_osDisks.GetDiskCount() > 0) m_osDisks.WriteDiskList(lines);
}

// A count of zero writes no line, and one and several use separate messages because the wording
// differs.
void StorageSubsystem::WriteInventorySummary(TextLines& lines) {
  const int arrays = m_arrays.GetControllerCount();
  if (arrays == 1) lines.push_back("<!=STOSST_1_Ts_Array_Controller=RUXMSG>1 Tessel Array controller<!/STOSST_1_Ts_Array_Controller>");
  else if (arrays > 1) lines.push_back(IntToText(arrays) + "<!=STOSST_Ts_Array_Controllers=RUXMSG> Tessel Array controllers<!/STOSST_Ts_Array_Controllers>");
  const int scsi = m_scsi.GetControllerCount();
  if (scsi == 1) lines.push_back("<!=STOSST_1_SCSI_Adapter=RUXMSG>1 SCSI adapter<!/STOSST_1_SCSI_Adapter>");
  else if (scsi > 1) lines.push_back(IntToText(scsi) + "<!=STOSST_SCSI_Adapters=RUXMSG> SCSI adapters<!/STOSST_SCSI_Adapters>");
  const int hbas = m_fibre.GetHbaCount();
  if (hbas > 0) {
    std::string line;
    const int enclosures = m_fibre.GetFibreArrayCount();
    // Enclosures are mentioned only together with HBAs, as the first half of one sentence: 1
    // enclosure and 2 HBAs give "1 Network Storage Enclosure accessed through 2 Fibre Channel
    // HBAs".
    if (enclosures > 0) {
      line = enclosures == 1 ? "<!=STOSST_1_NS_Enclosure=RUXMSG>1 Network Storage Enclosure<!/STOSST_1_NS_Enclosure>"
                             : IntToText(enclosures) + "<!=STOSST_NS_Enclosures=RUXMSG> Network Storage Enclosures<!/STOSST_NS_Enclosures>";
      line += "<!=STOSST_Accessed_Through=RUXMSG> accessed through <!/STOSST_Accessed_Through>";
    }
    line += hbas == 1 ? "<!=STOSST_1_FB_CH_HBA=RUXMSG>1 Fibre Channel HBA<!/STOSST_1_FB_CH_HBA>"
                      : IntToText(hbas) + "<!=STOSST_FB_CH_HBAS=RUXMSG> Fibre Channel HBAs<!/STOSST_FB_CH_HBAS>";
    lines.push_back(line);
  }
}

// Three OS disks add 3 x 88 = 264 bytes to what the families report; the SCSI family's share is 0.
int StorageSubsystem::GetBytesPerSample() {
  return m_fibre.GetBytesPerSample() + m_scsi.GetBytesPerSample() + m_ata.GetBytesPerSample() +
         m_arrays.GetBytesPerSample() + kBytesPerOsDisk * m_osDisks.GetDiskCount();
}

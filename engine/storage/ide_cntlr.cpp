/*
 * Gathers the ATA disks and logical drives of one controller, groups the disks into channels it
 * creates itself, and turns their I/O into metrics, a status, report text and SQL rows.
 * LinkChildren has to run first: it fills the lists and sets the two flags that decide whether
 * channels appear and whether I/O is summed from logical drives or from disks. Sampling and
 * analysis then go down to the children and combine their results here, and the write methods
 * append text or statements to lists the caller passes in. Disks and logical drives are borrowed
 * pointers and must stay alive while the controller uses them.
 */
#include "engine/storage/ide_cntlr.h"

#include <algorithm>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/ata_disk.h"
#include "engine/storage/ata_logical_drive.h"
#include "engine/storage/ata_row_values.h"
#include "engine/storage/os_physical_disk.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// Bit set by GetConfigIssueFlags and tested by WriteConfigIssues; a further issue needs a bit of
// its own.
const uint32_t kIssueAgentVersion = 1;

// Disk models that are SATA disks behind an ATA interface.
bool IsSataModel(const std::string& model) {
  // Compares the whole model text, so a longer or differently spaced model string does not count
  // as SATA.
  return model == "Maxtor 6Y160M0" || model == "Maxtor 6Y080M0" || model == "Maxtor 7Y250M0";
}

}  // namespace

// Sets the labels of the three metrics declared in this class; m_throughput is inherited and gets
// no label here.
IDECntlr::IDECntlr()
    : Controller("IDECntlr"),
      m_transfers("<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>"),
      m_millisec("<!=STO_Transfer_Millisec=RUXMSG>Millisec/Transfer<!/STO_Transfer_Millisec>"),
      m_queue("<!=ACTT_Queue_Length=RUXMSG>Queue Length<!/ACTT_Queue_Length>") {}

IDECntlr::~IDECntlr() = default;

std::string IDECntlr::GetNodeName() { return m_sModelName; }

// Goes straight to HardwareComponent, so an override in Controller would not run for this class.
void IDECntlr::SetValid(bool valid) { HardwareComponent::SetValid(valid); }

void IDECntlr::LinkChildren(std::vector<AtaDisk*> disks, std::vector<AtaLogicalDrive*> logicalDrives) {
  // Disks go first because AttachLogicalDrive looks its members up in m_disks; in the other order
  // no index would be found.
  for (AtaDisk* d : disks)
    if (d->m_iControllerIndex == m_iControllerIndex) AttachDisk(d);
  for (AtaLogicalDrive* l : logicalDrives)
    if (l->m_iControllerIndex == m_iControllerIndex) AttachLogicalDrive(l);
  // Both flags are worked out only here, so a later direct call of AttachDisk or
  // AttachLogicalDrive leaves them as they were. A single disk keeps its channel hidden: one disk
  // on channel 0 gives one channel but m_bChannelsShown false.
  m_bDisksAndLogicalDrives = !m_disks.empty() && !m_logicalDrives.empty();
  m_bChannelsShown = !m_channels.empty() && m_disks.size() > 1;
}

void IDECntlr::AttachDisk(AtaDisk* disk) {
  disk->m_pController = this;
  m_disks.push_back(disk);
  AtaChannel* channel = nullptr;
  // Channels are matched by number and created on first use: disks on channels 0, 1 and 0 give two
  // channels, the first holding two disks.
  for (auto& c : m_channels)
    if (c->GetChannelNumber() == disk->m_iChannel) channel = c.get();
  if (!channel) {
    m_channels.push_back(std::make_unique<AtaChannel>(m_iControllerIndex, disk->m_iChannel, this));
    channel = m_channels.back().get();
    // The new channel gets the agent information the controller holds at this moment, so it has to
    // be set on the controller before disks are attached.
    channel->SetAgentInfo(GetAgentInfo());
  }
  channel->AttachDisk(disk);
}

void IDECntlr::AttachLogicalDrive(AtaLogicalDrive* logicalDrive) {
  logicalDrive->m_pController = this;
  // Turns the reported disk indexes into pointers and points each found disk back at this logical
  // drive. A disk named by two logical drives ends up pointing at the one attached last.
  auto resolve = [this, logicalDrive](const std::vector<int32_t>& indexes, std::vector<AtaDisk*>& into) {
    for (int32_t index : indexes) {
      auto found = std::find_if(m_disks.begin(), m_disks.end(),
                                [index](AtaDisk* d) { return d->m_iDiskIndex == index; });
      // An index without an attached disk is skipped, so the pointer list can be shorter than the
      // index list: indexes 0, 1 and 5 with only disks 0 and 1 attached give two members.
      if (found == m_disks.end()) continue;
      (*found)->m_pLogicalDrive = logicalDrive;
      into.push_back(*found);
    }
  };
  resolve(logicalDrive->m_memberIndexes, logicalDrive->m_members);
  resolve(logicalDrive->m_spareIndexes, logicalDrive->m_spares);
  m_logicalDrives.push_back(logicalDrive);
}

void IDECntlr::BuildTree() {
  // Logical drives that are not shown stay out of the tree but remain in m_logicalDrives, so they
  // are still sampled and analysed.
  for (AtaLogicalDrive* l : m_logicalDrives)
    if (l->IsShown()) AddChild(l);
  for (AtaDisk* d : m_disks) AddChild(d);
  if (m_bChannelsShown)
    for (auto& c : m_channels) AddChild(c.get());
}

bool IDECntlr::WriteConfigTree(FILE* file) {
  if (file == nullptr) return false;
  const int depth = GetDepth() + 1;
  // The child's keys and depth must be set before its line is written. The node key is this
  // controller's key, an infix for the kind of child and the position in its list.
  auto place = [&](HardwareComponent* child, const char* infix, size_t i) {
    child->SetParentKey(GetNodeKey());
    child->SetNodeKey(GetNodeKey() + infix + std::to_string(i));
    child->SetDepth(depth);
    child->WriteConfigTreeLine(file);
  };
  // The position counts hidden logical drives too, so keys can have gaps: if the first of two is
  // hidden, the second still gets "-IA-1".
  for (size_t i = 0; i < m_logicalDrives.size(); ++i)
    if (m_logicalDrives[i]->IsShown()) place(m_logicalDrives[i], "-IA-", i);
  for (size_t i = 0; i < m_disks.size(); ++i) place(m_disks[i], "-ID-", i);
  if (m_bChannelsShown)
    for (size_t i = 0; i < m_channels.size(); ++i) place(m_channels[i].get(), "-IB-", i);
  return true;
}

bool IDECntlr::CheckValid() {
  bool valid = true;
  // The child's check stands before the && so that it runs even after an earlier child has failed;
  // swapped round, the remaining children would be left unchecked.
  for (AtaDisk* d : m_disks) valid = d->CheckValid() && valid;
  for (AtaLogicalDrive* l : m_logicalDrives) valid = l->CheckValid() && valid;
  for (auto& c : m_channels) valid = c->CheckValid() && valid;
  SetValid(valid);
  return valid;
}

uint32_t IDECntlr::GetConfigIssueFlags() {
  // The flags are worked out once and then kept, so the first call should come after the disks are
  // attached and the agent information is set; later changes to either do not alter the answer.
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  AgentVersionInfo* info = GetAgentInfo();
  // Missing agent information counts as an agent without ATA support; a controller without disks
  // raises no issue at all.
  if (!m_disks.empty() && !(info && info->SupportsAtaStorage())) flags |= kIssueAgentVersion;
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

bool IDECntlr::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  if (!(flags & kIssueAgentVersion)) return false;
  AgentVersionInfo* info = GetAgentInfo();
  // Without agent information the sentence is still written, with nothing in place of the version
  // number.
  lines.push_back("<!=ACTT_Up_DV_Mgt_Agnt_Ver=RUXMSG>Upgrade DV Management Agents to higher version "
                  "<!/ACTT_Up_DV_Mgt_Agnt_Ver>" +
                  (info ? info->GetRequiredAtaVersion() : std::string()) +
                  "<!=ACTT_ATA_Storage=RUXMSG> to support ATA Storage.<!/ACTT_ATA_Storage>");
  return true;
}

bool IDECntlr::WriteStaticAnalysis(TextLines& lines) {
  const std::string heading = "<b>" + GetNodeName() + ":</b>";
  if (HasConfigIssues()) {
    lines.push_back(heading);
    WriteConfigIssues(lines, GetConfigIssueFlags());
  } else {
    lines.push_back(heading + "<!=ACTT_No_Config_Issues=RUXMSG> No configuration issues identified.<!/ACTT_No_Config_Issues>");
  }
  return true;
}

void IDECntlr::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=ACTT_Controller_Configuration=RUXMSG>*Controller Configuration<!/ACTT_Controller_Configuration>");
  // A negative slot number means there is no PCI line to write.
  if (m_iPciSlot >= 0) lines.push_back(DescribePciProtocol());
  const int arrays = static_cast<int>(
      std::count_if(m_logicalDrives.begin(), m_logicalDrives.end(), [](AtaLogicalDrive* l) { return l->IsShown(); }));
  if (arrays > 0) lines.push_back(IntToText(arrays) + "<!=ACTT_Disk_Arrays=RUXMSG> Disk Array(s)<!/ACTT_Disk_Arrays>");
  const int sata = static_cast<int>(
      std::count_if(m_disks.begin(), m_disks.end(), [](AtaDisk* d) { return IsSataModel(d->m_sModel); }));
  if (sata > 0)
    lines.push_back(IntToText(sata) + "<!=ACTT_SATA_Disks=RUXMSG> SATA Disk(s)<!/ACTT_SATA_Disks>");
  else
    lines.push_back(IntToText(static_cast<int32_t>(m_disks.size())) + "<!=ACTT_ATA_Disks=RUXMSG> ATA Disk(s)<!/ACTT_ATA_Disks>");
  lines.push_back("<br>");
  if (IsWindows())
    lines.push_back("<!=ACTT_Windows_Physical_Disks=RUXMSG>*Windows Physical Disks<!/ACTT_Windows_Physical_Disks>");
  else if (IsLinux())
    lines.push_back("<!=ACTT_Linux_Physical_Disks=RUXMSG>*Linux Physical Disks<!/ACTT_Linux_Physical_Disks>");
  for (AtaLogicalDrive* l : m_logicalDrives) {
    if (!l->IsShown()) continue;
    // GetMemberCount gives the disk number in the sentence, and spares are mentioned only if at
    // least one was resolved to an attached disk.
    if (l->m_pOsDisk) {
      std::string line = "<!=ACTT_Disk_b_1=RUXMSG>Disk <b><!/ACTT_Disk_b_1>" + l->m_pOsDisk->GetDiskName() +
                         "<!=ACTT_Is_An_Array_With=RUXMSG></b> is an Array with <!/ACTT_Is_An_Array_With>" +
                         IntToText(l->GetMemberCount());
      if (!l->m_spares.empty())
        line += "<!=ACTT_Disks_And=RUXMSG> disks and <!/ACTT_Disks_And>" +
                IntToText(static_cast<int32_t>(l->m_spares.size())) + "<!=ACTT_Spares=RUXMSG> spares.<!/ACTT_Spares>";
      else
        line += "<!=ACTT_Disks=RUXMSG> disks.<!/ACTT_Disks>";
      lines.push_back(line);
    } else {
      lines.push_back("Array " + IntToText(l->m_iIndex) + " cannot be traced to the Operating System.");
    }
  }
  for (AtaDisk* d : m_disks) {
    // This branch takes the mapped disks without a logical drive, which is why the next one can
    // call IsShown on m_pLogicalDrive without a null test. Keep the two in this order.
    if (d->m_pOsDisk && !d->m_pLogicalDrive)
      lines.push_back(d->m_sLocation + "<!=ACTT_Is_Disk_b=RUXMSG> is Disk <b><!/ACTT_Is_Disk_b>" +
                      d->m_pOsDisk->GetDiskName() + "<!=ACTT_B_Period=RUXMSG></b>.<!/ACTT_B_Period>");
    else if (d->m_pOsDisk && !d->m_pLogicalDrive->IsShown())
      // The opening bold tag after the name stands as the text has always had it.
      lines.push_back("<!=ACTT_Disk_b_2=RUXMSG>Disk <b><!/ACTT_Disk_b_2>" + d->m_pOsDisk->GetDiskName() +
                      "<!=ACTT_b_Is=RUXMSG><b> is <!/ACTT_b_Is>" + d->m_sLocation +
                      "<!=ACTT_Period=RUXMSG>.<!/ACTT_Period>");
    else if (!d->m_pOsDisk && d->m_pLogicalDrive)
      lines.push_back(d->m_sLocation + " cannot be traced to the Operating System.");
  }
  if (HasConfigIssues()) {
    lines.push_back("<br>");
    lines.push_back("<!=ACTT_Configuration_Issues=RUXMSG>*Configuration Issues<!/ACTT_Configuration_Issues>");
    WriteConfigIssues(lines, GetConfigIssueFlags());
  }
}

bool IDECntlr::InitializeDisplayMetrics() {
  // Clears the list first so that a repeated call does not enter the same metrics twice.
  ClearDisplayMetrics();
  AddDisplayMetric(&m_transfers, 1);
  AddDisplayMetric(&m_throughput, 100);
  AddDisplayMetric(&m_millisec, 1);
  AddDisplayMetric(&m_queue, 10);
  for (AtaLogicalDrive* l : m_logicalDrives) l->InitializeDisplayMetrics();
  for (AtaDisk* d : m_disks) d->InitializeDisplayMetrics();
  for (auto& c : m_channels) c->InitializeDisplayMetrics();
  return true;
}

void IDECntlr::SetAnalysisSamples(int count) {
  // The base takes the count first; the metrics below are then given GetAnalysisSamples, so they
  // follow the value the base holds rather than the raw argument.
  Controller::SetAnalysisSamples(count);
  for (AtaLogicalDrive* l : m_logicalDrives) l->SetAnalysisSamples(count);
  for (AtaDisk* d : m_disks) d->SetAnalysisSamples(count);
  for (auto& c : m_channels) c->SetAnalysisSamples(count);
  for (SnmpMetric* m : {&m_transfers, &m_millisec, &m_queue}) m->SetAnalysisSamples(GetAnalysisSamples());
}

bool IDECntlr::SampleMetrics() {
  // The total starts from nothing at each sample, otherwise the children's I/O would pile up from
  // one sample to the next.
  m_sample.Reset();
  for (AtaLogicalDrive* l : m_logicalDrives) {
    l->SampleMetrics();
    // With both kinds of children present only the logical drives are added up, and the disks
    // below only in the other case, so the same I/O is not counted at both levels. The disks are
    // sampled either way.
    if (m_bDisksAndLogicalDrives) m_sample.AddReadWrite(l->GetSample());
  }
  for (AtaDisk* d : m_disks) {
    d->SampleMetrics();
    if (!m_bDisksAndLogicalDrives) m_sample.AddReadWrite(d->GetSample());
  }
  for (auto& c : m_channels) c->SampleMetrics();
  m_queue.AddSample(m_sample.GetQueueLength());
  // Queue length and time per transfer are read from the combined sample, not averaged over the
  // children's own metrics.
  m_millisec.AddSample(m_sample.GetMillisecPerTransfer());
  m_transfers.AddSample(m_sample.GetTransfers());
  m_throughput.AddSample(m_sample.GetMBytes());
  CountSample();
  return true;
}

bool IDECntlr::AnalyzePerformance() {
  // Analyses each child and returns the highest state found. It starts at 1, so an empty list, or
  // children whose state is 0, gives 1; states 0, 2 and 3 give 3.
  auto worst = [](auto& children) {
    int w = 1;
    for (auto& c : children) {
      c->AnalyzePerformance();
      w = std::max(w, c->GetPerformance());
    }
    return w;
  };
  m_iWorstLogicalDrive = worst(m_logicalDrives);
  m_iWorstDisk = worst(m_disks);
  m_iWorstChannel = m_bChannelsShown ? worst(m_channels) : 1;
  // The children are analysed before this test, so they get their own results even while the
  // controller has too few samples. Too few samples takes precedence over an invalid
  // configuration, which then only selects message 7001 instead of 7000.
  if (!HasEnoughSamples()) {
    SetStatus(0, IsValid() ? 7000 : 7001);
  } else if (!IsValid()) {
    SetStatus(0, 7002);
  } else {
    // Only disks and channels decide the controller's state; the worst logical drive is stored but
    // not used here. Disks at 1 and channels at 3 give state 3 with message 7030, and a value
    // above 3 falls to the default.
    switch (std::max({1, m_iWorstDisk, m_iWorstChannel})) {
      case 1: SetStatus(1, 7010); break;
      case 2: SetStatus(2, 7020); break;
      case 3: SetStatus(3, 7030); break;
      default: SetStatus(0, 9999); break;
    }
  }
  return true;
}

bool IDECntlr::WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) {
  statements.push_back("INSERT INTO IDE_Controller_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, Model_Name) Values(" +
                       SqlText(deviceKey) + "," + AtaTimeValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
                       IntToText(m_iControllerIndex) + "," + SqlText(m_sModelName) + ")");
  // The controller's statement is already in the list when the channels add theirs, so a false
  // return leaves a partly filled list behind.
  if (m_bChannelsShown)
    for (auto& c : m_channels)
      if (!c->WriteConfig(deviceKey, cfgTime, statements)) return false;
  return true;
}

bool IDECntlr::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                            StatementList& statements) {
  // AtaMetricsRowHeader has to supply the first ten values, from TAV_Device_Key to Action, in the
  // order of the column list; the four metric values follow. A change to the columns must be made
  // on both sides.
  statements.push_back(
      "INSERT INTO IDE_Controller_Metrics(TAV_Device_Key, Sample_Time, Cntlr_Id, Cfg_Time, Node_Seq, "
      "Analyzed_Samples, Performance, Subtree_Status, Message, Action, "
      "Transfers_Per_Sec, MBytes_Per_Sec, Millisec_Per_Transfer, Queue_Length) Values(" +
      AtaMetricsRowHeader(*this, deviceKey, sampleTime, {IntToText(m_iControllerIndex)}, cfgTime) + "," +
      FormatNumber(m_transfers.GetCurrent()) + "," + FormatNumber(m_throughput.GetCurrent()) + "," +
      FormatNumber(m_millisec.GetCurrent()) + "," + FormatNumber(m_queue.GetCurrent()) + ")");
  if (m_bChannelsShown)
    for (auto& c : m_channels)
      if (!c->WriteMetrics(deviceKey, cfgTime, sampleTime, statements)) return false;
  return true;
}

/*
 * Follows the I/O of one logical drive and works out the share that falls on each member disk.
 * Once its members and OS disk are linked, SetGeometry fixes the RAID model and CheckValid derives
 * validity from the issue flags, marking the members when the drive's status is not OK.
 * SampleMetrics copies the OS disk's sample and translates it into the per-disk sample that
 * AtaDisk::SampleMetrics reads, so the order in a round is OS disk, logical drive, member disks.
 * Rows are written only for a drive that is shown.
 */
#include "engine/storage/ata_logical_drive.h"

#include "engine/storage/ata_disk.h"
#include "engine/storage/ata_row_values.h"
#include "engine/storage/ide_cntlr.h"
#include "engine/storage/os_physical_disk.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

const uint32_t kIssueNoOsDisk = 1;
const uint32_t kIssueStatus = 4;
const int32_t kStatusOk = 2;

}  // namespace

AtaLogicalDrive::AtaLogicalDrive()
    : HardwareComponent("DriveArray"),
      m_metrics("<!=ALDT_Reads_Sec=RUXMSG>Reads/Sec<!/ALDT_Reads_Sec>",
                "<!=ALDT_Writes_Sec=RUXMSG>Writes/Sec<!/ALDT_Writes_Sec>",
                "<!=ALDT_Queue_Length=RUXMSG>Queue Length<!/ALDT_Queue_Length>") {}

AtaLogicalDrive::~AtaLogicalDrive() = default;

std::string AtaLogicalDrive::GetNodeName() {
  // The OS disk's name is used only when its disk number is not negative; otherwise the agent's
  // index stands in, as in "Logical Drive 1 (2 disks)". Spares are not in the count.
  std::string name = m_pOsDisk && m_pOsDisk->GetDiskNumber() >= 0
                         ? "<!=ALDT_Disk_Array=RUXMSG>Disk Array <!/ALDT_Disk_Array>" + m_pOsDisk->GetDiskName()
                         : "<!=ALDT_Logical_Drive=RUXMSG>Logical Drive <!/ALDT_Logical_Drive>" + IntToText(m_iIndex);
  return name + "<!=ALDT_Bracket=RUXMSG> (<!/ALDT_Bracket>" + IntToText(GetMemberCount()) +
         "<!=ALDT_Disks=RUXMSG> disks)<!/ALDT_Disks>";
}

void AtaLogicalDrive::SetValid(bool valid) { HardwareComponent::SetValid(valid); }

uint32_t AtaLogicalDrive::GetConfigIssueFlags() {
  // The flags are kept after the first call, so members and OS disk have to be linked before it.
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  if (!m_pOsDisk) flags |= kIssueNoOsDisk;
  if (m_iStatus != kStatusOk) {
    flags |= kIssueStatus;
    // This side effect is what makes AtaDisk::CheckValid report 7202. It runs once, over the
    // members linked at that moment, and does not reach the spares.
    for (AtaDisk* d : m_members) d->MarkLogicalDriveNotOk();
  }
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

bool AtaLogicalDrive::WriteConfigIssues(TextLines& lines, uint32_t) {
  // Only the missing OS disk gets a line. A drive whose sole issue is its status returns false
  // here, and the fault shows at its members instead.
  if (!(GetConfigIssueFlags() & kIssueNoOsDisk)) return false;
  lines.push_back("This Logical Drive cannot be mapped to the Operating System.");
  return true;
}

bool AtaLogicalDrive::CheckValid() {
  SetValid(GetConfigIssueFlags() == 0);
  return IsValid();
}

void AtaLogicalDrive::SetGeometry() {
  // The geometry takes the number of linked members, so it has to be set again if they change.
  m_geometry.Set(GetMemberCount(), m_raidLevel.GetCode(), m_iStripeSize, false);
}

bool AtaLogicalDrive::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  m_metrics.AddDisplayMetricsTo(*this);
  return true;
}

void AtaLogicalDrive::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  m_metrics.SetAnalysisSamples(GetAnalysisSamples());
}

bool AtaLogicalDrive::SampleMetrics() {
  // Without an OS disk nothing is recorded or counted, so the drive never gathers enough samples
  // from such rounds.
  if (!m_pOsDisk) return true;
  m_sample = m_pOsDisk->GetSample();
  m_metrics.AddSample(m_sample);
  CountSample();
  // The translation is done only for a valid drive; otherwise the per-disk sample stays as it was.
  // The array-level result is a local that is dropped, since only the share of each disk is
  // needed.
  if (IsValid()) {
    ReadWriteSample array;
    m_geometry.TranslateIo(m_sample, array, m_perDisk);
  }
  return true;
}

bool AtaLogicalDrive::AnalyzePerformance() {
  // The queue is not judged at this level; the member disks do that with their shares. For an
  // invalid drive the status issue goes first: flags of 1 + 4 = 5 give message 7102, not 7101.
  if (IsValid())
    SetStatus(HasEnoughSamples() ? 1 : 0, 7100);
  else if (GetConfigIssueFlags() & kIssueStatus)
    SetStatus(0, 7102);
  else
    SetStatus(0, 7101);
  return true;
}

void AtaLogicalDrive::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=ALDT_Array_Configuration=RUXMSG>*Array Configuration<!/ALDT_Array_Configuration>");
  std::string size;
  FormatMegabytes(m_iSize, m_iCapacity, size);
  lines.push_back(size);
  if (m_pController)
    lines.push_back("<!=ALDT_Defined_On=RUXMSG>Defined On <!/ALDT_Defined_On>" + m_pController->GetNodeName());
  std::string raid = m_raidLevel.Describe();
  const int32_t code = m_raidLevel.GetCode();
  // The stripe size is added only for these two levels; other levels show the description alone.
  if (code == RaidLevel::kRaid0 || code == RaidLevel::kRaid01)
    raid += "<!=ALDT_With=RUXMSG> with <!/ALDT_With>" + IntToText(m_iStripeSize) +
            "<!=ALDT_KB_Striping_Factor=RUXMSG> KByte Striping Factor<!/ALDT_KB_Striping_Factor>";
  lines.push_back(raid);
  lines.push_back("<br>");
  lines.push_back("<!=ALDT_Hard_Drives=RUXMSG>*Hard Drives<!/ALDT_Hard_Drives>");
  for (AtaDisk* d : m_members) d->AppendLocation(lines);
  if (!m_spares.empty()) {
    lines.push_back("<br>");
    lines.push_back("<!=ALDT_Spare_Drives=RUXMSG>*Spare Drives<!/ALDT_Spare_Drives>");
    for (AtaDisk* d : m_spares) d->AppendLocation(lines);
  }
}

bool AtaLogicalDrive::WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                                  StatementList& statements) {
  // A drive that is not shown still returns true, because false would end the subsystem's loop
  // before the remaining drives and disks are written.
  if (!IsShown()) return true;
  statements.push_back("INSERT INTO ATA_Array_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, Drive_Array) Values(" +
                       SqlText(deviceKey) + "," + AtaTimeValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
                       IntToText(m_iControllerIndex) + "," + IntToText(m_iIndex) + ")");
  return true;
}

bool AtaLogicalDrive::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                   const std::string& sampleTime, StatementList& statements) {
  if (!IsShown()) return true;
  const ReadWriteSample& s = m_sample;
  statements.push_back(
      "INSERT INTO ATA_Array_Metrics( \t\t\tTAV_Device_Key, Sample_Time, Cntlr_Id, Drive_Array, Cfg_Time, Node_Seq, "
      "\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, Action, \t\t\tReads_Per_Sec, Writes_Per_Sec, "
      "Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, \t\t\tMillisec_Per_Read, Millisec_Per_Write, Queue_Length) Values(" +
      AtaMetricsRowHeader(*this, deviceKey, sampleTime, {IntToText(m_iControllerIndex), IntToText(m_iIndex)}, cfgTime) +
      "," + FormatNumber(s.GetReads()) + "," + FormatNumber(s.GetWrites()) + "," + FormatNumber(s.GetReadMBytes()) + "," +
      FormatNumber(s.GetWriteMBytes()) + "," + FormatNumber(s.GetMillisecPerRead()) + "," +
      FormatNumber(s.GetMillisecPerWrite()) + "," + FormatNumber(s.GetQueueLength()) + ")");
  return true;
}

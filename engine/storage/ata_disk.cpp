/*
 * Turns the loaded data and links of one ATA disk into its name, validity, load analysis and
 * database rows. The links to controller, channel, logical drive and OS disk are set from outside;
 * CheckComplete and IsMapped test them, and GetConfigIssueFlags and CheckValid build on those
 * tests. In each round SampleMetrics takes the load from the logical drive or the OS disk, so
 * these have to be sampled first, and AnalyzePerformance then judges the average queue.
 * InValidateConfig compares the agent's present status with the loaded one.
 */
#include "engine/storage/ata_disk.h"

#include <cstdio>

#include "engine/storage/ata_logical_drive.h"
#include "engine/storage/ata_row_values.h"
#include "engine/storage/ide_cntlr.h"
#include "engine/storage/os_physical_disk.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// These are bits of one mask, so a disk can have several issues: an unmapped and failed disk gives
// 2 + 4 = 6, and WriteConfigIssues then writes two lines.
const uint32_t kIssueIncomplete = 1;
const uint32_t kIssueNotMapped = 2;
const uint32_t kIssueFailed = 4;

}  // namespace

AtaDisk::AtaDisk()
    : HardwareComponent("HardDrive"),
      m_metrics("<!=ADST_Reads_Sec=RUXMSG>Reads/Sec<!/ADST_Reads_Sec>",
                "<!=ADST_Writes_Sec=RUXMSG>Writes/Sec<!/ADST_Writes_Sec>",
                "<!=ADST_Queue_Length=RUXMSG>Queue Length<!/ADST_Queue_Length>") {
  SetValid(false);
}

AtaDisk::~AtaDisk() = default;

std::string AtaDisk::GetNodeName() {
  // AtaSubsystem::MapToOsDisks gives the members of a logical drive that drive's OS disk as their
  // own, so they are named here. The next branch serves a disk that reaches an OS disk only
  // through its logical drive.
  if (m_pOsDisk)
    return "<!=ADST_Disk_1=RUXMSG>Disk <!/ADST_Disk_1>" + m_pOsDisk->GetDiskName() +
           "<!=ADST_Bracket_1=RUXMSG> (<!/ADST_Bracket_1>" + m_sLocation + "<!=ADST_Bracket_2=RUXMSG>)<!/ADST_Bracket_2>";
  if (m_pLogicalDrive && m_pLogicalDrive->m_pOsDisk) {
    const std::string tail =
        "<!=ADST_Bracket_3=RUXMSG> (<!/ADST_Bracket_3>" + m_sLocation + "<!=ADST_Bracket_4=RUXMSG>)<!/ADST_Bracket_4>";
    if (IsSpare()) return "<!=ADST_Spare=RUXMSG>Spare <!/ADST_Spare>" + tail;
    return "<!=ADST_Disk_2=RUXMSG>Disk <!/ADST_Disk_2>" + m_pLogicalDrive->m_pOsDisk->GetDiskName() + tail;
  }
  return m_sLocation;
}

void AtaDisk::SetValid(bool valid) { HardwareComponent::SetValid(valid); }

bool AtaDisk::IsMapped() const {
  // A disk in a logical drive does not fall back on its own OS disk: without one on the drive it
  // counts as unmapped.
  if (m_pLogicalDrive) return m_pLogicalDrive->m_pOsDisk != nullptr;
  return m_pOsDisk != nullptr;
}

bool AtaDisk::CheckComplete() {
  // A logical drive is required only on a controller that has both disks and logical drives. The
  // null test of the controller has to stay ahead of the call made through it.
  m_bComplete = m_pController != nullptr && m_pChannel != nullptr &&
                (!m_pController->HasDisksAndLogicalDrives() || m_pLogicalDrive != nullptr);
  return m_bComplete;
}

uint32_t AtaDisk::GetConfigIssueFlags() {
  // The flags are worked out once and then kept, so the first call has to come after linking,
  // CheckComplete and mapping. A link set later does not change the answer while
  // m_bIssuesWorkedOut is set.
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  if (!m_bComplete) flags |= kIssueIncomplete;
  if (!IsMapped()) flags |= kIssueNotMapped;
  if (IsFailed()) flags |= kIssueFailed;
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

bool AtaDisk::WriteConfigIssues(TextLines& lines, uint32_t) {
  // The flags passed in are ignored in favour of the disk's own; the result tells whether a line
  // was added.
  const uint32_t flags = GetConfigIssueFlags();
  const size_t before = lines.size();
  if (flags & kIssueIncomplete) lines.push_back("Some configuration information could not be determined.");
  if (flags & kIssueNotMapped) lines.push_back("This ATA disk cannot be mapped to the Operating System.");
  if (flags & kIssueFailed) lines.push_back("This ATA disk is failed.");
  return lines.size() > before;
}

bool AtaDisk::CheckValid() {
  int message = 0;
  // The first reason that applies wins, so a failed disk in a faulty logical drive reports 7201
  // and not 7202. The mark behind 7202 is set by AtaLogicalDrive::GetConfigIssueFlags, so the
  // logical drive has to be checked before its disks.
  if (IsFailed())
    message = 7201;
  else if (m_bLogicalDriveNotOk)
    message = 7202;
  else if (!IsMapped())
    message = 7203;
  else if (!m_bComplete)
    message = 7204;
  if (message != 0) {
    SetStatus(0, message);
    SetValid(false);
  } else {
    SetValid(true);
  }
  return IsValid();
}

void AtaDisk::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=ADST_Drive_Information=RUXMSG>*Drive Information<!/ADST_Drive_Information>");
  lines.push_back("<!=ADST_Drive_Model=RUXMSG>Drive Model: <!/ADST_Drive_Model>" + m_sModel);
  std::string size = "<!=ADST_Drive_Size=RUXMSG>Drive Size: <!/ADST_Drive_Size>";
  FormatMegabytes(m_iSize, m_iCapacity, size);
  lines.push_back(size);
  lines.push_back("<br>");
  lines.push_back("<!=ADST_Configuration_Information=RUXMSG>*Configuration Information<!/ADST_Configuration_Information>");
  if (m_pController)
    lines.push_back("<!=ADST_Attached_To=RUXMSG>Attached to <!/ADST_Attached_To>" + m_pController->GetNodeName());
  if (m_pLogicalDrive && m_pLogicalDrive->IsShown())
    lines.push_back((IsSpare() ? "<!=ADST_Spare_For=RUXMSG>Spare for <!/ADST_Spare_For>"
                               : "<!=ADST_Part_Of=RUXMSG>Part of <!/ADST_Part_Of>") +
                    m_pLogicalDrive->GetNodeName());
}

bool AtaDisk::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  m_metrics.AddDisplayMetricsTo(*this);
  return true;
}

void AtaDisk::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  m_metrics.SetAnalysisSamples(GetAnalysisSamples());
}

bool AtaDisk::SampleMetrics() {
  // Resetting first keeps a spare or unmapped disk from repeating the previous round's load. A
  // member takes the share its logical drive worked out, not the load of the whole array. In the
  // last branch IsMapped has already ensured that m_pOsDisk is not null.
  m_sample.Reset();
  if (IsMapped()) {
    if (m_pLogicalDrive) {
      if (!IsSpare()) m_sample = m_pLogicalDrive->GetPerDiskSample();
    } else {
      m_sample = m_pOsDisk->GetSample();
    }
  }
  m_metrics.AddSample(m_sample);
  CountSample();
  return true;
}

bool AtaDisk::AnalyzePerformance() {
  // An invalid disk keeps the status and message that CheckValid gave it.
  if (!IsValid()) return true;
  // A spare is not judged by its queue; the sample count alone decides between state 1 and 0.
  if (IsSpare()) {
    SetStatus(HasEnoughSamples() ? 1 : 0, 7211);
    return true;
  }
  if (!HasEnoughSamples()) {
    SetStatus(0, 7200);
    return true;
  }
  const double q = m_metrics.QueueLength().GetAverage();
  // Both limits are exclusive: an average of exactly 4 gives state 2, and exactly 2 gives state 1.
  // State 3 alone carries an action.
  if (q > 4)
    SetStatusWithAction(3, 7230, 4430);
  else if (q > 2)
    SetStatus(2, 7220);
  else
    SetStatus(1, 7210);
  return true;
}

bool AtaDisk::InValidateConfig(SnmpSession& session) {
  try {
    // Only the status is read again, so a changed model or capacity goes unnoticed here. A failed
    // read counts as a change, because the loaded status can no longer be confirmed.
    const int32_t status = session.GetInteger(m_sStatusOid);
    if (status == m_iStatus) return false;
    if (LogDetail(session.GetAgent(), "AtaDisk invalidate config - Begin")) {
      char text[96];
      std::snprintf(text, sizeof text, "new status = %d - old status = %d \n", status, m_iStatus);
      Log(text);
      LogDetail(session.GetAgent(), "AtaDisk invalidate config - End");
    }
    return true;
  } catch (const CWOLKException&) {
    LogDetail(session.GetAgent(), "AtaDisk::InValidateConfig - SNMPGet failed.");
    return true;
  }
}

bool AtaDisk::WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) {
  statements.push_back(
      "INSERT INTO ATA_Disk_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, Drive_Id, Channel_Id, Disk_Id, "
      "Drive_MBytes, Model_Name) Values(" +
      SqlText(deviceKey) + "," + AtaTimeValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
      IntToText(m_iControllerIndex) + "," + IntToText(m_iDiskIndex) + "," + IntToText(m_iChannel) + "," +
      IntToText(m_iPosition) + "," + IntToText(m_iCapacity) + "," + SqlText(m_sModel) + ")");
  return true;
}

bool AtaDisk::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                           StatementList& statements) {
  std::string values = AtaMetricsRowHeader(*this, deviceKey, sampleTime,
                                           {IntToText(m_iControllerIndex), IntToText(m_iDiskIndex)}, cfgTime);
  // The header text ends without a comma and nothing is put between the two, so the separator has
  // to come from CurrentValues().
  values += m_metrics.CurrentValues();
  statements.push_back(
      "INSERT INTO ATA_Disk_Metrics( \t\t\tTAV_Device_Key, Sample_Time, Cntlr_Id, Drive_Id, Cfg_Time, Node_Seq, "
      "\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, Action, \t\t\tReads_Per_Sec, Writes_Per_Sec, "
      "Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, \t\t\tMillisec_Per_Read, Millisec_Per_Write, Queue_Length) Values(" +
      values + ")");
  return true;
}

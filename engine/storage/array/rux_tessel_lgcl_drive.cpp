/*
 * Judges, describes and watches one logical drive of an array controller. GetConfigIssueFlags
 * derives the issue bits from the mapping, the RAID level and the status code; CheckValid turns
 * them into the drive's validity, and AnalyzePerformance later reads both, so CheckValid has to
 * run first. WriteConfigIssues puts the bits into words. InValidateConfig reads five values again
 * over SNMP and reports whether they still match the stored ones.
 */
#include "engine/storage/array/rux_tessel_lgcl_drive.h"

#include "engine/storage/array/rux_tessel_cntlr.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"
#include "foundation/sql_dialect.h"

namespace {

std::string NewAndOld(const char* what, int32_t newValue, int32_t oldValue) {
  return std::string("new ") + what + " = " + std::to_string(newValue) + " - old " + what + " = " +
         std::to_string(oldValue);
}

}  // namespace

RUXTesselLgclDrive::RUXTesselLgclDrive() = default;

RUXTesselLgclDrive::~RUXTesselLgclDrive() = default;

bool RUXTesselLgclDrive::IsStatusUsable() {
  // Every other code, including one outside the known range, raises kIssueStatusNotUsable and so
  // makes the drive invalid.
  return m_iStatus == 2 || m_iStatus == 4 || m_iStatus == 10 || m_iStatus == 13 || m_iStatus == 14;
}

uint32_t RUXTesselLgclDrive::GetConfigIssueFlags() {
  // Worked out afresh on every call, unlike the controller's flags, so a changed status or mapping
  // shows at once. The stored copy is what AnalyzePerformance reads.
  uint32_t flags = 0;
  if (!IsMapped()) flags |= kIssueNotMapped;
  if (m_raidLevel.GetCode() == RaidLevel::kRaid4) flags |= kIssueRaid4;
  if (!IsStatusUsable()) flags |= kIssueStatusNotUsable;
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

bool RUXTesselLgclDrive::CheckValid() {
  SetValid(GetConfigIssueFlags() == 0);
  return IsValid();
}

bool RUXTesselLgclDrive::SetGeometry() {
  return m_geometry.Set(m_iDiskCount, m_raidLevel.GetCode(), m_iStripeFactor, UsesWriteCache());
}

std::string RUXTesselLgclDrive::GetControllerName() {
  // The pointer is set when a controller adopts the drive in AttachLogicalDrives; until then the
  // name is empty.
  return m_pTesselController != nullptr ? m_pTesselController->GetNodeName() : std::string();
}

bool RUXTesselLgclDrive::AnalyzePerformance() {
  // A valid drive gets kMsgAnalyzed even with too few samples; only the status, 1 or 0, tells the
  // two cases apart. For an invalid drive the first matching cause wins: one that is both RAID 4
  // and unmapped reports kMsgRaid4.
  if (IsValid()) {
    SetStatus(HasEnoughSamples() ? 1 : 0, kMsgAnalyzed);
  } else if (m_uConfigIssueFlags & kIssueRaid4) {
    SetStatus(0, kMsgRaid4);
  } else if (m_uConfigIssueFlags & kIssueNotMapped) {
    SetStatus(0, kMsgNotMapped);
  } else if (m_uConfigIssueFlags & kIssueStatusNotUsable) {
    SetStatus(0, kMsgStatusNotUsable);
  }
  return true;
}

void RUXTesselLgclDrive::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=QTLDT_Logical_Drive_Configuration=RUXMSG>*Logical Drive Configuration<!/QTLDT_Logical_Drive_Configuration>");
  std::string capacity = "<!=QTLDT_Capacity=RUXMSG>Capacity: <!/QTLDT_Capacity>";
  FormatMegabytes(m_iSize, m_iReportedSize, capacity);
  lines.push_back(capacity);
  lines.push_back("<!=QTLDT_Defined_On=RUXMSG>Defined On <!/QTLDT_Defined_On>" + GetControllerName());
  std::string array = "<!=QTLDT_Part_Of_Array=RUXMSG>Part of Array <!/QTLDT_Part_Of_Array>" +
                      std::string(1, m_cArrayLetter) + "<!=QTLDT_Space_Bracket=RUXMSG> (<!/QTLDT_Space_Bracket>";
  if (m_iDiskCount < 2)
    array += "<!=QTLDT_1_Hard_Drive=RUXMSG>1 Hard Drive)<!/QTLDT_1_Hard_Drive>";
  else
    array += std::to_string(m_iDiskCount) + "<!=QTLDT_Hard_Drive=RUXMSG>&nbsp;Hard Drives)<!/QTLDT_Hard_Drive>";
  lines.push_back(array);
  lines.push_back(DescribeRaidLevel() + "<!=QTLDT_With=RUXMSG>&nbsp;with&nbsp;<!/QTLDT_With>" +
                  std::to_string(m_iStripeFactor) +
                  "<!=QTLDT_KB_Striping_Factor=RUXMSG>&nbsp;KB Striping Factor<!/QTLDT_KB_Striping_Factor>");
  if (IsCacheEnabled())
    lines.push_back("<!=QTLDT_Controller_Caching_Enabled=RUXMSG>Controller Caching Enabled<!/QTLDT_Controller_Caching_Enabled>");
  else
    lines.push_back("<!=QTLDT_Controller_Caching_Disabled=RUXMSG>Controller Caching Disabled<!/QTLDT_Controller_Caching_Disabled>");
}

bool RUXTesselLgclDrive::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  // Remembered because the caller's list may already hold lines; the result tells whether this
  // drive added one of its own.
  const size_t before = lines.size();
  if (flags & kIssueNotMapped)
    lines.push_back(GetNodeName() + "<!=QTLDT_SP_Not_Traced=RUXMSG> cannot be traced to the Operating System.<!/QTLDT_SP_Not_Traced>");
  if (flags & kIssueRaid4)
    lines.push_back("<!=QTLDT_RAID4=RUXMSG>TAV cannot analyze RAID 4 Logical Drives.<!/QTLDT_RAID4>");
  // The caller may pass flags worked out earlier, so the status is checked again. If it has become
  // usable since, no line is written for it.
  if ((flags & kIssueStatusNotUsable) && !IsStatusUsable()) {
    switch (m_iStatus) {
      case 3:
        lines.push_back("<!=QTLDT_Fail_With_Loss=RUXMSG>A failed drive has caused the data on this logical drive to be lost.<!/QTLDT_Fail_With_Loss>");
        break;
      case 5:
        lines.push_back("<!=QTLDT_Fail_No_Loss=RUXMSG>At least one drive in the array has failed, but no data has been lost.<!/QTLDT_Fail_No_Loss>");
        break;
      // The default text equals the one in the default case, but the message key differs, so
      // merging the cases would lose a separately keyed message.
      case 6:
      case 7:
      case 12:
        lines.push_back("<!=QTLDT_Recover_Or_Expand=RUXMSG>A configuration error has occurred on this Logical Drive.<!/QTLDT_Recover_Or_Expand>");
        break;
      default:  // 8, 9, 11 and codes outside 2 to 14
        lines.push_back("<!=QTLDT_Cfg_Error=RUXMSG>A configuration error has occurred on this Logical Drive.<!/QTLDT_Cfg_Error>");
        break;
    }
  }
  return lines.size() > before;
}

bool RUXTesselLgclDrive::InValidateConfig(SnmpSession& session) {
  // The order matters twice: it fixes the number in the failure log, where a failed stripe read is
  // SNMPGet 3, and the unpacking of the values below.
  const std::string* oids[5] = {&m_sStatusOid.Text(), &m_sFaultToleranceOid.Text(), &m_sStripeOid.Text(), &m_sSizeOid.Text(), &m_sCacheStatusOid.Text()};
  int32_t values[5];
  for (int i = 0; i < 5; ++i) {
    try {
      values[i] = session.GetInteger(*oids[i]);
    } catch (const CWOLKException&) {
      LogDetail(session.GetAgent(), "RUXTesselLgclDrive::InValidateConfig SNMPGet " + std::to_string(i + 1) + " failed");
      // The first unreadable value ends the check and counts as a change, as in the controller's
      // own InValidateConfig.
      return true;
    }
  }
  const int32_t status = values[0], faultTolerance = values[1], stripe = values[2], size = values[3],
                cacheStatus = values[4];
  // The new size is held against m_iReportedSize, not m_iSize. The fault tolerance goes through
  // the RAID level object, since no raw device value for it is compared here.
  if (status == m_iStatus && m_raidLevel.MatchesFaultTolerance(faultTolerance) && stripe == m_iStripeFactor &&
      size == m_iReportedSize && cacheStatus == m_iCacheStatus)
    return false;
  if (LogDetail(session.GetAgent(), "RUXTesselLgclDrive invalidate config - Begin")) {
    Log(NewAndOld("status", status, m_iStatus));
    Log(NewAndOld("StripFactor", stripe, m_iStripeFactor));
    Log(NewAndOld("size", size, m_iReportedSize));
    Log(NewAndOld("cache status", cacheStatus, m_iCacheStatus));
    LogDetail(session.GetAgent(), "RUXTesselLgclDrive invalidate config - End");
  }
  return true;
}

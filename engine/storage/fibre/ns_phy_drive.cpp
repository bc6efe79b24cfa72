/*
 * Names, describes and judges one physical drive of an enclosure and builds its configuration and
 * metrics rows. The drive measures nothing itself: its status comes from the average queue length
 * of its drive array, and its metrics row carries the array's figures. SetValid records why a
 * drive cannot be judged, and AnalyzePerformance reads that reason before it looks at the array,
 * so it has to run first.
 */
#include "engine/storage/fibre/ns_phy_drive.h"

#include "engine/storage/drive_array.h"
#include "engine/storage/fibre/ns_row_values.h"
#include "engine/storage/scsi_bus.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// Both bounds belong to the higher level: an average queue of exactly 2.0 is already high, and one
// of exactly 4.0 very high.
constexpr double kHighQueue = 2.0;
constexpr double kVeryHighQueue = 4.0;

}  // namespace

// Status 0 with this message stands until an analysis sets another.
NSPhyDrive::NSPhyDrive() { SetStatus(0, kMsgConstructed); }

NSPhyDrive::~NSPhyDrive() = default;

// Array membership is tested before the spare state, so a drive for which both hold is shown with
// its array letter; "unused" is what remains when neither holds.
std::string NSPhyDrive::GetNodeName() {
  const std::string name = "<!=PDT_ID_Space=RUXMSG>ID <!/PDT_ID_Space>" + IntToText(m_iScsiId) + ": " +
                           GetShortModelName();
  if (IsInArray())
    return name + "<!=QTPDT_Bracket_Array=RUXMSG> (Array <!/QTPDT_Bracket_Array>" + std::string(1, m_cArrayLetter) +
           "<!=QTPDT_Bracket=RUXMSG>)<!/QTPDT_Bracket>";
  if (IsSpare()) return name + "<!=QTPDT_Bracket_Spare=RUXMSG> (spare)<!/QTPDT_Bracket_Spare>";
  return name + "<!=QTPDT_Bracket_Unused=RUXMSG> (unused)<!/QTPDT_Bracket_Unused>";
}

// The reason is reset on each call, so it always reflects the latest state. A failed drive in an
// unsound array keeps the failure as its reason, and its message becomes 8501 instead of 8502.
void NSPhyDrive::SetValid(bool arraySound) {
  m_iInvalidReason = kReasonNone;
  if (IsFailed())
    m_iInvalidReason = kReasonFailed;
  else if (!arraySound)
    m_iInvalidReason = kReasonArrayUnsound;
  HardwareComponent::SetValid(m_iInvalidReason == kReasonNone);
}

void NSPhyDrive::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=QTPDT_Drive_Information=RUXMSG>*Drive Information<!/QTPDT_Drive_Information>");
  lines.push_back(GetModelName());
  lines.push_back("<!=QTPDT_Part_Number=RUXMSG>Part Number: <!/QTPDT_Part_Number>" + GetPartNumber());
  lines.push_back("<!=QTPDT_Drive_Model=RUXMSG>Drive Model: <!/QTPDT_Drive_Model>" + GetModelNumber());
  // A size of zero or less counts as not known and gets a text of its own instead of a figure.
  if (m_iMBytes > 0) {
    std::string size;
    FormatMegabytes(m_iMBytes, m_iMiBSize, size);
    lines.push_back(size);
  } else {
    lines.push_back("<!=QTPDT_Drive_Size_Unknown=RUXMSG>Drive Size:  Unknown<!/QTPDT_Drive_Size_Unknown>");
  }
  lines.push_back("<br>");
  lines.push_back("<!=QTPDT_Configuration_Issues=RUXMSG>*Configuration Information<!/QTPDT_Configuration_Issues>");
  DescribeLocation(lines);
  DescribeProtocol(lines);
}

void NSPhyDrive::DescribeLocation(TextLines& lines) {
  if (m_pBus != nullptr) m_pBus->DescribeDriveLocation(lines, m_iScsiId);
  lines.push_back(DescribeMembership());
}

// The checks run from the drive to its array, and the first that fails sets status 0 with its own
// message. Past them, an average queue of 1.9 gives status 1, 2.0 gives 2, and 4.0 gives 3 with
// action 4430. The result is true in each case, so it says nothing about the status.
bool NSPhyDrive::AnalyzePerformance() {
  if (!IsValid()) {
    SetStatus(0, m_iInvalidReason == kReasonFailed ? kMsgFailed : kMsgArrayUnsound);
    return true;
  }
  DriveArray* array = GetArray();
  if (array == nullptr) {
    SetStatus(0, kMsgNoArray);
    return true;
  }
  // The array is asked, not the drive, because the average read below is the array's.
  if (!array->HasEnoughSamples()) {
    SetStatus(0, kMsgArrayNotEnoughSamples);
    return true;
  }
  // The valid members of one array read the same average and therefore reach the same status.
  const double q = array->GetReadWriteMetrics().QueueLength().GetAverage();
  if (q < kHighQueue)
    SetStatus(1, kMsgNormal);
  else if (q < kVeryHighQueue)
    SetStatus(2, kMsgHigh);
  else
    SetStatusWithAction(3, kMsgVeryHigh, kActVeryHigh);
  return true;
}

// The model number goes through NsAgentTextValue, which cuts it at the first zero byte, while the
// model name is only quoted.
bool NSPhyDrive::WriteConfigRow(int32_t deviceKey, const std::string& cfgTime, StatementList& statements) {
  statements.push_back(
      "INSERT INTO NS_Phy_Drive_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Drive_Id, Drive_Array, SCSI_Bus, SCSI_Id, "
      "Configured, Model_Id, Drive_MBytes, RPM, Model_Name) Values(" +
      IntToText(deviceKey) + "," + NsTimestampValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
      IntToText(m_iDriveIndex) + "," + SqlText(std::string(1, m_cArrayLetter)) + "," + IntToText(m_iBusNumber) + "," +
      IntToText(m_iScsiId) + "," + IntToText(m_iMembershipState) + "," + NsAgentTextValue(GetModelNumber()) + "," +
      IntToText(m_iMBytes) + "," + IntToText(m_iRPM) + "," + SqlText(GetModelName()) + ")");
  return true;
}

bool NSPhyDrive::WriteMetricsRow(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                                 StatementList& statements) {
  DriveArray* array = GetArray();
  // A member reports its array's load and standing, but keeps its own message.
  HardwareComponent* standing = array != nullptr ? static_cast<HardwareComponent*>(array) : this;
  // The header values are spelled out here because they come from two components, and their order
  // must match MetricsRowHeaderColumns. For a failed drive in an array at performance 2, the row
  // holds performance 2 together with the drive's own message 8501.
  std::string sql =
      "INSERT INTO NS_Phy_Drive_Metrics (" + MetricsRowHeaderColumns({"SCSI_Bus", "Drive_Id"}) +
      ", Reads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, Millisec_Per_Read, "
      "Millisec_Per_Write, Queue_Length) Values(" +
      IntToText(deviceKey) + "," + NsTimestampValue(sampleTime) + "," + IntToText(m_iBusNumber) + "," +
      IntToText(m_iDriveIndex) + "," + NsTimestampValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
      IntToText(standing->GetAnalyzedSamples()) + "," + IntToText(standing->GetPerformance()) + "," +
      IntToText(standing->GetSubtreeStatus()) + "," + IntToText(GetMessageId()) + "," + IntToText(GetActionId()) + ",";
  if (array == nullptr) {
    // One zero for each of the seven load columns, from Reads_Per_Sec to Queue_Length.
    sql += "0,0,0,0,0,0,0)";
  } else {
    sql += array->GetReadWriteMetrics().CurrentValues().substr(1) + ")";  // sql already ends with ","
  }
  statements.push_back(sql);
  return true;
}

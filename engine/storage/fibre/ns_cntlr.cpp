/*
 * Measures one controller by the whole traffic of its enclosure and rates it by how full its port
 * is. SetModelId supplies the link speed, which decides whether there is a port utilisation to
 * show, store and judge; the traffic series run without it. The enclosure has to finish its own
 * sampling before SampleMetrics copies the total, and AnalyzePerformance then works on the average
 * of the gathered samples. The row writers add SQL text to the caller's list and execute nothing
 * themselves.
 */
#include "engine/storage/fibre/ns_cntlr.h"

#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_row_values.h"
#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

const char kInSlot[] = "<!=FCAT_In_Slot=RUXMSG> in Slot <!/FCAT_In_Slot>";

// Turns the link speed into the rate that counts as a full port: 4 Gbit gives 400 MBytes per
// second.
constexpr int32_t kMBytesPerSecPerGbit = 100;
// A value on a limit belongs to the higher class: 59.9 percent is normal, 60 is high and 70 is
// very high.
constexpr double kHighUtilization = 60.0;
constexpr double kVeryHighUtilization = 70.0;

}  // namespace

NSCntlr::NSCntlr() : ArrayController("TESSELCntlr") {
  SetControllerKind(kControllerKind);
  SetStatus(0, kMsgNotEnoughSamples);
}

NSCntlr::~NSCntlr() = default;

std::string NSCntlr::GetNodeName() { return m_sShortModelName + kInSlot + IntToText(m_iSlot); }

void NSCntlr::SetModelId(int32_t modelId) {
  // The base class takes the id first, so it is kept even when the lookup below finds no model.
  Controller::SetModelId(modelId);
  const std::string query =
      "SELECT Model_Name, Short_Model_Name, Supported_Gbit FROM Supported_FCA_Controllers WHERE Model_Id = " +
      IntToText(modelId);
  try {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    const int32_t count = db.OpenAndGetRecordSet(query, rs, false);
    if (count == 1) {
      m_sModelName = rs.GetFieldValue("Model_Name");
      m_sShortModelName = rs.GetFieldValue("Short_Model_Name");
      m_iSupportedGbit = rs.GetFieldInt("Supported_Gbit");
      // An unreadable speed of -1 makes this -100, which is never used as a divisor because
      // HasPortSpeed asks for a speed above 0.
      m_iPortMBytesPerSec = m_iSupportedGbit * kMBytesPerSecPerGbit;
      db.CloseConnectionAndSet(rs);
      return;
    }
    if (count < 0) db.CloseConnectionAndSet(rs);
  } catch (const CWOLKException&) {
    // settings unreadable: unidentified, as for a model without its row
  }
  // Reached when there is no row, when there are several, and when the query or the settings fail.
  // The full name alone is replaced.
  m_sModelName = kUnidentifiedText;
}

// Fills the caller's string and also returns a copy of it; both are empty while no enclosure is
// set.
std::string NSCntlr::GetHostName(std::string& hostName) {
  hostName = m_pEnclosure != nullptr ? m_pEnclosure->GetNodeName() : std::string();
  return hostName;
}

void NSCntlr::DescribeRole(TextLines& lines) {
  std::string line;
  if (m_iControllerRole == kRoleActive)
    line = "<!=FCAT_Active_Ctrl=RUXMSG><b>Active controller:</b> <!/FCAT_Active_Ctrl>";
  else if (m_iControllerRole == kRoleStandby)
    line = "<!=FCAT_Standby_Ctrl=RUXMSG><b>Standby controller:</b> <!/FCAT_Standby_Ctrl>";
  lines.push_back(line + m_sModelName + kInSlot + IntToText(m_iSlot));
}

void NSCntlr::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=STO_Controller_Cfg_Hdr=RUXMSG>*Controller Configuration<!/STO_Controller_Cfg_Hdr>");
  DescribeRole(lines);
}

bool NSCntlr::WriteStaticAnalysis(TextLines& lines) {
  const std::string header = "<b>" + GetNodeName() + ":</b>";
  // The flags are 0 in this class, so the issue branch is taken only if a derived class overrides
  // GetConfigIssueFlags.
  const uint32_t flags = GetConfigIssueFlags();
  if (flags == 0) {
    lines.push_back(header + " <!=STO_No_Cfg_Issues=RUXMSG>No configuration issues identified<!/STO_No_Cfg_Issues>");
  } else {
    lines.push_back(header);
    WriteConfigIssues(lines, flags);
  }
  return true;
}

bool NSCntlr::BuildDisplayMetrics() {
  // Clearing first keeps a repeated call from listing the series twice. The model must be known by
  // now, since its link speed decides on the last entry.
  ClearDisplayMetrics();
  AddDisplayMetric(&m_transfers, 1.0);
  AddDisplayMetric(&m_throughput, 100.0);
  AddDisplayMetric(&m_millisecPerTransfer, 1.0);
  AddDisplayMetric(&m_queueLength, 10.0);
  if (HasPortSpeed()) AddDisplayMetric(&m_portUtilization, 10.0);
  return true;
}

void NSCntlr::SetAnalysisSamples(int count) {
  ArrayController::SetAnalysisSamples(count);
  m_portUtilization.SetAnalysisSamples(GetAnalysisSamples());  // as kept (2..25)
}

bool NSCntlr::SampleMetrics() {
  // The total belongs to the enclosure, so two controllers of the same enclosure show the same
  // traffic.
  if (m_pEnclosure != nullptr)
    m_controllerSample = m_pEnclosure->GetTotalSample();
  else
    m_controllerSample.Reset();
  const ReadWriteSample& s = m_controllerSample;
  m_transfers.AddSample(s.GetTransfers());
  m_throughput.AddSample(s.GetMBytes());
  m_millisecPerTransfer.AddSample(s.GetMillisecPerTransfer());
  m_queueLength.AddSample(s.GetQueueLength());
  double utilization = 0.0;
  if (HasPortSpeed()) {
    // The busier direction fills the port; reads win a tie.
    const double busier = s.GetReadMBytes() >= s.GetWriteMBytes() ? s.GetReadMBytes() : s.GetWriteMBytes();
    // The directions are not added together. With a 4 Gbit port, 260 MBytes/sec read and 100
    // written, this is 260 / 400 * 100 = 65 percent, which is rated high if it is also the
    // average.
    utilization = busier / m_iPortMBytesPerSec * 100.0;
  }
  // Without a port speed a 0 is added, which keeps this series as long as the other four.
  m_portUtilization.AddSample(utilization);
  CountSample();
  return true;
}

bool NSCntlr::AnalyzePerformance() {
  // An unreadable speed of -1 does not enter here, but its utilisation samples are 0, so it also
  // ends as normal once there are enough samples.
  if (m_iSupportedGbit == 0) {
    // Without a link speed there is nothing to grow busy: normal once the window is full.
    if (HasEnoughSamples())
      SetStatus(1, kMsgNormal);
    else
      SetStatus(0, kMsgNotEnoughSamples);
    return true;
  }
  // Until the window is full the average would rest on too few samples, so no level is given.
  if (!HasEnoughSamples()) {
    SetStatus(0, kMsgNotEnoughSamples);
    return true;
  }
  const double p = m_portUtilization.GetAverage();
  if (p < kHighUtilization)
    SetStatus(1, kMsgNormal);
  else if (p < kVeryHighUtilization)
    SetStatus(2, kMsgHigh);
  else
    SetStatusWithAction(3, kMsgVeryHigh, kActVeryHigh);
  return true;
}

bool NSCntlr::AppendConfigRows(int32_t deviceKey, const std::string& cfgTime, StatementList& statements) {
  statements.push_back("INSERT INTO NS_Controller_Cfg(TAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Slot, Model_Id, "
                       "Model_Name) Values(" +
                       IntToText(deviceKey) + "," + NsTimestampValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
                       IntToText(m_iSlot) + "," + IntToText(m_iModelId) + "," + SqlText(m_sModelName) + ")");
  return true;
}

bool NSCntlr::AppendMetricsRows(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                                StatementList& statements) {
  // Columns and values are built as two parallel texts matched by position; a new column needs its
  // value at the same place in the second text.
  std::string columns =
      "TAV_Device_Key, Controller_Slot, Sample_Time, Cfg_Time, Node_Seq, Analyzed_Samples, Performance, "
      "Subtree_Status, Message, Action, Transfers_Per_Sec, MBytes_Per_Sec, Millisec_Per_Transfer, Queue_Length";
  std::string values = IntToText(deviceKey) + "," + IntToText(m_iSlot) + "," + NsTimestampValue(sampleTime) + "," +
                       NsTimestampValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
                       IntToText(GetAnalyzedSamples()) + "," + IntToText(GetPerformance()) + "," +
                       IntToText(GetSubtreeStatus()) + "," + IntToText(GetMessageId()) + "," +
                       IntToText(GetActionId()) + "," + FormatNumber(m_transfers.GetCurrent()) + "," +
                       FormatNumber(m_throughput.GetCurrent()) + "," + FormatNumber(m_millisecPerTransfer.GetCurrent()) +
                       "," + FormatNumber(m_queueLength.GetCurrent());
  // Without a port speed the column is left out rather than written as 0, so the row does not
  // claim an idle port.
  if (HasPortSpeed()) {
    columns += ", Port_Utilization";
    values += "," + FormatNumber(m_portUtilization.GetCurrent());
  }
  statements.push_back("INSERT INTO NS_Controller_Metrics (" + columns + ") Values(" + values + ")");
  return true;
}

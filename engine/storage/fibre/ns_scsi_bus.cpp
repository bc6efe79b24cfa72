/*
 * Reports the configuration issues of one enclosure bus and builds its database rows. The bus
 * takes the lead for its drives: each row it adds is followed by the rows of the drives on it,
 * with the same device key and times, so a caller writes both through the bus.
 */
#include "engine/storage/fibre/ns_scsi_bus.h"

#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_row_values.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

// Status 0 with this message holds until something else sets the status.
NSScsiBus::NSScsiBus() { SetStatus(0, kMsgNotEnoughSamples); }

NSScsiBus::~NSScsiBus() = default;

bool NSScsiBus::CheckValid() { return CheckDrivesValid(); }

// The class name in the call is needed: without it the method would call itself without end.
uint32_t NSScsiBus::GetConfigIssueFlags() { return SCSIBUS::GetConfigIssueFlags(); }

// The result tells whether issues were listed, not whether text was written; a bus without issues
// still adds one line and returns false.
bool NSScsiBus::WriteStaticAnalysis(TextLines& lines) {
  const std::string heading = "<b>" + GetNodeName() + ":</b>";
  if (!HasConfigIssues()) {
    lines.push_back(heading +
                    " <!=STO_No_Cfg_Issues=RUXMSG>No configuration issues identified<!/STO_No_Cfg_Issues>");
    return false;
  }
  lines.push_back(heading);
  WriteConfigIssues(lines, GetConfigIssueFlags());
  return true;
}

bool NSScsiBus::WriteConfigRow(int32_t deviceKey, const std::string& cfgTime, StatementList& statements) {
  statements.push_back("INSERT INTO NS_SCSI_Bus_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, SCSI_Bus, Model_Id, "
                       "Model_Name) Values(" +
                       IntToText(deviceKey) + "," + NsTimestampValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
                       IntToText(m_iBusNumber) + "," + NsAgentTextValue(m_sEnclosureModelString) + "," +
                       SqlText(m_sEnclosureModelName) + ")");
  // The list holds HardDrive pointers, so an entry that is not an NSPhyDrive fails the cast and is
  // passed over without a row.
  for (HardDrive* d : m_drives)
    if (auto* drive = dynamic_cast<NSPhyDrive*>(d)) drive->WriteConfigRow(deviceKey, cfgTime, statements);
  return true;
}

bool NSScsiBus::WriteMetricsRow(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                                StatementList& statements) {
  // The three figures are the current values, not averages, and stand in the order of the columns
  // named after the header.
  statements.push_back("INSERT INTO NS_SCSI_Bus_Metrics (" + MetricsRowHeaderColumns({"SCSI_Bus"}) +
                       ", Transfers_Per_Sec, MBytes_Per_Sec, SCSI_Bus_Pct) Values(" +
                       MetricsRowHeaderValues(IntToText(deviceKey), NsTimestampValue(sampleTime),
                                              {IntToText(m_iBusNumber)}, NsTimestampValue(cfgTime)) +
                       "," + FormatNumber(m_transfers.GetCurrent()) + "," +
                       FormatNumber(m_mbytes.GetCurrent()) + "," + FormatNumber(m_utilization.GetCurrent()) + ")");
  for (HardDrive* d : m_drives)
    if (auto* drive = dynamic_cast<NSPhyDrive*>(d)) drive->WriteMetricsRow(deviceKey, cfgTime, sampleTime, statements);
  return true;
}

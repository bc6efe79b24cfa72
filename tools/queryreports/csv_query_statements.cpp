/*
 * Holds the CSV extraction's server queries as fixed entries of kind, table, columns and order,
 * and turns them into text at the end of the caller's list. A family writer passes its entries to
 * ListStatements, which picks the condition by kind, fills in the sample-time column and hands
 * columns and clause to an appender. The entries are built on a writer's first call and only read
 * afterwards, so calls share no changing state. Reordering entries or columns changes the report
 * and its agreement with the extraction.
 */
#include "tools/queryreports/csv_query_statements.h"

#include "tools/queryreports/csv_query_report.h"
#include "tools/reports/csv_table_section.h"

namespace {

// Short names for the shared kind words, so that the entries below use the very text
// ListStatements tests for.
constexpr const char* CFG = kCfgStatement;
constexpr const char* METRICS = kMetricsStatement;

}  // namespace

// The appender is passed in because servers and enclosures join their columns differently. Traced
// for the first network adapter entry: kind CFG picks C, the clause becomes " From NIC_Cfg " + C +
// " Order By NIC_Id", and the server appender puts "Select distinct(NIC_Id) NIC_Id, PCI_Slot,
// Model_Name" before it. An empty table of entries lists nothing and answers "COMPLETED".
std::string ListStatements(const std::vector<ListedStatement>& statements, const QueryStatement& C,
                           const QueryStatement& S, std::vector<std::string>& lines, QueryStatementAppender append) {
  for (const ListedStatement& statement : statements) {
    // Compared as a string, since == on two char pointers would compare addresses and not text. A
    // kind other than "CFG" takes the sample range S.
    const bool cfg = std::string(statement.kind) == kCfgStatement;
    std::vector<std::string> columns;
    // The database type is read anew for every metrics statement.
    for (const char* column : statement.columns)
      columns.push_back(std::string(column) == "@ST" ? SampleTimeColumn() : column);
    // A new clause for each entry keeps one statement's condition and order out of the next. The
    // condition has to go in before the order fragment, because SQL wants Where ahead of Order By.
    QueryStatement clause(statement.table);
    clause.Append(cfg ? C : S).Text(statement.order);
    const std::string answer = append(columns, clause, lines, statement.kind);
    // Statements appended before a failing one stay in the list; the caller gets the word and
    // nothing is taken back.
    if (answer != "COMPLETED") return answer;
  }
  return "COMPLETED";
}

std::string WriteCsvQueryServerMetrics(const QueryStatement& S, std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {METRICS, " From Server_Metrics ",
       {"@ST", "Performance", "Processor_Performance", "Average_Processor_Busy", "Interrupts_Per_Sec",
        "Processor_Queue_Length", "Context_Switches_Per_Sec", "Memory_Performance", "Hard_Page_Fault_Pct",
        "Pages_Input_Per_Sec", "Page_Faults_Per_Sec", "Page_Reads_Per_Sec", "Available_MBytes", "NIC_Performance",
        "NIC_MBytes_Per_Sec", "Storage_Performance", "Storage_Transfers_Per_Sec", "Storage_MBytes_Per_Sec",
        "Host_Bus_Performance", "Host_Bus_MBytes_Per_Sec"},
       " Order By Sample_Time"},
  };
  // The empty statement stands in for C, which works only while the table above has no CFG entry:
  // such an entry would be listed without its device and time condition.
  return ListStatements(kStatements, QueryStatement(), S, lines, AppendServerQueryStatement);
}

// Four pairs of configuration and metrics: controllers, logical drives, drives and SCSI buses. The
// third pair changes level: its configuration lists single drives by bus and id, its metrics whole
// drive arrays, so Cntlr_Id and Drive_Array are what the two have in common. In SQL, distinct
// covers the whole selected row, so a controller logged with two PCI slots gives two rows.
std::string WriteCsvQueryArrayControllers(const QueryStatement& C, const QueryStatement& S,
                                          std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {CFG, " From Tessel_Array_Cfg ", {"Cntlr_Id", "Model_Name", "PCI_Slot"}, " Order By Cntlr_Id"},
      {METRICS, " From Tessel_Array_Metrics ",
       {"Cntlr_Id", "@ST", "Performance", "Transfers_Per_Sec", "MBytes_Per_Sec", "Millisec_Per_Transfer",
        "Queue_Length"},
       " Order By Cntlr_Id, Sample_Time"},
      {CFG, " From TS_Logical_Drive_Cfg", {"Cntlr_Id", "Drive_Array", "Logical_Drive_Id", "OS_Physical_Disk"},
       " Order By Cntlr_Id, OS_Physical_Disk"},
      {METRICS, " From TS_Logical_Drive_Metrics",
       {"Cntlr_Id", "Logical_Drive_Id", "@ST", "Reads_Per_Sec", "Writes_Per_Sec", "Read_MBytes_Per_Sec",
        "Write_MBytes_Per_Sec", "Millisec_Per_Read", "Millisec_Per_Write", "Queue_Length"},
       " Order By Cntlr_Id, Logical_Drive_Id, Sample_Time"},
      {CFG, " From TS_Drive_Cfg", {"Cntlr_Id", "Drive_Array", "SCSI_Bus", "SCSI_Id", "Model_Name"},
       " Order By Cntlr_Id, Drive_Array, SCSI_Bus, SCSI_Id"},
      {METRICS, " From TS_Drive_Array_Metrics",
       {"Cntlr_Id", "Drive_Array", "@ST", "Performance", "Disk_Reads_Per_Sec", "Disk_Writes_Per_Sec",
        "Disk_Read_MBytes_Per_Sec", "Disk_Write_MBytes_Per_Sec", "Disk_Millisec_Per_Read", "Disk_Millisec_Per_Write",
        "Disk_Queue_Length"},
       " Order By Cntlr_Id, Drive_Array, Sample_Time"},
      {CFG, " From TS_SCSI_Bus_Cfg", {"Cntlr_Id", "SCSI_Bus", "Model_Name"}, " Order By Cntlr_Id, SCSI_Bus"},
      {METRICS, " From TS_SCSI_Bus_Metrics",
       {"Cntlr_Id", "SCSI_Bus", "@ST", "Performance", "Transfers_Per_Sec", "MBytes_Per_Sec", "SCSI_Bus_Pct"},
       " Order By Cntlr_Id, SCSI_Bus, Sample_Time"},
  };
  return ListStatements(kStatements, C, S, lines, AppendServerQueryStatement);
}

// Two separate keys are in use here: adapters go by Cntlr_Id, enclosures by Storage_Id, and no
// column listed ties one to the other.
std::string WriteCsvQueryFibreChannel(const QueryStatement& C, const QueryStatement& S,
                                      std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {CFG, " From FC_HBA_Cfg ", {"Cntlr_Id", "PCI_Slot", "Model_Name"}, " Order By Cntlr_Id"},
      {METRICS, " From FC_HBA_Metrics ",
       {"Cntlr_Id", "@ST", "Transfers_Per_Sec", "MBytes_Per_Sec", "Performance", "Millisec_Per_Transfer",
        "HBA_Queue"},
       " Order By Cntlr_Id, Sample_Time"},
      {CFG, " From FC_Enclosure_Cfg ", {"Storage_Id", "Model_Name", "Name"}, " Order By Storage_Id"},
      {METRICS, " From FC_Enclosure_Metrics ",
       {"Storage_Id", "@ST", "Transfers_Per_Sec", "MBytes_Per_Sec", "MilliSec_Per_Transfer", "Enclosure_Queue"},
       " Order By Storage_Id, Sample_Time"},
  };
  return ListStatements(kStatements, C, S, lines, AppendServerQueryStatement);
}

// Each level adds one column to the key: Cntlr_Id, then SCSI_Bus, then Drive_Id. The metrics
// statements order by the full key before Sample_Time, so the samples of one adapter, bus or drive
// stand together in time order.
std::string WriteCsvQueryScsiAdapters(const QueryStatement& C, const QueryStatement& S,
                                      std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {CFG, " From SCSI_Adapter_Cfg ", {"Cntlr_Id", "PCI_Slot", "Model_Name"}, " Order By Cntlr_Id"},
      {METRICS, " From SCSI_Adapter_Metrics ", {"Cntlr_Id", "@ST", "Transfers_Per_Sec", "MBytes_Per_Sec"},
       " Order By Cntlr_Id, Sample_Time"},
      {CFG, " From SCSI_Bus_Cfg ", {"Cntlr_Id", "SCSI_Bus", "Model_Name"}, " Order By Cntlr_Id, SCSI_Bus"},
      {METRICS, " From SCSI_Bus_Metrics ",
       {"Cntlr_Id", "SCSI_Bus", "@ST", "Performance", "Transfers_Per_Sec", "MBytes_Per_Sec", "SCSI_Bus_Pct"},
       " Order By Cntlr_Id, SCSI_Bus, Sample_Time"},
      {CFG, " From SCSI_Drive_Cfg", {"Cntlr_Id", "SCSI_Bus", "Drive_Id", "Model_Name"},
       " Order By Cntlr_Id, SCSI_Bus, Drive_Id"},
      {METRICS, " From SCSI_Drive_Metrics",
       {"Cntlr_Id", "SCSI_Bus", "Drive_Id", "Performance", "@ST", "Reads_Per_Sec", "Writes_Per_Sec",
        "Read_MBytes_Per_Sec", "Write_MBytes_Per_Sec", "Millisec_Per_Read", "Millisec_Per_Write", "Queue_Length"},
       " Order By Cntlr_Id, SCSI_Bus, Drive_Id, Sample_Time"},
  };
  return ListStatements(kStatements, C, S, lines, AppendServerQueryStatement);
}

// The channel metrics are ordered by controller and time alone, so the samples of two channels on
// one controller come mixed; Channel_Id in each row tells them apart.
std::string WriteCsvQueryIdeControllers(const QueryStatement& C, const QueryStatement& S,
                                        std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {CFG, " From IDE_Controller_Cfg ", {"Cntlr_Id", "Model_Name"}, " Order By Cntlr_Id"},
      {METRICS, " From IDE_Controller_Metrics ",
       {"Cntlr_Id", "@ST", "Transfers_Per_Sec", "MBytes_Per_Sec", "Millisec_Per_Transfer", "Queue_Length"},
       " Order By Cntlr_Id, Sample_Time"},
      {CFG, " From IDE_Channel_Cfg ", {"Cntlr_Id", "Channel_Id"}, " Order By Cntlr_Id"},
      {METRICS, " From IDE_Channel_Metrics ", {"Cntlr_Id", "Channel_Id", "@ST", "Transfers_Per_Sec", "MBytes_Per_Sec"},
       " Order By Cntlr_Id, Sample_Time"},
  };
  return ListStatements(kStatements, C, S, lines, AppendServerQueryStatement);
}

std::string WriteCsvQueryAtaArrays(const QueryStatement& C, const QueryStatement& S, std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {CFG, " From ATA_Array_Cfg ", {"Cntlr_Id", "Drive_Array"}, " Order By Cntlr_Id"},
      {METRICS, " From ATA_Array_Metrics ",
       {"Cntlr_Id", "Drive_Array", "@ST", "Reads_Per_Sec", "Writes_Per_Sec", "Read_MBytes_Per_Sec",
        "Write_MBytes_Per_Sec", "Millisec_Per_Read", "Millisec_Per_Write"},
       " Order By Cntlr_Id, Sample_Time"},
  };
  return ListStatements(kStatements, C, S, lines, AppendServerQueryStatement);
}

// Configuration is listed per device, metrics per bus: several device rows can belong to one
// series of samples, matched by Bus_Number.
std::string WriteCsvQueryPciBuses(const QueryStatement& C, const QueryStatement& S, std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {CFG, " From PCI_Device_Cfg ", {"Bus_Number", "Device_Number", "Device_Name"},
       " Order By Bus_Number, Device_Number"},
      {METRICS, " From PCI_Bus_Metrics ",
       {"Bus_Number", "@ST", "Performance", "MBytes_Per_Sec", "Bus_Utilization_Pct"},
       " Order By Bus_Number, Sample_Time"},
  };
  return ListStatements(kStatements, C, S, lines, AppendServerQueryStatement);
}

// Adapters come first, then their ports. The port statements order by port before adapter, so port
// 1 of every adapter precedes port 2 of the first.
std::string WriteCsvQueryNics(const QueryStatement& C, const QueryStatement& S, std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {CFG, " From NIC_Cfg ", {"NIC_Id", "PCI_Slot", "Model_Name"}, " Order By NIC_Id"},
      {METRICS, " From NIC_Metrics ", {"NIC_Id", "@ST", "Performance", "MBits_TX_Per_Sec", "MBits_RX_Per_Sec"},
       " Order By NIC_id, Sample_Time"},
      {CFG, " From NIC_Port_Cfg ", {"Port_Id", "NIC_Id", "Model_Name"}, " Order By Port_id, NIC_id"},
      {METRICS, " From NIC_Port_Metrics ",
       {"Port_Id", "NIC_id", "@ST", "Performance", "MBits_TX_Per_Sec", "MBits_RX_Per_Sec", "Send_Utilization",
        "Receive_Utilization"},
       " Order By Port_Id, NIC_id, Sample_Time"},
  };
  return ListStatements(kStatements, C, S, lines, AppendServerQueryStatement);
}

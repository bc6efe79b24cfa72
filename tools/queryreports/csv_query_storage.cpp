/*
 * Fits network-storage enclosures to the query steps shared by device kinds. StorageQuery
 * describes the enclosure once, with its tables, name column, name lookup and family writers, and
 * the entry points pass that description on to the shared routines. The family writers hold the
 * statement entries and send them through ListStatements with the storage appender. Only
 * GetLoggedEnclosureName runs a statement in its own body, on a connection it opens itself.
 */
#include "tools/queryreports/csv_query_storage.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tools/queryreports/csv_query_device.h"
#include "tools/queryreports/csv_query_report.h"
#include "tools/queryreports/csv_query_statements.h"
#include "tools/queryreports/query_report_frame.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

constexpr const char* STORAGE_CFG = kCfgStatement;
constexpr const char* STORAGE_METRICS = kMetricsStatement;

// Gives the enclosure's own metrics the (C, S, lines) signature of the other family writers, so
// that all three fit into one list. C is dropped because no configuration statement is listed
// here.
std::string ListEnclosureMetrics(const QueryStatement&, const QueryStatement& S, std::vector<std::string>& lines) {
  return WriteCsvQueryEnclosureMetrics(S, lines);
}

// Built on the first call and shared by all later ones, so it does not depend on the order in
// which source files are initialized. The values are matched by position: swapping two of the same
// type, such as the configuration and metrics tables, would still compile and query the wrong
// table.
const CsvQueryDeviceKind& StorageQuery() {
  static const CsvQueryDeviceKind kind{450,
                                       451,
                                       468,
                                       "Enclosure_Name",
                                       "NS_Enclosure_Cfg",
                                       "NS_Enclosure_Metrics",
                                       GetLoggedEnclosureName,
                                       ToDisplayDate,
                                       {ListEnclosureMetrics, WriteCsvQueryStorageControllers,
                                        WriteCsvQueryStorageScsiBuses}};
  return kind;
}

}  // namespace

void AppendStorageNoDataLines(std::vector<std::string>& lines, const std::string& deviceKey,
                              const std::string& start, const std::string& end) {
  AppendQueryNoDataLines(StorageQuery(), lines, deviceKey, start, end);
}

// Like its neighbours, this adds only the enclosure description; the flow itself is in the shared
// routine. A different table or name column is therefore a change to StorageQuery, not to these
// functions.
std::string WriteCsvQueryStorage(std::vector<std::string>& lines, const std::string& deviceKey,
                                 const std::string& start, const std::string& end) {
  return WriteCsvQueryDevice(StorageQuery(), lines, deviceKey, start, end);
}

std::string WriteCsvQueryStoragePeriods(std::vector<ReportRow>& periods, std::vector<std::string>& lines,
                                        const std::string& periodStatement) {
  return WriteCsvQueryDevicePeriods(StorageQuery(), periods, lines, periodStatement);
}

std::string WriteCsvQueryEnclosureMetrics(const QueryStatement& S, std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {STORAGE_METRICS, " From NS_Enclosure_Metrics ",
       {"@ST", "Performance", "Transfers_Per_Sec", "MBytes_Per_Sec", "Millisec_Per_Transfer", "Queue_Length"},
       " Order By Sample_Time"},
  };
  // An empty C is enough, as the only entry is a metrics statement.
  return ListStatements(kStatements, QueryStatement(), S, lines, AppendStorageQueryStatement);
}

// Column names differ between the paired tables and must not be evened out: the slot is Cntlr_Slot
// in the configuration and Controller_Slot in the metrics. Shares are listed by drive, node and
// share name in the configuration, but by Server_Share_Id in the metrics.
std::string WriteCsvQueryStorageControllers(const QueryStatement& C, const QueryStatement& S,
                                            std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {STORAGE_CFG, " From NS_Controller_Cfg ", {"Cntlr_Slot", "Model_Id", "Model_Name"}, " Order By Cntlr_Slot"},
      {STORAGE_METRICS, " From NS_Controller_Metrics ",
       {"Controller_Slot", "@ST", "Performance", "Transfers_Per_Sec", "MBytes_Per_Sec", "Millisec_Per_Transfer",
        "Queue_Length"},
       " Order By Controller_Slot, Sample_Time"},
      {STORAGE_CFG, " From NS_Lgcl_Drive_Cfg", {"Drive_Array", "Logical_Drive_Id"}, " Order By Logical_Drive_Id"},
      {STORAGE_METRICS, " From NS_Lgcl_Drive_Metrics",
       {"Logical_Drive_Id", "@ST", "Performance", "Reads_Per_Sec", "Writes_Per_Sec", "Read_MBytes_Per_Sec",
        "Write_MBytes_Per_Sec", "Millisec_Per_Read", "Millisec_Per_Write", "Queue_Length"},
       " Order By Logical_Drive_Id, Sample_Time"},
      {STORAGE_CFG, " From NS_Server_Share_Cfg", {"Logical_Drive_Id", "Node_Seq", "Server_Share"},
       " Order By Logical_Drive_Id"},
      {STORAGE_METRICS, " From NS_Server_Share_Metrics",
       {"Server_Share_Id", "@ST", "Performance", "Reads_Per_Sec", "Writes_Per_Sec", "Read_MBytes_Per_Sec",
        "Write_MBytes_Per_Sec", "Millisec_Per_Read", "Millisec_Per_Write", "Queue_Length"},
       " Order By Server_Share_Id, Sample_Time"},
  };
  return ListStatements(kStatements, C, S, lines, AppendStorageQueryStatement);
}

// Model_Id is part of the configuration order because one bus can give several distinct rows, one
// for each model logged on it.
std::string WriteCsvQueryStorageScsiBuses(const QueryStatement& C, const QueryStatement& S,
                                          std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {STORAGE_CFG, " From NS_SCSI_Bus_Cfg ", {"SCSI_Bus", "Model_Id", "Model_Name"}, " Order By SCSI_Bus, Model_Id"},
      {STORAGE_METRICS, " From NS_SCSI_Bus_Metrics ",
       {"SCSI_Bus", "@ST", "Performance", "Transfers_Per_Sec", "MBytes_Per_Sec", "SCSI_Bus_Pct"},
       " Order By SCSI_Bus, Sample_Time"},
  };
  return ListStatements(kStatements, C, S, lines, AppendStorageQueryStatement);
}

// The separator is the whole difference from the server form: "Select distinct(Cntlr_Slot)
// Cntlr_Slot,Model_Id,Model_Name" here, where a server statement has a blank after each comma.
std::string AppendStorageQueryStatement(const std::vector<std::string>& columns, const QueryStatement& clause,
                                        std::vector<std::string>& lines, const std::string& kind) {
  return AppendQueryStatement(columns, clause, lines, kind, ",");
}

std::string FillQueryStorageDataPeriod(const std::string& deviceKey, std::string& start, std::string& end) {
  return FillQueryDataPeriod(StorageQuery(), deviceKey, start, end);
}

// The failure word comes back in place of a name, so a caller has to compare with "'error2'"
// before using the result as one.
std::string GetLoggedEnclosureName(const std::string& deviceKey) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  QueryStatement statement("Select distinct(Enclosure_Name) EnclosureName from NS_Enclosure_Cfg where TAV_Device_Key =");
  statement.Key(deviceKey);
  AdoRecordSet records = database.ExeGetForwardRecordSet(statement.Bound(), statement.Parameters());
  // The field is read only when there is a record, and under the alias given in the Select. If
  // several names were logged, the first record counts, and the statement asks for no order. The
  // name is a string of its own, so it outlives the closed record set.
  const std::string name = records.IsEOF() ? "" : records.GetFieldValue("EnclosureName");
  records.Close();
  database.CloseConnection();
  return name;
}

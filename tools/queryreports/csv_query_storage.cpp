#include "tools/queryreports/csv_query_storage.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tools/queryreports/csv_query_report.h"
#include "tools/queryreports/csv_query_statements.h"
#include "tools/queryreports/query_report_frame.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

constexpr const char* STORAGE_CFG = kCfgStatement;
constexpr const char* STORAGE_METRICS = kMetricsStatement;

}  // namespace

void AppendStorageNoDataLines(std::vector<std::string>& lines, const std::string& deviceKey,
                              const std::string& start, const std::string& end) {
  lines.push_back(LoadResourceText(441));
  lines.push_back(LoadResourceText(450) + GetLoggedEnclosureName(deviceKey));
  lines.push_back(LoadResourceText(435) + start + LoadResourceText(135) + end + LoadResourceText(436));
  lines.push_back(LoadResourceText(440));
  lines.push_back(kBlankLine);
}

std::string WriteCsvQueryStorage(std::vector<std::string>& lines, const std::string& deviceKey,
                                 const std::string& start, const std::string& end) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  ReportRow period(deviceKey);
  std::string listed;
  if (!ReadCsvQueryPeriod(database, deviceKey, start, end, "Enclosure_Name", "NS_Enclosure_Cfg", "NS_Enclosure_Metrics",
                          period, listed)) {
    database.CloseConnection();
    AppendStorageNoDataLines(lines, deviceKey, start, end);
    return "COMPLETED";
  }
  std::vector<ReportRow> periods{period};
  const std::string answer = WriteCsvQueryStoragePeriods(periods, lines, listed);
  database.CloseConnection();
  return answer;
}

std::string WriteCsvQueryStoragePeriods(std::vector<ReportRow>& periods, std::vector<std::string>& lines,
                                        const std::string& periodStatement) {
  for (size_t i = 0; i < periods.size(); ++i) {
    const ReportRow& row = periods[i];
    std::string dataStart = row.m_strValues[4];
    std::string dataEnd = row.m_strValues[5];
    FillQueryStorageDataPeriod(row.m_strKey, dataStart, dataEnd);
    if (i == 0) {
      lines.push_back(LoadResourceText(441));
      lines.push_back(LoadResourceText(450) + row.m_strValues[0] + "    " + LoadResourceText(443) +
                      " TAV_Device_Key = " + row.m_strKey + " " + LoadResourceText(468));
      lines.push_back(LoadResourceText(451) + row.m_strValues[1]);
    }
    lines.push_back(LoadResourceText(434) + ToDisplayDate(row.m_strValues[2]));
    lines.push_back(LoadResourceText(168) + dataStart);
    lines.push_back(LoadResourceText(169) + dataEnd);
    lines.push_back(periodStatement);
    lines.push_back(kBlankLine);
    if (dataStart != row.m_strValues[4]) ToSqlDateLiteralInPlace(dataStart);
    if (dataEnd != row.m_strValues[5]) ToSqlDateLiteralInPlace(dataEnd);
    const QueryStatement cfg = ConfigurationRangeCondition(row.m_strKey, row.m_strValues[2], row.m_strValues[3]);
    const QueryStatement samples = SampleRangeCondition(row.m_strKey, dataStart, dataEnd);
    std::string answer = WriteCsvQueryEnclosureMetrics(samples, lines);
    if (answer == "COMPLETED") answer = WriteCsvQueryStorageControllers(cfg, samples, lines);
    if (answer == "COMPLETED") answer = WriteCsvQueryStorageScsiBuses(cfg, samples, lines);
    if (answer != "COMPLETED") return answer;
  }
  return "COMPLETED";
}

std::string WriteCsvQueryEnclosureMetrics(const QueryStatement& S, std::vector<std::string>& lines) {
  static const std::vector<ListedStatement> kStatements = {
      {STORAGE_METRICS, " From NS_Enclosure_Metrics ",
       {"@ST", "Performance", "Transfers_Per_Sec", "MBytes_Per_Sec", "Millisec_Per_Transfer", "Queue_Length"},
       " Order By Sample_Time"},
  };
  return ListStatements(kStatements, QueryStatement(), S, lines, AppendStorageQueryStatement);
}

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

std::string AppendStorageQueryStatement(const std::vector<std::string>& columns, const QueryStatement& clause,
                                        std::vector<std::string>& lines, const std::string& kind) {
  std::string text;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) text += ",";
    text += i == 0 && kind == kCfgStatement ? "distinct(" + columns[i] + ") " + columns[i] : columns[i];
  }
  lines.push_back("Select " + text + clause.Listed());
  lines.push_back(kBlankLine);
  return "COMPLETED";
}

std::string FillQueryStorageDataPeriod(const std::string& deviceKey, std::string& start, std::string& end) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  QueryStatement statement("Select " + SqlDateAsText("char(20)", "min(Sample_Time)", "120") + "StartDateTime, " +
                           SqlDateAsText("char(20)", "max(Sample_Time)", "120") + "EndDateTime " +
                           "from NS_Enclosure_Metrics where TAV_Device_Key = ");
  statement.Key(deviceKey).Text(" And Sample_Time between ").Date(start).Text(" And ").Date(end);
  AdoRecordSet records = database.ExeGetRecordSet(statement.Bound(), statement.Parameters());
  if (!records.IsEOF()) {
    const std::string first = records.GetFieldValue("StartDateTime");
    const std::string last = records.GetFieldValue("EndDateTime");
    // NULL times (no sample in the range) keep the request's openings.
    if (IsStoredDateTime(first) && IsStoredDateTime(last)) {
      start = ToDisplayDate(first);
      end = ToDisplayDate(last);
    }
  }
  records.Close();
  database.CloseConnection();
  return "COMPLETED";
}

std::string GetLoggedEnclosureName(const std::string& deviceKey) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  QueryStatement statement("Select distinct(Enclosure_Name) EnclosureName from NS_Enclosure_Cfg where TAV_Device_Key =");
  statement.Key(deviceKey);
  AdoRecordSet records = database.ExeGetRecordSet(statement.Bound(), statement.Parameters());
  const std::string name = records.IsEOF() ? "" : records.GetFieldValue("EnclosureName");
  records.Close();
  database.CloseConnection();
  return name;
}

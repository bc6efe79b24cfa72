#include "tools/queryreports/csv_query_report.h"

#include <cstdlib>

#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/queryreports/csv_query_statements.h"
#include "tools/queryreports/csv_query_storage.h"
#include "tools/queryreports/query_report_frame.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/device_kind.h"
#include "tools/service/tools_sql_dialect.h"

std::string WriteCsvQueryReport(std::vector<std::string>& lines, std::vector<std::string> deviceKeys,
                                std::string startDate, std::string endDate) {
  const bool calendarDays = PrepareQueryDates(startDate, endDate);
  GateLockGuard hold(CsvQueryLock());
  const std::string answer = WriteCsvQueryDevices(lines, deviceKeys, startDate, endDate, calendarDays);
  return answer == "COMPLETED" ? "'COMPLETEDQRY'" : answer;
}

std::string WriteCsvQueryDevices(std::vector<std::string>& lines, const std::vector<std::string>& deviceKeys,
                                 const std::string& start, const std::string& end, bool calendarDays) {
  std::string answer = "COMPLETED";
  for (size_t i = 0; i < deviceKeys.size(); ++i) {
    const std::string& key = deviceKeys[i];
    if (i > 0) lines.push_back(kDeviceSeparator);
    const bool server = TAVTools::IsServerDevice(static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10)));
    std::string word = "COMPLETED";
    if (!calendarDays) {
      if (server)
        AppendServerNoDataLines(lines, key, start, end);
      else
        AppendStorageNoDataLines(lines, key, start, end);
    } else {
      word = server ? WriteCsvQueryServer(lines, key, start, end) : WriteCsvQueryStorage(lines, key, start, end);
    }
    // Every device is listed, but a failure is not hidden by a later device that completed.
    if (answer == "COMPLETED" && word != "COMPLETED") answer = word;
  }
  return answer;
}

void AppendServerNoDataLines(std::vector<std::string>& lines, const std::string& deviceKey,
                             const std::string& start, const std::string& end) {
  lines.push_back(LoadResourceText(441));
  lines.push_back(LoadResourceText(167) + GetServerName(deviceKey));
  lines.push_back(LoadResourceText(435) + start + LoadResourceText(135) + end + LoadResourceText(436));
  lines.push_back(LoadResourceText(440));
  lines.push_back(kBlankLine);
}

bool ReadCsvQueryPeriod(RUXDatabaseInterface& database, const std::string& deviceKey, const std::string& start,
                        const std::string& end, const std::string& nameColumn, const std::string& cfgTable,
                        const std::string& metricsTable, ReportRow& period, std::string& listed) {
  const std::string cfgTime = SqlDateAsText("char(20)", "sc.Cfg_Time", "120");
  QueryStatement statement("Select Min(" + cfgTime + ") First_Cfg_Time, Max(" + cfgTime + ") Last_Cfg_Time, " +
                           nameColumn + ", Product_Name from " + cfgTable + " sc, " + metricsTable + " sm " +
                           "where sm.TAV_Device_Key =");
  statement.Key(deviceKey)
      .Text(" And Sample_Time between ")
      .Date(start)
      .Text(" And ")
      .Date(end)
      .Text(" And sc.cfg_time = sm.cfg_time And sc.TAV_Device_Key = sm.TAV_Device_Key ")
      .Text("Group by " + nameColumn + ", Product_Name Order by " + nameColumn + ", Product_Name");
  listed = statement.Listed();
  AdoRecordSet records = database.ExeGetRecordSet(statement.Bound(), statement.Parameters());
  if (records.IsEOF()) {
    records.Close();
    return false;
  }
  // A device renamed within the range gives one row per name and model: the first row's
  // name and model are listed, with the configuration range of all rows, as the CSV report
  // file reads it.
  period = ReportRow(deviceKey);
  period.m_strValues[0] = records.GetFieldValue(nameColumn);
  period.m_strValues[1] = StripMessageMarkup(records.GetFieldValue("Product_Name"));
  std::string first = records.GetFieldValue("First_Cfg_Time");
  std::string last = records.GetFieldValue("Last_Cfg_Time");
  for (records.MoveNext(); !records.IsEOF(); records.MoveNext()) {
    const std::string rowFirst = records.GetFieldValue("First_Cfg_Time");
    const std::string rowLast = records.GetFieldValue("Last_Cfg_Time");
    if (rowFirst < first) first = rowFirst;
    if (rowLast > last) last = rowLast;
  }
  records.Close();
  PrefixSqlDateInPlace(first);
  PrefixSqlDateInPlace(last);
  period.m_strValues[2] = first;
  period.m_strValues[3] = last;
  period.m_strValues[4] = start;
  period.m_strValues[5] = end;
  return true;
}

std::string WriteCsvQueryServer(std::vector<std::string>& lines, const std::string& deviceKey,
                                const std::string& start, const std::string& end) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  ReportRow period(deviceKey);
  std::string listed;
  if (!ReadCsvQueryPeriod(database, deviceKey, start, end, "Server_Name", "server_cfg", "server_metrics", period,
                          listed)) {
    database.CloseConnection();
    AppendServerNoDataLines(lines, deviceKey, start, end);
    return "COMPLETED";
  }
  std::vector<ReportRow> periods{period};
  const std::string answer = WriteCsvQueryServerPeriods(periods, lines, listed);
  database.CloseConnection();
  return answer;
}

std::string WriteCsvQueryServerPeriods(std::vector<ReportRow>& periods, std::vector<std::string>& lines,
                                       const std::string& periodStatement) {
  for (size_t i = 0; i < periods.size(); ++i) {
    const ReportRow& row = periods[i];
    std::string dataStart = row.m_strValues[4];
    std::string dataEnd = row.m_strValues[5];
    FillQueryServerDataPeriod(row.m_strKey, dataStart, dataEnd);
    if (i == 0) {
      lines.push_back(LoadResourceText(441));
      lines.push_back(LoadResourceText(167) + row.m_strValues[0] + "    " + LoadResourceText(443) +
                      " TAV_Device_Key = " + row.m_strKey + " " + LoadResourceText(444));
      lines.push_back(LoadResourceText(170) + row.m_strValues[1]);
    }
    lines.push_back(LoadResourceText(434) + ToDisplayDate(row.m_strValues[2]));
    lines.push_back(LoadResourceText(168) + dataStart);
    lines.push_back(LoadResourceText(169) + dataEnd);
    lines.push_back(periodStatement);
    lines.push_back(kBlankLine);
    // Display times found by the data-period statement become openings; the request's
    // openings, still there when none were found, are used as they are.
    if (dataStart != row.m_strValues[4]) ToSqlDateLiteralInPlace(dataStart);
    if (dataEnd != row.m_strValues[5]) ToSqlDateLiteralInPlace(dataEnd);
    const QueryStatement cfg = ConfigurationRangeCondition(row.m_strKey, row.m_strValues[2], row.m_strValues[3]);
    const QueryStatement samples = SampleRangeCondition(row.m_strKey, dataStart, dataEnd);
    std::string answer = WriteCsvQueryServerMetrics(samples, lines);
    using Family = std::string (*)(const QueryStatement&, const QueryStatement&, std::vector<std::string>&);
    for (Family family : {WriteCsvQueryArrayControllers, WriteCsvQueryFibreChannel, WriteCsvQueryScsiAdapters,
                          WriteCsvQueryIdeControllers, WriteCsvQueryAtaArrays, WriteCsvQueryPciBuses,
                          WriteCsvQueryNics}) {
      if (answer != "COMPLETED") break;
      answer = family(cfg, samples, lines);
    }
    if (answer != "COMPLETED") return answer;
  }
  return "COMPLETED";
}

std::string AppendServerQueryStatement(const std::vector<std::string>& columns, const QueryStatement& clause,
                                       std::vector<std::string>& lines, const std::string& kind) {
  std::string text;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) text += ", ";
    text += i == 0 && kind == kCfgStatement ? "distinct(" + columns[i] + ") " + columns[i] : columns[i];
  }
  lines.push_back("Select " + text + clause.Listed());
  lines.push_back(kBlankLine);
  return "COMPLETED";
}

QueryStatement ConfigurationRangeCondition(const std::string& deviceKey, const std::string& first,
                                           const std::string& last) {
  QueryStatement condition(" Where TAV_Device_Key = ");
  condition.Key(deviceKey).Text(" And Cfg_Time between ").Date(first).Text(" And ").Date(last);
  return condition;
}

QueryStatement SampleRangeCondition(const std::string& deviceKey, const std::string& start, const std::string& end) {
  QueryStatement condition(" Where TAV_Device_Key = ");
  condition.Key(deviceKey).Text(" And sample_time between ").Date(start).Text(" And ").Date(end);
  return condition;
}

std::string FillQueryServerDataPeriod(const std::string& deviceKey, std::string& start, std::string& end) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  QueryStatement statement("Select " + SqlDateAsText("char(20)", "min(Sample_Time)", "120") + "StartDateTime, " +
                           SqlDateAsText("char(20)", "max(Sample_Time)", "120") + "EndDateTime " +
                           "from Server_Metrics where TAV_Device_Key = ");
  statement.Key(deviceKey).Text(" And Sample_Time between ").Date(start).Text(" And ").Date(end);
  AdoRecordSet records = database.ExeGetRecordSet(statement.Bound(), statement.Parameters());
  if (!records.IsEOF()) {
    const std::string first = records.GetFieldValue("StartDateTime");
    const std::string last = records.GetFieldValue("EndDateTime");
    // No sample in the range gives NULL times (" "): the request's openings stay.
    if (IsStoredDateTime(first) && IsStoredDateTime(last)) {
      start = FormatDisplayDate(first);
      end = FormatDisplayDate(last);
    }
  }
  records.Close();
  database.CloseConnection();
  return "COMPLETED";
}

bool IsStoredDateTime(const std::string& text) {
  static const char kForm[] = "dddd-dd-dd dd:dd:dd";
  if (text.size() < sizeof kForm - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kForm; ++i) {
    const char c = text[i];
    if (kForm[i] == 'd' ? (c < '0' || c > '9') : c != kForm[i]) return false;
  }
  return true;
}

std::string FormatDisplayDate(const std::string& text) {
  if (text.size() < 19) return text;
  const int hour = std::atoi(text.substr(11, 2).c_str());
  const char* suffix = hour < 12 ? "AM" : "PM";
  const int shown = hour > 12 ? hour - 12 : hour;
  return text.substr(5, 2) + "/" + text.substr(8, 2) + "/" + text.substr(0, 4) + " " + IntToText(shown) + ":" +
         text.substr(14, 2) + ":" + text.substr(17, 2) + " " + suffix;
}

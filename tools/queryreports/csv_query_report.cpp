/*
 * Runs the CSV query report over a list of devices and supplies the server side of it.
 * WriteCsvQueryReport prepares the dates, takes the lock and loops over the devices, sending each
 * to the server or the storage writer. The server entry points pass the ServerQuery description to
 * the shared device code, which calls back here for the period row, the range conditions and the
 * date checks. Inside, success is the bare word COMPLETED; only the outermost method turns it into
 * the quoted answer of the report.
 */
#include "tools/queryreports/csv_query_report.h"

#include <cstdlib>

#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/queryreports/csv_query_device.h"
#include "tools/queryreports/csv_query_statements.h"
#include "tools/queryreports/csv_query_storage.h"
#include "tools/queryreports/query_report_frame.h"
#include "tools/reports/csv_device_block.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/device_kind.h"
#include "tools/service/tools_sql_dialect.h"

std::string WriteCsvQueryReport(std::vector<std::string>& lines, std::vector<std::string> deviceKeys,
                                std::string startDate, std::string endDate) {
  // Works on this call's own copies of the dates, so it can run before the lock is taken.
  const bool calendarDays = PrepareQueryDates(startDate, endDate);
  // Held until the method returns, so one report's whole device loop finishes before another
  // starts; a caller going straight to WriteCsvQueryDevices has to hold this lock itself.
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
    // The number serves only to choose the kind; the key travels on as the text it came in.
    const bool server = TAVTools::IsServerDevice(static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10)));
    std::string word = "COMPLETED";
    // When the dates were not accepted as calendar days, no period statement is run: each device
    // gets its no-data lines and counts as completed.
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

namespace {

// Fits the metrics writer to the CsvQueryFamily signature; it needs only the sample range, so the
// configuration condition is dropped.
std::string ListServerMetrics(const QueryStatement&, const QueryStatement& S, std::vector<std::string>& lines) {
  return WriteCsvQueryServerMetrics(S, lines);
}

// Built once, on the first call, and shared read-only afterwards. The values are matched to the
// struct's fields by position, so a field added or moved there must be moved here too, and the
// order of the families is the order of the listing.
const CsvQueryDeviceKind& ServerQuery() {
  static const CsvQueryDeviceKind kind{167,
                                       170,
                                       444,
                                       "Server_Name",
                                       "server_cfg",
                                       "server_metrics",
                                       GetServerName,
                                       FormatDisplayDate,
                                       {ListServerMetrics, WriteCsvQueryArrayControllers, WriteCsvQueryFibreChannel,
                                        WriteCsvQueryScsiAdapters, WriteCsvQueryIdeControllers,
                                        WriteCsvQueryAtaArrays, WriteCsvQueryPciBuses, WriteCsvQueryNics}};
  return kind;
}

}  // namespace

void AppendServerNoDataLines(std::vector<std::string>& lines, const std::string& deviceKey,
                             const std::string& start, const std::string& end) {
  AppendQueryNoDataLines(ServerQuery(), lines, deviceKey, start, end);
}

// Has three outcomes: false when the statement ran without finding a row, true with *pRead false
// when it could not be opened, and otherwise true with the period read from the records.
bool ReadCsvQueryPeriod(RUXDatabaseInterface& database, const std::string& deviceKey, const std::string& start,
                        const std::string& end, const std::string& nameColumn, const std::string& cfgTable,
                        const std::string& metricsTable, ReportRow& period, std::string& listed, bool* pRead) {
  // The times are compared as text by Min and Max, which gives the right order because the form
  // runs from year down to second.
  const std::string cfgTime = SqlDateAsText("char(20)", "sc.Cfg_Time", "120");
  QueryStatement statement("Select Min(" + cfgTime + ") First_Cfg_Time, Max(" + cfgTime + ") Last_Cfg_Time, " +
                           nameColumn + ", Product_Name from " + cfgTable + " sc, " + metricsTable + " sm " +
                           "where sm.TAV_Device_Key =");
  // Samples in the range select the configurations: the join on configuration time and device key
  // keeps just those that a sample refers to, one row per name and product name.
  statement.Key(deviceKey)
      .Text(" And Sample_Time between ")
      .Date(start)
      .Text(" And ")
      .Date(end)
      .Text(" And sc.cfg_time = sm.cfg_time And sc.TAV_Device_Key = sm.TAV_Device_Key ")
      .Text("Group by " + nameColumn + ", Product_Name Order by " + nameColumn + ", Product_Name");
  // Filled before the statement runs, so the caller has the text on every outcome.
  listed = statement.Listed();
  AdoRecordSet records = database.ExeGetForwardRecordSet(statement.Bound(), statement.Parameters());
  if (!records.IsOpen()) {
    // A failing statement is no period, but not the device's having none either.
    *pRead = false;
    return true;
  }
  if (records.IsEOF()) {
    records.Close();
    return false;
  }
  // The rows are read while the record set is still open; it may be closed only after this.
  period = ReadCsvPeriodRows(records, deviceKey, nameColumn, start, end, pRead);
  records.Close();
  return true;
}

std::string WriteCsvQueryServer(std::vector<std::string>& lines, const std::string& deviceKey,
                                const std::string& start, const std::string& end) {
  return WriteCsvQueryDevice(ServerQuery(), lines, deviceKey, start, end);
}

std::string WriteCsvQueryServerPeriods(std::vector<ReportRow>& periods, std::vector<std::string>& lines,
                                       const std::string& periodStatement) {
  return WriteCsvQueryDevicePeriods(ServerQuery(), periods, lines, periodStatement);
}

std::string AppendServerQueryStatement(const std::vector<std::string>& columns, const QueryStatement& clause,
                                       std::vector<std::string>& lines, const std::string& kind) {
  return AppendQueryStatement(columns, clause, lines, kind, ", ");
}

// Begins with a blank and the Where keyword so that it can directly follow a table name. Between
// includes both ends, so a period with a single configuration (first equal to last) still matches
// it.
QueryStatement ConfigurationRangeCondition(const std::string& deviceKey, const std::string& first,
                                           const std::string& last) {
  QueryStatement condition(" Where TAV_Device_Key = ");
  condition.Key(deviceKey).Text(" And Cfg_Time between ").Date(first).Text(" And ").Date(last);
  return condition;
}

// The counterpart for tables keyed by sample time; start and end must be date openings, not
// display times.
QueryStatement SampleRangeCondition(const std::string& deviceKey, const std::string& start, const std::string& end) {
  QueryStatement condition(" Where TAV_Device_Key = ");
  condition.Key(deviceKey).Text(" And sample_time between ").Date(start).Text(" And ").Date(end);
  return condition;
}

std::string FillQueryServerDataPeriod(const std::string& deviceKey, std::string& start, std::string& end) {
  return FillQueryDataPeriod(ServerQuery(), deviceKey, start, end);
}

// Checks the form only, not the ranges: a month of 13 passes. Text after the first 19 characters
// is ignored, which lets the blank padding of a char(20) column through.
bool IsStoredDateTime(const std::string& text) {
  static const char kForm[] = "dddd-dd-dd dd:dd:dd";
  // sizeof counts the closing zero byte, hence the 1 taken off here and the i + 1 in the loop.
  if (text.size() < sizeof kForm - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kForm; ++i) {
    const char c = text[i];
    if (kForm[i] == 'd' ? (c < '0' || c > '9') : c != kForm[i]) return false;
  }
  return true;
}

// Cuts the parts out by fixed position, so the text has to be in the stored form; anything shorter
// than 19 characters comes back unchanged. For example, "2024-03-05 15:04:09" becomes "03/05/2024
// 3:04:09 PM".
std::string FormatDisplayDate(const std::string& text) {
  if (text.size() < 19) return text;
  const int hour = std::atoi(text.substr(11, 2).c_str());
  const char* suffix = hour < 12 ? "AM" : "PM";
  // Only hours above 12 are reduced, so noon stays 12 and is marked PM.
  const int shown = hour > 12 ? hour - 12 : hour;
  return text.substr(5, 2) + "/" + text.substr(8, 2) + "/" + text.substr(0, 4) + " " + IntToText(shown) + ":" +
         text.substr(14, 2) + ":" + text.substr(17, 2) + " " + suffix;
}

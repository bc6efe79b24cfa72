/*
 * Lists the query statements of one device, with all that differs between device kinds taken from
 * a CsvQueryDeviceKind. WriteCsvQueryDevice reads the device's period, and
 * WriteCsvQueryDevicePeriods narrows it to the samples really logged, writes the headings and
 * passes two range conditions to each family in turn. Results gather in the caller's lines, while
 * the returned word tells only whether the work completed. Lines already added stay there when a
 * later family fails.
 */
#include "tools/queryreports/csv_query_device.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tools/queryreports/csv_query_report.h"
#include "tools/queryreports/query_report_frame.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/tools_sql_dialect.h"

// There is no period row to take a name from here, so the kind's own name lookup supplies it.
void AppendQueryNoDataLines(const CsvQueryDeviceKind& kind, std::vector<std::string>& lines,
                            const std::string& deviceKey, const std::string& start, const std::string& end) {
  lines.push_back(LoadResourceText(441));
  lines.push_back(LoadResourceText(kind.nameTextId) + kind.name(deviceKey));
  lines.push_back(LoadResourceText(435) + start + LoadResourceText(135) + end + LoadResourceText(436));
  lines.push_back(LoadResourceText(440));
  lines.push_back(kBlankLine);
}

std::string WriteCsvQueryDevice(const CsvQueryDeviceKind& kind, std::vector<std::string>& lines,
                                const std::string& deviceKey, const std::string& start, const std::string& end) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  ReportRow period(deviceKey);
  std::string listed;
  bool read = false;
  // False means the statement ran and found no row: that is listed as no data and still counts as
  // completed. True with read left false is a failure, so read must be tested before period is
  // used.
  if (!ReadCsvQueryPeriod(database, deviceKey, start, end, kind.nameColumn, kind.cfgTable, kind.metricsTable, period,
                          listed, &read)) {
    database.CloseConnection();
    AppendQueryNoDataLines(kind, lines, deviceKey, start, end);
    return "COMPLETED";
  }
  if (!read) {
    database.CloseConnection();
    return "'error2'";
  }
  std::vector<ReportRow> periods{period};
  const std::string answer = WriteCsvQueryDevicePeriods(kind, periods, lines, listed);
  database.CloseConnection();
  return answer;
}

std::string WriteCsvQueryDevicePeriods(const CsvQueryDeviceKind& kind, std::vector<ReportRow>& periods,
                                       std::vector<std::string>& lines, const std::string& periodStatement) {
  for (size_t i = 0; i < periods.size(); ++i) {
    const ReportRow& row = periods[i];
    // Working copies: the row keeps the request's openings, and comparing against them below tells
    // whether the data-period statement found times.
    std::string dataStart = row.m_strValues[4];
    std::string dataEnd = row.m_strValues[5];
    FillQueryDataPeriod(kind, row.m_strKey, dataStart, dataEnd);
    // Name and model are written once, from the first period; the dates and the period statement
    // are repeated for each one.
    if (i == 0) {
      lines.push_back(LoadResourceText(441));
      lines.push_back(LoadResourceText(kind.nameTextId) + row.m_strValues[0] + "    " + LoadResourceText(443) +
                      " TAV_Device_Key = " + row.m_strKey + " " + LoadResourceText(kind.keyNoteTextId));
      lines.push_back(LoadResourceText(kind.modelTextId) + row.m_strValues[1]);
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
    // The two conditions cover different spans: configurations run from the period's first to last
    // configuration time (values 2 and 3), samples only over the narrowed data period.
    const QueryStatement cfg = ConfigurationRangeCondition(row.m_strKey, row.m_strValues[2], row.m_strValues[3]);
    const QueryStatement samples = SampleRangeCondition(row.m_strKey, dataStart, dataEnd);
    // The first family that does not complete ends the whole listing, later periods included.
    for (CsvQueryFamily family : kind.families) {
      const std::string answer = family(cfg, samples, lines);
      if (answer != "COMPLETED") return answer;
    }
  }
  return "COMPLETED";
}

std::string FillQueryDataPeriod(const CsvQueryDeviceKind& kind, const std::string& deviceKey, std::string& start,
                                std::string& end) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  // Min and max without grouping answer one row even when no sample matches, so an empty range
  // shows up as unusable times and not as an end of records.
  QueryStatement statement("Select " + SqlDateAsText("char(20)", "min(Sample_Time)", "120") + "StartDateTime, " +
                           SqlDateAsText("char(20)", "max(Sample_Time)", "120") + "EndDateTime " + "from " +
                           kind.metricsTable + " where TAV_Device_Key = ");
  statement.Key(deviceKey).Text(" And Sample_Time between ").Date(start).Text(" And ").Date(end);
  AdoRecordSet records = database.ExeGetForwardRecordSet(statement.Bound(), statement.Parameters());
  if (!records.IsEOF()) {
    const std::string first = records.GetFieldValue("StartDateTime");
    const std::string last = records.GetFieldValue("EndDateTime");
    // No sample in the range gives NULL times (" "): the request's openings stay.
    if (IsStoredDateTime(first) && IsStoredDateTime(last)) {
      // Both times are replaced together or not at all, so a caller does not get one display time
      // beside one opening.
      start = kind.displayDate(first);
      end = kind.displayDate(last);
    }
  }
  records.Close();
  database.CloseConnection();
  return "COMPLETED";
}

std::string AppendQueryStatement(const std::vector<std::string>& columns, const QueryStatement& clause,
                                 std::vector<std::string>& lines, const std::string& kind, const char* separator) {
  std::string text;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) text += separator;
    // With columns A and B, kind "CFG" and separator ", " the text becomes "distinct(A) A, B";
    // repeating the name gives the first column its own name again as an alias.
    text += i == 0 && kind == kCfgStatement ? "distinct(" + columns[i] + ") " + columns[i] : columns[i];
  }
  lines.push_back("Select " + text + clause.Listed());
  lines.push_back(kBlankLine);
  return "COMPLETED";
}

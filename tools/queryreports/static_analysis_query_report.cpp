/*
 * Lists, device by device, the statements behind a static analysis, running those that show which
 * configurations exist. WriteStaticAnalysisQueryReport takes the lock, opens the connection and
 * picks the mode; WriteStaticAnalysisQueryDevices then handles the latest mode itself and sends
 * the range mode through the server or storage function to WriteForRange. Each statement the
 * report runs is built once as a QueryStatement: Bound and Parameters go to the database, Listed
 * to the lines. An answer other than "COMPLETED" travels straight back up and ends the report.
 */
#include "tools/queryreports/static_analysis_query_report.h"

#include <cstdlib>

#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "tools/playback/playback_analyzer.h"
#include "tools/queryreports/query_report_frame.h"
#include "tools/queryreports/query_statement.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/reports/storage_csv_section.h"
#include "tools/service/device_kind.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

bool IsOracle() { return !TAVTools::IsSqlServerDatabase(); }

std::string DateText(const std::string& column) { return SqlDateAsText("char(20)", column, "120"); }

// A range text as the statements bind it and the listing shows it: empty when the text is
// no date a literal can be made of, so a request's text never reaches the listing.
std::string BoundRangeText(const std::string& text) { return ToSqlDateLiteral(text).empty() ? "" : text; }

// A range text in a statement: on SQL Server quoted as it stands; on Oracle a TIMESTAMP
// literal, which Oracle's default date format can read, unless the text names no calendar
// day (an end day left empty), which stays quoted as it stands.
void AppendRangeDate(QueryStatement& statement, const std::string& text) {
  // The day is the text before the first space: "01/05/2024 11:59:59 PM" is tested as
  // "01/05/2024". An empty text, or one that starts with the space, leaves an empty day and is
  // quoted as it stands.
  const std::string opening = ToSqlDateLiteral(text);
  if (opening.rfind("TIMESTAMP'", 0) == 0 && IsCalendarDay(text.substr(0, text.find(' '))))
    statement.Date(opening);
  else
    statement.QuotedDate(text);
}

// Both variants call the name column Server_Name, so the caller reads one field for servers and
// storage. An enclosure's serial number is matched with the column Server_Serial of
// Latest_Static_Analysis, which thus serves both kinds of device.
QueryStatement LatestStatement(const std::string& deviceKey, bool server) {
  QueryStatement statement(server ? "Select Server_Name, MS.Server_Serial SerialNo, "
                                  : "Select Name Server_Name, MS.Serial_Number SerialNo, ");
  statement.Text(DateText("SA.Cfg_Time") + "CfgTime, SA.Static_Analysis StaticAnalysis ")
      .Text(server ? "from TAV_Monitored_Servers MS, TAV_Discovered_Servers DS, Latest_Static_Analysis SA "
                   : "from TAV_Licensed_Storage MS, Latest_Static_Analysis SA ")
      .Text("where MS.TAV_Device_Key = ")
      .Key(deviceKey)
      .Text(server ? " And MS.Server_Serial = DS.Server_Serial and MS.Server_Serial = SA.Server_Serial"
                   : " And MS.Serial_Number = SA.Server_Serial");
  return statement;
}

// Finds the configuration times in the range, both ends included. DISTINCT covers the whole row,
// not just the time in parentheses. The ascending order matters: WriteForRange takes the first
// record for the heading and compares each later one with the period before it.
QueryStatement CfgTimesStatement(const std::string& deviceKey, const std::string& start, const std::string& end,
                                 bool server) {
  QueryStatement statement("Select distinct(" + DateText("Cfg_Time") + ") Cfg_Time, ");
  statement.Text(server ? "Server_Name, Server_Serial From Server_Cfg where TAV_Device_Key ="
                        : "Enclosure_Name, Enclosure_Serial From NS_Enclosure_Cfg where TAV_Device_Key =")
      .Key(deviceKey)
      .Text(" And Cfg_Time between ");
  AppendRangeDate(statement, start);
  statement.Text(" And ");
  AppendRangeDate(statement, end);
  statement.Text(" Order By Cfg_Time Asc");
  return statement;
}

// Like LatestStatement with a range on the analysis time, but the storage variant returns the
// column Name, which WriteForRange asks for by that name.
QueryStatement LatestInRangeStatement(const std::string& deviceKey, const std::string& start, const std::string& end,
                                      bool server) {
  QueryStatement statement(server ? "Select Server_Name, MS.Server_Serial SerialNo, "
                                  : "Select Name, MS.Serial_Number SerialNo, ");
  statement.Text(DateText("SA.Cfg_Time") + "CfgTime, SA.Static_Analysis StaticAnalysis ")
      .Text(server ? "from TAV_Monitored_Servers MS, TAV_Discovered_Servers DS, Latest_Static_Analysis SA "
                   : "from TAV_Licensed_Storage MS, Latest_Static_Analysis SA ")
      .Text("where MS.TAV_Device_Key = ")
      .Key(deviceKey)
      .Text(" And SA.Cfg_Time between ");
  AppendRangeDate(statement, start);
  statement.Text(" And ");
  AppendRangeDate(statement, end);
  statement.Text(server ? " And MS.Server_Serial = DS.Server_Serial and MS.Server_Serial = SA.Server_Serial"
                        : " And MS.Serial_Number = SA.Server_Serial");
  return statement;
}

// "'error2'" when a statement failed: the device's periods are then unknown, which is not
// the same as its having none.
std::string WriteForRange(const std::string& deviceKey, RUXDatabaseInterface& database, const std::string& start,
                          const std::string& end, std::vector<std::string>& lines, bool server) {
  const std::string type = server ? "server" : "storage";
  const QueryStatement times = CfgTimesStatement(deviceKey, start, end, server);
  AdoRecordSet records = database.ExeGetRecordSet(times.Bound(), times.Parameters());
  // A record set that is not open means the statement failed; an open one at its end means no
  // configuration in the range.
  if (!records.IsOpen()) return "'error2'";
  PlaybackAnalyzer analyzer;
  // The fallback reuses the one record set variable, so the first set is closed before the second
  // is assigned. The statement for the configuration times is not listed on this path.
  if (records.IsEOF()) {
    records.Close();
    const QueryStatement latest = LatestInRangeStatement(deviceKey, start, end, server);
    records = database.ExeGetRecordSet(latest.Bound(), latest.Parameters());
    if (!records.IsOpen()) return "'error2'";
    if (!records.IsEOF())
      WriteStaticAnalysisQueryHeading(records.GetFieldValue(server ? "Server_Name" : "Name"), deviceKey,
                                      records.GetFieldValue("CfgTime"), latest.Listed(), lines, type);
    else
      WriteStaticAnalysisQueryNoData(deviceKey, type, start, end, lines);
    records.Close();
    return "COMPLETED";
  }
  // Has to come before the loop, while the records still stand on the first and earliest
  // configuration.
  WriteStaticAnalysisQueryHeading(records.GetFieldValue(server ? "Server_Name" : "Enclosure_Name"), deviceKey,
                                  records.GetFieldValue("Cfg_Time"), times.Listed(), lines, type);
  const char* table = server ? "Server_Cfg" : "NS_Enclosure_Cfg";
  for (; !records.IsEOF(); records.MoveNext()) {
    std::string cfgTime = records.GetFieldValue("Cfg_Time");
    PrefixSqlDateInPlace(cfgTime);
    // Folds neighbouring records with the same configuration into one period. An empty
    // m_strCfgTime means that nothing is listed yet, so the first record is taken without a
    // comparison. If the second of three times matches the first and the third does not,
    // statements appear for the first and third.
    const bool same = !analyzer.m_strCfgTime.empty() && (server ? analyzer.IsSameServerConfiguration(cfgTime)
                                                                : analyzer.IsSameConfiguration(cfgTime, type));
    if (same) continue;
    // The analyzer moves on only when a statement is listed, so it keeps the start of the current
    // period, not the last record read.
    analyzer.m_iDeviceKey = static_cast<int32_t>(std::strtol(deviceKey.c_str(), nullptr, 10));
    analyzer.m_strCfgTime = cfgTime;
    WriteStaticAnalysisQueryStatement(deviceKey, cfgTime, lines, table);
  }
  records.Close();
  return "COMPLETED";
}

}  // namespace

std::string WriteStaticAnalysisQueryReport(std::vector<std::string>& lines, std::vector<std::string> deviceKeys,
                                           std::string startDate, std::string endDate) {
  // Taken before the connection opens and held until the function returns, on the error paths too.
  GateLockGuard hold(StaticAnalysisQueryLock());
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  std::string mode = kStaticAnalysisLatestMode;
  if (startDate.empty()) {
    endDate.clear();
  } else {
    // The times widen the days to whole ones: 01/05/2024 to 01/06/2024 becomes "01/05/2024
    // 00:00:00 AM" to "01/06/2024 11:59:59 PM", so BETWEEN takes in both days.
    startDate = BoundRangeText(startDate + " 00:00:00 AM");
    endDate = BoundRangeText(endDate + " 11:59:59 PM");
    mode = kStaticAnalysisRangeMode;
  }
  // The answer is kept so that the connection closes on failure as well. Only success is
  // rewritten: the inner functions return COMPLETED without quotes, while "'error2'" already
  // carries the single quotes.
  const std::string answer = WriteStaticAnalysisQueryDevices(lines, deviceKeys, database, mode, startDate, endDate);
  database.CloseConnection();
  return answer == "COMPLETED" ? "'COMPLETEDQRY'" : answer;
}

std::string WriteStaticAnalysisQueryDevices(std::vector<std::string>& lines, const std::vector<std::string>& deviceKeys,
                                            RUXDatabaseInterface database, const std::string& mode,
                                            const std::string& start, const std::string& end) {
  for (size_t i = 0; i < deviceKeys.size(); ++i) {
    const std::string& key = deviceKeys[i];
    // Written before the device is looked at, so a device that lists nothing still gets its
    // separator: three keys give two.
    if (i > 0) lines.push_back(kDeviceSeparator);
    const bool server = TAVTools::IsServerDevice(static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10)));
    if (mode != kStaticAnalysisLatestMode) {
      const std::string answer = server ? WriteStaticAnalysisQueryServer(key, database, start, end, lines)
                                        : WriteStaticAnalysisQueryStorage(key, database, start, end, lines);
      if (answer != "COMPLETED") return answer;
      continue;
    }
    const QueryStatement latest = LatestStatement(key, server);
    AdoRecordSet records = database.ExeGetRecordSet(latest.Bound(), latest.Parameters());
    if (!records.IsOpen()) return "'error2'";
    // A device with no stored analysis adds no lines here, unlike the range mode with its no-data
    // lines.
    if (!records.IsEOF())
      WriteStaticAnalysisQueryHeading(records.GetFieldValue("Server_Name"), key, records.GetFieldValue("CfgTime"),
                                      latest.Listed(), lines, server ? "server" : "storage");
    records.Close();
  }
  return "COMPLETED";
}

std::string WriteStaticAnalysisQueryServer(const std::string& deviceKey, RUXDatabaseInterface database,
                                           const std::string& start, const std::string& end,
                                           std::vector<std::string>& lines) {
  return WriteForRange(deviceKey, database, start, end, lines, true);
}

std::string WriteStaticAnalysisQueryStorage(const std::string& deviceKey, RUXDatabaseInterface database,
                                            const std::string& start, const std::string& end,
                                            std::vector<std::string>& lines) {
  return WriteForRange(deviceKey, database, start, end, lines, false);
}

void WriteStaticAnalysisQueryHeading(const std::string& deviceName, const std::string& deviceKey,
                                     const std::string& cfgTime, const std::string& statement,
                                     std::vector<std::string>& lines, const std::string& deviceType) {
  lines.push_back(LoadResourceText(445));
  const bool server = deviceType == "server";
  lines.push_back(LoadResourceText(server ? 167 : 450) + deviceName + "    " + LoadResourceText(443) +
                  " TAV_Device_Key = " + deviceKey + " " + LoadResourceText(server ? 444 : 468));
  lines.push_back(LoadResourceText(471) + ToDisplayDate(cfgTime));
  lines.push_back(statement);
  lines.push_back(kBlankLine);
}

std::string WriteStaticAnalysisQueryStatement(const std::string& deviceKey, const std::string& cfgTime,
                                              std::vector<std::string>& lines, const std::string& table) {
  // TIMESTAMP' has ten characters, hence the 10; a bare quote costs one. Both forms end as
  // 2024-01-05 10:20:30, and a time without an opening stays as it is.
  std::string stored = cfgTime;
  if (stored.rfind("TIMESTAMP'", 0) == 0)
    stored.erase(0, 10);
  else if (stored.rfind("'", 0) == 0)
    stored.erase(0, 1);
  // SQL Server reads the display form; Oracle's default date format cannot, so it gets a
  // TIMESTAMP literal of the stored time.
  QueryStatement statement("Select Static_Analysis from " + table + " Where TAV_Device_Key =");
  statement.Key(deviceKey).Text(" And Cfg_Time = ");
  // The 19 characters are the length of "2024-01-05 10:20:30", which cuts off padding or fractions
  // of a second behind it. Date and QuotedDate add the closing quote when listed.
  if (IsOracle())
    statement.Date("TIMESTAMP'" + stored.substr(0, 19));
  else
    statement.QuotedDate(ToDisplayDate(stored));
  lines.push_back(statement.Listed());
  lines.push_back(kBlankLine);
  return "COMPLETED";
}

void WriteStaticAnalysisQueryNoData(const std::string& deviceKey, const std::string& deviceType,
                                    const std::string& start, const std::string& end, std::vector<std::string>& lines) {
  lines.push_back(LoadResourceText(445));
  // No record gave a name here, so it is looked up by key. The range shown is what BoundRangeText
  // let through, and an empty text leaves its place blank.
  if (deviceType == "server")
    lines.push_back(LoadResourceText(167) + GetServerName(deviceKey));
  else
    lines.push_back(LoadResourceText(450) + GetEnclosureName(deviceKey));
  lines.push_back(LoadResourceText(446) + start + LoadResourceText(135) + end + LoadResourceText(436));
  lines.push_back(LoadResourceText(440));
  lines.push_back(kBlankLine);
}

#include "tools/reports/csv_report.h"

#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/rux_database_interface.h"
#include "tools/reports/csv_table_section.h"
#include "tools/reports/report_file.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/reports/storage_csv_section.h"
#include "tools/service/device_kind.h"
#include "tools/service/tools_sql_dialect.h"

namespace db = platform::database;

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

GateLock& CsvReportLock() {
  static GateLock lock;
  return lock;
}

std::string WriteCsvReport(const std::vector<std::string>& deviceKeys, const std::string& startDay,
                           const std::string& endDay, std::string& fileName) {
  const bool validRange = IsCalendarDay(startDay) && IsCalendarDay(endDay);
  std::string start = startDay + " 00:00:00 AM";
  std::string end = endDay + " 11:59:59 PM";
  ToSqlDateLiteralInPlace(start);
  ToSqlDateLiteralInPlace(end);
  GateLockGuard hold(CsvReportLock());
  if (ReportFileExists(fileName)) {
    fileName = Quoted(fileName);
    return "'error4'";
  }
  const std::string answer = WriteCsvReportFile(deviceKeys, start, end, fileName, validRange);
  return answer == "COMPLETED" ? "'COMPLETED'" : answer;
}

std::string WriteCsvReportFile(const std::vector<std::string>& deviceKeys, const std::string& start,
                               const std::string& end, std::string& fileName, bool validRange) {
  std::unique_ptr<ReportFile> file = OpenReportFile(fileName);
  fileName = Quoted(fileName);
  if (file == nullptr) return "'error1'";
  return WriteCsvReportInto(std::move(file), deviceKeys, start, end, validRange);
}

std::string WriteCsvReportInto(std::unique_ptr<ReportFile> file, const std::vector<std::string>& deviceKeys,
                               const std::string& start, const std::string& end, bool validRange) {
  const std::string answer = WriteCsvDevices(deviceKeys, start, end, *file, validRange);
  if (!file->Finish()) return "'error1'";
  return answer;
}

std::string WriteCsvDevices(const std::vector<std::string>& deviceKeys, const std::string& start,
                            const std::string& end, ReportFile& file, bool validRange) {
  std::string answer = "COMPLETED";
  for (const std::string& key : deviceKeys) {
    const bool server = TAVTools::IsServerDevice(static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10)));
    std::string word;
    if (!validRange)
      word = server ? WriteServerCsvNoData(key, start, end, file) : WriteStorageCsvNoData(key, start, end, file);
    else
      word = server ? WriteServerCsvSection(key, start, end, file) : WriteStorageCsvSection(key, start, end, file);
    if (answer == "COMPLETED" && word != "COMPLETED") answer = word;
  }
  return answer;
}

std::string WriteServerCsvNoData(const std::string& deviceKey, const std::string& start, const std::string& end,
                                 ReportFile& file) {
  const std::string name = GetServerName(deviceKey);
  if (name == "'error2'") return name;
  WriteReportLine(LoadResourceText(167) + name + "<br>\n" + LoadResourceText(435) + start + LoadResourceText(135) +
                      end + LoadResourceText(436) + "\n",
                  file);
  return "COMPLETED";
}

std::string WriteServerCsvSection(const std::string& deviceKey, const std::string& start, const std::string& end,
                                  ReportFile& file) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  const std::string cfgTime = SqlDateAsText("char(20)", "sc.Cfg_Time", "120");
  AdoRecordSet records = database.ExeGetRecordSet(
      "Select Min(" + cfgTime + " ) First_Cfg_Time, Max(" + cfgTime +
          ") Last_Cfg_Time, Server_Name, Product_Name from server_cfg sc, server_metrics sm "
          "Where sm.TAV_Device_Key = ? And Sample_Time Between ? And ?"
          " And sc.cfg_time = sm.cfg_time And sc.TAV_Device_Key = sm.TAV_Device_Key "
          "Group by Server_Name, Product_Name Order by Server_Name, Product_Name",
      {DeviceKeyParameter(deviceKey), OpeningParameter(start), OpeningParameter(end)});
  records.SetCacheSize(20);
  if (records.GetRecordCount() < 0) {
    database.CloseConnection();
    return "'error2'";
  }
  if (records.IsEOF()) {
    records.Close();
    database.CloseConnection();
    return WriteServerCsvNoData(deviceKey, start, end, file);
  }
  // A server renamed within the range: the name and model of the first row, the
  // configuration times of every row, so that no configuration row of the range is lost.
  ReportRow period(deviceKey);
  period.m_strValues[0] = records.GetFieldValue("Server_Name");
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
  std::vector<ReportRow> periods{period};
  const std::string answer = WriteServerCsvPeriod(periods, file);
  database.CloseConnection();
  return answer;
}

std::string WriteServerCsvPeriod(std::vector<ReportRow>& periods, ReportFile& file) {
  for (size_t i = 0; i < periods.size(); ++i) {
    ReportRow& row = periods[i];
    std::string start = row.m_strValues[4];
    std::string end = row.m_strValues[5];
    const std::string filled = FillCsvServerDataPeriod(row.m_strKey, start, end);
    if (filled != "COMPLETED") return filled;
    if (i == 0)
      WriteReportLine(LoadResourceText(167) + row.m_strValues[0] + "\n" + LoadResourceText(170) + row.m_strValues[1],
                      file);
    WriteReportLine(LoadResourceText(448) + ToDisplayDate(row.m_strValues[2]) + "\n" + LoadResourceText(449) +
                        ToDisplayDate(row.m_strValues[3]) + "\n" + LoadResourceText(168) + start + "\n" +
                        LoadResourceText(169) + end + "\n",
                    file);
    ToSqlDateLiteralInPlace(start);
    ToSqlDateLiteralInPlace(end);
    const SqlFilter cfg = ConfigurationFilter(row.m_strKey, row.m_strValues[2], row.m_strValues[3]);
    const SqlFilter metrics = MetricsFilter(row.m_strKey, start, end);
    std::string answer = WriteServerMetricsCsvSection(metrics, file);
    using Family = std::string (*)(const SqlFilter&, const SqlFilter&, ReportFile&);
    for (Family family : {WriteArrayControllerCsvSections, WriteFibreChannelCsvSections, WriteScsiCsvSections,
                          WriteIdeCsvSections, WriteAtaCsvSections, WriteHostBusCsvSections, WriteNicCsvSections}) {
      if (answer != "COMPLETED") break;
      answer = family(cfg, metrics, file);
    }
    if (answer != "COMPLETED") return answer;
  }
  return "COMPLETED";
}

std::string FillCsvServerDataPeriod(const std::string& deviceKey, std::string& start, std::string& end) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  AdoRecordSet records = database.ExeGetRecordSet(
      "Select " + SqlDateAsText("char(20)", "min(Sample_Time)", "120") + "StartDateTime," +
          SqlDateAsText("char(20)", "max(Sample_Time)", "120") +
          "EndDateTime from Server_Metrics Where TAV_Device_Key = ? And Sample_Time Between ? And ?",
      {DeviceKeyParameter(deviceKey), OpeningParameter(start), OpeningParameter(end)});
  records.SetCacheSize(20);
  const bool failed = records.GetRecordCount() < 0;
  if (!failed && !records.IsEOF()) {
    start = ToDisplayDate(records.GetFieldValue("StartDateTime"));
    end = ToDisplayDate(records.GetFieldValue("EndDateTime"));
  }
  records.Close();
  database.CloseConnection();
  return failed ? "'error2'" : "COMPLETED";
}

#include "tools/reports/csv_report.h"

#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/rux_database_interface.h"
#include "tools/reports/csv_device_block.h"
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
  const std::string answer = WriteCsvReportFile(deviceKeys, start, end, fileName, validRange);
  return answer == "COMPLETED" ? "'COMPLETED'" : answer;
}

std::string WriteCsvReportFile(const std::vector<std::string>& deviceKeys, const std::string& start,
                               const std::string& end, std::string& fileName, bool validRange) {
  // The name is claimed for this report alone, of every kind; one under which something
  // stands, or that another report is writing, answers 'error4' and is left as it is.
  ReportFileRefusal refusal = ReportFileRefusal::None;
  std::unique_ptr<ReportFile> file = OpenReportFile(fileName, ReportText::Csv, true, &refusal);
  fileName = Quoted(fileName);
  if (refusal == ReportFileRefusal::NameInUse) return "'error4'";
  if (file == nullptr) return "'error1'";
  return WriteCsvReportInto(std::move(file), deviceKeys, start, end, validRange);
}

std::string WriteCsvReportInto(std::unique_ptr<ReportFile> file, const std::vector<std::string>& deviceKeys,
                               const std::string& start, const std::string& end, bool validRange) {
  // A report that failed is not put in place: the unfinished file goes with its object, so
  // the name stays free for the next try. The devices stop at the file's first failed write,
  // so a failed file failed first, whatever the database answered after it (its sort files
  // meet the same full disk or size limit): Finish logs it and the report answers it.
  const std::string answer = WriteCsvDevices(deviceKeys, start, end, *file, validRange);
  if (answer != "COMPLETED" && !file->Failed()) return answer;
  if (!file->Finish()) return "'error1'";
  return answer;
}

std::string WriteCsvDevices(const std::vector<std::string>& deviceKeys, const std::string& start,
                            const std::string& end, ReportFile& file, bool validRange) {
  for (const std::string& key : deviceKeys) {
    const bool server = TAVTools::IsServerDevice(static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10)));
    std::string word;
    if (!validRange)
      word = server ? WriteServerCsvNoData(key, start, end, file) : WriteStorageCsvNoData(key, start, end, file);
    else
      word = server ? WriteServerCsvSection(key, start, end, file) : WriteStorageCsvSection(key, start, end, file);
    // The file of a failed report is dropped, so the devices after it are not read.
    if (word != "COMPLETED" || file.Failed()) return word;
  }
  return "COMPLETED";
}

namespace {

std::string WriteServerMetricsFamily(const SqlFilter&, const SqlFilter& metricsFilter, ReportFile& file) {
  return WriteServerMetricsCsvSection(metricsFilter, file);
}

const CsvDeviceKind& ServerCsv() {
  static const CsvDeviceKind kind{167,
                                  170,
                                  "Server_Name",
                                  "server_cfg",
                                  "server_metrics",
                                  GetServerName,
                                  false,
                                  {WriteServerMetricsFamily, WriteArrayControllerCsvSections,
                                   WriteFibreChannelCsvSections, WriteScsiCsvSections, WriteIdeCsvSections,
                                   WriteAtaCsvSections, WriteHostBusCsvSections, WriteNicCsvSections}};
  return kind;
}

}  // namespace

std::string WriteServerCsvNoData(const std::string& deviceKey, const std::string& start, const std::string& end,
                                 ReportFile& file) {
  return WriteCsvDeviceNoData(ServerCsv(), deviceKey, start, end, file);
}

std::string WriteServerCsvSection(const std::string& deviceKey, const std::string& start, const std::string& end,
                                  ReportFile& file) {
  return WriteCsvDeviceSection(ServerCsv(), deviceKey, start, end, file);
}

std::string WriteServerCsvPeriod(std::vector<ReportRow>& periods, ReportFile& file) {
  return WriteCsvDevicePeriod(ServerCsv(), periods, file);
}

std::string FillCsvServerDataPeriod(const std::string& deviceKey, std::string& start, std::string& end) {
  return FillCsvDataPeriod(ServerCsv(), deviceKey, start, end, false);
}

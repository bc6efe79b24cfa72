/*
 * Takes a report request from its kind word to the matching generator. WriteQueryReport filters
 * the device keys, calls one generator and turns its answer into the page's word. The locks and
 * the date preparation are offered to the generators; the dispatch itself takes no lock.
 */
#include "tools/queryreports/query_report_frame.h"

#include "tools/queryreports/csv_query_report.h"
#include "tools/queryreports/static_analysis_query_report.h"
#include "tools/queryreports/summary_query_report.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/tools_sql_dialect.h"

// Each lock is created on first use, which C++ makes safe when several threads arrive at once.
GateLock& SummaryQueryLock() {
  static GateLock lock;
  return lock;
}

GateLock& CsvQueryLock() {
  static GateLock lock;
  return lock;
}

GateLock& StaticAnalysisQueryLock() {
  static GateLock lock;
  return lock;
}

bool IsDeviceKeyText(const std::string& key) {
  if (key.empty() || key.size() > 10) return false;
  for (char c : key)
    if (c < '0' || c > '9') return false;
  // The length limit keeps stoll from overflowing; this test then refuses ten-digit values above
  // 2147483647, such as 2147483648.
  return std::stoll(key) <= 2147483647LL;
}

bool PrepareQueryDates(std::string& start, std::string& end) {
  // Checked first, because the appended times would change the text being tested.
  const bool calendarDays = IsCalendarDay(start) && IsCalendarDay(end);
  start += " 00:00:00 AM";
  end += " 11:59:59 PM";
  ToSqlDateLiteralInPlace(start);
  ToSqlDateLiteralInPlace(end);
  return calendarDays;
}

std::string WriteQueryReport(const std::string& kind, std::vector<std::string>& lines,
                             std::vector<std::string> deviceKeys, std::string startDate, std::string endDate) {
  std::vector<std::string> keys;
  for (std::string& key : deviceKeys)
    if (IsDeviceKeyText(key)) keys.push_back(std::move(key));
  std::string answer = "COMPLETED";
  if (kind == "CSV")
    answer = WriteCsvQueryReport(lines, keys, startDate, endDate);
  else if (kind == "SUMMARY")
    answer = WriteSummaryQueryReport(lines, keys, startDate, endDate);
  else if (kind == "STATIC ANALYSIS")
    answer = WriteStaticAnalysisQueryReport(lines, keys, startDate, endDate);
  return answer == "COMPLETED" ? "'COMPLETEDQRY'" : answer;
}

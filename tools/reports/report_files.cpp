/*
 * Hands each request on to the free function that does the work, turning integer device keys into
 * texts where there are any. Results come back as that function left them, except the summary
 * report's file name, which gains single quotes.
 */
#include "tools/reports/report_files.h"

#include "foundation/text_helpers.h"
#include "tools/reports/csv_report.h"
#include "tools/reports/static_analysis_device_list.h"
#include "tools/reports/static_analysis_report.h"
#include "tools/reports/summary_report.h"

namespace {

// One text for each key, in the order given; repeated keys stay repeated.
std::vector<std::string> KeyTexts(const std::vector<int32_t>& deviceKeys) {
  std::vector<std::string> keys;
  keys.reserve(deviceKeys.size());
  for (int32_t key : deviceKeys) keys.push_back(IntToText(key));
  return keys;
}

}  // namespace

ReportFiles& ReportFiles::Instance() {
  static ReportFiles instance;
  return instance;
}

std::string ReportFiles::WriteCsvReport(const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                                        const std::string& endDay, std::string& fileName) {
  return ::WriteCsvReport(KeyTexts(deviceKeys), startDay, endDay, fileName);
}

std::string ReportFiles::WriteSummaryReport(const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                                            const std::string& endDay, std::string& fileName) {
  const std::string answer = ::WriteSummaryReport(KeyTexts(deviceKeys), startDay, endDay, fileName);
  // Quoted whatever the answer says: r.htm becomes 'r.htm', and an empty name becomes two quotes,
  // so the result is never empty.
  fileName = "'" + fileName + "'";
  return answer;
}

std::string ReportFiles::WriteLatestStaticAnalysisReport(const std::vector<int32_t>& deviceKeys, std::string& path) {
  return ::WriteLatestStaticAnalysisReport(KeyTexts(deviceKeys), path);
}

std::string ReportFiles::WriteStaticAnalysisReportForRange(const std::vector<int32_t>& deviceKeys,
                                                           const std::string& startDay, const std::string& endDay,
                                                           std::string& path) {
  return ::WriteStaticAnalysisReportForRange(KeyTexts(deviceKeys), startDay, endDay, path);
}

int32_t ReportFiles::ListStaticAnalysisServers(int32_t page, int32_t sortColumn, int32_t sortOrder,
                                               std::vector<StaticAnalysisServerRow>& rows) {
  // The arguments match this member's own, so without the leading :: the call would still compile
  // and would recurse without end.
  return ::ListStaticAnalysisServers(page, sortColumn, sortOrder, rows);
}

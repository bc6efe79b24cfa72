#include "tools/reports/report_files.h"

#include "foundation/text_helpers.h"
#include "tools/reports/csv_report.h"

namespace {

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

std::string ReportFiles::WriteSummaryReport(const std::vector<int32_t>&, const std::string&, const std::string&,
                                            std::string& fileName) {
  fileName = "'" + fileName + "'";
  return "'error1'";
}

std::string ReportFiles::WriteLatestStaticAnalysisReport(const std::vector<int32_t>&, std::string& path) {
  path = "'StaticAnalysisReport.frm'";
  return "'error1'";
}

std::string ReportFiles::WriteStaticAnalysisReportForRange(const std::vector<int32_t>&, const std::string&,
                                                           const std::string&, std::string& path) {
  path = "'StaticAnalysisReport.frm'";
  return "'error1'";
}

int32_t ReportFiles::ListStaticAnalysisServers(int32_t, int32_t, int32_t, std::vector<StaticAnalysisServerRow>&) {
  return 0;
}

// The Tools service's report-file generator: the CSV extraction, the HTM summary report, the
// static-analysis report and its device list. The report pages use the one instance
// (GetReportFileGenerator).
// Stateless; each report kind serialises its own reports; any request thread.
#pragma once

#include "tools/service/report_file_generator.h"

class ReportFiles : public ReportFileGenerator {
 public:
  std::string WriteCsvReport(const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                             const std::string& endDay, std::string& fileName) override;
  std::string WriteSummaryReport(const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                                 const std::string& endDay, std::string& fileName) override;
  std::string WriteLatestStaticAnalysisReport(const std::vector<int32_t>& deviceKeys, std::string& path) override;
  std::string WriteStaticAnalysisReportForRange(const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                                                const std::string& endDay, std::string& path) override;
  int32_t ListStaticAnalysisServers(int32_t page, int32_t sortColumn, int32_t sortOrder,
                                    std::vector<StaticAnalysisServerRow>& rows) override;

  // The instance the service uses.
  static ReportFiles& Instance();
};

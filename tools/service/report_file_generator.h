// What the report pages ask of the report-file generator: the CSV extraction, the HTM
// summary, the static-analysis reports and the list of devices with a stored static
// analysis. ReportFiles is the service's (reached through tools_parts.h). A generator
// serialises its own reports; its operations are called from any request thread, several
// at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/service/static_analysis_server_row.h"

class ReportFileGenerator {
 public:
  virtual ~ReportFileGenerator() = default;

  // Each answers a result word with its single quotes ("'COMPLETED'", "'error1'" ...) and
  // puts the file name back into fileName (path) enclosed in single quotes. Days are texts
  // month/day/year; fileName a plain name in the report folder.
  virtual std::string WriteCsvReport(const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                                     const std::string& endDay, std::string& fileName) = 0;
  virtual std::string WriteSummaryReport(const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                                         const std::string& endDay, std::string& fileName) = 0;
  virtual std::string WriteLatestStaticAnalysisReport(const std::vector<int32_t>& deviceKeys, std::string& path) = 0;
  virtual std::string WriteStaticAnalysisReportForRange(const std::vector<int32_t>& deviceKeys,
                                                        const std::string& startDay, const std::string& endDay,
                                                        std::string& path) = 0;
  // One page of ten of the devices with a stored static analysis, sorted as the logged-device
  // list sorts; answers the number of devices in the whole list.
  virtual int32_t ListStaticAnalysisServers(int32_t page, int32_t sortColumn, int32_t sortOrder,
                                            std::vector<StaticAnalysisServerRow>& rows) = 0;
};

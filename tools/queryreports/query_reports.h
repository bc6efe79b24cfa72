// The Tools service's query-report generator: the statements behind the CSV, summary and
// static-analysis reports for the pages' query-report tags. The report pages use the one
// instance (GetQueryReportGenerator). Stateless; any request thread.
#pragma once

#include "tools/service/query_report_generator.h"

class QueryReports : public QueryReportGenerator {
 public:
  std::string WriteQueryReport(const std::string& type, std::vector<std::string>& lines,
                               const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                               const std::string& endDay) override;

  // The instance the service uses.
  static QueryReports& Instance();
};

// What the query-report pages ask of the query reports: the SQL statements with which a
// report would read the chosen devices' data, without writing a file. QueryReports is the
// service's (reached through tools_parts.h). Called from any request thread, several at a
// time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QueryReportGenerator {
 public:
  virtual ~QueryReportGenerator() = default;

  // type "CSV", "SUMMARY" or "STATIC ANALYSIS"; appends one text per statement line and
  // answers a result word with its single quotes ("'COMPLETEDQRY'" also for an unknown type).
  virtual std::string WriteQueryReport(const std::string& type, std::vector<std::string>& lines,
                                       const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                                       const std::string& endDay) = 0;
};

/*
 * Passes a report request on to the free WriteQueryReport after turning its integer device keys
 * into decimal texts.
 */
#include "tools/queryreports/query_reports.h"

#include "foundation/text_helpers.h"
#include "tools/queryreports/query_report_frame.h"

QueryReports& QueryReports::Instance() {
  static QueryReports instance;
  return instance;
}

std::string QueryReports::WriteQueryReport(const std::string& type, std::vector<std::string>& lines,
                                           const std::vector<int32_t>& deviceKeys, const std::string& startDay,
                                           const std::string& endDay) {
  std::vector<std::string> keys;
  keys.reserve(deviceKeys.size());
  // Negative keys are dropped: {5, -1, 0} goes on as "5" and "0".
  for (int32_t key : deviceKeys)
    if (key >= 0) keys.push_back(IntToText(key));
  // Without the :: this would name the member.
  return ::WriteQueryReport(type, lines, keys, startDay, endDay);
}

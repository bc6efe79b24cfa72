// What every query report shares: the dispatch by report kind, the lines a report list is
// made of, the preparation of the page's dates, the device keys it accepts and the three
// per-kind locks. A query report runs on the request thread that asked for it; reports of
// one kind run one at a time under their kind's lock, reports of different kinds side by
// side. The locks live for the whole process.
#pragma once

#include <string>
#include <vector>

#include "foundation/gate_lock.h"

// The line before every device after the first: 50 hyphens.
inline constexpr const char* kDeviceSeparator = "--------------------------------------------------";
// A blank line of the report list: one blank.
inline constexpr const char* kBlankLine = " ";

GateLock& SummaryQueryLock();
GateLock& CsvQueryLock();
GateLock& StaticAnalysisQueryLock();

// A device key the query reports take: a decimal whole number of at most ten digits.
bool IsDeviceKeyText(const std::string& key);

// The page's days (MM/DD/YYYY) as the openings of SQL date literals for the whole of both
// days: " 00:00:00 AM" and " 11:59:59 PM" appended, then the dialect's opening made.
// Answers whether both were calendar days.
bool PrepareQueryDates(std::string& start, std::string& end);

// Kind "CSV", "SUMMARY" or "STATIC ANALYSIS", compared whole and case-exact; keys that are
// not decimal whole numbers are left out as empty ones. Answers "'COMPLETEDQRY'" when the
// generator completed or no kind matched (nothing is listed then), else the generator's
// failure word; the lines listed before a failure stay in the list.
std::string WriteQueryReport(const std::string& kind, std::vector<std::string>& lines,
                             std::vector<std::string> deviceKeys, std::string startDate, std::string endDate);

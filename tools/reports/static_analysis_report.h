// The static-analysis report: the file "StaticAnalysisReport.frm" in the report folder, an
// HTML page with the stored configuration findings of the chosen devices, either each
// device's latest analysis or one section per configuration period within a range of days.
// Request threads; one report at a time under StaticAnalysisReportLock; every statement of a
// run goes through the entry's one connection, handed to the steps as interface copies.
#pragma once

#include <string>
#include <vector>

#include "foundation/gate_lock.h"
#include "foundation/rux_database_interface.h"
#include "tools/reports/report_row.h"

class ReportFile;

enum class StaticAnalysisMode { Latest, StartEndDate };

inline constexpr const char* kStaticAnalysisReportName = "StaticAnalysisReport.frm";

GateLock& StaticAnalysisReportLock();

// Both set path to the file name in single quotes. "'COMPLETED'", "'error1'" (the file cannot
// be made), "'error2'" (no connection, or a statement failed) or "'error3'" (the file could
// not be written whole); after "'error2'" and "'error3'" the file under the name is empty
// (none where not even an empty file can be written).
std::string WriteLatestStaticAnalysisReport(const std::vector<std::string>& deviceKeys, std::string& path);
// Days are the page's MM/DD/YYYY texts.
std::string WriteStaticAnalysisReportForRange(const std::vector<std::string>& deviceKeys, std::string startDay,
                                              std::string endDay, std::string& path);

// The sections of every device, in list order, into rows; in the range mode a device without
// any writes its no-data lines into the file at once. "COMPLETED" or "'error2'".
std::string CollectStaticAnalysisSections(std::vector<ReportRow>& rows, const std::vector<std::string>& deviceKeys,
                                          RUXDatabaseInterface database, StaticAnalysisMode mode,
                                          const std::string& start, const std::string& end, ReportFile& file);
std::string CollectServerStaticAnalysisForRange(std::vector<ReportRow>& rows, const std::string& deviceKey,
                                                RUXDatabaseInterface database, const std::string& start,
                                                const std::string& end, ReportFile& file);
std::string CollectStorageStaticAnalysisForRange(std::vector<ReportRow>& rows, const std::string& deviceKey,
                                                 RUXDatabaseInterface database, const std::string& start,
                                                 const std::string& end, ReportFile& file);
// The stored analysis of one configuration; empty without one. `failed` is set when the
// statement failed.
std::string GetStaticAnalysisText(const std::string& deviceKey, const std::string& cfgTime,
                                  RUXDatabaseInterface database, const std::string& table, bool* failed = nullptr);
// The entries of one stored item list as HTML: a heading with the display time before the
// first, items with a star in bold, stored "<br>" items dropped. The message markup of the
// items is resolved to its text; what a device named is escaped for the page, the system's
// own <b>, </b>, <br> and &nbsp are kept.
void FormatStaticAnalysisEntries(std::vector<std::string>& entries, const std::string& cfgTime);
// One block per row; false without an open file.
bool WriteStaticAnalysisReportFile(const std::vector<ReportRow>& rows, ReportFile* file);

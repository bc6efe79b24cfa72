// The summary query report: for every chosen server, the statements behind the HTM summary
// report, period by period. The report runs the statement that finds a server's
// configuration times itself and cuts them into configuration periods (runs without a
// configuration change), reading each period's first and last sample; per period it lists
// the headings, that statement, the state counts of each hardware subsystem and the
// statements of the hardware blocks (summary_query_blocks.h). Request threads; one summary
// query report at a time under SummaryQueryLock; every database step opens its own
// connection.
#pragma once

#include <string>
#include <vector>

#include "tools/queryreports/query_statement.h"
#include "tools/reports/report_row.h"

// Days as the page sent them (MM/DD/YYYY). "COMPLETED", or the first failure word: the
// servers after it are not listed.
std::string WriteSummaryQueryReport(std::vector<std::string>& lines, std::vector<std::string> deviceKeys,
                                    std::string startDate, std::string endDate);
// One server between the literal openings start and end: its periods, or the four no-data
// lines. "'error2'" with nothing listed when no connection opens or the statement of its
// periods fails.
std::string WriteSummaryQueryServer(const std::string& deviceKey, const std::string& start, const std::string& end,
                                    std::vector<std::string>& lines);
// The listing of every period (key; values 0 name, 1 model, 2 and 3 the first and last
// configuration time as openings, 4 and 5 the first and last sample in display form).
// "COMPLETED" or the first failing step's word.
std::string WriteSummaryQueryPeriod(const std::vector<ReportRow>& periods, std::vector<std::string>& lines,
                                    const std::string& periodsStatement);
// The three state counts of one hardware subsystem (kind 1 processors, 2 memory, 3 network,
// 4 storage, 5 host buses) over the samples of the condition. "COMPLETED".
std::string WriteSubsystemStateStatements(int kind, const QueryStatement& sampleCondition,
                                          std::vector<std::string>& lines);
// "Select count(*) Ct from " + fragment + n for the states 1, 2 and 3, then a blank line.
// "COMPLETED".
std::string WriteStateCountStatements(const std::string& fragment, std::vector<std::string>& lines);
// The statement reading a node's name, then a blank line; the configuration time as the
// database gave it. "COMPLETED".
std::string WriteNodeNameStatement(int deviceKey, const std::string& cfgTime, int nodeSeq,
                                   std::vector<std::string>& lines);

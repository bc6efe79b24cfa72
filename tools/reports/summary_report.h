// The HTM summary report: for each chosen server and each configuration period with logged
// samples in a range of days, the share of samples per performance state of every subsystem
// and component, followed by the period's hardware configuration. Configuration times whose
// stored configuration did not change form one period. The whole report is held in memory and
// written only when every server succeeded, so a file is written whole or not at all.
// Request threads; one summary report runs at a time under SummaryReportLock.
#pragma once

#include <string>
#include <vector>

#include "foundation/gate_lock.h"
#include "tools/reports/report_row.h"
#include "tools/reports/summary_page_helpers.h"

// The lock of the summary report kind, living for the whole process.
GateLock& SummaryReportLock();

// Days are the page's MM/DD/YYYY texts (a text naming no calendar day gives every server its
// no-data element); the file name a plain name in the report folder.
// "'COMPLETED'" (an empty or blank-only key list writes an empty file), "'error4'" when a file
// of that name exists (left as it was) or a report of any kind is being written under it, "'error2'" when a server's summary met a database
// failure, "'error1'" when the file cannot be made or written whole. On every answer but
// "'COMPLETED'" no file is left.
std::string WriteSummaryReport(const std::vector<std::string>& deviceKeys, const std::string& startDay,
                               const std::string& endDay, const std::string& fileName);

// One server's elements appended to lines; start and end are SQL literal openings. The
// periods are read in configuration-time order and merged against each period's first
// configuration time. "COMPLETED" (also for the no-data element), else "'error2'".
std::string WriteServerSummary(const std::string& deviceKey, const std::string& start, const std::string& end,
                               ReportLines& lines);
// The first and last sample of the configuration time within start and end, in display form,
// into dataStart and dataEnd (unchanged when there is none). "COMPLETED", or "'error2'" (both
// unchanged) when the database cannot be read. Also used by the summary query report.
std::string FillServerDataPeriod(const std::string& cfgTime, const std::string& deviceKey, const std::string& start,
                                 const std::string& end, std::string& dataStart, std::string& dataEnd);
// The page sections of a server's periods (ReportRow values 0-5: name, model, first and last
// configuration time as openings, data start and end in display form). "COMPLETED" or the
// first failing answer of a state row or loader.
std::string WriteSummaryPage(const std::vector<ReportRow>& periods, ReportLines& lines);

// The five subsystem rows of the table.
enum class SubsystemStateRowKind { Processors = 1, Memory, Network, Storage, HostBuses };
// The subsystem's share row over Server_Metrics: WriteStateShareRow's answer.
std::string WriteSubsystemStateRows(SubsystemStateRowKind kind, const SummaryPeriodFilter& period, ReportLines& lines);

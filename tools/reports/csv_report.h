// The CSV extraction: the logged configuration and metrics of the chosen devices over a range
// of days, written as one file in the report folder for a spreadsheet. A server gets its
// period header and its table sections, a network-storage enclosure its own sections.
// Request threads; one CSV report runs at a time under CsvReportLock, from the existence
// test until the file is in place.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/gate_lock.h"
#include "tools/reports/report_row.h"

class ReportFile;

// The lock of the CSV report kind, living for the whole process.
GateLock& CsvReportLock();

// Days are the page's MM/DD/YYYY texts; fileName comes back in single quotes in every case.
// "'COMPLETED'" when every device completed (or there is none), "'error4'" when a file of
// that name exists (it is left as it was) or a report of any kind is being written under it,
// "'error1'" when the file cannot be made or
// written whole, else the first failing device's word ("'error2'"). A report that does not
// complete leaves no file under the name.
std::string WriteCsvReport(const std::vector<std::string>& deviceKeys, const std::string& startDay,
                           const std::string& endDay, std::string& fileName);
// The file itself, with start and end as SQL literal openings, its name claimed for this
// report; validRange false (a day that
// is no calendar day) gives every device its no-data lines without reading its rows.
std::string WriteCsvReportFile(const std::vector<std::string>& deviceKeys, const std::string& start,
                               const std::string& end, std::string& fileName, bool validRange = true);
// The devices into a file already opened, then the file finished: "'error1'" (logged) when
// a write, the flush or the close failed, what WriteCsvDevices answers when it is not
// "COMPLETED" and the file had not failed before (the file is then dropped unfinished), else
// "COMPLETED".
std::string WriteCsvReportInto(std::unique_ptr<ReportFile> file, const std::vector<std::string>& deviceKeys,
                               const std::string& start, const std::string& end, bool validRange);
// The devices of the list into an open file, in order, up to the first failing one or the
// file's first failed write: its word, else "COMPLETED".
std::string WriteCsvDevices(const std::vector<std::string>& deviceKeys, const std::string& start,
                            const std::string& end, ReportFile& file, bool validRange);

// A server's block: "COMPLETED", or "'error2'" when a connection cannot be opened or a
// statement fails (what was written before stays), or a table section's failing answer.
std::string WriteServerCsvSection(const std::string& deviceKey, const std::string& start, const std::string& end,
                                  ReportFile& file);
std::string WriteServerCsvPeriod(std::vector<ReportRow>& periods, ReportFile& file);
// First and last sample of the range in display form into start and end; "'error2'" (both
// unchanged) when the database cannot be read.
std::string FillCsvServerDataPeriod(const std::string& deviceKey, std::string& start, std::string& end);
// The no-data lines of a server; "COMPLETED", or "'error2'" (nothing written) when its name
// cannot be read.
std::string WriteServerCsvNoData(const std::string& deviceKey, const std::string& start, const std::string& end,
                                 ReportFile& file);

// The CSV query report: for every chosen device, the statements with which the CSV
// extraction reads its logged rows over the requested days. A server is listed with its
// name, model, configuration period and data period, the statement that found them, and
// the statements of its component families (csv_query_statements.h); a network-storage
// enclosure as csv_query_storage.h lists it. The report runs two statements per device
// itself (the period and its first and last sample) and lists the rest without running
// them. Request threads; one CSV query report at a time under CsvQueryLock. Dates reaching
// the steps below are SQL literal openings (PrepareQueryDates).
#pragma once

#include <string>
#include <vector>

#include "tools/queryreports/query_statement.h"
#include "tools/reports/report_row.h"

class RUXDatabaseInterface;

// Statement kinds: a statement on a configuration table lists its first column distinct.
inline constexpr const char* kCfgStatement = "CFG";
inline constexpr const char* kMetricsStatement = "METRICS";

// Days as the page sent them (MM/DD/YYYY). "'COMPLETEDQRY'", or the first failing device's
// word; every device is listed all the same.
std::string WriteCsvQueryReport(std::vector<std::string>& lines, std::vector<std::string> deviceKeys,
                                std::string startDate, std::string endDate);
// The devices in list order, the separator before every one after the first. calendarDays
// false (a day that is no calendar day) lists every device's no-data lines without reading
// its rows. "COMPLETED", or the first failing device's word.
std::string WriteCsvQueryDevices(std::vector<std::string>& lines, const std::vector<std::string>& deviceKeys,
                                 const std::string& start, const std::string& end, bool calendarDays = true);
// One server: "COMPLETED", or "'error2'" with nothing listed when no connection opens or the
// statement of its period fails.
std::string WriteCsvQueryServer(std::vector<std::string>& lines, const std::string& deviceKey,
                                const std::string& start, const std::string& end);
// The device's period in the range, read by the listed statement from its configuration
// and metrics tables (nameColumn naming the device): its name, model, first and last
// configuration time and the range into period, the statement as listed into listed; false
// when the device logged no sample in the range. Otherwise *pRead is false when the
// statement failed or a record after the first could not be read (the period is then not
// whole).
bool ReadCsvQueryPeriod(RUXDatabaseInterface& database, const std::string& deviceKey, const std::string& start,
                        const std::string& end, const std::string& nameColumn, const std::string& cfgTable,
                        const std::string& metricsTable, ReportRow& period, std::string& listed,
                        bool* pRead);
// The headings and statements of each period; "COMPLETED" or the first other family answer.
std::string WriteCsvQueryServerPeriods(std::vector<ReportRow>& periods, std::vector<std::string>& lines,
                                       const std::string& periodStatement);
// The five lines of a server without logged data in the range.
void AppendServerNoDataLines(std::vector<std::string>& lines, const std::string& deviceKey,
                             const std::string& start, const std::string& end);

// "Select " + the columns joined by ", " (the first written "distinct(c) c" for kind "CFG")
// + the clause as listed, then a blank line. Always "COMPLETED".
std::string AppendServerQueryStatement(const std::vector<std::string>& columns, const QueryStatement& clause,
                                       std::vector<std::string>& lines, const std::string& kind);

// The device's configuration range (Cfg_Time between the period's first and last
// configuration time) and sample range (sample_time between the data start and end).
QueryStatement ConfigurationRangeCondition(const std::string& deviceKey, const std::string& first,
                                           const std::string& last);
QueryStatement SampleRangeCondition(const std::string& deviceKey, const std::string& start, const std::string& end);

// The server's first and last sample between the openings start and end, in display form,
// into start and end; both stay unchanged when there is no sample or a time is not of the
// stored form. "COMPLETED", or "'error2'" when no connection opens.
std::string FillQueryServerDataPeriod(const std::string& deviceKey, std::string& start, std::string& end);
// "YYYY-MM-DD HH:MM:SS" (anything after it ignored) as "MM/DD/YYYY h:MM:SS AM|PM".
std::string FormatDisplayDate(const std::string& text);
// Whether a text begins with a date and time of the stored form "YYYY-MM-DD HH:MM:SS".
bool IsStoredDateTime(const std::string& text);

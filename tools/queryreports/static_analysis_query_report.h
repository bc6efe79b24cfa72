// The static-analysis query report: for every chosen device, the statements with which the
// static-analysis report reads the configuration findings the engine stored, under the
// report's headings. Without a start day each device's latest analysis is listed; with one,
// each configuration period of the device within the days. The report runs the statements
// that find the configuration times and the latest analysis itself (the device key and the
// dates bound) and lists one only when it found a row; the statements that read a
// configuration's findings are listed, never run. Request threads; one static-analysis query
// report at a time under StaticAnalysisQueryLock; the whole request runs on the entry's one
// connection, handed to the steps as interface copies.
#pragma once

#include <string>
#include <vector>

#include "foundation/rux_database_interface.h"

inline constexpr const char* kStaticAnalysisLatestMode = "Latest";
inline constexpr const char* kStaticAnalysisRangeMode = "StartEndDate";

// Days as the page sent them (MM/DD/YYYY); an empty start day asks for the latest analyses.
// "'COMPLETEDQRY'"; "'error2'" with nothing listed when no connection opens, and "'error2'"
// when a statement the report runs fails, with the devices before it listed.
std::string WriteStaticAnalysisQueryReport(std::vector<std::string>& lines, std::vector<std::string> deviceKeys,
                                           std::string startDate, std::string endDate);
// The devices in list order, the separator before every one after the first. start and end
// are the range texts ("MM/DD/YYYY 00:00:00 AM", "MM/DD/YYYY 11:59:59 PM"), unused in the
// latest mode. "COMPLETED", or "'error2'" at the first statement that fails.
std::string WriteStaticAnalysisQueryDevices(std::vector<std::string>& lines, const std::vector<std::string>& deviceKeys,
                                            RUXDatabaseInterface database, const std::string& mode,
                                            const std::string& start, const std::string& end);
// One server or enclosure in the range mode: the heading block and one findings statement
// per configuration period; the latest analysis within the range when no configuration
// falls in it; else the no-data lines. "COMPLETED", or "'error2'" when a statement fails.
std::string WriteStaticAnalysisQueryServer(const std::string& deviceKey, RUXDatabaseInterface database,
                                           const std::string& start, const std::string& end,
                                           std::vector<std::string>& lines);
std::string WriteStaticAnalysisQueryStorage(const std::string& deviceKey, RUXDatabaseInterface database,
                                            const std::string& start, const std::string& end,
                                            std::vector<std::string>& lines);
// The five heading lines: title, name with the key note ("server", else an enclosure), the
// configuration time (stored form) for display, the statement, a blank line.
void WriteStaticAnalysisQueryHeading(const std::string& deviceName, const std::string& deviceKey,
                                     const std::string& cfgTime, const std::string& statement,
                                     std::vector<std::string>& lines, const std::string& deviceType);
// The statement reading one configuration's findings from table, then a blank line. The
// time is stored form, with or without a literal opening. "COMPLETED".
std::string WriteStaticAnalysisQueryStatement(const std::string& deviceKey, const std::string& cfgTime,
                                              std::vector<std::string>& lines, const std::string& table);
// The five lines of a device without any configuration or analysis in the range.
void WriteStaticAnalysisQueryNoData(const std::string& deviceKey, const std::string& deviceType,
                                    const std::string& start, const std::string& end, std::vector<std::string>& lines);

// The CSV query report of a network-storage enclosure: its name and model, its
// configuration period and data period, the statement that found them, and the nine
// statements of its own metrics, controllers, logical drives, shared servers and SCSI
// buses. Runs the period statement and either the data-period or the logged-name statement
// itself; lists the nine without running them. Request threads, under CsvQueryLock; each
// executing step opens and closes its own connection.
#pragma once

#include <string>
#include <vector>

#include "tools/queryreports/query_statement.h"
#include "tools/reports/report_row.h"

// One enclosure: "COMPLETED", or "'error2'" with nothing listed when no connection opens.
std::string WriteCsvQueryStorage(std::vector<std::string>& lines, const std::string& deviceKey,
                                 const std::string& start, const std::string& end);
std::string WriteCsvQueryStoragePeriods(std::vector<ReportRow>& periods, std::vector<std::string>& lines,
                                        const std::string& periodStatement);
std::string WriteCsvQueryEnclosureMetrics(const QueryStatement& S, std::vector<std::string>& lines);
std::string WriteCsvQueryStorageControllers(const QueryStatement& C, const QueryStatement& S,
                                            std::vector<std::string>& lines);
std::string WriteCsvQueryStorageScsiBuses(const QueryStatement& C, const QueryStatement& S,
                                          std::vector<std::string>& lines);
// As AppendServerQueryStatement, with the columns joined by "," alone.
std::string AppendStorageQueryStatement(const std::vector<std::string>& columns, const QueryStatement& clause,
                                        std::vector<std::string>& lines, const std::string& kind);
// The enclosure's first and last sample between the openings, in display form; as
// FillQueryServerDataPeriod.
std::string FillQueryStorageDataPeriod(const std::string& deviceKey, std::string& start, std::string& end);
// The name the enclosure's configuration rows carry; empty when none is logged, "'error2'"
// when no connection opens.
std::string GetLoggedEnclosureName(const std::string& deviceKey);
// The five lines of an enclosure without logged data in the range.
void AppendStorageNoDataLines(std::vector<std::string>& lines, const std::string& deviceKey,
                              const std::string& start, const std::string& end);

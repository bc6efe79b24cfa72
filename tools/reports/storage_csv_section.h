// The CSV block of a network-storage enclosure: its name and model, its configuration period
// within the range with the first and last logged sample, and the sections of the enclosure
// metrics, controllers, logical drives, server shares and SCSI buses; and the enclosure's
// display name, which the other reports use too. Request threads; under the CSV report's
// lock when writing a file; each operation opens its own connection.
#pragma once

#include <string>
#include <vector>

#include "tools/reports/csv_table_section.h"
#include "tools/reports/report_row.h"

class ReportFile;

// "COMPLETED", "'error2'" when a connection cannot be opened or a statement fails, or the
// first failing section's answer.
std::string WriteStorageCsvSection(const std::string& deviceKey, const std::string& start, const std::string& end,
                                   ReportFile& file);
std::string WriteStorageCsvPeriod(std::vector<ReportRow>& periods, ReportFile& file);
// First and last sample of the range as SQL literal openings of their display form into
// start and end; "'error2'" (both unchanged) when the database cannot be read.
std::string FillCsvStorageDataPeriod(const std::string& deviceKey, std::string& start, std::string& end);
std::string WriteEnclosureMetricsCsv(const SqlFilter& metricsFilter, ReportFile& file);
std::string WriteStorageComponentCsv(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);
std::string WriteStorageScsiBusCsv(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);
// The no-data line of an enclosure; "'error2'" (nothing written) when its name cannot be read.
std::string WriteStorageCsvNoData(const std::string& deviceKey, const std::string& start, const std::string& end,
                                  ReportFile& file);
// The enclosure's storage-list name; empty when none is stored, "'error2'" when no
// connection could be opened.
std::string GetEnclosureName(const std::string& deviceKey);

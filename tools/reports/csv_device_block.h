// The CSV block of one device, written once for servers and network-storage enclosures: the
// period of the range read from the device's configuration and metrics tables, its heading
// lines with the first and last sample, the table sections, and the no-data line. What the
// two kinds differ in (tables, texts, name lookup, sections) is a CsvDeviceKind; the entry
// points of csv_report.h and storage_csv_section.h pass theirs. Request threads, under the
// CSV report's lock; each step opens its own connection.
#pragma once

#include <string>
#include <vector>

#include "tools/reports/csv_table_section.h"
#include "tools/reports/report_row.h"

class AdoRecordSet;
class ReportFile;

// The sections of one family, with the configuration and the metrics filter of a period.
using CsvFamilyWriter = std::string (*)(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);

struct CsvDeviceKind {
  int nameTextId;           // heads the name ("Server Name : ")
  int modelTextId;          // heads the model
  const char* nameColumn;   // the name in the configuration table
  const char* cfgTable;
  const char* metricsTable;
  std::string (*name)(const std::string& deviceKey);  // for the no-data line; "'error2'" without a connection
  // The data start and end shown as the SQL literal openings they become, without the
  // opening (on Oracle the year-first form it carries), rather than in display form.
  bool showsDataPeriodAsOpenings;
  std::vector<CsvFamilyWriter> families;  // in the order they are written
};

// The device's block: "COMPLETED", "'error2'" when a connection cannot be opened or a
// statement fails, or the first failing section's answer.
std::string WriteCsvDeviceSection(const CsvDeviceKind& kind, const std::string& deviceKey, const std::string& start,
                                  const std::string& end, ReportFile& file);
std::string WriteCsvDevicePeriod(const CsvDeviceKind& kind, std::vector<ReportRow>& periods, ReportFile& file);
// First and last sample of the range into start and end, in display form (asOpenings: as
// the SQL literal openings of it); both unchanged when the database cannot be read
// ("'error2'").
std::string FillCsvDataPeriod(const CsvDeviceKind& kind, const std::string& deviceKey, std::string& start,
                              std::string& end, bool asOpenings);
// The no-data line; "'error2'" (nothing written) when the name cannot be read.
std::string WriteCsvDeviceNoData(const CsvDeviceKind& kind, const std::string& deviceKey, const std::string& start,
                                 const std::string& end, ReportFile& file);

// The period of the rows of a period statement (one per name and model, in their order):
// the first row's name and model, the earliest first and the latest last configuration
// time of all rows as SQL literal openings, and the range. The CSV report and its query
// report read it alike; the records are read to their end. *pRead tells whether they all
// could be read.
ReportRow ReadCsvPeriodRows(AdoRecordSet& records, const std::string& deviceKey, const std::string& nameColumn,
                            const std::string& start, const std::string& end, bool* pRead);

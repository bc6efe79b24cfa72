// One device of the CSV query report, written once for servers and network-storage
// enclosures: its period, the headings and the period statement, the statements of its
// families, and the no-data lines. What the two kinds differ in (tables, texts, name lookup,
// date form, families) is a CsvQueryDeviceKind; the entry points of csv_query_report.h and
// csv_query_storage.h pass theirs. Request threads, under CsvQueryLock; each executing step
// opens and closes its own connection.
#pragma once

#include <string>
#include <vector>

#include "tools/queryreports/query_statement.h"
#include "tools/reports/report_row.h"

// The statements of one family, with the configuration-range condition C and the sample-range
// condition S of a period.
using CsvQueryFamily = std::string (*)(const QueryStatement& C, const QueryStatement& S,
                                       std::vector<std::string>& lines);

struct CsvQueryDeviceKind {
  int nameTextId;     // heads the name
  int modelTextId;    // heads the model
  int keyNoteTextId;  // follows the device key in the heading
  const char* nameColumn;
  const char* cfgTable;
  const char* metricsTable;
  std::string (*name)(const std::string& deviceKey);          // for the no-data lines
  std::string (*displayDate)(const std::string& storedTime);  // the data period as shown
  std::vector<CsvQueryFamily> families;                        // in the order they are listed
};

// One device: "COMPLETED", or "'error2'" with nothing listed when no connection opens or the
// statement of its period fails.
std::string WriteCsvQueryDevice(const CsvQueryDeviceKind& kind, std::vector<std::string>& lines,
                                const std::string& deviceKey, const std::string& start, const std::string& end);
// The headings and statements of each period; "COMPLETED" or the first other family answer.
std::string WriteCsvQueryDevicePeriods(const CsvQueryDeviceKind& kind, std::vector<ReportRow>& periods,
                                       std::vector<std::string>& lines, const std::string& periodStatement);
// The first and last sample between the openings start and end, as displayDate shows them,
// into start and end; both unchanged when there is no sample or a time is not of the stored
// form. "COMPLETED", or "'error2'" when no connection opens.
std::string FillQueryDataPeriod(const CsvQueryDeviceKind& kind, const std::string& deviceKey, std::string& start,
                                std::string& end);
// The five lines of a device without logged data in the range.
void AppendQueryNoDataLines(const CsvQueryDeviceKind& kind, std::vector<std::string>& lines,
                            const std::string& deviceKey, const std::string& start, const std::string& end);
// "Select " + the columns joined by the separator (the first written "distinct(c) c" for
// kind "CFG") + the clause as listed, then a blank line. Always "COMPLETED".
std::string AppendQueryStatement(const std::vector<std::string>& columns, const QueryStatement& clause,
                                 std::vector<std::string>& lines, const std::string& kind, const char* separator);

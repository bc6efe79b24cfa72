// The CSV sections of a device's logged tables: one generic writer that turns a column list,
// a table and a filter into a statement and writes a header and one comma-separated line
// per row, and the family writers of a server's tables in their fixed order. A value holding
// ",", a double quote or a line break is written in double quotes with inner quotes doubled.
// Rows are read forward, 20 at a time, and written as they come, so a section of any length
// takes the same memory. Run on the request thread of the CSV report, under its lock; each
// section opens and closes its own connection.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/database/value.h"

class ReportFile;

enum class SectionKind { Cfg, Metrics };
enum class ColumnType { Int, String, Double };

// A statement condition with its bound values, in the order of its "?" markers.
struct SqlFilter {
  std::string text;
  std::vector<platform::database::Parameter> params;
};

// The configuration filter of a period (Cfg_Time between its first and last configuration
// time) and its metrics filter (sample_time between the data start and end); the times are
// SQL literal openings, bound as the dates behind them.
SqlFilter ConfigurationFilter(const std::string& deviceKey, const std::string& first, const std::string& last);
SqlFilter MetricsFilter(const std::string& deviceKey, const std::string& start, const std::string& end);

// The column of the sample time in a metrics section: "Sample_Time" when the database type
// is exactly "MSSQL", "to_char(Sample_Time)" otherwise.
std::string SampleTimeColumn();
// One value as it stands in a CSV line.
std::string CsvValue(const std::string& text);
// One line of values: as every report line ("%s \n"), but without the blank when its last
// value is quoted.
void WriteCsvLine(const std::string& line, bool lastValueQuoted, ReportFile& file);

// "COMPLETED", or "'error2'" when no connection opens, the statement fails or its rows stop
// being readable (the section then ends where they stop). Nothing is written for a statement
// without rows, not even the header.
std::string WriteCsvTableSection(const std::vector<std::string>& columns, const std::vector<ColumnType>& types,
                                 const std::string& tail, const std::vector<platform::database::Parameter>& params,
                                 const std::string& header, ReportFile& file, SectionKind kind);
// The same for the network-storage sections, which also strip the markup of "Server_Share".
std::string WriteStorageCsvTableSection(const std::vector<std::string>& columns, const std::vector<ColumnType>& types,
                                        const std::string& tail,
                                        const std::vector<platform::database::Parameter>& params,
                                        const std::string& header, ReportFile& file, SectionKind kind);

// The columns of a section, in order, with their types.
using CsvColumns = std::vector<std::pair<const char*, ColumnType>>;
// The parts one after the other.
CsvColumns Columns(std::initializer_list<CsvColumns> parts);
// Runs of columns that the tables of several families share.
inline const CsvColumns kTransferColumns = {{"Transfers_Per_Sec", ColumnType::Double},
                                            {"MBytes_Per_Sec", ColumnType::Double},
                                            {"Millisec_Per_Transfer", ColumnType::Double},
                                            {"Queue_Length", ColumnType::Double}};
inline const CsvColumns kDriveIoColumns = {{"Reads_Per_Sec", ColumnType::Double},
                                           {"Writes_Per_Sec", ColumnType::Double},
                                           {"Read_MBytes_Per_Sec", ColumnType::Double},
                                           {"Write_MBytes_Per_Sec", ColumnType::Double},
                                           {"Millisec_Per_Read", ColumnType::Double},
                                           {"Millisec_Per_Write", ColumnType::Double}};
inline const CsvColumns kScsiBusColumns = {{"Performance", ColumnType::Int},
                                           {"Transfers_Per_Sec", ColumnType::Double},
                                           {"MBytes_Per_Sec", ColumnType::Double},
                                           {"SCSI_Bus_Pct", ColumnType::Double}};

// One section of a family table: its header ids (title 0 for none), table part, columns
// ("@time" standing for the sample-time column) and order clause.
struct CsvSectionSpec {
  SectionKind kind;
  int titleId;
  int columnsId;
  const char* tablePart;
  CsvColumns columns;
  const char* order;
};
// Runs the sections in order, each with the filter of its kind; the first answer that is not
// "COMPLETED" ends the run and is the answer.
std::string WriteCsvSections(const std::vector<CsvSectionSpec>& sections, const SqlFilter& cfgFilter,
                             const SqlFilter& metricsFilter, ReportFile& file, bool storage);

std::string WriteServerMetricsCsvSection(const SqlFilter& metricsFilter, ReportFile& file);
std::string WriteArrayControllerCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);
std::string WriteFibreChannelCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);
std::string WriteScsiCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);
std::string WriteIdeCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);
std::string WriteAtaCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);
std::string WriteHostBusCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);
std::string WriteNicCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file);

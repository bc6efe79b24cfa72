/*
 * Describes storage enclosures to the shared CSV writer and supplies the section tables for their
 * data. The period, section and no-data functions pass one common device description on to the
 * generic device functions. That description names the tables and the three family writers, and
 * each family writer hands its own section table and the filters to WriteCsvSections. The
 * enclosure name lookup is part of the description too, but it can also be called by itself and
 * opens its own connection.
 */
#include "tools/reports/storage_csv_section.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tools/reports/csv_device_block.h"
#include "tools/reports/report_file.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

// Short forms that keep the section tables below readable, one entry to a line.
constexpr ColumnType I = ColumnType::Int;
constexpr ColumnType S = ColumnType::String;
constexpr ColumnType D = ColumnType::Double;
constexpr SectionKind CFG = SectionKind::Cfg;
constexpr SectionKind METRICS = SectionKind::Metrics;

// The family list holds writers that take both filters; this one fits the enclosure writer, which
// needs only the metrics filter, into that list.
std::string WriteEnclosureMetricsFamily(const SqlFilter&, const SqlFilter& metricsFilter, ReportFile& file) {
  return WriteEnclosureMetricsCsv(metricsFilter, file);
}

const CsvDeviceKind& StorageCsv() {
  // Built on the first call and shared by all later ones. The values are matched to the fields by
  // position, so their order must follow CsvDeviceKind.
  static const CsvDeviceKind kind{450,
                                  451,
                                  "Enclosure_Name",
                                  "NS_Enclosure_Cfg",
                                  "NS_Enclosure_Metrics",
                                  GetEnclosureName,
                                  true,
                                  {WriteEnclosureMetricsFamily, WriteStorageComponentCsv, WriteStorageScsiBusCsv}};
  return kind;
}

}  // namespace

std::string GetEnclosureName(const std::string& deviceKey) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  AdoRecordSet records = database.ExeGetForwardRecordSet(
      "Select distinct(Name) EnclosureName from TAV_Licensed_Storage where TAV_Device_Key = ?",
      {DeviceKeyParameter(deviceKey)});
  records.SetCacheSize(20);
  // A key without a licensed storage row gives an empty name, where GetServerName answers a single
  // blank.
  const std::string name = records.IsEOF() ? "" : records.GetFieldValue("EnclosureName");
  records.Close();
  database.CloseConnection();
  return name;
}

std::string WriteStorageCsvNoData(const std::string& deviceKey, const std::string& start, const std::string& end,
                                  ReportFile& file) {
  return WriteCsvDeviceNoData(StorageCsv(), deviceKey, start, end, file);
}

std::string WriteStorageCsvSection(const std::string& deviceKey, const std::string& start, const std::string& end,
                                   ReportFile& file) {
  return WriteCsvDeviceSection(StorageCsv(), deviceKey, start, end, file);
}

std::string WriteStorageCsvPeriod(std::vector<ReportRow>& periods, ReportFile& file) {
  return WriteCsvDevicePeriod(StorageCsv(), periods, file);
}

// Both days are passed on by reference, so the caller's own strings are what the shared function
// works on.
std::string FillCsvStorageDataPeriod(const std::string& deviceKey, std::string& start, std::string& end) {
  return FillCsvDataPeriod(StorageCsv(), deviceKey, start, end, true);
}

std::string WriteEnclosureMetricsCsv(const SqlFilter& metricsFilter, ReportFile& file) {
  // The table is built once and reused by each call; only the filters differ between calls. The "
  // From" and " Order By" pieces start with a blank so that they stay apart from the text before
  // them.
  static const std::vector<CsvSectionSpec> kSections = {
      {METRICS, 0, 452, " From NS_Enclosure_Metrics ",
       Columns({{{"@time", S}, {"Performance", I}}, kTransferColumns}),
       " Order By Sample_Time"},
  };
  // The only section here is a METRICS one, so an empty filter fills the configuration place.
  return WriteCsvSections(kSections, SqlFilter{}, metricsFilter, file, true);
}

std::string WriteStorageComponentCsv(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file) {
  // Configuration and metrics sections alternate for controllers, logical drives and server
  // shares. Sorting the metrics by the component first and Sample_Time second keeps the samples of
  // one component together in time order. kDriveIoColumns serves both the drive and the share
  // metrics, so a change to it alters both sections.
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 453, 467, " From NS_Controller_Cfg ", {{"Cntlr_Slot", I}, {"Model_Id", I}, {"Model_Name", S}},
       " Order By Cntlr_Slot"},
      {METRICS, 0, 454, " From NS_Controller_Metrics ",
       Columns({{{"Controller_Slot", I}, {"@time", S}, {"Performance", I}}, kTransferColumns}),
       " Order By Controller_Slot, Sample_Time"},
      {CFG, 455, 456, " From NS_Lgcl_Drive_Cfg", {{"Drive_Array", S}, {"Logical_Drive_Id", I}},
       " Order By Logical_Drive_Id"},
      {METRICS, 0, 457, " From NS_Lgcl_Drive_Metrics",
       Columns({{{"Logical_Drive_Id", I}, {"@time", S}, {"Performance", I}}, kDriveIoColumns, {{"Queue_Length", D}}}),
       " Order By Logical_Drive_Id, Sample_Time"},
      {CFG, 458, 459, " From NS_Server_Share_Cfg", {{"Logical_Drive_Id", I}, {"Node_Seq", I}, {"Server_Share", S}},
       " Order By Logical_Drive_Id, Node_Seq"},
      {METRICS, 0, 460, " From NS_Server_Share_Metrics",
       Columns({{{"Server_Share_Id", I}, {"@time", S}, {"Performance", I}}, kDriveIoColumns, {{"Queue_Length", D}}}),
       " Order By Server_Share_Id, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, true);
}

std::string WriteStorageScsiBusCsv(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file) {
  // Model_Id is declared as a string here but as an integer in the controller section, so the two
  // column lists cannot be swapped. The metrics are again ordered by bus and then by time.
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 461, 462, " From NS_SCSI_Bus_Cfg ", {{"SCSI_Bus", I}, {"Model_Id", S}, {"Model_Name", S}},
       " Order By SCSI_Bus, Model_Id"},
      {METRICS, 0, 463, " From NS_SCSI_Bus_Metrics ",
       Columns({{{"SCSI_Bus", I}, {"@time", S}}, kScsiBusColumns}),
       " Order By SCSI_Bus, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, true);
}

#include "tools/reports/storage_csv_section.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tools/reports/report_file.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

constexpr ColumnType I = ColumnType::Int;
constexpr ColumnType S = ColumnType::String;
constexpr ColumnType D = ColumnType::Double;
constexpr SectionKind CFG = SectionKind::Cfg;
constexpr SectionKind METRICS = SectionKind::Metrics;

}  // namespace

std::string GetEnclosureName(const std::string& deviceKey) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  AdoRecordSet records = database.ExeGetRecordSet(
      "Select distinct(Name) EnclosureName from TAV_Licensed_Storage where TAV_Device_Key = ?",
      {DeviceKeyParameter(deviceKey)});
  records.SetCacheSize(20);
  const std::string name = records.IsEOF() ? "" : records.GetFieldValue("EnclosureName");
  records.Close();
  database.CloseConnection();
  return name;
}

std::string WriteStorageCsvNoData(const std::string& deviceKey, const std::string& start, const std::string& end,
                                  ReportFile& file) {
  const std::string name = GetEnclosureName(deviceKey);
  if (name == "'error2'") return name;
  WriteReportLine(LoadResourceText(450) + name + "<br>\n" + LoadResourceText(435) + start + LoadResourceText(135) +
                      end + LoadResourceText(436) + "\n",
                  file);
  return "COMPLETED";
}

std::string WriteStorageCsvSection(const std::string& deviceKey, const std::string& start, const std::string& end,
                                   ReportFile& file) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  const std::string cfgTime = SqlDateAsText("char(20)", "sc.Cfg_Time", "120");
  AdoRecordSet records = database.ExeGetRecordSet(
      "Select Min(" + cfgTime + " ) First_Cfg_Time, Max(" + cfgTime +
          " ) Last_Cfg_Time, Enclosure_Name, Product_Name from NS_Enclosure_Cfg sc, NS_Enclosure_Metrics sm "
          "Where sm.TAV_Device_Key = ? And Sample_Time Between ? And ?"
          " And sc.cfg_time = sm.cfg_time And sc.TAV_Device_Key = sm.TAV_Device_Key "
          "Group by Enclosure_Name, Product_Name Order by Enclosure_Name, Product_Name",
      {DeviceKeyParameter(deviceKey), OpeningParameter(start), OpeningParameter(end)});
  records.SetCacheSize(20);
  if (records.GetRecordCount() < 0) {
    database.CloseConnection();
    return "'error2'";
  }
  if (records.IsEOF()) {
    records.Close();
    database.CloseConnection();
    return WriteStorageCsvNoData(deviceKey, start, end, file);
  }
  // Renamed within the range: the first row's name and model, every row's configuration times.
  ReportRow period(deviceKey);
  period.m_strValues[0] = records.GetFieldValue("Enclosure_Name");
  period.m_strValues[1] = StripMessageMarkup(records.GetFieldValue("Product_Name"));
  std::string first = records.GetFieldValue("First_Cfg_Time");
  std::string last = records.GetFieldValue("Last_Cfg_Time");
  for (records.MoveNext(); !records.IsEOF(); records.MoveNext()) {
    const std::string rowFirst = records.GetFieldValue("First_Cfg_Time");
    const std::string rowLast = records.GetFieldValue("Last_Cfg_Time");
    if (rowFirst < first) first = rowFirst;
    if (rowLast > last) last = rowLast;
  }
  records.Close();
  PrefixSqlDateInPlace(first);
  PrefixSqlDateInPlace(last);
  period.m_strValues[2] = first;
  period.m_strValues[3] = last;
  period.m_strValues[4] = start;
  period.m_strValues[5] = end;
  std::vector<ReportRow> periods{period};
  const std::string answer = WriteStorageCsvPeriod(periods, file);
  database.CloseConnection();
  return answer;
}

std::string WriteStorageCsvPeriod(std::vector<ReportRow>& periods, ReportFile& file) {
  for (size_t i = 0; i < periods.size(); ++i) {
    const ReportRow& row = periods[i];
    std::string start = row.m_strValues[4];
    std::string end = row.m_strValues[5];
    const std::string filled = FillCsvStorageDataPeriod(row.m_strKey, start, end);
    if (filled != "COMPLETED") return filled;
    if (i == 0)
      WriteReportLine(LoadResourceText(450) + row.m_strValues[0] + "\n" + LoadResourceText(451) + row.m_strValues[1],
                      file);
    WriteReportLine(LoadResourceText(448) + ToDisplayDate(row.m_strValues[2]) + "\n" + LoadResourceText(449) +
                        ToDisplayDate(row.m_strValues[3]) + "\n" + LoadResourceText(168) + StripSqlDatePrefix(start) +
                        "\n" + LoadResourceText(169) + StripSqlDatePrefix(end) + "\n",
                    file);
    const SqlFilter cfg = ConfigurationFilter(row.m_strKey, row.m_strValues[2], row.m_strValues[3]);
    const SqlFilter metrics = MetricsFilter(row.m_strKey, start, end);
    std::string answer = WriteEnclosureMetricsCsv(metrics, file);
    if (answer == "COMPLETED") answer = WriteStorageComponentCsv(cfg, metrics, file);
    if (answer == "COMPLETED") answer = WriteStorageScsiBusCsv(cfg, metrics, file);
    if (answer != "COMPLETED") return answer;
  }
  return "COMPLETED";
}

std::string FillCsvStorageDataPeriod(const std::string& deviceKey, std::string& start, std::string& end) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  AdoRecordSet records = database.ExeGetRecordSet(
      "Select " + SqlDateAsText("char(20)", "min(Sample_Time)", "120") + " StartDateTime, " +
          SqlDateAsText("char(20)", "max(Sample_Time)", "120") +
          "EndDateTime from NS_Enclosure_Metrics Where TAV_Device_Key = ? And Sample_Time Between ? And ?",
      {DeviceKeyParameter(deviceKey), OpeningParameter(start), OpeningParameter(end)});
  records.SetCacheSize(20);
  const bool failed = records.GetRecordCount() < 0;
  if (!failed && !records.IsEOF()) {
    start = ToDisplayDate(records.GetFieldValue("StartDateTime"));
    end = ToDisplayDate(records.GetFieldValue("EndDateTime"));
    ToSqlDateLiteralInPlace(start);
    ToSqlDateLiteralInPlace(end);
  }
  records.Close();
  database.CloseConnection();
  return failed ? "'error2'" : "COMPLETED";
}

std::string WriteEnclosureMetricsCsv(const SqlFilter& metricsFilter, ReportFile& file) {
  static const std::vector<CsvSectionSpec> kSections = {
      {METRICS, 0, 452, " From NS_Enclosure_Metrics ",
       {{"@time", S},
        {"Performance", I},
        {"Transfers_Per_Sec", D},
        {"MBytes_Per_Sec", D},
        {"Millisec_Per_Transfer", D},
        {"Queue_Length", D}},
       " Order By Sample_Time"},
  };
  return WriteCsvSections(kSections, SqlFilter{}, metricsFilter, file, true);
}

std::string WriteStorageComponentCsv(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file) {
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 453, 467, " From NS_Controller_Cfg ", {{"Cntlr_Slot", I}, {"Model_Id", I}, {"Model_Name", S}},
       " Order By Cntlr_Slot"},
      {METRICS, 0, 454, " From NS_Controller_Metrics ",
       {{"Controller_Slot", I},
        {"@time", S},
        {"Performance", I},
        {"Transfers_Per_Sec", D},
        {"MBytes_Per_Sec", D},
        {"Millisec_Per_Transfer", D},
        {"Queue_Length", D}},
       " Order By Controller_Slot, Sample_Time"},
      {CFG, 455, 456, " From NS_Lgcl_Drive_Cfg", {{"Drive_Array", S}, {"Logical_Drive_Id", I}},
       " Order By Logical_Drive_Id"},
      {METRICS, 0, 457, " From NS_Lgcl_Drive_Metrics",
       {{"Logical_Drive_Id", I},
        {"@time", S},
        {"Performance", I},
        {"Reads_Per_Sec", D},
        {"Writes_Per_Sec", D},
        {"Read_MBytes_Per_Sec", D},
        {"Write_MBytes_Per_Sec", D},
        {"Millisec_Per_Read", D},
        {"Millisec_Per_Write", D},
        {"Queue_Length", D}},
       " Order By Logical_Drive_Id, Sample_Time"},
      {CFG, 458, 459, " From NS_Server_Share_Cfg", {{"Logical_Drive_Id", I}, {"Node_Seq", I}, {"Server_Share", S}},
       " Order By Logical_Drive_Id, Node_Seq"},
      {METRICS, 0, 460, " From NS_Server_Share_Metrics",
       {{"Server_Share_Id", I},
        {"@time", S},
        {"Performance", I},
        {"Reads_Per_Sec", D},
        {"Writes_Per_Sec", D},
        {"Read_MBytes_Per_Sec", D},
        {"Write_MBytes_Per_Sec", D},
        {"Millisec_Per_Read", D},
        {"Millisec_Per_Write", D},
        {"Queue_Length", D}},
       " Order By Server_Share_Id, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, true);
}

std::string WriteStorageScsiBusCsv(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file) {
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 461, 462, " From NS_SCSI_Bus_Cfg ", {{"SCSI_Bus", I}, {"Model_Id", S}, {"Model_Name", S}},
       " Order By SCSI_Bus, Model_Id"},
      {METRICS, 0, 463, " From NS_SCSI_Bus_Metrics ",
       {{"SCSI_Bus", I},
        {"@time", S},
        {"Performance", I},
        {"Transfers_Per_Sec", D},
        {"MBytes_Per_Sec", D},
        {"SCSI_Bus_Pct", D}},
       " Order By SCSI_Bus, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, true);
}

/*
 * Writes the CSV section of one device, with the tables, name column, heading texts and family
 * writers taken from a CsvDeviceKind. WriteCsvDeviceSection queries the configuration times in the
 * range and hands an empty result to WriteCsvDeviceNoData; otherwise ReadCsvPeriodRows folds the
 * rows into one ReportRow for WriteCsvDevicePeriod. That method has FillCsvDataPeriod narrow the
 * range to the first and last sample, writes the headings and runs the families. Time bounds
 * change between literal openings for SQL and display text for headings, so the form has to be
 * kept in mind at each step.
 */
#include "tools/reports/csv_device_block.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tools/reports/report_file.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/tools_sql_dialect.h"

// records must be open and on a row, because the first row is read before any move. pRead must not
// be null; it becomes false when a move fails, and the returned period then covers only the rows
// read so far, so the caller tests it before using the row.
ReportRow ReadCsvPeriodRows(AdoRecordSet& records, const std::string& deviceKey, const std::string& nameColumn,
                            const std::string& start, const std::string& end, bool* pRead) {
  // A device renamed within the range: the name and model of the first row, the
  // configuration times of every row, so that no configuration row of the range is lost.
  ReportRow period(deviceKey);
  period.m_strValues[0] = records.GetFieldValue(nameColumn);
  period.m_strValues[1] = StripMessageMarkup(records.GetFieldValue("Product_Name"));
  std::string first = records.GetFieldValue("First_Cfg_Time");
  std::string last = records.GetFieldValue("Last_Cfg_Time");
  bool moved = records.MoveNext();
  for (; moved && !records.IsEOF(); moved = records.MoveNext()) {
    const std::string rowFirst = records.GetFieldValue("First_Cfg_Time");
    const std::string rowLast = records.GetFieldValue("Last_Cfg_Time");
    // The times are compared as text, which matches time order only while they come year first and
    // with fixed widths. Rows of 2004-01-05 to 2004-02-01 and 2003-12-20 to 2004-01-04 give
    // 2003-12-20 to 2004-02-01.
    if (rowFirst < first) first = rowFirst;
    if (rowLast > last) last = rowLast;
  }
  PrefixSqlDateInPlace(first);
  PrefixSqlDateInPlace(last);
  period.m_strValues[2] = first;
  period.m_strValues[3] = last;
  period.m_strValues[4] = start;
  period.m_strValues[5] = end;
  *pRead = moved;
  return period;
}

std::string WriteCsvDeviceNoData(const CsvDeviceKind& kind, const std::string& deviceKey, const std::string& start,
                                 const std::string& end, ReportFile& file) {
  const std::string name = kind.name(deviceKey);
  // The lookup returns its failure word in place of a name, so it has to be caught before it is
  // written into the heading.
  if (name == "'error2'") return name;
  // The heading is one value, quoted when the name holds a comma or quote.
  WriteReportLine(CsvValue(LoadResourceText(kind.nameTextId) + name + "<br>") + "\n" + LoadResourceText(435) +
                      start + LoadResourceText(135) + end + LoadResourceText(436) + "\n",
                  file);
  return "COMPLETED";
}

std::string WriteCsvDeviceSection(const CsvDeviceKind& kind, const std::string& deviceKey, const std::string& start,
                                  const std::string& end, ReportFile& file) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  const std::string cfgTime = SqlDateAsText("char(20)", "sc.Cfg_Time", "120");
  const std::string name = kind.nameColumn;
  // Grouping gives one row per pair of name and model, so a renamed device yields several rows,
  // and a range without samples yields none. Table and column names are joined in as text, while
  // the key and the two bounds fill the question marks in that order.
  AdoRecordSet records = database.ExeGetForwardRecordSet(
      "Select Min(" + cfgTime + " ) First_Cfg_Time, Max(" + cfgTime + " ) Last_Cfg_Time, " + name +
          ", Product_Name from " + kind.cfgTable + " sc, " + kind.metricsTable +
          " sm "
          "Where sm.TAV_Device_Key = ? And Sample_Time Between ? And ?"
          " And sc.cfg_time = sm.cfg_time And sc.TAV_Device_Key = sm.TAV_Device_Key "
          "Group by " + name + ", Product_Name Order by " + name + ", Product_Name",
      {DeviceKeyParameter(deviceKey), OpeningParameter(start), OpeningParameter(end)});
  records.SetCacheSize(20);
  if (!records.IsOpen()) {
    database.CloseConnection();
    return "'error2'";
  }
  if (records.IsEOF()) {
    records.Close();
    database.CloseConnection();
    return WriteCsvDeviceNoData(kind, deviceKey, start, end, file);
  }
  bool read = true;
  std::vector<ReportRow> periods{ReadCsvPeriodRows(records, deviceKey, name, start, end, &read)};
  records.Close();
  if (!read) {
    database.CloseConnection();
    return "'error2'";
  }
  const std::string answer = WriteCsvDevicePeriod(kind, periods, file);
  database.CloseConnection();
  return answer;
}

std::string WriteCsvDevicePeriod(const CsvDeviceKind& kind, std::vector<ReportRow>& periods, ReportFile& file) {
  for (size_t i = 0; i < periods.size(); ++i) {
    const ReportRow& row = periods[i];
    // Copies, so the row keeps the bounds of the request while these take the sample times.
    std::string start = row.m_strValues[4];
    std::string end = row.m_strValues[5];
    const bool openings = kind.showsDataPeriodAsOpenings;
    const std::string filled = FillCsvDataPeriod(kind, row.m_strKey, start, end, openings);
    if (filled != "COMPLETED") return filled;
    // The name and model lines are one value each, written as a value line is: quoted when
    // the device's text holds a comma or quote, and then without the blank after the quote.
    if (i == 0) {
      const std::string model = LoadResourceText(kind.modelTextId) + row.m_strValues[1];
      const std::string modelValue = CsvValue(model);
      // Quoting lengthens the value, so a difference in size is how the model line is known to be
      // quoted.
      WriteCsvLine(CsvValue(LoadResourceText(kind.nameTextId) + row.m_strValues[0]) + "\n" + modelValue,
                   modelValue.size() != model.size(), file);
    }
    WriteReportLine(LoadResourceText(448) + ToDisplayDate(row.m_strValues[2]) + "\n" + LoadResourceText(449) +
                        ToDisplayDate(row.m_strValues[3]) + "\n" + LoadResourceText(168) +
                        (openings ? StripSqlDatePrefix(start) : start) + "\n" + LoadResourceText(169) +
                        (openings ? StripSqlDatePrefix(end) : end) + "\n",
                    file);
    // The filter below works on openings. Where the kind shows openings, FillCsvDataPeriod has
    // already made them; otherwise the headings needed the display text first, so it is converted
    // only now.
    if (!openings) {
      ToSqlDateLiteralInPlace(start);
      ToSqlDateLiteralInPlace(end);
    }
    const SqlFilter cfg = ConfigurationFilter(row.m_strKey, row.m_strValues[2], row.m_strValues[3]);
    const SqlFilter metrics = MetricsFilter(row.m_strKey, start, end);
    std::string answer = "COMPLETED";
    for (CsvFamilyWriter family : kind.families) {
      answer = family(cfg, metrics, file);
      // A failed file also ends the loop, since further families could not be written. The answer
      // may then still be "COMPLETED", and the failure shows in file.Failed().
      if (answer != "COMPLETED" || file.Failed()) return answer;
    }
  }
  return "COMPLETED";
}

std::string FillCsvDataPeriod(const CsvDeviceKind& kind, const std::string& deviceKey, std::string& start,
                              std::string& end, bool asOpenings) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  AdoRecordSet records = database.ExeGetForwardRecordSet(
      "Select " + SqlDateAsText("char(20)", "min(Sample_Time)", "120") + " StartDateTime, " +
          SqlDateAsText("char(20)", "max(Sample_Time)", "120") + "EndDateTime from " + kind.metricsTable +
          " Where TAV_Device_Key = ? And Sample_Time Between ? And ?",
      {DeviceKeyParameter(deviceKey), OpeningParameter(start), OpeningParameter(end)});
  records.SetCacheSize(20);
  const bool failed = !records.IsOpen();
  // min and max without a Group by return one row even when no sample matches, so the
  // end-of-records test does not detect an empty range. WriteCsvDeviceSection has already found
  // samples between these bounds before this runs. When the statement fails, start and end keep
  // the caller's values.
  if (!failed && !records.IsEOF()) {
    start = ToDisplayDate(records.GetFieldValue("StartDateTime"));
    end = ToDisplayDate(records.GetFieldValue("EndDateTime"));
    if (asOpenings) {
      ToSqlDateLiteralInPlace(start);
      ToSqlDateLiteralInPlace(end);
    }
  }
  records.Close();
  database.CloseConnection();
  return failed ? "'error2'" : "COMPLETED";
}

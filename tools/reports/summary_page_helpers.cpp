/*
 * Builds the SQL conditions that select a configuration or a metrics period, and turns counts of
 * samples per state into one finished table row. A condition keeps its text and its bound values
 * together, so a caller can narrow one and pass it on to the counting. Failures come back as
 * answer texts.
 */
#include "tools/reports/summary_page_helpers.h"

#include <cstdio>

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/reports/report_text_helpers.h"

namespace db = platform::database;

namespace {

std::string ShareText(float share) {
  // Exact 0 and 100 print without decimals; a value that only rounds there keeps one, so 99.96
  // gives 100.0.
  if (share == 0.0f || share == 100.0f) return IntToText(static_cast<int32_t>(share));
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", RoundToDecimals(share, 1));
  return text;
}

}  // namespace

SqlFilter SummaryConfigFilter::Condition() const {
  return SqlFilter{" Where TAV_Device_Key = ? And Cfg_Time = ?",
                   {DeviceKeyParameter(deviceKey), OpeningParameter(cfgTime)}};
}

SqlFilter SummaryPeriodFilter::Condition() const {
  // The values stand in the order of the question marks; a bound moved in the text must move in
  // the list too.
  return SqlFilter{" Where TAV_Device_Key = ? And Cfg_Time Between ? And ? And Sample_Time Between ? And ?",
                   {DeviceKeyParameter(deviceKey), OpeningParameter(firstCfgTime), OpeningParameter(lastCfgTime),
                    OpeningParameter(dataStart), OpeningParameter(dataEnd)}};
}

SqlFilter Narrowed(SqlFilter filter, const std::string& column, db::Value value) {
  // Text and value are both appended at the end, which keeps placeholders and parameters in step.
  // The filter is a copy, so the caller's period can be narrowed again for another component.
  filter.text += " And " + column + " = ?";
  filter.params.push_back(db::Parameter{std::move(value)});
  return filter;
}

std::string ShareCells(int32_t normalCount, int32_t minorCount, int32_t majorCount) {
  const float normal = static_cast<float>(normalCount);
  const float minor = static_cast<float>(minorCount);
  const float major = static_cast<float>(majorCount);
  const float total = normal + minor + major;
  // A zero count comes back as it is, so a period without samples shows 0, 0, 0 and nothing is
  // divided by zero. Counts 1, 2 and 0 give 33.3, 66.7 and 0.
  auto share = [total](float count) { return count != 0.0f && total != 0.0f ? count / total * 100.0f : count; };
  const char* cell = "</font></td><td><font face = Verdana size=2>";
  // The text begins inside the first state cell, which the label has to leave open, and ends the
  // row.
  return ShareText(share(normal)) + cell + ShareText(share(minor)) + cell + ShareText(share(major)) +
         "</font></td></tr>\n";
}

std::string WriteStateShareRow(const CountSelection& selection, const std::string& label, ReportLines& lines) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  int32_t counts[3] = {0, 0, 0};
  bool failed = false;
  for (int state = 1; state <= 3 && !failed; ++state) {
    // Counted through the recordset's cache like every report read: the count goes through
    // the whole period's rows.
    AdoRecordSet records = database.ExeGetForwardRecordSet("Select count(*) Ct from " + selection.table +
                                                               selection.filter.text + " And " +
                                                               selection.stateColumn + " = " + IntToText(state),
                                                           selection.filter.params);
    if (!records.IsOpen()) {
      failed = true;
    } else {
      counts[state - 1] = records.IsEOF() ? 0 : records.GetFieldInt("Ct");
      if (counts[state - 1] < 0) counts[state - 1] = 0;
    }
    records.Close();
  }
  database.CloseConnection();
  if (failed) return "'error2'";
  lines.push_back(label);
  lines.push_back(ShareCells(counts[0], counts[1], counts[2]));
  return "COMPLETED";
}

std::string LookupNodeName(int32_t deviceKey, const std::string& cfgTime, int32_t nodeSeq) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  AdoRecordSet records = database.ExeGetRecordSet(
      "Select Node_Name from Node_Cfg Where TAV_Device_Key = ? And Cfg_Time = ? And Node_Seq = ?",
      {db::Parameter{db::Value::Integer(deviceKey)}, db::Parameter{db::Value::Date(cfgTime)},
       db::Parameter{db::Value::Integer(nodeSeq)}});
  // A negative record count is taken as a failed lookup and tested first, so that it is not
  // reported as a missing row.
  const std::string name = records.GetRecordCount() < 0 ? "'error2'"
                           : records.IsEOF()               ? "ERROR to obtain Node_Name from Node_Cfg table!"
                                                           : records.GetFieldValue("Node_Name");
  records.Close();
  database.CloseConnection();
  return name;
}

std::string HtmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersands of the references written here are not escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

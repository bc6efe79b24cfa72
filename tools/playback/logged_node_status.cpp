// The status and graph of one node at a logged sample: the node's own logged row (state,
// message, action and current values), the window statistics that the database aggregates
// over the newest rows of the same configuration, and the graph of the last 25 samples.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/playback/logged_playback_analysis.h"
#include "tools/playback/playback_sql.h"
#include "tools/playback/value_series_set.h"
#include "tools/service/tools_sql_dialect.h"
#include "tools/service/tools_text_helpers.h"

using namespace playbacksql;

namespace {

namespace db = platform::database;
using Params = std::vector<db::Parameter>;

constexpr size_t kFlagCount = 21;
constexpr int32_t kGraphWindow = 25;

std::string ProcessorLabel(int position) {
  return "<!=CSST_Ind_Processor1=RUXMSG>Processor ( <!/CSST_Ind_Processor1>" + std::to_string(position) +
         "<!=CSST_Ind_Processor2=RUXMSG> ) Busy% <!/CSST_Ind_Processor2>";
}

// "Select <list> <rest>" limited to the first n of its ordered rows: "Top n" on SQL Server,
// on Oracle the ordered select inside and the row limit around it.
std::string Limited(int32_t n, const std::string& list, const std::string& rest) {
  if (SqlServerForm()) return "Select Top " + std::to_string(n) + " " + list + rest;
  return "Select * from (Select " + list + rest + ") where ROWNUM <= " + std::to_string(n);
}

// An aggregate select over the first n ordered rows of the inner select, aliased q.
std::string OverWindow(const std::string& aggregates, int32_t n, const std::string& inner, const std::string& rest) {
  return "Select" + aggregates + " from (" + Limited(n, inner, rest) + (SqlServerForm() ? ") as q" : ") q");
}

// The rows of one configuration of the node up to the analysed sample, newest first:
// " where ... order by Sample_Time desc" with its values. Without a usable configuration
// time the window holds no row.
struct Window {
  std::string rest;
  Params params;
};

Window WindowOf(const PlaybackAnalyzer& analyzer, const std::string& sampleDate) {
  Window w;
  w.rest = " where TAV_Device_Key = ? and Sample_Time <= ?";
  w.params = {Int(analyzer.m_iDeviceKey), Date(sampleDate)};
  if (analyzer.m_iNodeSeq > 0) {
    w.rest += " and Node_Seq = ?";
    w.params.push_back(Int(analyzer.m_iNodeSeq));
  }
  if (const std::optional<std::string> cfg = DateOfLiteral(analyzer.m_strCfgTime)) {
    w.rest += " and Cfg_Time = ?";
    w.params.push_back(Date(*cfg));
  } else {
    w.rest += " and 1 = 0";
  }
  w.rest += " order by Sample_Time desc";
  return w;
}

// The time, as plain text, of the n-th row meeting the condition in the given order, on the
// open connection: one lookup at that position, past the rows before it (an offset, which
// both dialects spell alike). The database steps over the index entries before it without
// reading their values (an aggregate over them, a count or the greatest time, costs a step
// of the statement per row, and the greatest time a copy of every row's text), and only the
// row found gives its time. Read forward, the database reads the pages it steps over through
// its own small cache, not through this process's map of the catalog, which would keep them
// resident. Empty when there are fewer rows; false when the statement fails.
bool TimeAt(RUXDatabaseInterface& database, int32_t n, const std::string& from, const std::string& order,
            const Params& params, std::string& time) {
  const std::string sql = "Select " + TimeText("Sample_Time") + " as Boundary" + from + order + " offset " +
                          std::to_string(n - 1) + " rows fetch next 1 rows only";
  AdoRecordSet row = database.ExeGetForwardRecordSet(sql, params);
  if (!row.IsOpen()) return false;
  time = row.IsEOF() ? "" : row.GetFieldValue("Boundary");
  if (time == " ") time.clear();
  row.Close();
  return true;
}

// The node's row at one sample found: the device key, the sample's time and the node part,
// which the index finds at once (with the search's range conditions beside them the database
// would rather step through the range), and the values they bind for a time as plain text.
struct AtSample {
  int32_t deviceKey = 0;
  std::string nodePart;  // " and Node_Seq = ?" or empty
  Params nodeParams;

  std::string Where() const { return "TAV_Device_Key = ? and Sample_Time = ?" + nodePart; }
  Params ParamsAt(const std::string& time) const {
    Params p = {Int(deviceKey), Date(time)};
    p.insert(p.end(), nodeParams.begin(), nodeParams.end());
    return p;
  }
};

// The sample search: the last of the first n rows meeting the condition in the given order
// gives the sample and configuration times (literal openings); pastEnd tells that there were
// fewer than n (not counted), when the last of them is taken. The row reached is looked up at
// its position, then read; the first row is read at once. A move past every row of the
// device in the range (rangeCondition: the condition without its node part, which the index
// alone answers) is found so before the node's rows are stepped through. Answers its
// Analyzed_Samples (1, the row's own analysis, where the row logged none), 0 when no row was
// found (the outputs stay as they were), -1 when a statement fails. boundary is the found
// row's time as plain text, for the node row.
int32_t QueryAnalyzedSamples(const std::string& condition, const Params& params, const std::string& rangeCondition,
                             const Params& rangeParams, const AtSample& at, std::string& sampleTime,
                             std::string& cfgTime, int32_t n, const std::string& order, const std::string& table,
                             bool& pastEnd, std::string& boundary) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  pastEnd = false;
  boundary.clear();
  if (!database.OpenConnection()) return 0;
  const bool backwards = order.find(" desc") != std::string::npos;
  const std::string from = " from " + table + " where ";
  bool read = true;
  if (n > 1) {
    // Without a node part the device's rows are the node's.
    read = TimeAt(database, n, from + rangeCondition, order, rangeParams, boundary);
    if (read && !boundary.empty() && !at.nodePart.empty())
      read = TimeAt(database, n, from + condition, order, params, boundary);
    pastEnd = read && boundary.empty();
  }
  if (!read) {
    database.CloseConnection();
    return -1;
  }
  const std::string list =
      TimeText("Cfg_Time") + " as Cfg_Time, " + TimeText("Sample_Time") + " as SampleTime, Analyzed_Samples";
  std::string rest;
  Params rowParams = params;
  if (n == 1) {
    rest = from + condition + order;
  } else if (boundary.empty()) {
    // The reverse order's first row is the last of the rows in this order.
    rest = from + condition + (backwards ? " order by Sample_Time asc" : " order by Sample_Time desc");
  } else {
    rest = from + at.Where() + order;
    rowParams = at.ParamsAt(boundary);
  }
  AdoRecordSet row = database.ExeGetRecordSet(Limited(1, list, rest), rowParams);
  int32_t samples = row.IsOpen() ? 0 : -1;
  if (row.IsOpen() && row.GetRecordCount() > 0) {
    sampleTime = PrefixSqlDate(row.GetFieldValue("SampleTime"));
    cfgTime = PrefixSqlDate(row.GetFieldValue("Cfg_Time"));
    // A window not logged (NULL) is no window: the row's own analysis, as a value not logged
    // is no value.
    const std::string window = row.GetFieldValue("Analyzed_Samples");
    samples = window.empty() || window == " " ? 1 : row.GetFieldInt("Analyzed_Samples");
    if (boundary.empty()) boundary = row.GetFieldValue("SampleTime");
  } else {
    boundary.clear();  // none of the node's, or purged in between
  }
  database.CloseConnectionAndSet(row);
  return samples;
}

// One point of a graph: the scaled value as a whole number, or nothing (a gap) for a value
// that was not logged (NULL), that the engine could not read (it logs -1, and no metric is
// negative otherwise) or that is no finite number.
std::string GraphPoint(AdoRecordSet& rows, const std::string& column) {
  const std::string text = rows.GetFieldValue(column);
  if (text.empty() || text == " " || !std::isfinite(std::strtod(text.c_str(), nullptr))) return "";
  const double value = rows.GetFieldDouble(column);
  if (!std::isfinite(value) || value < 0) return "";
  return std::to_string(RoundHalfUp(value));
}

// One value of a status line: a value that was not logged (NULL, read as -1.0), that the engine
// could not read (it logs -1; no metric is negative otherwise) or that is no finite number is
// an empty text, as the graph leaves a gap for it, rather than a 0 the sample never had.
std::string StatusValue(double value) {
  if (!std::isfinite(value) || value < 0) return "''";
  return FormatNumber(value);
}

std::string StatusLine(size_t i, const std::string& label, double current, double average, double minimum,
                       double maximum, char flag) {
  return "Status[" + std::to_string(i) + "] = new StatusDetails('" + label + "'," + StatusValue(current) + "," +
         StatusValue(average) + "," + StatusValue(minimum) + "," + StatusValue(maximum) + "," +
         std::string(1, flag) + ");\n";
}

// The per-processor texts of the window's Server_Metrics rows on an open connection,
// newest first; unreadable and empty ones are left out.
std::vector<std::string> ProcessorTexts(RUXDatabaseInterface& database, int32_t n, const Window& w) {
  AdoRecordSet rows = database.ExeGetRecordSet(Limited(n, "Individual_Processor_busy", " from Server_Metrics" + w.rest),
                                               w.params);
  std::vector<std::string> texts;
  const int32_t count = rows.GetRecordCount();
  for (int32_t i = 0; i < count; ++i) {
    const std::string text = rows.GetFieldValue("Individual_Processor_Busy");
    if (!text.empty() && text != " ") texts.push_back(text);
    rows.MoveNext();
  }
  rows.Close();
  return texts;
}

std::string SchemaVersion(RUXDatabaseInterface& database, int32_t n, const PlaybackAnalyzer& analyzer) {
  const std::optional<std::string> cfg = DateOfLiteral(analyzer.m_strCfgTime);
  if (!cfg) return " ";
  AdoRecordSet row = database.ExeGetRecordSet(
      Limited(n, "Schema_Version", " from Server_cfg where TAV_Device_Key = ? and Cfg_Time = ?"),
      {Int(analyzer.m_iDeviceKey), Date(*cfg)});
  const std::string version = row.GetFieldValue("Schema_Version");
  row.Close();
  return version;
}

}  // namespace

std::string LoggedPlaybackAnalysis::BuildNodeValueColumns(const std::vector<std::string>& columns,
                                                          const std::string& table) {
  std::string text = " ";
  for (const auto& column : columns) text += column + ", ";
  return text + (SqlServerForm() ? " performance, message, action, Cfg_Time from "
                                 : " performance, message, action, to_char(Cfg_Time) from ") +
         table;
}

std::string LoggedPlaybackAnalysis::BuildStatisticsColumns(const std::vector<std::string>& columns) {
  std::string text = " ";
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) text += ", ";
    text += "Avg(q." + columns[i] + ") as avg" + n + ", Min(q." + columns[i] + ") as min" + n + ", Max(q." +
            columns[i] + ") as max" + n;
  }
  return text;
}

std::string LoggedPlaybackAnalysis::BuildFromClause(const std::vector<std::string>& columns,
                                                    const std::string& table) {
  std::string text = " ";
  for (size_t i = 0; i < columns.size(); ++i) text += (i > 0 ? ", " : "") + columns[i];
  return text + " from " + table;
}

std::string LoggedPlaybackAnalysis::BuildMaxColumns(const std::vector<std::string>& columns) {
  std::string text = " ";
  for (size_t i = 0; i < columns.size(); ++i)
    text += (i > 0 ? ", " : "") + std::string("Max(q.") + columns[i] + ") as max" + std::to_string(i);
  return text;
}

int LoggedPlaybackAnalysis::ComputeNodeStatus(PlaybackAnalyzer& analyzer) {
  // 1. The sign, the order of the search and the selection flags.
  std::string& sign = analyzer.m_strNavOperator;
  std::vector<char> flags(kFlagCount, '1');
  if (sign.empty() || sign == "=") {
    sign = ">=";
  } else if (sign == "A") {
    sign = ">=";
    flags.assign(analyzer.m_strGraphSelection.begin(), analyzer.m_strGraphSelection.end());
  } else if (sign != "<" && sign != ">" && sign != ">=") {
    return 2;  // no comparison of a statement comes from the request
  }
  const std::string& selection = analyzer.m_strGraphSelection;
  if (!selection.empty()) {
    if (flags.size() < selection.size()) flags.resize(selection.size(), '1');
    std::copy(selection.begin(), selection.end(), flags.begin());
  }
  const std::string order = sign == "<" ? " order by Sample_Time desc" : " order by Sample_Time asc";
  // Only a step back or forward moves by the count; "=" shows the sample asked for.
  int32_t steps = sign == "<" || sign == ">" ? StepCount(analyzer.m_strStepCount).value_or(1) : 1;
  const std::string subject = std::to_string(analyzer.m_iDeviceKey);

  // 2. The sample condition, and the node's own rows where a table holds several nodes.
  const std::optional<std::string> requested = DateOfLiteral(analyzer.m_strRequestedSampleTime);
  if (!requested) {
    LogDetail(subject, "No sample time to start from");
    return 2;
  }
  std::string condition = "TAV_Device_Key = ? and Sample_Time " + sign + " ?";
  Params params = {Int(analyzer.m_iDeviceKey), Date(*requested)};
  // A lower bound the sign's own comparison already implies is left out: the database would
  // compare every row of the range with it.
  if (analyzer.m_strFirstSampleTime.size() > 2)
    if (const std::optional<std::string> first = DateOfLiteral(analyzer.m_strFirstSampleTime);
        first && (sign == "<" || *first > *requested)) {
      condition += " and Sample_Time >= ?";
      params.push_back(Date(*first));
    }
  const std::string rangeCondition = condition;
  const Params rangeParams = params;
  AtSample at;
  at.deviceKey = analyzer.m_iDeviceKey;
  if (analyzer.m_iNodeSeq > 0) {
    at.nodePart = " and Node_Seq = ?";
    at.nodeParams = {Int(analyzer.m_iNodeSeq)};
    condition += at.nodePart;
    params.push_back(Int(analyzer.m_iNodeSeq));
  }
  const std::string& table = analyzer.m_strMetricsTable;
  if (table.empty()) return 2;

  // 3-4. The sample the navigation reaches (the last of the first `steps` rows) and its own
  // analysis window, so that a sample shows one window however it was reached.
  std::string foundSample, foundCfg = analyzer.m_strCfgTime, boundary;
  bool pastEnd = false;
  int32_t window =
      QueryAnalyzedSamples(condition, params, rangeCondition, rangeParams, at, foundSample, foundCfg, steps, order,
                           table, pastEnd, boundary);
  if (window < 0) return 2;
  if (window == 0) window = 1;
  // A count past the samples left went to the last of them: the caller says the move ran
  // past the end.
  const bool reached = !boundary.empty();
  analyzer.m_bPastEnd = pastEnd && reached;

  // 5. The sample and configuration found; without a configuration time asked for, the
  // sample's own is taken.
  if (foundSample.size() > 2) analyzer.m_strSampleTime = foundSample;
  if (DateOfLiteral(analyzer.m_strCfgTime) && analyzer.m_strCfgTime != foundCfg) {
    const bool same = analyzer.IsSameConfiguration(foundCfg, analyzer.m_strDeviceType);
    analyzer.m_strCfgTime = foundCfg;
    if (!same) {
      Log("Change in Cfg Time identified");
      return 3;
    }
  }
  analyzer.m_strCfgTime = foundCfg;

  // 6. The node's row: the one at the sample found (none when the search found none).
  RUXDatabaseInterface nodeDatabase(DatabaseService::Tools);
  AdoRecordSet nodeRow;
  Params nodeParams = params;
  std::string nodeCondition = condition + " and 1 = 0";
  if (reached) {
    nodeCondition = at.Where();
    nodeParams = at.ParamsAt(boundary);
  }
  const std::string nodeSql =
      Limited(1, BuildNodeValueColumns(analyzer.m_vecColumns, table).substr(1), " where " + nodeCondition + order);
  const int32_t nodeRows = nodeDatabase.OpenAndGetRecordSet(nodeSql, nodeParams, nodeRow, true);
  if (nodeRows < 0) {
    LogDetail(subject, "The Node Value query " + nodeSql);
    nodeDatabase.CloseConnectionAndSet(nodeRow);
    return 2;
  }
  analyzer.m_iPerformance = nodeRow.GetFieldInt("Performance");
  analyzer.m_iMessageId = nodeRow.GetFieldInt("message");
  analyzer.m_iActionId = nodeRow.GetFieldInt("action");
  analyzer.m_iAnalyzedSamples = window;

  // 7. The window statistics, aggregated by the database.
  const std::optional<std::string> analysed = DateOfLiteral(analyzer.m_strSampleTime);
  const Window w = WindowOf(analyzer, analysed.value_or(""));
  std::string counts;
  for (size_t i = 0; i < analyzer.m_vecColumns.size(); ++i)
    counts += ", Count(q." + analyzer.m_vecColumns[i] + ") as cnt" + std::to_string(i);
  const std::string statsSql =
      OverWindow(BuildStatisticsColumns(analyzer.m_vecColumns) + counts, window,
                 BuildFromClause(analyzer.m_vecColumns, table).substr(1), w.rest);
  RUXDatabaseInterface statsDatabase(DatabaseService::Tools);
  AdoRecordSet stats;
  if (!analysed || statsDatabase.OpenAndGetRecordSet(statsSql, w.params, stats, false) != 1) {
    LogDetail(subject, "The Calculate value query " + statsSql);
    statsDatabase.CloseConnectionAndSet(stats);
    nodeDatabase.CloseConnectionAndSet(nodeRow);
    return 2;
  }

  // 8-11. One line per label; per processor above schema version "3".
  const std::string version = SchemaVersion(statsDatabase, window, analyzer);
  const size_t metrics = analyzer.m_vecColumns.size();
  std::vector<std::string> processorTexts;
  if (version > "3" && analyzer.m_iNodeKind == 2) processorTexts = ProcessorTexts(statsDatabase, window, w);
  ValueSeriesSet series(processorTexts);
  for (int p = 1; p <= series.GetCount(); ++p) analyzer.AddMetricLabel(ProcessorLabel(p), 1.0);
  for (size_t i = 0; i < analyzer.m_vecLabels.size(); ++i) {
    const char flag = i < flags.size() && std::isdigit(static_cast<unsigned char>(flags[i])) ? flags[i] : '1';
    if (i < metrics) {
      const std::string n = std::to_string(i);
      analyzer.m_vecStatusLines.push_back(StatusLine(
          i, analyzer.m_vecLabels[i], nodeRow.GetFieldDoubleByIndex(static_cast<int32_t>(i)),
          stats.GetFieldDouble("avg" + n), stats.GetFieldDouble("min" + n), stats.GetFieldDouble("max" + n), flag));
      analyzer.m_vecValueCounts.push_back(std::max(0, stats.GetFieldInt("cnt" + n)));
    } else if (i - metrics < series.GetSeriesCount()) {
      const ValueSeries& s = series[i - metrics];
      analyzer.m_vecStatusLines.push_back(
          StatusLine(i, analyzer.m_vecLabels[i], s.m_dCurrent, s.m_dAverage, s.m_dMinimum, s.m_dMaximum, flag));
      analyzer.m_vecValueCounts.push_back(static_cast<int32_t>(s.m_values.size()));
    }
  }
  statsDatabase.CloseConnectionAndSet(stats);
  nodeDatabase.CloseConnectionAndSet(nodeRow);
  return 1;
}

bool LoggedPlaybackAnalysis::ComputeGraphValues(PlaybackAnalyzer& analyzer) {
  const std::string subject = std::to_string(analyzer.m_iDeviceKey);
  const std::vector<std::string>& columns = analyzer.m_vecColumns;
  const std::string& table = analyzer.m_strMetricsTable;
  const std::optional<std::string> analysed = DateOfLiteral(analyzer.m_strSampleTime);
  const Window w = WindowOf(analyzer, analysed.value_or(""));

  // The maxima of the window give each column's scale factor.
  const std::string maxSql =
      OverWindow(BuildMaxColumns(columns), kGraphWindow, BuildFromClause(columns, table).substr(1), w.rest);
  std::vector<std::string> factors;
  {
    RUXDatabaseInterface database(DatabaseService::Tools);
    AdoRecordSet row;
    if (!analysed || columns.empty() || database.OpenAndGetRecordSet(maxSql, w.params, row, true) < 1) {
      LogDetail(subject, "The Graph Max Value query " + maxSql);
      database.CloseConnectionAndSet(row);
      return false;
    }
    for (size_t i = 0; i < columns.size(); ++i)
      factors.push_back(GetGraphScaleFactor(row.GetFieldDouble("max" + std::to_string(i)),
                                            i < analyzer.m_vecScaleLimits.size() ? analyzer.m_vecScaleLimits[i] : 0));
    database.CloseConnectionAndSet(row);
  }

  // The values, scaled by the database, oldest first, with the time of each point.
  std::string list;
  for (size_t i = 0; i < columns.size(); ++i)
    list += (i > 0 ? ", " : "") + columns[i] + "*" + factors[i] + " as " + columns[i];
  list += ", " + TimeText("Sample_Time") + " as Graph_Sample_Time";
  const std::string scaledSql = Limited(kGraphWindow, list, " from " + table + w.rest);
  RUXDatabaseInterface database(DatabaseService::Tools);
  AdoRecordSet rows;
  const int32_t count = database.OpenAndGetRecordSet(scaledSql, w.params, rows, true);
  if (count < 1) {
    LogDetail(subject, "The Graph scaled value query " + scaledSql);
    database.CloseConnectionAndSet(rows);
    return false;
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    rows.MoveLast();
    std::string entry = "'";
    for (int32_t r = 0; r < count; ++r) {
      if (r > 0) {
        entry += ",";
        rows.MovePrevious();
      }
      entry += GraphPoint(rows, columns[i]);
    }
    analyzer.m_vecGraphLines.push_back(entry + "'," + factors[i]);
  }
  rows.MoveLast();
  for (int32_t r = 0; r < count; ++r, rows.MovePrevious())
    analyzer.m_vecGraphTimes.push_back(rows.GetFieldValue("Graph_Sample_Time"));

  // One series per processor of a "3.1" processor node, unscaled.
  if (analyzer.m_iNodeKind == 2 && SchemaVersion(database, kGraphWindow, analyzer) == "3.1") {
    ValueSeriesSet series(ProcessorTexts(database, kGraphWindow, w));
    for (int p = 0; p < series.GetCount() && static_cast<size_t>(p) < series.GetSeriesCount(); ++p) {
      const std::vector<double>& values = series[p].m_values;
      std::string entry = "'";
      for (auto v = values.rbegin(); v != values.rend(); ++v)
        entry += (v != values.rbegin() ? "," : "") + std::to_string(static_cast<int64_t>(*v));
      analyzer.m_vecGraphLines.push_back(entry + "',1");
    }
    series.Clear();
  }
  database.CloseConnectionAndSet(rows);
  return true;
}

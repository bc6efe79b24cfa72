/*
 * Reads the logged configuration and metrics rows of one device and puts status lines, versions
 * and times on the caller's PlaybackAnalyzer. Times travel as SQL literals; DateOfLiteral takes
 * the date out before it is bound, and no statement runs on a literal that holds none. Keys and
 * times are bound as parameters, while table names and the navigation operator are concatenated,
 * since SQL cannot bind those. GetNodeInventory relies on GetNodePerformance running first: that
 * call moves the analyzer to the sample found and yields the configuration time by which the
 * node's row is then read.
 */
#include "tools/playback/logged_playback_analysis.h"

#include <optional>

#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "tools/playback/item_list_text.h"
#include "tools/playback/playback_sql.h"
#include "tools/service/tools_sql_dialect.h"

using namespace playbacksql;

namespace {

namespace db = platform::database;

// The match is exact, and any other text counts as a server, so an empty device type reads the
// Server tables.
bool IsStorage(const std::string& deviceType) { return deviceType == "storage"; }

// Runs a statement that must yield exactly one row; calls read(row) then. Closes on every path.
template <typename Read>
bool OneRow(const std::string& sql, const std::vector<db::Parameter>& params, Read read) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  AdoRecordSet row;
  const int32_t count = database.OpenAndGetRecordSet(sql, params, row, false);
  // Zero rows, several rows and a negative count all skip the callback, so the variables it
  // captures keep their earlier values. It runs before the close because it reads from the open
  // record set.
  if (count == 1) read(row);
  database.CloseConnectionAndSet(row);
  return count == 1;
}

// The node's Node_Cfg row at the analyzer's configuration time.
bool NodeCfgRow(const PlaybackAnalyzer& analyzer, const std::string& columns, std::string* pColumn,
                const std::string& column) {
  // A literal without a date gives false just as a missing row does, and *pColumn is left
  // untouched in both cases.
  const std::optional<std::string> cfgTime = DateOfLiteral(analyzer.m_strCfgTime);
  if (!cfgTime) return false;
  return OneRow("Select " + columns + " from Node_Cfg where TAV_Device_Key = ? and Node_Id = ? and Cfg_Time = ?",
                {Int(analyzer.m_iDeviceKey), Text(analyzer.m_strNodeKey), Date(*cfgTime)},
                [&](AdoRecordSet& row) { *pColumn = row.GetFieldValue(column); });
}

// The operator becomes part of the statement text, so only these exact spellings pass; "<>" or ">=
// " with a trailing blank is refused.
bool IsFixedOperator(const std::string& op) {
  return op == "=" || op == ">" || op == ">=" || op == "<" || op == "<=";
}

}  // namespace

std::vector<std::string> LoggedPlaybackAnalysis::GetTreeStatus(PlaybackAnalyzer& analyzer) {
  const bool storage = IsStorage(analyzer.m_strDeviceType);
  const std::optional<std::string> cfgTime = DateOfLiteral(analyzer.m_strCfgTime);
  const std::optional<std::string> sampleTime = DateOfLiteral(analyzer.m_strSampleTime);
  std::vector<std::string> entries;
  {
    // The inner block ends the first connection before the second one is opened for the status
    // rows.
    RUXDatabaseInterface database(DatabaseService::Tools);
    AdoRecordSet row;
    const int32_t count = cfgTime ? database.OpenAndGetRecordSet(
                                        std::string("Select Schema_Version from ") +
                                            (storage ? "NS_Enclosure_Cfg" : "Server_Cfg") +
                                            " where TAV_Device_Key = ? and Cfg_Time = ?",
                                        {Int(analyzer.m_iDeviceKey), Date(*cfgTime)}, row, true)
                                  : 0;
    // Only a negative count stops here, and the analyzer then keeps its earlier schema version.
    if (count < 0) {
      database.CloseConnectionAndSet(row);
      return entries;
    }
    analyzer.m_iSchemaVersion = row.GetFieldInt("Schema_Version");
    database.CloseConnectionAndSet(row);
  }
  const int32_t version = analyzer.m_iSchemaVersion;
  // The version picks the source of the status: 1 and 2 read a row per node, 3 reads one text of
  // the sample row. A version such as 0 or 4 gives an empty list.
  if (version < 1 || version > 3) return entries;
  RUXDatabaseInterface database(DatabaseService::Tools);
  AdoRecordSet rows;
  // The empty fallback never reaches the database, because both statements below run only when
  // sampleTime holds a date.
  const std::vector<db::Parameter> params = {Int(analyzer.m_iDeviceKey), Date(sampleTime.value_or(""))};
  if (version <= 2) {
    const int32_t count =
        sampleTime ? database.OpenAndGetRecordSet("Select Node_Seq, Tree_Status from Tree_Status where "
                                                  "TAV_Device_Key = ? and Sample_Time = ? order by Node_Seq",
                                                  params, rows, true)
                   : 0;
    // A negative count skips the loop, so a failed statement and a sample without rows both give
    // an empty list. Node_Seq 12 with status 3 becomes "12,3".
    for (int32_t i = 0; i < count && !rows.IsEOF(); ++i, rows.MoveNext())
      entries.push_back(rows.GetFieldValue("Node_Seq") + "," + rows.GetFieldValue("Tree_Status"));
  } else {
    const int32_t count =
        sampleTime ? database.OpenAndGetRecordSet(std::string("Select Tree_Status from ") +
                                                      (storage ? "NS_Enclosure_Metrics" : "Server_Metrics") +
                                                      " where TAV_Device_Key = ? and Sample_Time = ?",
                                                  params, rows, true)
                   : 0;
    // No row, or no sample date, gives one blank entry, while a failed statement gives no entry,
    // so the caller can tell the two apart.
    if (count >= 0) entries.push_back(count > 0 ? rows.GetFieldValue("Tree_Status") : " ");
  }
  database.CloseConnectionAndSet(rows);
  return entries;
}

std::string LoggedPlaybackAnalysis::GetNodePerformance(PlaybackAnalyzer& analyzer) {
  // The change is written back to the analyzer. With samples at 10:00 and 10:05, asking for "="
  // 10:02 therefore finds 10:05 instead of nothing.
  if (analyzer.m_strNavOperator == "=") analyzer.m_strNavOperator = ">=";
  const std::string& op = analyzer.m_strNavOperator;
  const std::optional<std::string> sampleTime = DateOfLiteral(analyzer.m_strSampleTime);
  // Starting from the analyzer's own time means that a path finding no row reports an unchanged
  // configuration to GetNodeInventory.
  std::string foundCfgTime = analyzer.m_strCfgTime;
  if (!IsFixedOperator(op) || !sampleTime || analyzer.m_strMetricsTable.empty()) return foundCfgTime;
  // The node's own row: a table of several nodes per sample holds the other nodes' rows too.
  const bool perNode = analyzer.m_iNodeSeq > 0;
  // The parameters are positional and must follow the placeholders: device key, node sequence only
  // when perNode adds its condition, then sample time.
  std::vector<db::Parameter> params = {Int(analyzer.m_iDeviceKey)};
  if (perNode) params.push_back(Int(analyzer.m_iNodeSeq));
  params.push_back(Date(*sampleTime));
  OneRow(FirstRow("Performance, " + TimeText("b.Sample_Time") + " as Sample_Time, " + TimeText("b.Cfg_Time") +
                      " as Cfg_Time",
                  "from " + analyzer.m_strMetricsTable + " b where b.TAV_Device_Key = ?" +
                      (perNode ? " and b.Node_Seq = ?" : "") + " and b.Sample_Time " + op +
                      " ? order by b.Sample_Time"),
         params, [&](AdoRecordSet& row) {
           // The sample time is replaced at once, but the configuration time is only returned, so
           // that the caller can still compare it with the one asked for.
           analyzer.m_iPerformance = row.GetFieldInt("Performance");
           analyzer.m_strSampleTime = PrefixSqlDate(row.GetFieldValue("Sample_Time"));
           foundCfgTime = PrefixSqlDate(row.GetFieldValue("Cfg_Time"));
         });
  return foundCfgTime;
}

// Answers 1 when the status lines are filled, 2 when no single Node_Cfg row could be read and 3
// when the configuration changed. The status lines are replaced only for 1.
int LoggedPlaybackAnalysis::GetNodeInventory(PlaybackAnalyzer& analyzer) {
  const std::string found = GetNodePerformance(analyzer);
  // Without a configuration time asked for (a bare opening in either dialect) there is none
  // to compare with.
  if (DateOfLiteral(analyzer.m_strCfgTime) && analyzer.m_strCfgTime != found) {
    // A different time need not mean a different configuration. The comparison has to come before
    // the assignment, while the analyzer still holds the old time; afterwards the new time is kept
    // either way, so the row read below is the one in force at the sample.
    const bool same = analyzer.IsSameConfiguration(found, analyzer.m_strDeviceType);
    analyzer.m_strCfgTime = found;
    if (!same) {
      Log("Change in Cfg Time identified - Inventory");
      return 3;
    }
  }
  std::string text;
  if (!NodeCfgRow(analyzer, "Cfg_Text, Cfg_Issues", &text, "Cfg_Text")) return 2;
  analyzer.m_vecStatusLines = SplitItemList("$", text);
  return 1;
}

std::vector<std::string> LoggedPlaybackAnalysis::GetNodeConfigIssues(PlaybackAnalyzer& analyzer) {
  std::string issues;
  // Only Cfg_Issues is read back, so the differing form of the time column has no effect on the
  // result.
  const std::string columns = SqlServerForm() ? "Cfg_Time, Cfg_Issues" : "to_char(Cfg_Time), Cfg_Issues";
  if (!NodeCfgRow(analyzer, columns, &issues, "Cfg_Issues")) return {};
  return SplitItemList("$", issues);
}

void LoggedPlaybackAnalysis::GetConfigTree(PlaybackAnalyzer& analyzer) {
  const std::optional<std::string> cfgTime = DateOfLiteral(analyzer.m_strCfgTime);
  if (!cfgTime) return;
  std::string tree;
  int32_t version = 0;
  const bool read = OneRow(std::string("Select Cfg_tree, Schema_Version from ") +
                               (IsStorage(analyzer.m_strDeviceType) ? "NS_Enclosure_Cfg" : "Server_Cfg") +
                               " where TAV_Device_Key = ? and Cfg_Time = ?",
                           {Int(analyzer.m_iDeviceKey), Date(*cfgTime)}, [&](AdoRecordSet& row) {
                             tree = row.GetFieldValue("Cfg_tree");
                             version = row.GetFieldInt("Schema_Version");
                           });
  // Nothing on the analyzer has changed up to here, so a failed read keeps the earlier lines and
  // version.
  if (!read) return;
  analyzer.m_vecStatusLines = SplitText("\n", tree);
  analyzer.m_iSchemaVersion = version;
  // Version 1 lines are rewritten in place, yet m_iSchemaVersion stays 1 and still tells which
  // version was stored.
  if (version == 1)
    for (auto& line : analyzer.m_vecStatusLines) line = UpgradeConfigTreeLine(line);
}

void LoggedPlaybackAnalysis::GetStaticAnalysisItems(PlaybackAnalyzer& analyzer) {
  const std::optional<std::string> cfgTime = DateOfLiteral(analyzer.m_strCfgTime);
  if (!cfgTime) return;
  std::string items;
  // The lines are replaced only when exactly one row was read; otherwise those of an earlier call
  // remain.
  if (OneRow(std::string("Select static_analysis from ") +
                 (IsStorage(analyzer.m_strDeviceType) ? "NS_Enclosure_cfg" : "Server_cfg") +
                 " where TAV_Device_Key = ? and Cfg_time = ?",
             {Int(analyzer.m_iDeviceKey), Date(*cfgTime)},
             [&](AdoRecordSet& row) { items = row.GetFieldValue("static_analysis"); }))
    analyzer.m_vecStatusLines = SplitItemListText("$", items);
}

std::vector<std::string> LoggedPlaybackAnalysis::GetDeviceIdentity(int32_t deviceKey, const std::string& cfgTime,
                                                                   const std::string& deviceType) {
  const std::optional<std::string> time = DateOfLiteral(cfgTime);
  if (!time) return {};
  std::vector<std::string> identity;
  // The shared aliases let one callback read either table: deviceId is the product name of an
  // enclosure but the IP of a server. Without exactly one row the list stays empty.
  OneRow(IsStorage(deviceType)
             ? "Select Enclosure_Name as deviceName, Product_Name as deviceId from NS_Enclosure_Cfg "
               "where TAV_Device_Key = ? and Cfg_Time = ?"
             : "Select Server_Name as deviceName, Server_IP as deviceId, os_name as osname from Server_Cfg "
               "where TAV_Device_Key = ? and Cfg_Time = ?",
         {Int(deviceKey), Date(*time)}, [&](AdoRecordSet& row) {
           identity = {row.GetFieldValue("deviceName"), row.GetFieldValue("deviceId"), row.GetFieldValue("osname")};
         });
  return identity;
}

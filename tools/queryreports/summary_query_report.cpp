/*
 * Cuts the configuration times of each chosen server into periods and lists SQL text and headings
 * for every period. Control runs downwards: WriteSummaryQueryReport walks the servers under the
 * lock, WriteSummaryQueryServer queries the times and builds one ReportRow per period, and
 * WriteSummaryQueryPeriod turns each row into the two conditions, C and S, that its listing steps
 * share. They all append to the same lines vector, and lines already appended stay there when a
 * later step fails. Any answer other than "COMPLETED" from a server ends the report.
 */
#include "tools/queryreports/summary_query_report.h"

#include <cstdlib>
#include <functional>

#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/playback/playback_analyzer.h"
#include "tools/queryreports/csv_query_report.h"
#include "tools/queryreports/query_report_frame.h"
#include "tools/queryreports/summary_query_blocks.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/reports/summary_report.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

// Shared by the two ways of finding nothing, days that name no calendar day and a query without
// rows, so that both read alike. start and end are printed just as they are passed.
void AppendNoDataLines(const std::string& deviceKey, const std::string& start, const std::string& end,
                       std::vector<std::string>& lines) {
  lines.push_back(LoadResourceText(442));
  lines.push_back(LoadResourceText(167) + GetServerName(deviceKey));
  lines.push_back(LoadResourceText(435) + start + LoadResourceText(135) + end + LoadResourceText(436));
  lines.push_back(LoadResourceText(440));
}

}  // namespace

std::string WriteSummaryQueryReport(std::vector<std::string>& lines, std::vector<std::string> deviceKeys,
                                    std::string startDate, std::string endDate) {
  // startDate and endDate are this function's own copies. They arrive as MM/DD/YYYY and have to be
  // literal openings before WriteSummaryQueryServer gets them.
  const bool calendarDays = PrepareQueryDates(startDate, endDate);
  GateLockGuard hold(SummaryQueryLock());
  for (size_t i = 0; i < deviceKeys.size(); ++i) {
    // The separator goes in before the key is looked at, so a skipped empty key still has one: the
    // keys 5, empty and 7 give two separators between the listings of 5 and 7.
    if (i > 0) lines.push_back(kDeviceSeparator);
    const std::string& key = deviceKeys[i];
    if (key.empty()) continue;
    // Days that name no calendar day find no data: the server's no-data lines.
    if (!calendarDays) {
      AppendNoDataLines(key, startDate, endDate, lines);
      continue;
    }
    const std::string answer = WriteSummaryQueryServer(key, startDate, endDate, lines);
    if (answer != "COMPLETED") return answer;
  }
  return "COMPLETED";
}

std::string WriteSummaryQueryServer(const std::string& deviceKey, const std::string& start, const std::string& end,
                                    std::vector<std::string>& lines) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  // SQL Server refuses a DISTINCT query ordered by a column it does not select: both
  // dialects order by the selected configuration time.
  const bool sqlServer = TAVTools::IsSqlServerDatabase();
  // The join keeps only configuration times that have samples in the range, and distinct folds the
  // many samples of one configuration into a single row. The ascending order is essential: the
  // loop below takes the first row of a run as the period's start and the latest one as its end.
  QueryStatement statement("Select distinct(" + SqlDateAsText("char(20)", "sc.Cfg_Time", "120") +
                           ") Cfg_Time, Server_Name, Product_Name from server_cfg sc, server_metrics sm "
                           "where sm.TAV_Device_Key =");
  statement.Key(deviceKey)
      .Text(" And Sample_Time between ")
      .Date(start)
      .Text(" And ")
      .Date(end)
      .Text(" And sc.cfg_time = sm.cfg_time And sm.TAV_Device_key = sc.TAV_Device_key order by ")
      .Text(sqlServer ? "Cfg_Time asc" : "cfg_time asc");
  AdoRecordSet records = database.ExeGetForwardRecordSet(statement.Bound(), statement.Parameters());
  if (!records.IsOpen()) {
    // A failing statement found no periods, which is not the same as the server having none.
    database.CloseConnection();
    return "'error2'";
  }
  if (records.IsEOF()) {
    records.Close();
    database.CloseConnection();
    AppendNoDataLines(deviceKey, start, end, lines);
    return "COMPLETED";
  }
  std::vector<ReportRow> periods;
  PlaybackAnalyzer analyzer;
  // Tells a failed read from the normal end: at the end of the records the loop stops with moved
  // still true, and it is false only after a failed MoveNext.
  bool moved = true;
  for (; moved && !records.IsEOF(); moved = records.MoveNext()) {
    const std::string name = records.GetFieldValue("Server_Name");
    const std::string model = records.GetFieldValue("Product_Name");
    std::string cfgTime = ToDisplayDate(records.GetFieldValue("Cfg_Time"));
    ToSqlDateLiteralInPlace(cfgTime);
    // The analyzer's time is assigned only where a period opens, so a row is tested against the
    // time that opened the current period, not against the row before it. With T1, T2 and T3,
    // where T2 has the configuration of T1 and T3 differs, the periods are T1 to T2 and T3 to T3.
    // The empty test makes the first row open a period, so periods.back() in the other branch has
    // a row to return.
    if (analyzer.m_strCfgTime.empty() || !analyzer.IsSameServerConfiguration(cfgTime)) {
      analyzer.m_iDeviceKey = static_cast<int32_t>(std::strtol(deviceKey.c_str(), nullptr, 10));
      analyzer.m_strCfgTime = cfgTime;
      ReportRow period(deviceKey);
      period.m_strValues[0] = name;
      period.m_strValues[1] = StripMessageMarkup(model);
      period.m_strValues[2] = cfgTime;
      // A new period starts and ends at the same time; later rows of the same configuration move
      // only the end, value 3, and the last sample, value 5.
      period.m_strValues[3] = cfgTime;
      // A period whose samples cannot be read is listed over the request's days, so that
      // its headings and conditions still name a time.
      std::string first = StripSqlDatePrefix(start);
      std::string last = StripSqlDatePrefix(end);
      FillServerDataPeriod(cfgTime, deviceKey, start, end, first, last);
      period.m_strValues[4] = first;
      period.m_strValues[5] = last;
      periods.push_back(period);
    } else {
      ReportRow& period = periods.back();
      period.m_strValues[3] = cfgTime;
      // Read only because the call fills both bounds, then dropped: the period's first sample was
      // settled when the period opened.
      std::string first;
      std::string last = period.m_strValues[5];  // kept when this time's samples cannot be read
      FillServerDataPeriod(cfgTime, deviceKey, start, end, first, last);
      period.m_strValues[5] = last;
    }
  }
  records.Close();
  database.CloseConnection();
  if (!moved) return "'error2'";  // the periods after it are unknown
  return WriteSummaryQueryPeriod(periods, lines, statement.Listed());
}

std::string WriteSummaryQueryPeriod(const std::vector<ReportRow>& periods, std::vector<std::string>& lines,
                                    const std::string& periodsStatement) {
  for (size_t i = 0; i < periods.size(); ++i) {
    const ReportRow& period = periods[i];
    const std::string& key = period.m_strKey;
    const std::string& firstCfg = period.m_strValues[2];
    const std::string& lastCfg = period.m_strValues[3];
    // The row holds the sample times in display form. The conditions need openings, so these
    // copies are converted, and the headings strip the prefix off again.
    std::string dataStart = period.m_strValues[4];
    std::string dataEnd = period.m_strValues[5];
    ToSqlDateLiteralInPlace(dataStart);
    ToSqlDateLiteralInPlace(dataEnd);
    if (i == 0) {
      lines.push_back(LoadResourceText(442));
      lines.push_back("Server Name: " + period.m_strValues[0] + "    " + LoadResourceText(443) +
                      " TAV_Device_Key = " + key + " " + LoadResourceText(444));
      lines.push_back("Server Model: " + period.m_strValues[1]);
    }
    lines.push_back("Hardware Configuration as on  :" + StripSqlDatePrefix(firstCfg));
    lines.push_back(LoadResourceText(168) + StripSqlDatePrefix(dataStart));
    lines.push_back(LoadResourceText(169) + StripSqlDatePrefix(dataEnd));
    lines.push_back(periodsStatement);
    lines.push_back(kBlankLine);

    // C names only the first configuration time, which stands for the whole run because the later
    // times have the same configuration. S spans the first to the last time, since the samples of
    // the period are stored under each of them.
    QueryStatement C(" Where TAV_Device_Key = ");
    C.Key(key).Text(" And Cfg_Time = ").Date(firstCfg);
    QueryStatement S(" Where TAV_Device_Key = ");
    S.Key(key)
        .Text(" And Cfg_Time between ")
        .Date(firstCfg)
        .Text(" And ")
        .Date(lastCfg)
        .Text(" And sample_time between ")
        .Date(dataStart)
        .Text(" And ")
        .Date(dataEnd);

    // Declared inside the loop so that each period starts with empty lists; rows left from an
    // earlier period would otherwise mix with those of the next.
    std::vector<SummaryNicRow> nics;
    std::vector<SummaryNicPortRow> nicPorts;
    std::vector<SummaryArrayControllerRow> arrayControllers;
    std::vector<SummaryDriveArrayRow> driveArrays;
    std::vector<SummaryArrayLogicalDriveRow> arrayLogicalDrives;
    std::vector<SummaryArrayScsiBusRow> arrayScsiBuses;
    std::vector<SummaryArrayPhysicalDriveRow> arrayPhysicalDrives;
    std::vector<SummaryScsiAdapterRow> scsiAdapters;
    std::vector<SummaryScsiBusRow> scsiBuses;
    std::vector<SummaryScsiDriveRow> scsiDrives;
    std::vector<SummaryIdeControllerRow> ideControllers;
    std::vector<SummaryIdeChannelRow> ideChannels;
    std::vector<SummaryAtaDiskRow> ataDisks;
    std::vector<SummaryAtaArrayRow> ataArrays;
    std::vector<SummaryFcHbaRow> fcAdapters;
    std::vector<SummaryFcEnclosureRow> fcEnclosures;
    std::vector<SummaryFcLogicalDriveRow> fcLogicalDrives;
    std::vector<SummaryHostBusRow> hostBuses;
    std::vector<SummaryPciDeviceRow> pciDevices;
    std::vector<SummaryProcessorRow> processors;
    std::vector<SummaryMemoryRow> memory;

    using Step = std::function<std::string()>;
    // The order of this array is the order of the listing, with the state counts of a subsystem
    // ahead of its hardware blocks. The lambdas capture by reference and do nothing until the loop
    // below calls them, so a failing step leaves the later ones unrun.
    const Step examined[] = {
        [&] { return WriteSubsystemStateStatements(1, S, lines); },
        [&] { return WriteSubsystemStateStatements(2, S, lines); },
        [&] { return WriteSubsystemStateStatements(3, S, lines); },
        [&] { return WriteSummaryQueryNics(C, S, lines, nics, nicPorts); },
        [&] { return WriteSubsystemStateStatements(4, S, lines); },
        [&] {
          return WriteSummaryQueryArrayControllers(C, S, lines, arrayControllers, driveArrays, arrayLogicalDrives,
                                                   arrayScsiBuses, arrayPhysicalDrives);
        },
        [&] { return WriteSummaryQueryScsiAdapters(C, S, lines, scsiAdapters, scsiBuses, scsiDrives); },
        [&] { return WriteSummaryQueryIdeControllers(C, S, lines, ideControllers, ideChannels, ataDisks, ataArrays); },
        [&] { return WriteSummaryQueryFibreChannel(C, S, lines, fcAdapters, fcEnclosures, fcLogicalDrives); },
        [&] { return WriteSubsystemStateStatements(5, S, lines); },
        [&] { return WriteSummaryQueryHostBuses(C, S, lines, hostBuses, pciDevices); },
    };
    for (const Step& step : examined) {
      const std::string answer = step();
      if (answer != "COMPLETED") return answer;
    }
    // Reached only when every step above has answered "COMPLETED". Both blocks work from C alone,
    // so the sample range plays no part in them.
    WriteSummaryQueryProcessors(processors, C, lines);
    WriteSummaryQueryMemory(memory, C, lines);
  }
  return "COMPLETED";
}

std::string WriteSubsystemStateStatements(int kind, const QueryStatement& sampleCondition,
                                          std::vector<std::string>& lines) {
  static const char* const kFragments[] = {" and Processor_Performance = ", " and Memory_Performance = ",
                                           " and NIC_Performance = ", " and Storage_Performance = ",
                                           " and Host_Bus_Performance = "};
  // The fragment stops right before the state number. Kind 4 takes index 3, so its first line is
  // "Select count(*) Ct from Server_Metrics", the sample condition and " and Storage_Performance =
  // 1". The range check keeps other kinds from reading outside the table.
  const std::string fragment = kind >= 1 && kind <= 5 ? kFragments[kind - 1] : "";
  return WriteStateCountStatements("Server_Metrics" + sampleCondition.Listed() + fragment, lines);
}

// The state number is appended directly, so the fragment has to end where a number can follow, as
// after " = ". The statements are only listed, not run, which is why no connection is opened here.
std::string WriteStateCountStatements(const std::string& fragment, std::vector<std::string>& lines) {
  for (int state = 1; state <= 3; ++state) lines.push_back("Select count(*) Ct from " + fragment + IntToText(state));
  lines.push_back(kBlankLine);
  return "COMPLETED";
}

std::string WriteNodeNameStatement(int deviceKey, const std::string& cfgTime, int nodeSeq,
                                   std::vector<std::string>& lines) {
  // Oracle's default date format cannot read the stored time as a plain text: a stored time
  // goes into a TIMESTAMP literal there.
  const bool timestamp = !TAVTools::IsSqlServerDatabase() && IsStoredDateTime(cfgTime);
  // The first 19 characters hold the date and the time to the second: 2004-03-02 10:15:30.0
  // becomes TIMESTAMP'2004-03-02 10:15:30'. In the other cases the text goes between plain quotes
  // unchanged.
  const std::string time = timestamp ? "TIMESTAMP'" + cfgTime.substr(0, 19) + "'" : "'" + cfgTime + "'";
  lines.push_back("Select Node_Name From Node_Cfg Where TAV_Device_Key = " + IntToText(deviceKey) +
                  " And Cfg_Time = " + time + " And Node_Seq = " + IntToText(nodeSeq));
  lines.push_back(kBlankLine);
  return "COMPLETED";
}

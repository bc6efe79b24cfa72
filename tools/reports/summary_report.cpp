/*
 * Builds the HTML summary page server by server: it finds the configuration times with samples in
 * the range, merges neighbouring ones with an unchanged configuration into periods, and writes for
 * each period a table of performance shares followed by the hardware. A server's periods are
 * collected completely before their lines are made. Each step hands back an answer text, and
 * anything but COMPLETED ends the report. One lock keeps reports of this kind from running
 * together. Times switch between SQL literal openings for the statements and display form for a
 * period's data bounds.
 */
#include "tools/reports/summary_report.h"

#include <cstdlib>
#include <memory>

#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/playback/playback_analyzer.h"
#include "tools/reports/report_file.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/reports/summary_hardware_blocks.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// A converted time (SQL literal opening) as the page shows it.
std::string DisplayText(const std::string& converted) {
  if (TAVTools::IsSqlServerDatabase()) return StripSqlDatePrefix(converted);
  return ToDisplayDate(converted);
}

// The element of a server without logged samples in the range.
std::string NoDataElement(const std::string& serverName, const std::string& start, const std::string& end) {
  return "<font face = Verdana size=3><b>\n" + LoadResourceText(133) + HtmlText(serverName) +
         "</font></b><br>\n" + "<b><font face = Verdana size=2>" + LoadResourceText(435) + HtmlText(start) +
         LoadResourceText(135) + HtmlText(end) + LoadResourceText(436) + "</font></b><br><br>\n";
}

std::string WriteServerNoData(const std::string& deviceKey, const std::string& start, const std::string& end,
                              ReportLines& lines) {
  // A failed lookup comes back as a marker in place of the name; it is passed on so that it does
  // not land on the page as a server name.
  const std::string name = GetServerName(deviceKey);
  if (name == "'error2'") return name;
  lines.push_back(NoDataElement(name, start, end));
  return "COMPLETED";
}

// The lists of one period's hardware blocks, dropped with the period.
struct PeriodHardware {
  // The loaders fill these lists while the table is being written, because the same call reads the
  // rows and appends the share rows; the block writers need them only after the table is closed.
  std::vector<SummaryNicRow> nics;
  std::vector<SummaryNicPortRow> ports;
  SummaryArrayLists arrays;
  SummaryScsiLists scsi;
  SummaryIdeLists ide;
  SummaryFibreChannelLists fibre;
  SummaryHostBusLists hostBuses;
};

// The subsystem table of a period: the five subsystem rows with the loaders' share rows below
// theirs, in the page's order.
std::string WriteSubsystemTable(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                                PeriodHardware& hw) {
  using Step = std::string (*)(const SummaryConfigFilter&, const SummaryPeriodFilter&, ReportLines&, PeriodHardware&);
  // A subsystem's own row has to come before the loaders whose component rows belong under it, so
  // Storage precedes arrays, SCSI, IDE and fibre channel. The lambdas capture nothing, which lets
  // them stand as plain function pointers and gives the differing loaders one signature.
  static const Step kSteps[] = {
      [](const SummaryConfigFilter&, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware&) {
        return WriteSubsystemStateRows(SubsystemStateRowKind::Processors, p, l);
      },
      [](const SummaryConfigFilter&, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware&) {
        return WriteSubsystemStateRows(SubsystemStateRowKind::Memory, p, l);
      },
      [](const SummaryConfigFilter&, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware&) {
        return WriteSubsystemStateRows(SubsystemStateRowKind::Network, p, l);
      },
      [](const SummaryConfigFilter& c, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware& h) {
        return LoadSummaryNetwork(c, p, l, h.nics, h.ports);
      },
      [](const SummaryConfigFilter&, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware&) {
        return WriteSubsystemStateRows(SubsystemStateRowKind::Storage, p, l);
      },
      [](const SummaryConfigFilter& c, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware& h) {
        return LoadSummaryArrays(c, p, l, h.arrays);
      },
      [](const SummaryConfigFilter& c, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware& h) {
        return LoadSummaryScsi(c, p, l, h.scsi);
      },
      [](const SummaryConfigFilter& c, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware& h) {
        return LoadSummaryIde(c, p, l, h.ide);
      },
      [](const SummaryConfigFilter& c, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware& h) {
        return LoadSummaryFibreChannel(c, p, l, h.fibre);
      },
      [](const SummaryConfigFilter&, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware&) {
        return WriteSubsystemStateRows(SubsystemStateRowKind::HostBuses, p, l);
      },
      [](const SummaryConfigFilter& c, const SummaryPeriodFilter& p, ReportLines& l, PeriodHardware& h) {
        return LoadSummaryHostBuses(c, p, l, h.hostBuses);
      },
  };
  for (Step step : kSteps) {
    const std::string answer = step(cfg, period, lines, hw);
    if (answer != "COMPLETED") return answer;
  }
  return "COMPLETED";
}

}  // namespace

GateLock& SummaryReportLock() {
  static GateLock lock;
  return lock;
}

std::string WriteSummaryReport(const std::vector<std::string>& deviceKeys, const std::string& startDay,
                               const std::string& endDay, const std::string& fileName) {
  std::string start = startDay + " 00:00:00 AM";
  // Both ends are included in the statements, so the last second of the end day makes the range
  // cover whole days; equal days select one full day.
  std::string end = endDay + " 11:59:59 PM";
  // Days that name no day of the calendar select nothing: every server gets its no-data
  // element without its rows being read.
  const bool validRange = IsCalendarDay(startDay) && IsCalendarDay(endDay);
  ToSqlDateLiteralInPlace(start);
  ToSqlDateLiteralInPlace(end);
  // Held until the function returns, so it also covers reading the database and finishing the
  // file.
  GateLockGuard hold(SummaryReportLock());
  // Each server's lines go to the file once it is summarised, so that only one server's are
  // held at a time; a later failure removes the unfinished file. The name is claimed for this
  // report alone, of every kind.
  ReportFileRefusal refusal = ReportFileRefusal::None;
  std::unique_ptr<ReportFile> file = OpenReportFile(fileName, ReportText::Page, true, &refusal);
  // Tested before the null check, so a name already taken gets its own answer and not the general
  // file error.
  if (refusal == ReportFileRefusal::NameInUse) return "'error4'";
  if (file == nullptr) return "'error1'";
  ReportLines lines;
  for (const std::string& key : deviceKeys) {
    if (key.empty()) continue;
    const std::string answer =
        validRange ? WriteServerSummary(key, start, end, lines) : WriteServerNoData(key, start, end, lines);
    // Leaving here skips Finish; the file object is destroyed with the file unfinished.
    if (answer != "COMPLETED") return answer;
    for (const std::string& line : lines) WriteReportLine(line, *file);
    lines.clear();
    if (file->Failed()) break;  // the servers after a failed write are not read; Finish logs it
  }
  // Finish decides the answer, also after the break above. Only this outermost answer puts quotes
  // around COMPLETED; the inner functions compare and return it bare.
  return file->Finish() ? "'COMPLETED'" : "'error1'";
}

// Reads the configuration times that have samples in the range, and folds each into the current
// period or starts a new one. With times T1, T2 and T3 where T2 matches T1 and T3 does not, two
// periods result, T1 to T2 and T3 alone. Each comparison is made against the period's first time,
// not the row before.
std::string WriteServerSummary(const std::string& deviceKey, const std::string& start, const std::string& end,
                               ReportLines& lines) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  // Ascending configuration times: a period is merged against its first configuration time.
  AdoRecordSet records = database.ExeGetForwardRecordSet(
      "Select Distinct " + SqlDateAsText("char(20)", "sc.Cfg_Time", "120") +
          " Cfg_Time, Server_Name, Product_Name from Server_Cfg sc, Server_Metrics sm"
          " Where sc.Cfg_Time = sm.Cfg_Time And sc.TAV_Device_Key = sm.TAV_Device_Key"
          " And sm.TAV_Device_Key = ? And sm.Sample_Time Between ? And ? Order By 1",
      {DeviceKeyParameter(deviceKey), OpeningParameter(start), OpeningParameter(end)});
  records.SetCacheSize(20);
  if (!records.IsOpen()) {
    database.CloseConnection();
    return "'error2'";
  }
  if (records.IsEOF()) {
    records.Close();
    database.CloseConnection();
    return WriteServerNoData(deviceKey, start, end, lines);
  }
  PlaybackAnalyzer analyzer;
  std::vector<ReportRow> periods;
  std::string answer = "COMPLETED";
  bool moved = true;
  // The step runs after a continue too, and moved is tested before IsEOF, so a failed move ends
  // the loop without another look at the recordset.
  for (; moved && !records.IsEOF() && answer == "COMPLETED"; moved = records.MoveNext()) {
    std::string cfgTime = ToDisplayDate(records.GetFieldValue("Cfg_Time"));
    ToSqlDateLiteralInPlace(cfgTime);
    // On the first row the analyzer has no configuration time yet, so nothing is compared;
    // afterwards a non-empty time means periods holds at least one entry and back() is valid.
    if (!analyzer.m_strCfgTime.empty() && analyzer.IsSameServerConfiguration(cfgTime)) {
      ReportRow& period = periods.back();
      period.m_strValues[3] = cfgTime;
      std::string dataStart = period.m_strValues[4];  // the period's own data start stays
      // Only the data end is taken over: value 5 goes in by reference and keeps its old text when
      // this time has no sample. The call opens a second connection while the outer recordset is
      // still being read.
      answer = FillServerDataPeriod(cfgTime, deviceKey, start, end, dataStart, period.m_strValues[5]);
      continue;
    }
    analyzer.m_iDeviceKey = static_cast<int32_t>(std::strtol(deviceKey.c_str(), nullptr, 10));
    analyzer.m_strCfgTime = cfgTime;
    ReportRow period(deviceKey);
    period.m_strValues[0] = records.GetFieldValue("Server_Name");
    period.m_strValues[1] = StripMessageMarkup(records.GetFieldValue("Product_Name"));
    period.m_strValues[2] = cfgTime;
    period.m_strValues[3] = cfgTime;
    std::string dataStart, dataEnd;
    answer = FillServerDataPeriod(cfgTime, deviceKey, start, end, dataStart, dataEnd);
    period.m_strValues[4] = dataStart;
    period.m_strValues[5] = dataEnd;
    periods.push_back(period);
  }
  // The end of the rows is told by IsEOF, so moved being false means that the move itself failed.
  // An earlier failure keeps its own answer.
  if (!moved && answer == "COMPLETED") answer = "'error2'";  // the periods after it are unknown
  records.Close();
  database.CloseConnection();
  if (answer != "COMPLETED") return answer;
  return WriteSummaryPage(periods, lines);
}

std::string FillServerDataPeriod(const std::string& cfgTime, const std::string& deviceKey, const std::string& start,
                                 const std::string& end, std::string& dataStart, std::string& dataEnd) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  AdoRecordSet records = database.ExeGetForwardRecordSet(
      "Select " + SqlDateAsText("char(20)", "min(Sample_Time)", "120") + " StartDateTime, " +
          SqlDateAsText("char(20)", "max(Sample_Time)", "120") +
          " EndDateTime from Server_Metrics Where TAV_Device_Key = ? And Cfg_Time = ? And Sample_Time Between ? And ?",
      {DeviceKeyParameter(deviceKey), OpeningParameter(cfgTime), OpeningParameter(start), OpeningParameter(end)});
  records.SetCacheSize(20);
  const bool failed = !records.IsOpen();
  // An aggregate without grouping returns one row even when no sample matches, so the blank texts
  // below, not the end test, tell that case.
  if (!failed && !records.IsEOF()) {
    // Without a matching sample the aggregates are empty; the outputs keep their values.
    const std::string first = records.GetFieldValue("StartDateTime");
    const std::string last = records.GetFieldValue("EndDateTime");
    if (!IsBlank(first)) dataStart = ToDisplayDate(first);
    if (!IsBlank(last)) dataEnd = ToDisplayDate(last);
  }
  records.Close();
  database.CloseConnection();
  return failed ? "'error2'" : "COMPLETED";
}

std::string WriteSummaryPage(const std::vector<ReportRow>& periods, ReportLines& lines) {
  for (size_t i = 0; i < periods.size(); ++i) {
    const ReportRow& row = periods[i];
    const std::string& deviceKey = row.m_strKey;
    const std::string& serverName = row.m_strValues[0];
    const std::string& productName = row.m_strValues[1];
    const std::string& firstCfgTime = row.m_strValues[2];
    const std::string& lastCfgTime = row.m_strValues[3];
    std::string dataStart = row.m_strValues[4];
    std::string dataEnd = row.m_strValues[5];
    ToSqlDateLiteralInPlace(dataStart);
    ToSqlDateLiteralInPlace(dataEnd);

    if (i == 0) lines.push_back("<html>\n" + LoadResourceText(132) + "\n" + "<head> </head>\n");
    lines.push_back("<body>\n<font face = Verdana size=3><b>\n" + LoadResourceText(133) + HtmlText(serverName) + "\n" +
                    LoadResourceText(145) + HtmlText(DisplayText(firstCfgTime)) + "</font></b>\n" +
                    LoadResourceText(134) + HtmlText(DisplayText(dataStart)) + LoadResourceText(135) +
                    HtmlText(DisplayText(dataEnd)) + "\n" + "</b></font><br>");
    lines.push_back("<table width = 580 border=1>\n<tr><td>\n" + LoadResourceText(136) + "\n" +
                    LoadResourceText(137) + "\n" + LoadResourceText(138) + "\n" + LoadResourceText(139) + "\n");

    // Hardware is read at the first configuration time only, as the merged times share its
    // configuration, while the metrics span first to last. For a period of T1 to T2, the lists
    // show T1's rows and the shares count samples of both.
    const SummaryConfigFilter cfg{deviceKey, firstCfgTime};
    const SummaryPeriodFilter period{deviceKey, firstCfgTime, lastCfgTime, dataStart, dataEnd};
    // New for each period, so the lists start empty and one period's components do not appear
    // under the next.
    PeriodHardware hw;
    std::string answer = WriteSubsystemTable(cfg, period, lines, hw);
    if (answer != "COMPLETED") return answer;

    // Closes the table opened above; share rows appended after this point would fall outside it,
    // which is why the loaders with share rows run earlier.
    lines.push_back("</table><br>" + LoadResourceText(146) + HtmlText(productName) +
                    "<font face = Verdana size=2><br>\n");

    std::vector<SummaryProcessorRow> processors;
    answer = LoadSummaryProcessors(cfg, processors);
    if (answer != "COMPLETED") return answer;
    std::string text = LoadResourceText(147) + "\n";
    for (const SummaryProcessorRow& processor : processors)
      text += std::string(Indent4) + HtmlText(processor.Description) + "<br>\n";
    lines.push_back(text);

    std::vector<SummaryMemoryRow> memory;
    answer = LoadSummaryMemory(cfg, memory);
    if (answer != "COMPLETED") return answer;
    text = LoadResourceText(148) + "\n";
    // The cast drops the fraction: 511.6 is shown as 511.
    for (const SummaryMemoryRow& m : memory)
      text += std::string(Indent4) + LoadResourceText(149) + IntToText(static_cast<int32_t>(m.Phy_Memory_MBytes)) +
              "&nbsp; MB <br>\n";
    lines.push_back(text);

    lines.push_back(WriteNetworkBlock(hw.nics, hw.ports));
    lines.push_back(WriteArrayBlock(hw.arrays) + WriteScsiBlock(hw.scsi) + WriteIdeBlock(hw.ide) +
                    WriteFibreChannelBlock(hw.fibre) + WriteHostBusBlock(hw.hostBuses) + "<br>");
  }
  return "COMPLETED";
}

std::string WriteSubsystemStateRows(SubsystemStateRowKind kind, const SummaryPeriodFilter& period, ReportLines& lines) {
  struct Row {
    int label;
    const char* column;
  };
  static const Row kRows[] = {{437, "Processor_Performance"}, {140, "Memory_Performance"}, {141, "NIC_Performance"},
                              {143, "Storage_Performance"},   {438, "Host_Bus_Performance"}};
  // The kinds count from 1 and the table from 0, so its rows must keep the order of the
  // enumeration: Storage is 4, index 3, label 143 and Storage_Performance. A new kind needs its
  // own row and a higher limit in the check below.
  const int index = static_cast<int>(kind) - 1;
  if (index < 0 || index >= 5) return "'error2'";
  const Row& row = kRows[index];
  // The column name goes into the statement as text, not as a bound value, so it must come from
  // the fixed table above.
  return WriteStateShareRow(CountSelection{"Server_Metrics", period.Condition(), row.column},
                            LoadResourceText(row.label), lines);
}

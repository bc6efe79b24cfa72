#include "tools/reports/static_analysis_report.h"

#include <cstdlib>
#include <cstring>

#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "tools/playback/item_list_text.h"
#include "tools/playback/playback_analyzer.h"
#include "tools/reports/report_file.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/reports/storage_csv_section.h"
#include "tools/reports/summary_page_helpers.h"
#include "tools/service/device_kind.h"
#include "tools/service/tools_sql_dialect.h"

namespace db = platform::database;

namespace {

// The files are written in UTF-8, so the page says so. The page's own texts are written with
// their message markup resolved, as the items are: a browser reads the file as it stands.
const char* const kPageHead = "<head><META HTTP-EQUIV='Content-Type' CONTENT='text/html;CHARSET=utf-8'></head>";

std::string Date(const std::string& expression) { return SqlDateAsText("char(20)", expression, "120"); }

std::string PageOpening() { return "<html>\n" + LoadResourceText(470) + "\n" + kPageHead + "<body>\n"; }

bool StartsWith(const std::string& text, size_t at, const char* piece) { return text.compare(at, std::strlen(piece), piece) == 0; }

// A message marker ("<!=key[=tag]>" or "<!/key>") at `at`: its length, 0 when there is none.
size_t MarkerLength(const std::string& text, size_t at) {
  if (!StartsWith(text, at, "<!=") && !StartsWith(text, at, "<!/")) return 0;
  const size_t close = text.find('>', at);
  return close == std::string::npos ? 0 : close - at + 1;
}

// Where the next marker begins, or the end of the text.
size_t NextMarker(const std::string& text, size_t from) {
  for (size_t at = text.find("<!", from); at != std::string::npos; at = text.find("<!", at + 1))
    if (MarkerLength(text, at) > 0) return at;
  return text.size();
}

// A stored item as page HTML. The message markup is resolved to its default text, which is
// the system's own, so its "<b>", "</b>", "<br>" and "&nbsp" stay markup. What stands outside
// the markers came from a device (names, models, serial numbers) and is escaped, except for
// the bold the engine puts around such a value: a "<b>" that opens the item or follows a
// marker (blanks between) while no bold is open, and, while one is open, the last "</b>"
// before the next marker; a "<br>" in such a place and "&nbsp" are the engine's too. So a
// device named "<b>x</b><script>" reads as those characters.
std::string ItemHtml(const std::string& text) {
  std::string html;
  bool inMarkup = false;
  bool boldOpen = false;
  bool afterMarker = true;  // only blanks since the item's start or the last marker
  for (size_t at = 0; at < text.size();) {
    if (const size_t marker = MarkerLength(text, at)) {
      inMarkup = StartsWith(text, at, "<!=");
      afterMarker = true;
      at += marker;
      continue;
    }
    if (StartsWith(text, at, "&nbsp")) {
      const size_t length = StartsWith(text, at, "&nbsp;") ? 6 : 5;
      html.append(text, at, length);
      at += length;
      continue;
    }
    bool tag = false;
    size_t length = 0;
    if (StartsWith(text, at, "<b>")) {
      length = 3;
      tag = inMarkup || (!boldOpen && afterMarker);
      if (tag) boldOpen = true;
    } else if (StartsWith(text, at, "</b>")) {
      length = 4;
      const size_t later = text.find("</b>", at + 4);
      tag = inMarkup || (boldOpen && (later == std::string::npos || later >= NextMarker(text, at + 4)));
      if (tag) boldOpen = false;
    } else if (StartsWith(text, at, "<br>")) {
      length = 4;
      tag = inMarkup || afterMarker;
    }
    if (tag) {
      html.append(text, at, length);
      at += length;
      continue;
    }
    const size_t take = length > 0 ? length : 1;
    html += HtmlText(text.substr(at, take));
    if (text[at] != ' ') afterMarker = false;
    at += take;
  }
  return html;
}

std::string Joined(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) text += entry;
  return text;
}

std::string Section(const std::string& items, const std::string& cfgTime) {
  std::vector<std::string> entries = SplitItemListText("$", items);
  FormatStaticAnalysisEntries(entries, cfgTime);
  return Joined(entries);
}

void AppendRow(std::vector<ReportRow>& rows, const std::string& deviceKey, const std::string& section) {
  ReportRow row(deviceKey);
  row.m_strValues[6] = section;
  rows.push_back(row);
}

void WriteNoDataLines(const std::string& name, const std::string& start, const std::string& end, ReportFile& file) {
  WriteReportLine(PageOpening(), file);
  WriteReportLine("<font face = Verdana size=3><b>\n" + LoadResourceText(469) + HtmlText(name) + "\n" +
                      "</b></font><br>" + LoadResourceText(446) + start + LoadResourceText(135) + end +
                      LoadResourceText(436) + "<br><br>\n",
                  file);
}

std::string LatestServerStatement() {
  return "Select Server_Name, MS.Server_Serial SerialNo, " + Date("SA.Cfg_Time") +
         "CfgTime, SA.Static_Analysis StaticAnalysis "
         "from TAV_Monitored_Servers MS, TAV_Discovered_Servers DS, Latest_Static_Analysis SA "
         "where MS.TAV_Device_Key = ? And MS.Server_Serial = DS.Server_Serial and MS.Server_Serial = SA.Server_Serial";
}

std::string LatestStorageStatement(const char* nameColumn) {
  return std::string("Select ") + nameColumn + ", MS.Serial_Number SerialNo, " + Date("SA.Cfg_Time") +
         "CfgTime, SA.Static_Analysis StaticAnalysis from TAV_Licensed_Storage MS, Latest_Static_Analysis SA "
         "where MS.TAV_Device_Key = ? And MS.Serial_Number = SA.Server_Serial";
}

struct RangeKind {
  const char* selectTail;  // after the configuration time
  const char* table;
  bool storage;
};

std::string CollectForRange(std::vector<ReportRow>& rows, const std::string& deviceKey,
                            RUXDatabaseInterface& database, const std::string& start, const std::string& end,
                            ReportFile& file, const RangeKind& kind) {
  const std::vector<db::Parameter> keyAndRange{DeviceKeyParameter(deviceKey), OpeningParameter(start),
                                               OpeningParameter(end)};
  AdoRecordSet times = database.ExeGetRecordSet(
      "Select distinct(" + Date("Cfg_Time") + ") Cfg_Time, " + kind.selectTail + " from " + kind.table +
          " where TAV_Device_Key = ? and Cfg_Time between ? and ? Order By Cfg_Time Asc",
      keyAndRange);
  if (times.GetRecordCount() < 0) return "'error2'";
  if (!times.IsEOF()) {
    PlaybackAnalyzer analyzer;
    std::string sectionStart;
    for (; !times.IsEOF(); times.MoveNext()) {
      std::string t = times.GetFieldValue("Cfg_Time");
      PrefixSqlDateInPlace(t);
      const bool same = !sectionStart.empty() && (kind.storage ? analyzer.IsSameConfiguration(t, "storage")
                                                               : analyzer.IsSameServerConfiguration(t));
      if (same) continue;
      sectionStart = t;
      analyzer.m_strCfgTime = t;
      analyzer.m_iDeviceKey = static_cast<int32_t>(std::strtol(deviceKey.c_str(), nullptr, 10));
      bool failed = false;
      const std::string items = GetStaticAnalysisText(deviceKey, t, database, kind.table, &failed);
      if (failed) return "'error2'";
      AppendRow(rows, deviceKey, Section(items, t));
    }
    times.Close();
    return "COMPLETED";
  }
  times.Close();
  AdoRecordSet latest = database.ExeGetRecordSet(
      (kind.storage ? LatestStorageStatement("Name") : LatestServerStatement()) + " and SA.Cfg_Time between ? and ?",
      keyAndRange);
  if (latest.GetRecordCount() < 0) return "'error2'";
  if (!latest.IsEOF()) {
    AppendRow(rows, deviceKey, Section(latest.GetFieldValue("StaticAnalysis"), latest.GetFieldValue("CfgTime")));
    latest.Close();
    return "COMPLETED";
  }
  latest.Close();
  WriteNoDataLines(kind.storage ? GetEnclosureName(deviceKey) : GetServerName(deviceKey), start, end, file);
  return "COMPLETED";
}

// What a failed run leaves under the name: an empty file, or none where not even that can be
// written (a full disk).
void LeaveEmptyReport(std::unique_ptr<ReportFile>& file) {
  file.reset();
  std::unique_ptr<ReportFile> empty = OpenReportFile(kStaticAnalysisReportName, ReportText::Page);
  if (empty == nullptr || !empty->Finish()) RemoveReportFile(kStaticAnalysisReportName);
}

std::string WriteReport(const std::vector<std::string>& deviceKeys, StaticAnalysisMode mode, std::string start,
                        std::string end, std::string& path) {
  path = std::string("'") + kStaticAnalysisReportName + "'";
  GateLockGuard hold(StaticAnalysisReportLock());
  std::unique_ptr<ReportFile> file = OpenReportFile(kStaticAnalysisReportName, ReportText::Page);
  if (file == nullptr) return "'error1'";
  // The report has one name that every run writes again: a run that fails leaves the file
  // empty, as a run that opened it and stopped leaves it, so the page never shows a report
  // that this run did not write.
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) {
    LeaveEmptyReport(file);
    return "'error2'";
  }
  if (mode == StaticAnalysisMode::StartEndDate) {
    start += " 00:00:00 AM";
    end += " 11:59:59 PM";
    ToSqlDateLiteralInPlace(start);
    ToSqlDateLiteralInPlace(end);
  }
  std::vector<ReportRow> rows;
  const std::string collected = CollectStaticAnalysisSections(rows, deviceKeys, database, mode, start, end, *file);
  database.CloseConnection();
  // A device's no-data lines that met a failed write: the writing failed first, whatever the
  // database answered after it. Finish logs it.
  if (file->Failed()) {
    file->Finish();
    LeaveEmptyReport(file);
    return "'error3'";
  }
  if (collected != "COMPLETED") {
    LeaveEmptyReport(file);
    return collected;
  }
  if (WriteStaticAnalysisReportFile(rows, file.get()) && file->Finish()) return "'COMPLETED'";
  LeaveEmptyReport(file);
  return "'error3'";
}

}  // namespace

GateLock& StaticAnalysisReportLock() {
  static GateLock lock;
  return lock;
}

std::string WriteLatestStaticAnalysisReport(const std::vector<std::string>& deviceKeys, std::string& path) {
  return WriteReport(deviceKeys, StaticAnalysisMode::Latest, "", "", path);
}

std::string WriteStaticAnalysisReportForRange(const std::vector<std::string>& deviceKeys, std::string startDay,
                                              std::string endDay, std::string& path) {
  return WriteReport(deviceKeys, StaticAnalysisMode::StartEndDate, std::move(startDay), std::move(endDay), path);
}

std::string CollectStaticAnalysisSections(std::vector<ReportRow>& rows, const std::vector<std::string>& deviceKeys,
                                          RUXDatabaseInterface database, StaticAnalysisMode mode,
                                          const std::string& start, const std::string& end, ReportFile& file) {
  for (const std::string& key : deviceKeys) {
    const bool server = TAVTools::IsServerDevice(static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10)));
    if (mode == StaticAnalysisMode::StartEndDate) {
      const std::string answer = server ? CollectServerStaticAnalysisForRange(rows, key, database, start, end, file)
                                        : CollectStorageStaticAnalysisForRange(rows, key, database, start, end, file);
      if (answer != "COMPLETED" || file.Failed()) return answer;
      continue;
    }
    AdoRecordSet latest = database.ExeGetRecordSet(
        server ? LatestServerStatement() : LatestStorageStatement("Name Server_Name"), {DeviceKeyParameter(key)});
    if (latest.GetRecordCount() < 0) return "'error2'";
    if (latest.IsEOF()) continue;
    const std::string section = Section(latest.GetFieldValue("StaticAnalysis"), latest.GetFieldValue("CfgTime"));
    Log("GetStaticAnalysisInfocfgTime");
    AppendRow(rows, key, section);
    latest.Close();
  }
  return "COMPLETED";
}

std::string CollectServerStaticAnalysisForRange(std::vector<ReportRow>& rows, const std::string& deviceKey,
                                                RUXDatabaseInterface database, const std::string& start,
                                                const std::string& end, ReportFile& file) {
  return CollectForRange(rows, deviceKey, database, start, end, file,
                         RangeKind{"Server_Name, Server_Serial", "Server_Cfg", false});
}

std::string CollectStorageStaticAnalysisForRange(std::vector<ReportRow>& rows, const std::string& deviceKey,
                                                 RUXDatabaseInterface database, const std::string& start,
                                                 const std::string& end, ReportFile& file) {
  return CollectForRange(rows, deviceKey, database, start, end, file,
                         RangeKind{"Enclosure_Name, Enclosure_Serial", "NS_Enclosure_Cfg", true});
}

std::string GetStaticAnalysisText(const std::string& deviceKey, const std::string& cfgTime,
                                  RUXDatabaseInterface database, const std::string& table, bool* failed) {
  AdoRecordSet records =
      database.ExeGetRecordSet("Select Static_Analysis from " + table + " where TAV_Device_Key = ? and Cfg_Time = ?",
                               {DeviceKeyParameter(deviceKey), OpeningParameter(cfgTime)});
  if (failed != nullptr) *failed = records.GetRecordCount() < 0;
  const std::string text = records.IsEOF() ? "" : records.GetFieldValue("Static_Analysis");
  records.Close();
  return text;
}

void FormatStaticAnalysisEntries(std::vector<std::string>& entries, const std::string& cfgTime) {
  std::string time = cfgTime;
  if (time.compare(0, 9, "TIMESTAMP") == 0 || (!time.empty() && time[0] == '\'')) time = StripSqlDatePrefix(time);
  const std::string heading = "<font color = #336699><b>  Static Analysis Report Generation Date/Time: " +
                              ToDisplayDate(time) + "</b></font>";
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string entry = ReplaceAll("\"", entries[i]);
    std::string text;
    const size_t star = entry.find('*');
    if (star != std::string::npos) {
      text = "<br><br><font color =#336699><b>" + ItemHtml(entry.substr(0, star) + entry.substr(star + 1)) +
             "</b></font>";
    } else if (entry != " <br> ") {
      text = "<br>" + ItemHtml(entry);
    }
    entries[i] = i == 0 ? heading + text : text;
  }
}

bool WriteStaticAnalysisReportFile(const std::vector<ReportRow>& rows, ReportFile* file) {
  if (file == nullptr) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    WriteReportLine((i == 0 ? PageOpening() : std::string("<br>")) +
                        "<font face = Verdana size=3 color = '#336699'><b>\n" +
                        LoadResourceText(469) + "\n"
                        "</b></font><HR color='#336699' Height='4' Align='left'><br>\n" +
                        rows[i].m_strValues[6] + "<br>\n",
                    *file);
  }
  return true;
}

// The device-page tags of the playback pages: the state of one node at a sample after the
// page's navigation (with or without its graph), its inventory, the device's configuration
// tree, its stored static analysis and the identity shown in the menu. Each request builds
// its own PlaybackAnalyzer and lets the playback analysis fill it.
#include <optional>
#include <string>
#include <vector>

#include "foundation/js_escape.h"
#include "tools/playback/playback_analysis.h"
#include "tools/playback/playback_lookups.h"
#include "tools/playback/playback_sql.h"
#include "tools/service/playback_page_support.h"
#include "tools/service/tools_parts.h"
#include "tools/service/tools_request_handlers.h"
#include "tools/service/tools_sql_dialect.h"
#include "tools/service/tools_text_helpers.h"

using namespace playbackpage;

namespace {

constexpr const char* kStorage = "storage";

// The navigation the page asks for, resolved as far as the handler does it: the sample to
// start from, the sign left for the analysis, and the message of a refused move.
struct Navigation {
  std::string sampleTime;
  std::string sign;
};

Navigation Navigate(WebRequest* request, PageWriter write, const std::string& deviceKey, const std::string& deviceType,
                    const std::string& requested, const std::string& received, const std::string& first,
                    const std::string& latest) {
  Navigation nav{requested, received};
  if (received == ">|") {
    nav.sampleTime = latest;
    nav.sign = "=";
  } else if (received == "|<") {
    nav.sampleTime = first;
    nav.sign = "=";
  } else if (received == ">B" || received == "<B") {
    const bool next = received == ">B";
    const std::string change =
        GetPlaybackLookups().FindPerformanceChange(deviceKey, deviceType, requested, next ? ">" : "<");
    nav.sign = "=";
    if (change.size() > 2)
      nav.sampleTime = PrefixSqlDate(change);
    else
      WriteMessage(request, write, next ? kNoNextChange : kNoPreviousChange);
  }
  // At either end the sample stays where it is.
  if (requested == first && (nav.sign == "<" || received == "|<")) {
    WriteMessage(request, write, kFofReached);
    nav.sign = "=";
  }
  if (requested == latest && (nav.sign == ">" || received == ">|")) {
    WriteMessage(request, write, kEofReached);
    nav.sign = "=";
  }
  return nav;
}

// The sample time and the configuration time of a node request: each empty or a time. An
// empty configuration time asks for the configuration of the sample found.
bool TimesRead(const RequestParams& params) {
  for (const char* name : {"stime", "cfgtime"}) {
    const std::string time = params.Get(name);
    if (!time.empty() && !ReadPageTime(time, nullptr)) return false;
  }
  return true;
}

// "Name[i] = '<item>';" for each item, escaped.
void WriteItems(WebRequest* request, PageWriter write, const char* name, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size(); ++i)
    write(request, "%s[%d] = '%s';\n", name, static_cast<int>(i), JsEscape(items[i]).c_str());
}

// StatusDetails and GraphDetails: the same steps, the graph page adding its graph values
// in place of the action text and the configuration issues.
int NodeStatus(WebRequest* request, PageWriter write, bool graph) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  RequestParams params = PlaybackParams(request);
  PlaybackAnalysis& analysis = GetPlaybackAnalysis();

  const std::string requested = PrefixSqlDate(params.Get("stime"));
  const std::string cfgTime = PrefixSqlDate(params.Get("cfgtime"));
  const std::string nodeKey = params.Get("nodekey");
  const std::string deviceType = params.Get("device_type");
  const std::string deviceKey = LeadingNumberText(params.Get("devicekey"));
  std::string first, latest;
  GetPlaybackLookups().GetSampleTimeRange(deviceKey, deviceType, first, latest);
  const Navigation nav = Navigate(request, write, deviceKey, deviceType, requested, params.Get("qsign"), first, latest);
  // Only "<" and ">" move by the step count; every other sign names its sample itself. The
  // count reaches the analysis as a number only; one that is no positive number is bad input.
  const bool stepping = nav.sign == "<" || nav.sign == ">";
  const std::optional<int32_t> stepCount = stepping ? playbacksql::StepCount(params.Get("qnum")) : 1;
  const std::string steps = std::to_string(stepCount.value_or(1));

  PlaybackAnalyzer analyzer;
  analyzer.m_strNodeKey = nodeKey;
  analyzer.m_strNodeTypeCode = GetNodeKeySegment(nodeKey);
  analyzer.m_strDeviceType = deviceType;
  analyzer.m_strDeviceKey = deviceKey;
  analyzer.m_iDeviceKey = LeadingNumber(deviceKey);
  analyzer.m_strCfgTime = cfgTime;
  analyzer.m_strRequestedSampleTime = nav.sampleTime;
  analyzer.m_strSampleTime = nav.sampleTime;
  analyzer.m_strFirstSampleTime = first;
  analyzer.m_iNodeSeq = NodeSequence(params.Get("nodeseq"));
  analyzer.m_strStepCount = steps;
  analyzer.m_strNavOperator = nav.sign;
  if (graph) analyzer.m_strGraphSelection = params.Get("gr");
  if (deviceType == kStorage)
    analysis.ResolveStorageNodeKind(analyzer);
  else
    analysis.ResolveServerNodeKind(analyzer);
  analysis.SetNodeKind(analyzer, analyzer.m_iNodeKind);

  // A sample or configuration time that is no time, or a step count that is no count, is
  // not analysed: the answer holds no status, whatever the dialect; a refused count says so.
  const bool readable = TimesRead(params) && stepCount.has_value();
  if (!stepCount) WriteMessage(request, write, kBadStepCount);
  if (readable && analysis.ComputeNodeStatus(analyzer) == 3) {
    write(request, "action=3;\n");
    if (graph) WriteQuoted(request, write, "cfg_time='%s';\n", StripSqlDatePrefix(analyzer.m_strCfgTime));
  }
  // The move ran past the first or latest sample (and took the last one there).
  if (readable && stepping && analyzer.m_bPastEnd)
    WriteMessage(request, write, nav.sign == ">" ? kEofReached : kFofReached);
  if (graph && readable) analysis.ComputeGraphValues(analyzer);
  for (const std::string& line : analyzer.m_vecStatusLines) write(request, "%s\n", line.c_str());

  WriteQuoted(request, write, "sample_time='%s';\n", StripSqlDatePrefix(analyzer.m_strSampleTime));
  WriteQuoted(request, write, "cfg_time='%s';\n", StripSqlDatePrefix(analyzer.m_strCfgTime));
  write(request, "status_meter='%d.gif';\n", analyzer.m_iPerformance);
  WriteQuoted(request, write, "status_text='%s';\n", analysis.GetAnalysisMessage(analyzer));
  if (!graph) WriteQuoted(request, write, "action_text='%s';\n", analysis.GetActionMessage(analyzer));
  write(request, "analysis_samples=%d;\n", analyzer.m_iAnalyzedSamples);
  // How many values a line's average holds, only where some samples of the window logged none.
  for (size_t i = 0; i < analyzer.m_vecValueCounts.size(); ++i)
    if (analyzer.m_vecValueCounts[i] < analyzer.m_iAnalyzedSamples)
      write(request, "ValueCounts[%d]=%d;\n", static_cast<int>(i), analyzer.m_vecValueCounts[i]);
  if (graph) {
    for (size_t i = 0; i < analyzer.m_vecGraphLines.size(); ++i)
      write(request, "GraphValues[%d] = new GraphDetails(%s) ;\n", static_cast<int>(i),
            analyzer.m_vecGraphLines[i].c_str());
    // The sample time of each graph point, oldest first, for the graphs' time axis.
    WriteItems(request, write, "GraphTimes", analyzer.m_vecGraphTimes);
  }
  WriteTreeStatus(request, write, analysis.GetTreeStatus(analyzer));

  write(request, "Version='%d';\n", analyzer.m_iSchemaVersion);
  WriteQuoted(request, write, "startsample_time='%s';\n", StripSqlDatePrefix(first));
  WriteQuoted(request, write, "endsample_time='%s';\n", StripSqlDatePrefix(latest));
  WriteQuoted(request, write, "reqsample_time='%s';\n", StripSqlDatePrefix(requested));
  WriteQuoted(request, write, "reqcfg_time='%s';\n", StripSqlDatePrefix(cfgTime));
  if (!graph) {
    WriteItems(request, write, "Inventory", analysis.GetNodeConfigIssues(analyzer));
  }
  return 0;
}

}  // namespace

namespace TAVTools {

int StatusDetails(WebRequest* request, PageWriter write) { return NodeStatus(request, write, false); }

int GraphDetails(WebRequest* request, PageWriter write) { return NodeStatus(request, write, true); }

int InventoryDetails(WebRequest* request, PageWriter write) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  RequestParams params = PlaybackParams(request);
  PlaybackAnalysis& analysis = GetPlaybackAnalysis();

  const std::string nodeKey = params.Get("nodekey");
  const std::string deviceType = params.Get("device_type");
  const std::string deviceKey = LeadingNumberText(params.Get("devicekey"));
  const std::string sampleTime = PrefixSqlDate(params.Get("stime"));
  const std::string sign = params.Get("qsign");

  PlaybackAnalyzer analyzer;
  analyzer.m_strNodeKey = nodeKey;
  analyzer.m_strNodeTypeCode = GetNodeKeySegment(nodeKey);
  analyzer.m_strDeviceKey = deviceKey;
  analyzer.m_iDeviceKey = LeadingNumber(deviceKey);
  analyzer.m_strCfgTime = PrefixSqlDate(params.Get("cfgtime"));
  analyzer.m_strSampleTime = sampleTime;
  analyzer.m_strNavOperator = sign;
  analyzer.m_strDeviceType = deviceType;
  // The node's own metrics row, found as the status page finds it: by its node number and
  // the table of its kind in its device's tree.
  analyzer.m_iNodeSeq = NodeSequence(params.Get("nodeseq"));
  if (deviceType == kStorage) analysis.ResolveStorageNodeKind(analyzer);
  else analysis.ResolveServerNodeKind(analyzer);
  analysis.SetNodeKind(analyzer, analyzer.m_iNodeKind);

  const std::string latestFound = GetPlaybackLookups().GetLatestSampleTime(deviceKey, deviceType);
  const std::string latest = PrefixSqlDate(latestFound);
  // Without any sample there is no end to report.
  if (latestFound.size() > 2 && sampleTime == latest && sign == ">") WriteMessage(request, write, kEofReached);

  // The configuration reached, in the form of every other cfg_time line.
  if (TimesRead(params) && analysis.GetNodeInventory(analyzer) == 3) {
    write(request, "action=3;\n");
    WriteQuoted(request, write, "cfg_time='%s';\n", StripSqlDatePrefix(analyzer.m_strCfgTime));
  }
  WriteItems(request, write, "Inventory", analyzer.m_vecStatusLines);
  WriteQuoted(request, write, "sample_time='%s';\n", StripSqlDatePrefix(analyzer.m_strSampleTime));
  WriteQuoted(request, write, "cfg_time='%s';\n", StripSqlDatePrefix(analyzer.m_strCfgTime));
  write(request, "status_meter='%d.gif';\n", analyzer.m_iPerformance);
  WriteQuoted(request, write, "endsample_time='%s';\n", StripSqlDatePrefix(latest));
  WriteItems(request, write, "CfgInventory", analysis.GetNodeConfigIssues(analyzer));
  WriteTreeStatus(request, write, analysis.GetTreeStatus(analyzer));
  write(request, "Version='%d';\n", analyzer.m_iSchemaVersion);
  return 0;
}

int TreePageFile(WebRequest* request, PageWriter write) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  RequestParams params = PlaybackParams(request);
  std::string cfgTime = params.Get("cfgtime");
  PrefixSqlDateInPlace(cfgTime);

  PlaybackAnalyzer analyzer;
  analyzer.m_strDeviceKey = LeadingNumberText(params.Get("devicekey"));
  analyzer.m_iDeviceKey = LeadingNumber(analyzer.m_strDeviceKey);
  analyzer.m_strDeviceType = params.Get("device_type");
  analyzer.m_strCfgTime = cfgTime;
  GetPlaybackAnalysis().GetConfigTree(analyzer);

  for (size_t i = 0; i < analyzer.m_vecStatusLines.size(); ++i)
    write(request, "Tree[%d] =  new TreeDetails(%s);\n", static_cast<int>(i), analyzer.m_vecStatusLines[i].c_str());
  write(request, "Version='%d';\n", analyzer.m_iSchemaVersion);
  return 0;
}

int StaticAnalysisPageDetails(WebRequest* request, PageWriter write) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  RequestParams params = PlaybackParams(request);
  const std::string cfgTime = PrefixSqlDate(params.Get("cfgtime"));

  PlaybackAnalyzer analyzer;
  analyzer.m_iDeviceKey = LeadingNumber(params.Get("devicekey"));
  analyzer.m_strDeviceType = params.Get("device_type");
  analyzer.m_strCfgTime = cfgTime;
  GetPlaybackAnalysis().GetStaticAnalysisItems(analyzer);

  // Each stored item carries its own double quotes around its text; the text between them is
  // written as one escaped string, so a quote or "<" inside an item reaches the page as it is.
  for (size_t i = 0; i < analyzer.m_vecStatusLines.size(); ++i) {
    std::string item = analyzer.m_vecStatusLines[i];
    const size_t open = item.find('"');
    const size_t close = item.rfind('"');
    item = open != std::string::npos && close > open ? item.substr(open + 1, close - open - 1) : "";
    write(request, "SAData[%d] = \"%s\";\n", static_cast<int>(i), JsEscape(item).c_str());
  }
  WriteQuoted(request, write, "cfg_time='%s';\n", StripSqlDatePrefix(cfgTime));
  return 0;
}

int MenuDetails(WebRequest* request, PageWriter write) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  RequestParams params = PlaybackParams(request);
  std::string cfgTime = params.Get("cfgtime");
  PrefixSqlDateInPlace(cfgTime);

  std::vector<std::string> identity =
      GetPlaybackAnalysis().GetDeviceIdentity(LeadingNumber(params.Get("devicekey")), cfgTime, params.Get("device_type"));
  if (identity.size() != 3) return 0;
  WriteQuoted(request, write, "server_name='%s';\n", identity[0]);
  WriteQuoted(request, write, "server_ip='%s';\n", identity[1]);
  WriteQuoted(request, write, "os_name='%s';\n", identity[2]);
  return 0;
}

}  // namespace TAVTools

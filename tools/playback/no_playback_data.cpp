/*
 * Answers each playback call with a fixed result, reading no database and keeping no state. The
 * analysis half writes at most the node kind into the analyzer, so its lines, metrics and times
 * stay as the caller left them. The lookup half empties most output texts before it returns, so
 * that a string reused from an earlier call does not pass for a new answer.
 */
#include "tools/playback/no_playback_data.h"

// Kind 0 lies outside the catalogue's 1 to 32, so FindCatalogueKind returns null for it.
void NoPlaybackData::ResolveServerNodeKind(PlaybackAnalyzer& analyzer) { analyzer.m_iNodeKind = 0; }
void NoPlaybackData::ResolveStorageNodeKind(PlaybackAnalyzer& analyzer) { analyzer.m_iNodeKind = 0; }
void NoPlaybackData::SetNodeKind(PlaybackAnalyzer&, int32_t) {}
std::string NoPlaybackData::GetAnalysisMessage(const PlaybackAnalyzer&) { return ""; }
std::string NoPlaybackData::GetActionMessage(const PlaybackAnalyzer&) { return ""; }
// 1 rather than 3, because 3 would tell the page that the configuration changed at this sample.
int NoPlaybackData::ComputeNodeStatus(PlaybackAnalyzer&) { return 1; }
bool NoPlaybackData::ComputeGraphValues(PlaybackAnalyzer&) { return false; }
std::vector<std::string> NoPlaybackData::GetTreeStatus(PlaybackAnalyzer&) { return {}; }
int NoPlaybackData::GetNodeInventory(PlaybackAnalyzer&) { return 1; }
std::vector<std::string> NoPlaybackData::GetNodeConfigIssues(PlaybackAnalyzer&) { return {}; }
void NoPlaybackData::GetConfigTree(PlaybackAnalyzer&) {}
void NoPlaybackData::GetStaticAnalysisItems(PlaybackAnalyzer&) {}
std::vector<std::string> NoPlaybackData::GetDeviceIdentity(int32_t, const std::string&, const std::string&) {
  return {};
}

std::vector<std::string> NoPlaybackData::FindServerByGuid(const std::string&) { return {}; }
std::vector<std::string> NoPlaybackData::FindServerByKey(const std::string&, const std::string&) { return {}; }
std::vector<std::string> NoPlaybackData::FindServerSampleBefore(const std::string&, const std::string&,
                                                                const std::string&, std::string& previous,
                                                                std::string& found, std::string& foundCfgTime) {
  previous.clear();
  found.clear();
  foundCfgTime.clear();
  return {};
}
// Shares the server version's answer, which clears the three output texts; a change there changes
// both.
std::vector<std::string> NoPlaybackData::FindStorageSampleBefore(const std::string& serial, const std::string& time,
                                                                 const std::string& comparison, std::string& previous,
                                                                 std::string& found, std::string& foundCfgTime) {
  return FindServerSampleBefore(serial, time, comparison, previous, found, foundCfgTime);
}
std::string NoPlaybackData::GetLatestSampleTime(const std::string&, const std::string&) { return ""; }
void NoPlaybackData::GetSampleTimeRange(const std::string&, const std::string&, std::string& first,
                                        std::string& latest) {
  first.clear();
  latest.clear();
}
// Only the returned text is empty here: sampleTime keeps the value the caller passed in.
std::string NoPlaybackData::GetSampleAtOrAfter(int32_t, std::string&, const std::string&) { return ""; }
std::string NoPlaybackData::FindPerformanceChange(const std::string&, const std::string&, const std::string&,
                                                  const std::string&) {
  // A single blank, not the empty text, so a caller's empty() test does not recognise it.
  return " ";
}
bool NoPlaybackData::GetLinkedStorageSampleTime(const std::string&, const std::string&, const std::string&,
                                                std::string& storageSampleTime) {
  storageSampleTime.clear();
  return false;
}
bool NoPlaybackData::GetLinkedServerSampleTime(const std::string&, const std::string&, const std::string&,
                                               std::string& serverSampleTime) {
  serverSampleTime.clear();
  return false;
}

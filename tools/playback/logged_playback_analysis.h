// The playback analysis over the logged rows of the product database, which the Tools
// service installs at start (SetPlaybackAnalysis). Stateless: every call works on the
// request's own PlaybackAnalyzer and connections of its own; any thread, several at once.
// What is not read from the logged rows yet answers as the nothing-found stand-in does.
#pragma once

#include "tools/playback/no_playback_data.h"
#include "tools/playback/playback_analysis.h"

class LoggedPlaybackAnalysis : public PlaybackAnalysis {
 public:
  void ResolveServerNodeKind(PlaybackAnalyzer& analyzer) override { analyzer.ResolveServerNodeKind(); }
  void ResolveStorageNodeKind(PlaybackAnalyzer& analyzer) override { analyzer.ResolveStorageNodeKind(); }
  void SetNodeKind(PlaybackAnalyzer& analyzer, int32_t kind) override { analyzer.SetNodeKind(kind); }
  std::string GetAnalysisMessage(const PlaybackAnalyzer& analyzer) override { return analyzer.GetAnalysisMessage(); }
  std::string GetActionMessage(const PlaybackAnalyzer& analyzer) override { return analyzer.GetActionMessage(); }
  int ComputeNodeStatus(PlaybackAnalyzer& analyzer) override { return m_notYet.ComputeNodeStatus(analyzer); }
  void ComputeGraphValues(PlaybackAnalyzer& analyzer) override { m_notYet.ComputeGraphValues(analyzer); }
  std::vector<std::string> GetTreeStatus(PlaybackAnalyzer& analyzer) override { return m_notYet.GetTreeStatus(analyzer); }
  int GetNodeInventory(PlaybackAnalyzer& analyzer) override { return m_notYet.GetNodeInventory(analyzer); }
  std::vector<std::string> GetNodeConfigIssues(PlaybackAnalyzer& analyzer) override {
    return m_notYet.GetNodeConfigIssues(analyzer);
  }
  void GetConfigTree(PlaybackAnalyzer& analyzer) override { m_notYet.GetConfigTree(analyzer); }
  void GetStaticAnalysisItems(PlaybackAnalyzer& analyzer) override { m_notYet.GetStaticAnalysisItems(analyzer); }
  std::vector<std::string> GetDeviceIdentity(int32_t deviceKey, const std::string& cfgTime,
                                             const std::string& deviceType) override {
    return m_notYet.GetDeviceIdentity(deviceKey, cfgTime, deviceType);
  }

 private:
  NoPlaybackData m_notYet;  // stateless
};

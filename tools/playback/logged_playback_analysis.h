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
  // Schema version of the configuration row; the per-node status of the sample: "seq,status"
  // per Tree_Status row for versions 1 and 2, the sample row's text for version 3.
  std::vector<std::string> GetTreeStatus(PlaybackAnalyzer& analyzer) override;
  // The node's metrics row at the sample reached by the navigation operator ("=" becomes
  // ">="): its performance and sample time; answers its configuration time (the analyzer's
  // own when none is found). Only the fixed operators reach a statement.
  static std::string GetNodePerformance(PlaybackAnalyzer& analyzer);
  int GetNodeInventory(PlaybackAnalyzer& analyzer) override;
  std::vector<std::string> GetNodeConfigIssues(PlaybackAnalyzer& analyzer) override;
  void GetConfigTree(PlaybackAnalyzer& analyzer) override;
  void GetStaticAnalysisItems(PlaybackAnalyzer& analyzer) override;
  std::vector<std::string> GetDeviceIdentity(int32_t deviceKey, const std::string& cfgTime,
                                             const std::string& deviceType) override;

 private:
  NoPlaybackData m_notYet;  // stateless
};

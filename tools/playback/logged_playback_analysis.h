// The playback analysis over the logged rows of the product database, the one the Tools
// playback pages use (GetPlaybackAnalysis). Stateless: every call works on the
// request's own PlaybackAnalyzer and connections of its own; any thread, several at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/playback/playback_analysis.h"

class LoggedPlaybackAnalysis : public PlaybackAnalysis {
 public:
  void ResolveServerNodeKind(PlaybackAnalyzer& analyzer) override { analyzer.ResolveServerNodeKind(); }
  void ResolveStorageNodeKind(PlaybackAnalyzer& analyzer) override { analyzer.ResolveStorageNodeKind(); }
  void SetNodeKind(PlaybackAnalyzer& analyzer, int32_t kind) override { analyzer.SetNodeKind(kind); }
  std::string GetAnalysisMessage(const PlaybackAnalyzer& analyzer) override { return analyzer.GetAnalysisMessage(); }
  std::string GetActionMessage(const PlaybackAnalyzer& analyzer) override { return analyzer.GetActionMessage(); }
  // The node's logged row at the sample the sign and step count reach, its window statistics
  // over the same configuration and, for a processor node above schema version "3", one line
  // per processor. 1 done, 2 a statement failed or the sign is unknown (the log names the
  // statement), 3 the configuration changed (no line).
  int ComputeNodeStatus(PlaybackAnalyzer& analyzer) override;
  // One entry per metric column over the newest 25 samples of the configuration up to the
  // analysed sample, scaled, oldest first; then one per processor of a "3.1" processor node.
  bool ComputeGraphValues(PlaybackAnalyzer& analyzer) override;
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

  // The statements' parts, in the dialect of the product database.
  // " c1, c2, ...,  performance, message, action, Cfg_Time from <table>".
  static std::string BuildNodeValueColumns(const std::vector<std::string>& columns, const std::string& table);
  // " Avg(q.c) as avg0, Min(q.c) as min0, Max(q.c) as max0, ..." per column.
  static std::string BuildStatisticsColumns(const std::vector<std::string>& columns);
  // " c1, c2, ... from <table>".
  static std::string BuildFromClause(const std::vector<std::string>& columns, const std::string& table);
  // " Max(q.c) as max0, ..." per column.
  static std::string BuildMaxColumns(const std::vector<std::string>& columns);
};

// The stand-in for the playback analysis and lookups while the logged data cannot be read
// by them: every call answers its nothing-found form (empty lists, false, " " or an empty
// time, status 1 without lines), so the pages show their "No data available" answers.
// Stateless; any thread.
#pragma once

#include "tools/playback/playback_analysis.h"
#include "tools/playback/playback_lookups.h"

// Implements both playback interfaces in one object, so a single instance can be handed out as
// either PlaybackAnalysis or PlaybackLookups. GetPlaybackAnalysis returns such an instance while
// no other analysis is set. Having no fields, one object can serve several threads at once,
// provided each brings its own analyzer and output strings. A new pure virtual method in either
// interface needs an override here too, or the class becomes abstract and that instance no longer
// compiles.
class NoPlaybackData : public PlaybackAnalysis, public PlaybackLookups {
 public:
  // Both resolvers overwrite the analyzer's node kind with 0, even when it already held a valid
  // one.
  void ResolveServerNodeKind(PlaybackAnalyzer& analyzer) override;
  void ResolveStorageNodeKind(PlaybackAnalyzer& analyzer) override;
  // Adds no metrics and names no table, whatever the kind.
  void SetNodeKind(PlaybackAnalyzer& analyzer, int32_t kind) override;
  std::string GetAnalysisMessage(const PlaybackAnalyzer& analyzer) override;
  std::string GetActionMessage(const PlaybackAnalyzer& analyzer) override;
  int ComputeNodeStatus(PlaybackAnalyzer& analyzer) override;
  // False matches the interface's rule for a window without rows, where no graph entry is added.
  bool ComputeGraphValues(PlaybackAnalyzer& analyzer) override;
  std::vector<std::string> GetTreeStatus(PlaybackAnalyzer& analyzer) override;
  // Returns 1 without adding status lines or setting the performance.
  int GetNodeInventory(PlaybackAnalyzer& analyzer) override;
  std::vector<std::string> GetNodeConfigIssues(PlaybackAnalyzer& analyzer) override;
  void GetConfigTree(PlaybackAnalyzer& analyzer) override;
  void GetStaticAnalysisItems(PlaybackAnalyzer& analyzer) override;
  std::vector<std::string> GetDeviceIdentity(int32_t deviceKey, const std::string& cfgTime,
                                             const std::string& deviceType) override;

  std::vector<std::string> FindServerByGuid(const std::string& guid) override;
  std::vector<std::string> FindServerByKey(const std::string& guid, const std::string& deviceKey) override;
  // This lookup and the storage one clear previous, found and foundCfgTime and return an empty
  // list.
  std::vector<std::string> FindServerSampleBefore(const std::string& serial, const std::string& time,
                                                  const std::string& comparison, std::string& previous,
                                                  std::string& found, std::string& foundCfgTime) override;
  std::vector<std::string> FindStorageSampleBefore(const std::string& serial, const std::string& time,
                                                   const std::string& comparison, std::string& previous,
                                                   std::string& found, std::string& foundCfgTime) override;
  std::string GetLatestSampleTime(const std::string& deviceKey, const std::string& deviceType) override;
  void GetSampleTimeRange(const std::string& deviceKey, const std::string& deviceType, std::string& first,
                          std::string& latest) override;
  // Leaves sampleTime unchanged, unlike the lookups that clear their output texts.
  std::string GetSampleAtOrAfter(int32_t deviceKey, std::string& sampleTime, const std::string& deviceType) override;
  std::string FindPerformanceChange(const std::string& deviceKey, const std::string& deviceType,
                                    const std::string& sampleTime, const std::string& comparison) override;
  // Both linked-sample lookups empty the output time as well as returning false.
  bool GetLinkedStorageSampleTime(const std::string& serverKey, const std::string& nodeSeq,
                                  const std::string& serverSampleTime, std::string& storageSampleTime) override;
  bool GetLinkedServerSampleTime(const std::string& serverSerial, const std::string& storageKey,
                                 const std::string& storageSampleTime, std::string& serverSampleTime) override;
};

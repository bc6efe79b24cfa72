// The analysis of logged data that the playback pages run on a PlaybackAnalyzer: node-kind
// resolution, the status of a node at a sample after navigation, its graph, tree status,
// inventory, configuration tree, static analysis and the identity of a device. Implementations
// read the product database through connections of their own, bind every value they are
// given (keys, node keys and times are never statement text) and answer a nothing-found form
// on any error; they never throw. Shared by the web server's threads, several calls at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/playback/playback_analyzer.h"

class PlaybackAnalysis {
 public:
  virtual ~PlaybackAnalysis() = default;

  // Set m_iNodeKind from the node type code and node key, for a node of a server's tree or
  // of an enclosure's tree.
  virtual void ResolveServerNodeKind(PlaybackAnalyzer& analyzer) = 0;
  virtual void ResolveStorageNodeKind(PlaybackAnalyzer& analyzer) = 0;
  // Selects the node's metrics table and metric columns.
  virtual void SetNodeKind(PlaybackAnalyzer& analyzer, int32_t kind) = 0;
  // The message and action texts of the analyzer's message and action ids.
  virtual std::string GetAnalysisMessage(const PlaybackAnalyzer& analyzer) = 0;
  virtual std::string GetActionMessage(const PlaybackAnalyzer& analyzer) = 0;

  // Moves the sample by the navigation operator ("<" or ">" by the step count from the
  // requested time, "=" stays), sets sample and configuration time, performance, message and
  // action ids and analysed-sample count, and appends the sample's status lines. 3 when the
  // configuration at the sample reached is another one than at the analyzer's configuration
  // time, else 1 or 2.
  virtual int ComputeNodeStatus(PlaybackAnalyzer& analyzer) = 0;
  // Fills m_vecGraphLines from the node's last samples up to the sample; false when the
  // window's statements failed or found no row (no entry then).
  virtual bool ComputeGraphValues(PlaybackAnalyzer& analyzer) = 0;
  // The tree-status entries of the sample: one tree-status text, or one constructor
  // argument text per node; sets the schema version.
  virtual std::vector<std::string> GetTreeStatus(PlaybackAnalyzer& analyzer) = 0;
  // 3 when the node's configuration at the sample differs from the one at the analyzer's
  // configuration time (the analyzer then holds the node's configuration time); otherwise
  // fills m_vecStatusLines with the node's configuration text and issues and sets the
  // performance.
  virtual int GetNodeInventory(PlaybackAnalyzer& analyzer) = 0;
  virtual std::vector<std::string> GetNodeConfigIssues(PlaybackAnalyzer& analyzer) = 0;
  // Fills m_vecStatusLines with the device's configuration-tree lines (constructor argument
  // texts) at the configuration time and sets the schema version.
  virtual void GetConfigTree(PlaybackAnalyzer& analyzer) = 0;
  // Fills m_vecStatusLines with the stored static-analysis items at the configuration time.
  virtual void GetStaticAnalysisItems(PlaybackAnalyzer& analyzer) = 0;
  // Server: name, address and operating system; "storage": enclosure and product name.
  virtual std::vector<std::string> GetDeviceIdentity(int32_t deviceKey, const std::string& cfgTime,
                                                     const std::string& deviceType) = 0;
};

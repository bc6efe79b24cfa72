// The working context of one playback request: one node of one logged device at one logged
// sample. A request handler creates it on its stack, fills the request fields, hands it to
// the analysis (PlaybackAnalysis) and writes what the analysis left in it. Owned and used by
// that one handler's thread; holds no database state.
//
// Times are texts behind the opening of an SQL date literal ("'" or "TIMESTAMP'" and
// year-month-day hours:minutes:seconds), as the Tools dialect helpers make them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PlaybackAnalyzer {
 public:
  // Request fields, set by the handler.
  std::string m_strNodeKey;
  std::string m_strNodeTypeCode;  // the kind segment of the node key
  std::string m_strDeviceType;    // "storage" for an enclosure, anything else a server
  std::string m_strDeviceKey;     // the device key as decimal text
  int32_t m_iDeviceKey = 0;
  std::string m_strRequestedSampleTime;  // where navigation starts
  std::string m_strFirstSampleTime;      // the device's first logged sample
  int32_t m_iNodeSeq = 0;
  std::string m_strStepCount;
  std::string m_strNavOperator;  // "=", "<", ">" (or "A" from the graph page)
  std::string m_strGraphSelection;
  int32_t m_iNodeKind = 0;  // 0 none, 1-25 server nodes, 26-32 enclosure nodes

  // Fields the handler sets and the analysis moves.
  std::string m_strCfgTime;
  std::string m_strSampleTime;

  // Results of the analysis.
  int32_t m_iPerformance = 0;  // 0 to 4
  int32_t m_iMessageId = 0;
  int32_t m_iActionId = 0;
  int32_t m_iAnalyzedSamples = 0;
  int32_t m_iSchemaVersion = 0;
  // Complete script lines of the status computation, or the item list of the inventory,
  // configuration-tree and static-analysis lookups.
  std::vector<std::string> m_vecStatusLines;
  // The argument text of one graph constructor each.
  std::vector<std::string> m_vecGraphLines;

  // True when the device's stored configuration at the other time (a SQL literal opening) is
  // the one at m_strCfgTime: both rows carry the same time of the last detected change (two
  // unreadable times compare equal). IsSameConfiguration reads the network-storage table when
  // the device type is exactly "storage", the server table otherwise. Each opens its own
  // connection.
  bool IsSameServerConfiguration(const std::string& otherCfgTime) const;
  bool IsSameConfiguration(const std::string& otherCfgTime, const std::string& deviceType) const;
};

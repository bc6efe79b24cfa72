// The working context of one playback request: one node of one logged device at one logged
// sample. A request handler creates it on its stack, fills the request fields, hands it to
// the analysis (PlaybackAnalysis) and writes what the analysis left in it; a report run
// builds one only to ask whether two configuration times describe one configuration.
// Owned and used by that one thread; holds no database state (each operation that reads the
// database opens a connection of its own and closes it before it returns).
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
  std::string m_strNodeTypeCode;  // the kind segment of the node key, the whole key of a top node
  std::string m_strDeviceType;    // "storage" for an enclosure, anything else a server
  std::string m_strDeviceKey;     // the device key as decimal text
  int32_t m_iDeviceKey = 0;
  std::string m_strRequestedSampleTime;  // where navigation starts
  std::string m_strFirstSampleTime;      // the device's first logged sample
  // Node_Seq of the node; -1 where a node's values are not kept per node (server, its
  // subsystem nodes, the enclosure root).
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
  // A move by a step count that ran past the first or latest sample (and took the last one).
  bool m_bPastEnd = false;
  int32_t m_iSchemaVersion = 0;
  // Complete script lines of the status computation, or the item list of the inventory,
  // configuration-tree and static-analysis lookups.
  std::vector<std::string> m_vecStatusLines;
  // Of each status line, how many values its average, minimum and maximum hold: fewer than
  // the window where some of its samples logged no value.
  std::vector<int32_t> m_vecValueCounts;
  // The argument text of one graph constructor each, and the sample times (display form) of
  // the graph's points, oldest first.
  std::vector<std::string> m_vecGraphLines;
  std::vector<std::string> m_vecGraphTimes;

  // The node's metric catalogue (SetNodeKind): a label and a graph scale limit per metric,
  // then per processor of a CPU node; a metrics-table column per catalogue metric only, so
  // column i belongs to label i.
  std::vector<std::string> m_vecLabels;
  std::vector<std::string> m_vecColumns;
  std::vector<double> m_vecScaleLimits;
  std::string m_strMetricsTable;

  // m_iNodeKind (and for some kinds m_iNodeSeq) from the node type code and node key of a
  // node of a server's tree; an unknown code is the server itself.
  void ResolveServerNodeKind();
  // The same for a node of an enclosure's tree; an unknown code leaves the kind as it is.
  void ResolveStorageNodeKind();
  // Appends the kind's metric catalogue (kinds 1 to 32; any other kind adds nothing).
  void SetNodeKind(int32_t kind);
  void AddMetric(const std::string& label, const std::string& column, double scaleLimit);
  void AddMetricLabel(const std::string& label, double scaleLimit);
  void SetMetricsTable(const std::string& table) { m_strMetricsTable = table; }

  // The stored texts of m_iMessageId and m_iActionId, message markup included; " " for an
  // id of 0 or less (nothing is read) and when no text can be read.
  std::string GetAnalysisMessage() const;
  std::string GetActionMessage() const;

  // Whether the device's configuration rows at the other time and at m_strCfgTime were
  // written while its configuration did not change (equal Changes_Detected_Time). Two
  // times without a row count as the same; a lookup the database fails answers false.
  bool IsSameServerConfiguration(const std::string& otherCfgTime) const;
  // The same on the enclosure's rows for the device type "storage", else the server's.
  bool IsSameConfiguration(const std::string& otherCfgTime, const std::string& deviceType) const;
};

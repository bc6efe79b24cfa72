// Base of every monitored component of a configuration tree (buses, controllers,
// adapters, ports, drives and the subsystems themselves): agent information, validity,
// configuration-issue flags, the metrics shown on the status and graph pages, the
// analysis window and the sample count, and the virtual life of a component from
// validation through analysis to its database rows. Used under the server's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/generic_object.h"
#include "engine/framework/snmp_metric.h"
#include "engine/framework/text_lines.h"

class AgentVersionInfo;

class HardwareComponent : public GenericObject {
 public:
  static constexpr int kDefaultAnalysisSamples = 5;
  static constexpr int kMinAnalysisSamples = 2;
  static constexpr int kMaxAnalysisSamples = 25;

  HardwareComponent();
  explicit HardwareComponent(const std::string& typeName);

  virtual bool PassAgentInfo(HardwareComponent* other);
  virtual bool SetAgentInfo(AgentVersionInfo* info);
  virtual bool IsWindows();
  virtual bool IsLinux();
  virtual void SetValid(bool valid);
  virtual bool CheckValid();
  virtual bool IsValid();
  virtual bool IsPerformanceUnknown();
  virtual bool HasConfigIssues();
  virtual bool ListConfigIssues(TextLines& lines);
  virtual uint32_t GetConfigIssueFlags();
  virtual void ClearConfigIssueFlags();
  virtual void Reset();
  virtual std::string GetLocation();
  virtual void WriteConfigText(TextLines& lines);
  virtual bool WriteStaticAnalysis(TextLines& lines);
  virtual bool WriteConfigIssues(TextLines& lines, uint32_t flags);
  virtual bool ClearDisplayMetrics();
  virtual bool IsDisplayable();
  // "Status[i] = new StatusDetails('name', cur, avg, min, max)\n" per display metric.
  virtual bool WriteStatusDetails(TextLines& lines);
  // Per display metric an "ArrayValues = '...' \n" line and a "Graph[i] = new
  // GraphDetails(..." line left open for the page handler to close.
  virtual bool WriteGraphDetails(TextLines& lines);
  virtual void SetAnalysisSamples(int count);
  virtual int GetAnalysisSamples();
  virtual void CountSample();
  virtual void ResetSampleCount();
  virtual bool HasEnoughSamples();
  virtual int GetAnalyzedSamples();
  virtual bool SampleMetrics();
  virtual bool AnalyzePerformance();
  virtual bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                           StatementList& statements);
  virtual bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                            const std::string& sampleTime, StatementList& statements);

  void AddDisplayMetric(SnmpMetric* metric, double scaleLimit);
  // Appends a metric of another node as it is, scale limit unchanged (the server node shows
  // some of its subsystems' metrics).
  void AppendDisplayMetric(SnmpMetric* metric) { m_displayMetrics.push_back(metric); }
  const std::vector<SnmpMetric*>& GetDisplayMetrics() const { return m_displayMetrics; }
  AgentVersionInfo* GetAgentInfo() const { return m_pAgentInfo; }
  int GetSamplesCollected() const { return m_iSamplesCollected; }

  // The leading columns of a component metrics row: TAV_Device_Key, Sample_Time, the
  // component's id columns, Cfg_Time, Node_Seq, Analyzed_Samples, Performance,
  // Subtree_Status, Message, Action; and this node's values for them.
  static std::string MetricsRowHeaderColumns(const std::vector<std::string>& idColumns);
  std::string MetricsRowHeaderValues(const std::string& deviceKey, const std::string& sampleTime,
                                     const std::vector<std::string>& idValues,
                                     const std::string& cfgTime);

 protected:
  bool m_bIssuesWorkedOut = false;
  uint32_t m_uConfigIssueFlags = 0;

 private:
  AgentVersionInfo* m_pAgentInfo = nullptr;  // the server's; not owned
  bool m_bValid = true;
  std::vector<SnmpMetric*> m_displayMetrics;  // members of the component; not owned
  int m_iAnalysisSamples = kDefaultAnalysisSamples;
  int m_iSamplesCollected = 0;
};

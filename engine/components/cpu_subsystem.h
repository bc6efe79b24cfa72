// The CPU node of a monitored server ("CPU" below "Server"): at each configuration load the
// physical processors from the agents' processor table, the processors the operating system
// uses from the Windows or Linux agent, and the model's limits from Supported_Servers; at
// each sample the processor queue, context switches and every processor's busy percentage
// and interrupts, from which it derives the average and busiest utilisation and classifies
// the CPU. Owns its processor records and utilisation nodes (data, not tree children).
// Held by its ManagedServer; used under the server's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/processor_config.h"
#include "engine/components/processor_utilization.h"
#include "engine/framework/snmp_metric.h"
#include "engine/framework/subsystem.h"

class CPUSubsystem : public Subsystem {
 public:
  // Configuration-issue flags.
  static constexpr uint32_t kIssueDifferentSpeeds = 0x1;
  static constexpr uint32_t kIssueDifferentStepping = 0x2;  // has a text; never raised
  static constexpr uint32_t kIssueDifferentBusSpeeds = 0x4;
  static constexpr uint32_t kIssueDifferentCacheLevels = 0x8;
  static constexpr uint32_t kIssueDifferentCacheSizes = 0x10;
  static constexpr uint32_t kIssueUnusedProcessors = 0x20;
  static constexpr uint32_t kIssueUnusedCores = 0x40;

  // The agents' processor table (index column) and its cache table.
  static constexpr const char* kProcessorIndexColumn = ".1.3.6.1.4.1.32473.1.2.2.1.1.1";
  static constexpr const char* kProcessorSlotColumn = ".1.3.6.1.4.1.32473.1.2.2.1.1.2";
  static constexpr const char* kProcessorNameColumn = ".1.3.6.1.4.1.32473.1.2.2.1.1.3";
  static constexpr const char* kProcessorSpeedColumn = ".1.3.6.1.4.1.32473.1.2.2.1.1.4";
  static constexpr const char* kProcessorStepColumn = ".1.3.6.1.4.1.32473.1.2.2.1.1.5";
  static constexpr const char* kProcessorStatusColumn = ".1.3.6.1.4.1.32473.1.2.2.1.1.6";
  static constexpr const char* kProcessorFsbColumn = ".1.3.6.1.4.1.32473.1.2.2.1.1.7";
  static constexpr const char* kProcessorSocketColumn = ".1.3.6.1.4.1.32473.1.2.2.1.1.9";
  static constexpr const char* kCacheLevelColumn = ".1.3.6.1.4.1.32473.1.2.2.3.1.2";
  static constexpr const char* kCacheSizeColumn = ".1.3.6.1.4.1.32473.1.2.2.3.1.3";
  // Operating-system agents.
  static constexpr const char* kWindowsProcessorQueueOid = ".1.3.6.1.4.1.32473.19.2.2.5.0";
  static constexpr const char* kWindowsContextSwitchesOid = ".1.3.6.1.4.1.32473.19.2.2.4.0";
  static constexpr const char* kLinuxContextSwitchesOid = ".1.3.6.1.4.1.32473.23.2.2.4.0";
  static constexpr const char* kWindowsProcessorNameColumn = ".1.3.6.1.4.1.32473.19.2.3.2.1.2";
  static constexpr const char* kLinuxProcessorNameColumn = ".1.3.6.1.4.1.32473.23.2.3.2.1.2";

  CPUSubsystem();
  ~CPUSubsystem() override;
  CPUSubsystem(const CPUSubsystem&) = delete;
  CPUSubsystem& operator=(const CPUSubsystem&) = delete;

  std::string GetNodeName() override;
  bool WriteConfigTree(FILE* file) override;
  uint32_t GetConfigIssueFlags() override;
  void Reset() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  // One Processor_Cfg insert per processor record.
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  // False when the configuration is loaded already (no reload needed).
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;
  bool CollectMetrics(SnmpSession& session) override;

  // The processor record at the index; null outside the list.
  ProcessorConfig* GetProcessor(int index) const;
  int GetProcessorCount() const { return static_cast<int>(m_processors.size()); }
  ProcessorUtilization* GetUtilizationNode(int index) const;
  int GetUtilizationNodeCount() const { return static_cast<int>(m_utilization.size()); }
  // Called by the server after a complete (keep) or a partial (use) collection.
  void KeepLastGoodValues();
  void UseLastGoodValues();
  // Every processor's current busy value as an integer, joined with "#".
  void FormatIndividualProcessorBusy();
  std::string GetIndividualProcessorBusy() const { return m_sIndividualBusy; }

  // The server's product name; set by the server before every load.
  void SetModel(const std::string& model) { m_sModel = model; }
  const std::string& GetModel() const { return m_sModel; }
  int32_t GetMaxProcessors() const { return m_iMaxProcessors; }
  bool IsHyperThreadingSupported() const { return m_bHyperThreading; }
  int32_t GetExpectedLogicalProcessors() const { return m_iExpectedLogical; }

  // The values of the server's Server_Metrics row.
  SnmpMetric& GetProcessorQueue() { return m_processorQueue; }
  SnmpMetric& GetContextSwitches() { return m_contextSwitches; }
  SnmpMetric& GetInterrupts() { return m_interrupts; }
  SnmpMetric& GetAverageUtilization() { return m_averageUtilization; }
  SnmpMetric& GetBusiestUtilization() { return m_busiestUtilization; }

 private:
  bool LoadProcessors(SnmpSession& session);
  bool LoadUtilizationNodes(SnmpSession& session);
  bool LoadModelLimits();
  // Sets collected partially as the only outcome of a collection that missed values.
  bool CollectedPartly();

  std::string m_sModel;
  SnmpMetric m_processorQueue;
  SnmpMetric m_contextSwitches;
  SnmpMetric m_interrupts;
  SnmpMetric m_averageUtilization;
  SnmpMetric m_busiestUtilization;
  std::string m_sIndividualBusy;
  int32_t m_iMaxProcessors = 0;    // Max_Processors of the model; 0 when unknown
  bool m_bHyperThreading = false;  // Hyper_Threading_Support of the model above 0
  int32_t m_iExpectedLogical = 0;  // processor records, doubled with hyper-threading
  std::vector<std::unique_ptr<ProcessorConfig>> m_processors;
  std::vector<std::unique_ptr<ProcessorUtilization>> m_utilization;
};

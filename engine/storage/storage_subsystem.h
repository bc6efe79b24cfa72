// The storage node of a monitored server, a member of its ManagedServer. Storage
// discovery is not part of this engine yet: the node loads with no controllers, has
// nothing to collect (so its collection counts as complete and never holds a server's
// sample back), and writes no rows of its own. Used under the server's lock.
#pragma once

#include <string>

#include "engine/core/snmp_metric.h"
#include "engine/core/subsystem.h"

class PCISubsystem;

class StorageSubsystem : public Subsystem {
 public:
  StorageSubsystem();
  ~StorageSubsystem() override;

  std::string GetNodeName() override;
  bool WriteConfigTree(FILE* file) override;
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  bool InValidateConfig(SnmpSession& session) override;
  bool CollectMetrics(SnmpSession& session) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  void Reset() override;
  void SetAnalysisSamples(int count) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                    const std::string& sampleTime, StatementList& statements) override;

  virtual bool BuildTree();
  bool LinkControllersToPciDevices(PCISubsystem* pci);
  void WriteInventorySummary(TextLines& lines);
  void SaveDiskCounterBaselines();
  void ComputeDiskSamples();
  // Operating-system physical disks found at the last load, for the server's inventory.
  int GetOsPhysicalDiskCount() const { return 0; }

  SnmpMetric& GetTransfersMetric() { return m_TransfersPerSec; }
  SnmpMetric& GetMBytesMetric() { return m_MBytesPerSec; }

 private:
  SnmpMetric m_TransfersPerSec;
  SnmpMetric m_MBytesPerSec;
};

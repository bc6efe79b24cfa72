// One disk drive behind an IDE controller: the row of the agent's ATA disk table, its place
// (controller, channel, logical drive), the operating-system disk it maps to, its queue
// analysis and its rows. Owned by the AtaSubsystem that found it; used under the server's
// lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/hardware_component.h"
#include "engine/framework/shared_text.h"
#include "engine/framework/snmp_metric.h"
#include "engine/storage/read_write_metric_set.h"
#include "engine/storage/read_write_sample.h"

class AtaChannel;
class AtaLogicalDrive;
class IDECntlr;
class OsPhysicalDisk;
class SnmpSession;

class AtaDisk : public HardwareComponent {
 public:
  static constexpr int kSpare = 2;

  AtaDisk();
  ~AtaDisk() override;

  std::string GetNodeName() override;
  void SetValid(bool valid) override;
  bool CheckValid() override;
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                    const std::string& sampleTime, StatementList& statements) override;

  void MarkLogicalDriveNotOk() { m_bLogicalDriveNotOk = true; }
  bool InitializeDisplayMetrics();
  // True when the status differs from the one loaded or cannot be read.
  bool InValidateConfig(SnmpSession& session);

  // Mapped through its logical drive when it has one, else through its own OS disk.
  bool IsMapped() const;
  bool IsFailed() const { return m_iStatus == 1 || m_iStatus == 4; }
  bool IsSpare() const { return m_iSpare == kSpare; }
  bool CheckComplete();
  void AppendLocation(TextLines& lines) const { lines.push_back(m_sLocation); }

  // Filled by the subsystem's disk walk.
  int32_t m_iControllerIndex = 0;
  int32_t m_iDiskIndex = 0;
  SharedText m_sStatusOid;
  int32_t m_iStatus = 0;
  std::string m_sModel;
  int32_t m_iSize = 0;      // MBytes of 1000000 bytes
  int32_t m_iCapacity = 0;  // MBytes of 1048576 bytes
  int32_t m_iChannel = 0;   // 2 primary, 3 secondary
  int32_t m_iPosition = 0;  // 2 master, 3 slave
  int32_t m_iLogicalDriveNumber = 0;
  int32_t m_iSpare = 0;
  std::string m_sOsName;
  std::string m_sLocation;

  // Links; none owned.
  OsPhysicalDisk* m_pOsDisk = nullptr;
  IDECntlr* m_pController = nullptr;
  AtaLogicalDrive* m_pLogicalDrive = nullptr;
  AtaChannel* m_pChannel = nullptr;

  const ReadWriteSample& GetSample() const { return m_sample; }
  SnmpMetric& GetQueueMetric() { return m_metrics.QueueLength(); }

 private:
  ReadWriteMetricSet m_metrics;
  ReadWriteSample m_sample;
  bool m_bComplete = true;
  bool m_bLogicalDriveNotOk = false;
};

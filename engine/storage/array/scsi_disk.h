// One disk on a plain SCSI host adapter: a disk target of the agent's SCSI tables. It has no
// I/O counters of its own; each sample copies the sample of the operating-system disk it is
// mapped to, and its analysis rates the average queue length. Owned by the controller that
// adopts it (by the SCSI subsystem while no controller has); used under the server's lock.
#pragma once

#include <string>

#include "engine/framework/snmp_metric.h"
#include "engine/storage/hard_drive.h"
#include "engine/storage/read_write_metric_set.h"

class OsPhysicalDisk;
class ScsiCntlr;
class SnmpSession;

class ScsiDisk : public HardDrive {
 public:
  static constexpr int kMsgNotEnoughSamples = 4500;
  static constexpr int kMsgFailedMapped = 4501;
  static constexpr int kMsgUnmapped = 4502;
  static constexpr int kMsgNormal = 4510;
  static constexpr int kMsgHigh = 4520;
  static constexpr int kMsgVeryHigh = 4530;
  static constexpr int kActVeryHigh = 4530;
  static constexpr const char* kUnassignedName = "<!=STO_Unassigned>Unassigned<!/STO_Unassigned>";

  ScsiDisk();
  ~ScsiDisk() override;

  // "ID i: ", the short model name and, when mapped, the OS disk in parentheses.
  std::string GetNodeName() override;
  void WriteConfigText(TextLines& lines) override;
  void SetAnalysisSamples(int count) override;
  // False for a disk that is not valid (unmapped or failed): its metrics keep their values.
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;

  // True when the drive status read again differs from the one found at discovery, or
  // cannot be read; logs which.
  bool InValidateConfig(SnmpSession& session);
  void InitializeDisplayMetrics();
  // Where the disk sits on its bus; nothing when it has no bus.
  void DescribeLocation(TextLines& lines);

  const std::string& GetOsDiskName() const { return m_sOsDiskName; }
  void SetOsDiskName(const std::string& name) { m_sOsDiskName = name; }
  // The OS disk whose sample the disk takes; not owned, null while unmapped.
  OsPhysicalDisk* GetOsDisk() const { return m_pOsDisk; }
  void SetOsDisk(OsPhysicalDisk* disk) { m_pOsDisk = disk; }
  bool IsMapped() const { return m_pOsDisk != nullptr; }
  // The controller that adopted the disk; not owned, null until then.
  ScsiCntlr* GetController() const { return m_pController; }
  void SetController(ScsiCntlr* controller) { m_pController = controller; }

  SnmpMetric& GetReadsMetric() { return m_metrics.Reads(); }
  SnmpMetric& GetWritesMetric() { return m_metrics.Writes(); }
  SnmpMetric& GetReadMBytesMetric() { return m_metrics.ReadMBytes(); }
  SnmpMetric& GetWriteMBytesMetric() { return m_metrics.WriteMBytes(); }
  SnmpMetric& GetReadMillisecMetric() { return m_metrics.MillisecPerRead(); }
  SnmpMetric& GetWriteMillisecMetric() { return m_metrics.MillisecPerWrite(); }
  SnmpMetric& GetQueueMetric() { return m_metrics.QueueLength(); }

 private:
  std::string m_sOsDiskName;
  OsPhysicalDisk* m_pOsDisk = nullptr;
  ScsiCntlr* m_pController = nullptr;
  ReadWriteMetricSet m_metrics;
};

// The node below "Storage" of an operating-system disk that no storage component claimed,
// so that its I/O is still shown and logged. It is never analysed: status 0 with the
// not-traced message for its whole life. Owned by the OsPhysicalDiskSystem; used under the
// server's lock.
#pragma once

#include <string>

#include "engine/framework/hardware_component.h"
#include "engine/framework/snmp_metric.h"
#include "engine/storage/read_write_metric_set.h"

class OsPhysicalDisk;

class UntracedOsDisk : public HardwareComponent {
 public:
  static constexpr int kMsgNotTraced = 4004;

  UntracedOsDisk();
  ~UntracedOsDisk() override;

  std::string GetNodeName() override;
  void WriteConfigText(TextLines& lines) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                    const std::string& sampleTime, StatementList& statements) override;
  virtual bool InitializeDisplayMetrics();

  // The disk it stands for; set by its creator right after construction.
  void SetOsDisk(OsPhysicalDisk* disk) { m_pOsDisk = disk; }
  OsPhysicalDisk* GetOsDisk() const { return m_pOsDisk; }

 private:
  OsPhysicalDisk* m_pOsDisk = nullptr;  // the system's; not owned
  ReadWriteMetricSet m_metrics;
};

// One logical drive that an IDE RAID controller builds from ATA disks: the row of the
// agent's ATA logical-drive table, its member and spare disks, the operating-system disk it
// maps to, and the share of that disk's I/O that reaches each member (through the RAID
// model). Owned by the AtaSubsystem that found it; used under the server's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/hardware_component.h"
#include "engine/framework/shared_text.h"
#include "engine/framework/snmp_metric.h"
#include "engine/storage/raid_geometry.h"
#include "engine/storage/raid_level.h"
#include "engine/storage/read_write_metric_set.h"
#include "engine/storage/read_write_sample.h"

class AtaDisk;
class IDECntlr;
class OsPhysicalDisk;
class SnmpSession;

class AtaLogicalDrive : public HardwareComponent {
 public:
  AtaLogicalDrive();
  ~AtaLogicalDrive() override;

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

  void SetGeometry();
  bool InitializeDisplayMetrics();
  bool InValidateConfig(SnmpSession&) { return false; }

  // Only a drive of several members is shown, listed and written.
  bool IsShown() const { return m_members.size() > 1; }
  int GetMemberCount() const { return static_cast<int>(m_members.size()); }
  const ReadWriteSample& GetSample() const { return m_sample; }
  const ReadWriteSample& GetPerDiskSample() const { return m_perDisk; }
  const RaidGeometry& GetGeometry() const { return m_geometry; }

  // Filled by the subsystem's logical-drive walk.
  int32_t m_iControllerIndex = 0;
  int32_t m_iIndex = 0;
  SharedText m_sStatusOid;
  int32_t m_iStatus = 0;  // 2 is OK
  RaidLevel m_raidLevel;
  int32_t m_iSize = 0;
  int32_t m_iCapacity = 0;
  int32_t m_iStripeSize = 0;  // KBytes
  std::string m_sOsName;
  std::vector<int32_t> m_memberIndexes;
  std::vector<int32_t> m_spareIndexes;

  // Links; none owned.
  OsPhysicalDisk* m_pOsDisk = nullptr;
  IDECntlr* m_pController = nullptr;
  std::vector<AtaDisk*> m_members;
  std::vector<AtaDisk*> m_spares;

 private:
  ReadWriteMetricSet m_metrics;
  ReadWriteSample m_sample;
  ReadWriteSample m_perDisk;
  RaidGeometry m_geometry;
};

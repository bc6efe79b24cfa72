// The IDE/ATA storage of one server: walks the agent's IDE tables into IDE controllers, ATA
// disks and ATA logical drives, links them, lets them claim operating-system disks and PCI
// records, and passes sampling, analysis and rows on to them. A member of the server's
// storage node, which owns it; owns every controller, disk and logical drive it found.
// Used under the server's lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/ata_disk.h"
#include "engine/storage/ata_logical_drive.h"
#include "engine/storage/ide_cntlr.h"
#include "engine/storage/storage_family.h"

class OsPhysicalDiskSystem;
class PCISubsystem;

class AtaSubsystem : public StorageFamily {
 public:
  // A revision that cannot be read is taken as this one, which reports no OS names.
  static constexpr int kDefaultRevision = 105;

  AtaSubsystem();
  ~AtaSubsystem() override;

  void Reset() override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                    const std::string& sampleTime, StatementList& statements) override;
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;

  bool MapToOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo* agentInfo);
  bool AreAllDisksMapped() const { return true; }
  void LinkControllersToPciDevices(PCISubsystem* pci);
  int GetBytesPerSample() const;

  int GetRevision() const { return m_iRevision; }
  int GetDiskCount() const { return static_cast<int>(m_disks.size()); }
  AtaDisk* GetDisk(int i) const { return m_disks[i].get(); }
  int GetLogicalDriveCount() const { return static_cast<int>(m_logicalDrives.size()); }
  AtaLogicalDrive* GetLogicalDrive(int i) const { return m_logicalDrives[i].get(); }
  int GetIdeControllerCount() const { return static_cast<int>(m_cntlrs.size()); }
  IDECntlr* GetIdeController(int i) const { return m_cntlrs[i]; }

 private:
  bool LoadDisks(SnmpSession& session, AgentVersionInfo* agentInfo);
  bool LoadLogicalDrives(SnmpSession& session, AgentVersionInfo* agentInfo);
  bool LoadControllers(SnmpSession& session);
  bool HasDevicesOnController(int32_t c) const;
  bool LinkComponents();
  // The agent's OS-name column without its prefix, or "UnAssigned" / "Not Mapped"; false
  // when the component gets no name the OS disks can match.
  bool ReadOsName(SnmpSession& session, const std::string& oid, AgentVersionInfo* agentInfo,
                  std::string& name);

  int m_iRevision = 0;
  std::vector<IDECntlr*> m_cntlrs;  // owned through the family's controller list
  std::vector<std::unique_ptr<AtaDisk>> m_disks;
  std::vector<std::unique_ptr<AtaLogicalDrive>> m_logicalDrives;
};

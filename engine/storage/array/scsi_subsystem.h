// The plain SCSI storage of one server: its SCSI host adapters, their buses and disks.
// Discovers them from the agent's SCSI controller, target and physical drive tables, lets
// the controllers adopt the buses and disks of their index, maps the disks to the
// operating-system disks by name, ties the controllers to the server's PCI records, and
// forwards sampling, analysis and the change test to the controllers and the rows to its
// lists. Buses and disks that no controller adopts stay in the lists, owned here, and are
// written with Node_Seq 0. A member of the server's storage node; used under the server's
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/array/scsi_bus.h"
#include "engine/storage/array/scsi_cntlr.h"
#include "engine/storage/array/scsi_disk.h"
#include "engine/storage/storage_family.h"

class OsPhysicalDiskSystem;
class PCISubsystem;

class ScsiSubsystem : public StorageFamily {
 public:
  static constexpr int kBytesPerController = 74;
  static constexpr int kBytesPerBus = 67;
  static constexpr int kBytesPerDisk = 97;

  ScsiSubsystem();
  ~ScsiSubsystem() override;

  // Deletes the controllers (with their buses and disks) and what none of them adopted.
  void Reset() override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                    StatementList& statements) override;
  // An agent without the SCSI group loads nothing and succeeds; a read failing after the
  // first answer fails the load.
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;

  void MapOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo* agentInfo);
  bool AreAllDisksMapped() const;
  void LinkControllersToPciDevices(PCISubsystem* pci);
  int GetBytesPerSample() const;

  int GetScsiControllerCount() const { return static_cast<int>(m_cntlrs.size()); }
  ScsiCntlr* GetScsiController(int index) const { return m_cntlrs[index]; }
  const std::vector<ScsiBus*>& GetBuses() const { return m_buses; }
  const std::vector<ScsiDisk*>& GetDisks() const { return m_disks; }
  bool HasControllerInSlot(int32_t slot) const;

  void WriteAdapterConfigRows(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements);
  void WriteBusConfigRows(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements);
  void WriteDriveConfigRows(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements);
  void WriteAdapterMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                               const std::string& sampleTime, StatementList& statements);
  void WriteBusMetricsRows(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                           StatementList& statements);
  void WriteDriveMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                             const std::string& sampleTime, StatementList& statements);

 private:
  enum class WalkResult { kRows, kNoGroup, kFailed };
  WalkResult WalkControllers(SnmpSession& session, AgentVersionInfo* agentInfo);
  WalkResult WalkDisks(SnmpSession& session, AgentVersionInfo* agentInfo);
  void LinkComponents();

  std::vector<ScsiCntlr*> m_cntlrs;  // owned through the family's controller list
  std::vector<ScsiBus*> m_buses;     // adopted ones belong to their controller
  std::vector<ScsiDisk*> m_disks;    // adopted ones belong to their controller
  std::vector<std::unique_ptr<ScsiBus>> m_ownBuses;    // found and not (yet) adopted
  std::vector<std::unique_ptr<ScsiDisk>> m_ownDisks;   // found and not (yet) adopted
};

// The server's own array-controller storage: discovers the array controllers, their SCSI
// buses, physical drives and logical drives from the agent's tables, links them into
// controllers and drive arrays, maps logical drives to operating-system disks, links the
// controllers to PCI records and fibre-channel attachments, passes the per-sample work on
// to the controllers and writes the family's configuration and metrics rows. Owns the
// controllers; buses, drives and logical drives belong to the controller that adopts them,
// and those that no controller adopts stay with the subsystem until its reset. A member of
// the server's storage node; used under the server's lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/framework/subsystem.h"

class AgentVersionInfo;
class DriveArray;
class OsPhysicalDiskSystem;
class PCISubsystem;
class RUXTesselCntlr;
class RUXTesselLgclDrive;
class SnmpSession;
class StorageAttachment;
class TesselPhysicalDrive;
class TesselScsiBus;

class TesselStorageSubsystem : public Subsystem {
 public:
  TesselStorageSubsystem();
  ~TesselStorageSubsystem() override;

  // Deletes the controllers (with all they adopted) and the elements nobody adopted.
  void Reset() override;
  // Every controller is asked; valid when all are (and without controllers).
  bool CheckValid() override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                    StatementList& statements) override;
  // Only while a reload is needed: the four walks and the linking. A walk that fails
  // resets the subsystem and fails the load.
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  // True at the first controller whose configuration changed.
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;

  // The walks, each filling its list in the agent's row order; false when a value of a
  // row cannot be read.
  bool WalkControllers(SnmpSession& session);
  bool WalkBuses(SnmpSession& session);
  bool WalkDrives(SnmpSession& session);
  bool WalkLogicalDrives(SnmpSession& session, AgentVersionInfo* agentInfo);
  // True when the SCSI target table has a bus target (type 5) on this controller and bus:
  // the bus is a plain SCSI controller's.
  static bool IsPlainScsiBus(SnmpSession& session, int32_t controllerIndex, int32_t busIndex);

  bool LinkComponents();
  bool MapOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo* agentInfo);
  bool AreAllLogicalDrivesMapped();
  void LinkControllersToPciDevices(PCISubsystem* pci);
  void AttachStorage(std::vector<StorageAttachment*> attachments);
  int GetBytesPerSample() const;

  // The subsystem takes ownership; for controllers built without an agent.
  RUXTesselCntlr* AddController(std::unique_ptr<RUXTesselCntlr> controller);
  int GetControllerCount() const { return static_cast<int>(m_controllers.size()); }
  RUXTesselCntlr* GetController(int index) const { return m_controllers[index]; }
  const std::vector<RUXTesselCntlr*>& GetControllers() const { return m_controllers; }
  const std::vector<TesselPhysicalDrive*>& GetDrives() const { return m_drives; }
  const std::vector<TesselScsiBus*>& GetBuses() const { return m_buses; }
  const std::vector<RUXTesselLgclDrive*>& GetLogicalDrives() const { return m_logicalDrives; }
  const std::vector<DriveArray*>& GetDriveArrays() const { return m_driveArrays; }

 private:
  // Deletes the buses, drives and logical drives of the lists that no controller adopted
  // and empties those lists.
  void ReleaseBuses();
  void ReleaseDrives();
  void ReleaseLogicalDrives();

  std::vector<RUXTesselCntlr*> m_controllers;  // owned
  std::vector<TesselPhysicalDrive*> m_drives;
  std::vector<TesselScsiBus*> m_buses;
  std::vector<RUXTesselLgclDrive*> m_logicalDrives;
  std::vector<DriveArray*> m_driveArrays;  // the controllers'
};

// The "Storage" node of a monitored server and the owner of all its storage: file systems,
// operating-system disks, the fibre-channel layer and the ATA, array-controller and SCSI
// families. Drives their life cycle in fixed orders, builds the storage part of the tree
// (untraced disks, controllers, fibre arrays), and computes the node's status, issues,
// texts and its two I/O metrics from the operating-system disks. A member of its
// ManagedServer; used under the server's lock (also by page requests that hold it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/snmp_metric.h"
#include "engine/framework/subsystem.h"
#include "engine/storage/ata_subsystem.h"
#include "engine/storage/fibre/fca_enclosure.h"
#include "engine/storage/file_system_subsystem.h"
#include "engine/storage/os_physical_disk_system.h"
#include "engine/storage/array/scsi_subsystem.h"
#include "engine/storage/array/tessel_storage_subsystem.h"

class Controller;
class PCISubsystem;

class StorageSubsystem : public Subsystem {
 public:
  StorageSubsystem();
  ~StorageSubsystem() override;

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
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                    const std::string& sampleTime, StatementList& statements) override;
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;
  // Reads the operating-system disks. False only when they were read in part; a server
  // without disks counts as completely collected, disks that answer nothing as nothing
  // collected.
  bool CollectMetrics(SnmpSession& session) override;

  // The children of the node: untraced disks, then the controllers, then the fibre arrays.
  virtual bool BuildTree();
  void LinkControllersToPciDevices(PCISubsystem* pci);
  void AttachStorage(std::vector<StorageAttachment*> attachments);
  bool IsAllStorageAccessible();
  void WriteInventorySummary(TextLines& lines);
  void SaveDiskCounterBaselines();
  void ComputeDiskSamples();
  int GetBytesPerSample();
  int GetOsPhysicalDiskCount() const { return m_osDisks.GetDiskCount(); }

  SnmpMetric& GetTransfersMetric() { return m_TransfersPerSec; }
  SnmpMetric& GetMBytesMetric() { return m_MBytesPerSec; }
  const std::vector<Controller*>& GetControllers() const { return m_controllers; }

  AtaSubsystem& GetAta() { return m_ata; }
  TesselStorageSubsystem& GetArrays() { return m_arrays; }
  ScsiSubsystem& GetScsi() { return m_scsi; }
  FileSystemSubsystem& GetFileSystems() { return m_fileSystems; }
  OsPhysicalDiskSystem& GetOsDisks() { return m_osDisks; }
  FCAEnclosure& GetFibreChannel() { return m_fibre; }

 private:
  AtaSubsystem m_ata;
  TesselStorageSubsystem m_arrays;
  ScsiSubsystem m_scsi;
  FileSystemSubsystem m_fileSystems;
  OsPhysicalDiskSystem m_osDisks;
  FCAEnclosure m_fibre;
  std::vector<Controller*> m_controllers;  // the members' controllers; not owned
  SnmpMetric m_TransfersPerSec;
  SnmpMetric m_MBytesPerSec;
};

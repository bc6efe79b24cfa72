// The fibre-channel storage of one server: its host bus adapters, the external fibre arrays
// it sees, the logical drives of those arrays and the attachment records between adapter
// ports and arrays, read from the agent. Arrays of network-storage models are tied to the
// registry's shared enclosure of their serial, and each mapped drive on one gets the server's
// share of the enclosure's drive. No tree node itself: the storage root shows its adapters
// and arrays. A member of the server's storage node; used by the worker holding the server's
// lock. Every use of the registry or an enclosure is under their locks, the registry's first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/subsystem.h"
#include "engine/storage/fibre/fca_host_controller.h"
#include "engine/storage/fibre/fca_lgcl_drive.h"
#include "engine/storage/fibre/fibre_array.h"
#include "engine/storage/fibre/storage_attachment.h"

class AgentVersionInfo;
class OsPhysicalDiskSystem;
class PCISubsystem;

class FCAEnclosure : public Subsystem {
 public:
  // The agent's tables, each entry as a text to which the column (and row) are appended.
  static constexpr const char* kHostControllerEntry = ".1.3.6.1.4.1.32473.16.2.7.1.1.";
  static constexpr const char* kLogicalDriveEntry = ".1.3.6.1.4.1.32473.16.2.3.1.1.";
  static constexpr const char* kArrayEntry = ".1.3.6.1.4.1.32473.8.2.2.1.1.";
  static constexpr const char* kPortAttachmentEntry = ".1.3.6.1.4.1.32473.8.2.2.7.1.";
  static constexpr const char* kControllerAttachmentEntry = ".1.3.6.1.4.1.32473.8.2.2.8.1.";
  // Database bytes of one sample per component.
  static constexpr int kBytesPerLogicalDrive = 99;
  static constexpr int kBytesPerFibreArray = 77;
  static constexpr int kBytesPerHba = 74;

  FCAEnclosure();
  ~FCAEnclosure() override;
  FCAEnclosure(const FCAEnclosure&) = delete;
  FCAEnclosure& operator=(const FCAEnclosure&) = delete;

  std::string GetNodeName() override { return "Storage"; }
  // ClearConfig.
  void Reset() override;
  void SetAnalysisSamples(int count) override;
  // Arrays (which feed their shared enclosures, each under its enclosure's lock), then
  // adapters; false while nothing is loaded.
  bool SampleMetrics() override;
  // Arrays, keeping their worst own status, then adapters; the own status is not set.
  bool AnalyzePerformance() override;
  // The enclosure, adapter and logical-drive configuration statements, appended in order.
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) override;
  // The enclosure, logical-drive and adapter metrics statements, appended in order.
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                    StatementList& statements) override;
  // Only when a reload is needed: the four walks, then the links. False (everything cleared)
  // when a walk ended on an unreadable row.
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  // True when the arrays or the logical drives no longer match the agent; lets the shared
  // enclosures revalidate themselves.
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;
  int GetWorstArrayStatus() const { return m_iWorstArrayStatus; }

  void ClearConfig();
  // Maps the drives to the operating-system disks by the Windows or Linux key, then lets
  // each array take its mapped drives and build its tree children. Always true.
  bool MapOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo* agentInfo);
  // Ties each network-storage array to the registry's enclosure of its serial (made and
  // read when new) and gives its drives their shares; false at the first refused lock or
  // failed enclosure, leaving the arrays after it untied.
  bool AttachSharedEnclosures(SnmpSession& session, const std::string& serverSerial, const std::string& serverName);
  void LinkAttachmentsToHbas(std::vector<StorageAttachment*> attachments);
  // Adapters claim their PCI records; unclaimed records the adapter factory recognises
  // become adapters numbered from 128.
  void FindHbasInPciDevices(PCISubsystem* pci);
  bool AreLogicalDrivesMapped() const;
  int GetBytesPerSample() const;

  bool InValidateEnclosures(SnmpSession& session);
  bool InValidateLgclDrives(SnmpSession& session);
  bool HasLogicalDriveOnStorage(int32_t storageIndex) const;
  FCALgclDrive* FindLogicalDriveByOsDiskName(const std::string& name) const;

  void WriteEnclosureCfgRows(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements);
  void WriteHbaCfgRows(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements);
  void WriteLogicalDriveCfgRows(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements);
  void WriteEnclosureMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                                 const std::string& sampleTime, StatementList& statements);
  void WriteLogicalDriveMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                                    const std::string& sampleTime, StatementList& statements);
  void WriteHbaMetricsRows(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                           StatementList& statements);

  std::vector<StorageAttachment*> GetAttachments() const;
  int GetHbaCount() const { return static_cast<int>(m_vHbas.size()); }
  FCAHostController* GetHba(int index) const { return m_vHbas[index].get(); }
  int GetFibreArrayCount() const { return static_cast<int>(m_vFibreArrays.size()); }
  FibreArray* GetFibreArray(int index) const { return m_vFibreArrays[index].get(); }
  int GetLogicalDriveCount() const { return static_cast<int>(m_vLogicalDrives.size()); }
  FCALgclDrive* GetLogicalDrive(int index) const { return m_vLogicalDrives[index]; }

  // The layer takes ownership (tests of the storage root).
  FCAHostController* AddHba(std::unique_ptr<FCAHostController> hba);
  FibreArray* AddFibreArray(std::unique_ptr<FibreArray> array);

 private:
  bool LoadHostControllers(SnmpSession& session);
  bool LoadLogicalDrives(SnmpSession& session, AgentVersionInfo* agentInfo);
  bool LoadFibreArrays(SnmpSession& session);
  bool LoadAttachments(SnmpSession& session);
  bool LoadPortAttachments(SnmpSession& session);
  bool LoadControllerAttachments(SnmpSession& session);
  bool LinkLoadedObjects();
  // Frees the drives that no array took over (the arrays free theirs).
  void DeleteUnheldLogicalDrives();
  bool IsWindowsAgent() const;
  bool IsLinuxAgent() const;

  std::vector<std::unique_ptr<FibreArray>> m_vFibreArrays;
  std::vector<std::unique_ptr<FCAHostController>> m_vHbas;
  // Not owning: a mapped drive belongs to its array; this layer frees the others.
  std::vector<FCALgclDrive*> m_vLogicalDrives;
  std::vector<std::unique_ptr<StorageAttachment>> m_vAttachments;
  int m_iWorstArrayStatus = 0;
};

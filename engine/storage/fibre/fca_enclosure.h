// The fibre-channel storage layer of one server: its host bus adapters, fibre arrays,
// fibre-channel logical drives and storage attachments. Discovery of fibre-channel storage
// is not built yet: the layer loads, claims and attaches nothing, and its lists stay as its
// owner fills them. A member of the server's storage node; used under the server's lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/framework/subsystem.h"
#include "engine/storage/fibre/fca_host_controller.h"
#include "engine/storage/fibre/fibre_array.h"
#include "engine/storage/fibre/storage_attachment.h"

class AgentVersionInfo;
class OsPhysicalDiskSystem;
class PCISubsystem;

class FCAEnclosure : public Subsystem {
 public:
  FCAEnclosure();
  ~FCAEnclosure() override;

  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  // Analyses the fibre arrays (keeping their worst own status), then the adapters.
  bool AnalyzePerformance() override;
  void Reset() override;

  void MapOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo* agentInfo);
  void AttachSharedEnclosures(SnmpSession& session, const std::string& serial, const std::string& serverName);
  void LinkAttachmentsToHbas(std::vector<StorageAttachment*> attachments);
  void FindHbasInPciDevices(PCISubsystem* pci);
  bool AreLogicalDrivesMapped() const;
  int GetBytesPerSample() const;
  // The worst own status of the fibre arrays at the last analysis; 0 when there is none.
  int GetWorstFibreArrayStatus() const { return m_iWorstArrayStatus; }

  std::vector<StorageAttachment*> GetAttachments() const;
  int GetHbaCount() const { return static_cast<int>(m_hbas.size()); }
  FCAHostController* GetHba(int index) const { return m_hbas[index].get(); }
  int GetFibreArrayCount() const { return static_cast<int>(m_arrays.size()); }
  FibreArray* GetFibreArray(int index) const { return m_arrays[index].get(); }

  // The layer takes ownership; for the discovery to come, and for tests.
  FCAHostController* AddHba(std::unique_ptr<FCAHostController> hba);
  FibreArray* AddFibreArray(std::unique_ptr<FibreArray> array);
  void AddAttachment(std::unique_ptr<StorageAttachment> attachment);

 private:
  std::vector<std::unique_ptr<StorageAttachment>> m_attachments;
  std::vector<std::unique_ptr<FibreArray>> m_arrays;
  std::vector<std::unique_ptr<FCAHostController>> m_hbas;
  int m_iWorstArrayStatus = 0;
};

// The ATA/IDE storage of one server: its IDE controllers and ATA disks. Discovery is not
// built yet: the family loads nothing and maps no disk. A member of the server's storage
// node; used under the server's lock.
#pragma once

#include "engine/storage/storage_family.h"

class OsPhysicalDiskSystem;
class PCISubsystem;

class AtaSubsystem : public StorageFamily {
 public:
  AtaSubsystem();

  void Reset() override;

  void MapToOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo* agentInfo);
  bool AreAllDisksMapped() const { return true; }
  void LinkControllersToPciDevices(PCISubsystem* pci);
  // ATA disks found by the load.
  int GetDiskCount() const { return m_iDiskCount; }
  void SetDiskCount(int count) { m_iDiskCount = count; }

 private:
  int m_iDiskCount = 0;
};

// The SCSI storage of one server: its SCSI controllers, buses and disks. Discovery is not
// built yet: the family loads nothing and maps no disk. A member of the server's storage
// node; used under the server's lock.
#pragma once

#include "engine/storage/storage_family.h"

class OsPhysicalDiskSystem;
class PCISubsystem;

class ScsiSubsystem : public StorageFamily {
 public:
  ScsiSubsystem();

  void MapOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo* agentInfo);
  bool AreAllDisksMapped() const { return true; }
  void LinkControllersToPciDevices(PCISubsystem* pci);
};

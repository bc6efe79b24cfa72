// The array-controller storage of one server: its array controllers with their drive arrays
// and logical and physical drives. Discovery is not built yet: the family loads nothing,
// maps no disk and takes no attachment. A member of the server's storage node; used under
// the server's lock.
#pragma once

#include <vector>

#include "engine/storage/storage_family.h"

class OsPhysicalDiskSystem;
class PCISubsystem;
class StorageAttachment;

class TesselStorageSubsystem : public StorageFamily {
 public:
  TesselStorageSubsystem();

  void MapOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo* agentInfo);
  void AttachStorage(std::vector<StorageAttachment*> attachments);
  bool AreAllLogicalDrivesMapped() const { return true; }
  void LinkControllersToPciDevices(PCISubsystem* pci);
};

/*
 * Does nothing beyond naming the family: mapping, attaching and linking return at once and leave
 * their arguments untouched.
 */
#include "engine/storage/tessel_storage_subsystem.h"

TesselStorageSubsystem::TesselStorageSubsystem() : StorageFamily("Array Storage") {}

void TesselStorageSubsystem::MapOsDisks(OsPhysicalDiskSystem&, AgentVersionInfo*) {}

void TesselStorageSubsystem::AttachStorage(std::vector<StorageAttachment*>) {}

void TesselStorageSubsystem::LinkControllersToPciDevices(PCISubsystem*) {}

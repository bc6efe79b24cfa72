/*
 * Names the SCSI family and leaves its two mapping steps empty.
 */
#include "engine/storage/scsi_subsystem.h"

ScsiSubsystem::ScsiSubsystem() : StorageFamily("SCSI Storage") {}

void ScsiSubsystem::MapOsDisks(OsPhysicalDiskSystem&, AgentVersionInfo*) {}

void ScsiSubsystem::LinkControllersToPciDevices(PCISubsystem*) {}

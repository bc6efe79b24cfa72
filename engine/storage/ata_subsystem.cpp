#include "engine/storage/ata_subsystem.h"

AtaSubsystem::AtaSubsystem() : StorageFamily("ATA Storage") {}

void AtaSubsystem::Reset() {
  StorageFamily::Reset();
  m_iDiskCount = 0;
}

void AtaSubsystem::MapToOsDisks(OsPhysicalDiskSystem&, AgentVersionInfo*) {}

void AtaSubsystem::LinkControllersToPciDevices(PCISubsystem*) {}

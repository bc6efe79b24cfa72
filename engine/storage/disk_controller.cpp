/*
 * Holds the buses and drives of a controller and passes window changes, sampling and analysis on
 * to them. Drives are owned in one list while a bus and a drive only point at each other, so buses
 * have to be added before the drives and cleared before them.
 */
#include "engine/storage/disk_controller.h"

DiskController::DiskController(const std::string& typeName) : Controller(typeName) {}

// The qualified call runs this class's own Reset: the derived part is already gone when a base
// destructor runs.
DiskController::~DiskController() { DiskController::Reset(); }

void DiskController::Reset() {
  HardwareComponent::Reset();
  // Buses refer to the drives, so they go first.
  m_buses.clear();
  m_drives.clear();
  ClearChildren();
}

void DiskController::SetAnalysisSamples(int count) {
  Controller::SetAnalysisSamples(count);
  for (SnmpMetric* m : {&m_transfers, &m_millisecPerTransfer, &m_queueLength})
    m->SetAnalysisSamples(GetAnalysisSamples());  // as kept (2..25)
  for (auto& bus : m_buses) bus->SetAnalysisSamples(count);
}

bool DiskController::SampleBuses() {
  for (auto& bus : m_buses) bus->SampleMetrics();
  return true;
}

SCSIBUS* DiskController::GetBus(int index) const {
  return index < 0 || index >= GetBusCount() ? nullptr : m_buses[index].get();
}

HardDrive* DiskController::GetDrive(int index) const {
  return index < 0 || index >= GetDriveCount() ? nullptr : m_drives[index].get();
}

void DiskController::AddBus(std::unique_ptr<SCSIBUS> bus) {
  if (bus) m_buses.push_back(std::move(bus));
}

void DiskController::AddDrive(std::unique_ptr<HardDrive> drive) {
  if (!drive) return;
  HardDrive* d = drive.get();
  m_drives.push_back(std::move(drive));
  // The drive is already owned here, so one whose bus number matches no bus can still be found by
  // index or by FindDrive.
  for (auto& bus : m_buses) {
    if (bus->GetBusNumber() == d->GetBusNumber()) {
      bus->AddDrive(d);
      d->SetBus(bus.get());
      return;
    }
  }
}

HardDrive* DiskController::FindDrive(int32_t driveIndex) const {
  for (const auto& d : m_drives)
    if (d->GetDriveIndex() == driveIndex) return d.get();
  return nullptr;
}

bool DiskController::AnalyzeBuses() {
  bool any = false;
  // The call stands left of the ||, so a bus is analysed even after an earlier one answered true;
  // the other way round, the first true would skip the rest.
  for (auto& bus : m_buses) any = bus->AnalyzePerformance() || any;
  return any;
}

bool DiskController::AnalyzeDrives() {
  bool any = false;
  for (auto& d : m_drives) any = d->AnalyzePerformance() || any;
  return any;
}

// Elements of the server's own array family built by hand, as discovery and linking would
// leave them, for the tests of this folder. Test thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/array/rux_tessel_cntlr.h"
#include "engine/storage/array/rux_tessel_lgcl_drive.h"
#include "engine/storage/array/tessel_physical_drive.h"
#include "engine/storage/array/tessel_scsi_bus.h"
#include "tests/fakes/test_installation.h"

namespace tavtest {

inline std::unique_ptr<TesselPhysicalDrive> TesselDrive(int32_t controllerIndex, int32_t driveIndex, int32_t bus,
                                                         int32_t status = HardDrive::kStatusOk) {
  auto d = std::make_unique<TesselPhysicalDrive>();
  d->SetControllerIndex(controllerIndex);
  d->SetDriveIndex(driveIndex);
  d->SetBusNumber(bus);
  d->SetScsiId(driveIndex);
  d->SetDriveStatus(status);
  return d;
}

inline std::unique_ptr<TesselScsiBus> TesselBus(int32_t controllerIndex, int32_t bus) {
  auto b = std::make_unique<TesselScsiBus>();
  b->SetControllerIndex(controllerIndex);
  b->SetBusNumber(bus);
  return b;
}

// Puts an adopted logical drive into the array of its member drives, as linking does.
inline DriveArray* LinkToArray(RUXTesselCntlr& c, RUXTesselLgclDrive* ld, const std::vector<int32_t>& members,
                               const std::vector<int32_t>& spares = {}) {
  ld->GetMemberDriveIndexes() = members;
  ld->GetSpareDriveIndexes() = spares;
  DriveArray* array = c.FindArrayOfDrives(members, spares);
  if (array == nullptr) array = c.CreateArrayForDrives(members, spares);
  if (array == nullptr) return nullptr;
  array->AddLogicalDrive(ld);
  ld->SetDriveArray(array);
  ld->SetArrayLetter(array->GetArrayLetter());
  ld->SetDiskCount(array->GetPhysicalDriveCount());
  for (int i = 0; i < array->GetPhysicalDriveCount(); ++i)
    array->GetPhysicalDrive(i)->SetMembershipState(ArrayPhysicalDrive::kMember);
  return array;
}

// What the installation's log gained since `mark`, which moves to its end.
inline std::string LogSince(const TestInstallation& install, size_t& mark) {
  const std::string all = install.LogText();
  const std::string added = all.substr(mark);
  mark = all.size();
  return added;
}

}  // namespace tavtest

// Drives, buses and arrays of a small enclosure subtree for the network-storage tests: the
// test owns the drives and arrays as the enclosure would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/drive_array.h"
#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"

namespace tavtest {

// A drive with the short model name set as a reference row would set it.
class NamedNSPhyDrive : public NSPhyDrive {
 public:
  NamedNSPhyDrive(int32_t scsiId, const std::string& shortName, int32_t status = 2) {
    SetScsiId(scsiId);
    SetDriveIndex(scsiId + 100);
    SetDriveStatus(status);
    m_sShortModelName = shortName;
  }
};

struct NSSubtree {
  NSScsiBus bus;
  std::vector<std::unique_ptr<DriveArray>> arrays;
  std::vector<std::unique_ptr<NamedNSPhyDrive>> drives;

  // A drive on the bus (onBus false: a drive whose bus number matches no bus).
  NamedNSPhyDrive* AddDrive(int32_t scsiId, int32_t status = 2, bool onBus = true) {
    drives.push_back(std::make_unique<NamedNSPhyDrive>(scsiId, "M", status));
    NamedNSPhyDrive* d = drives.back().get();
    d->SetBusNumber(onBus ? bus.GetBusNumber() : 99);
    if (onBus) {
      d->SetBus(&bus);
      bus.AddDrive(d);
    }
    return d;
  }
  // The n-th array of the enclosure (1 is "A").
  DriveArray* AddArray(int n) {
    arrays.push_back(std::make_unique<DriveArray>());
    arrays.back()->SetArrayLetter(n);
    return arrays.back().get();
  }
  static void Join(DriveArray* array, NSPhyDrive* drive) {
    array->AddPhysicalDrive(drive);
    drive->SetMembershipState(ArrayPhysicalDrive::kMember);
  }
};

}  // namespace tavtest

// An enclosure with logical drives and the servers' shares of them for the network-storage
// tests. The test owns the shares, as the servers' fibre-channel drives would, and lets go
// of them before the enclosure.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_server_share.h"

namespace tavtest {

struct NSShares {
  NSEncl enclosure{"ENC-TEST-1"};
  std::vector<std::unique_ptr<NSServerShare>> shares;

  ~NSShares() { shares.clear(); }

  // A drive of the enclosure: RAID 5 over the disks, stripe 64 KB, status OK.
  NSLgclDrive* AddDrive(int32_t index, int32_t disks = 4, int32_t status = 2) {
    auto drive = std::make_unique<NSLgclDrive>();
    drive->SetNumber(index);
    drive->SetDriveStatus(status);
    drive->SetDiskCount(disks);
    drive->GetRaidLevelValue().SetCode(RaidLevel::kRaid5);
    drive->SetStripeFactor(64);
    drive->SetEnclosure(&enclosure);
    return enclosure.AddLogicalDrive(std::move(drive));
  }
  // The server's share of the drive, owned here from now on.
  NSServerShare* Share(NSLgclDrive* drive, const std::string& serverSerial) {
    NSServerShare* share = drive->FindOrCreateShare(serverSerial);
    for (auto& s : shares)
      if (s.get() == share) return share;
    shares.emplace_back(share);
    return share;
  }
};

// A server sample of the given reads per second (4 ms each) and no writes.
inline ReadWriteSample Reads(double perSecond, double mbytes = 0) {
  ReadWriteSample s;
  s.SetReadWrite(perSecond, 0, mbytes, 0, 4, 0);
  return s;
}

}  // namespace tavtest

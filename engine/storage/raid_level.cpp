/*
 * Maps two different agent numberings onto one internal code and picks a display text for it.
 * Values without a mapping become kUnknown, which has its own text, so no caller needs to handle a
 * failure.
 */
#include "engine/storage/raid_level.h"

namespace {

const char* const kRaid0Desc = "<!=RAID_0_Desc=RUXMSG>Striped (RAID 0)<!/RAID_0_Desc>";
const char* const kRaid1Desc = "<!=RAID_1_Desc=RUXMSG>Mirrored (RAID 1)<!/RAID_1_Desc>";
const char* const kRaid01Desc =
    "<!=RAID_01_Desc=RUXMSG>Striped and Mirrored (RAID 0+1)<!/RAID_01_Desc>";
const char* const kRaid4Desc = "<!=RAID_4_Desc=RUXMSG>Parity (RAID 4)<!/RAID_4_Desc>";
const char* const kRaid5Desc = "<!=RAID_5_Desc=RUXMSG>Distributed Parity (RAID 5)<!/RAID_5_Desc>";
const char* const kRaid6Desc = "<!=RAID_6_Desc=RUXMSG>Double Parity (RAID 6)<!/RAID_6_Desc>";
const char* const kUnknownDesc = "<!=Unknown_RAID_Desc=RUXMSG>Unknown RAID Level<!/Unknown_RAID_Desc>";
const char* const kRaid0SingleDesc =
    "<!=RAID_0_Single_Desc=RUXMSG>Single Disk (RAID 0)<!/RAID_0_Single_Desc>";

}  // namespace

// Shared by setting and comparing, so both agree on every value. The input is not the internal
// code: 7 becomes kRaid6, whose code is 6, and 6 itself is unknown.
int32_t RaidLevel::CodeOfFaultTolerance(int32_t faultTolerance) {
  switch (faultTolerance) {
    case 2: return kRaid0;
    case 3: return kRaid1;
    case 4: return kRaid4;
    case 5: return kRaid5;
    case 7: return kRaid6;
    default: return kUnknown;
  }
}

// This numbering differs from the fault-tolerance one: 4 means RAID 0+1 here but RAID 4 there.
void RaidLevel::SetFromIdeRaidType(int32_t raidType) {
  switch (raidType) {
    case 2: m_iCode = kRaid0; break;
    case 3: m_iCode = kRaid1; break;
    case 4: m_iCode = kRaid01; break;
    default: m_iCode = kUnknown; break;
  }
}

std::string RaidLevel::Describe() const {
  switch (m_iCode) {
    case kRaid0: return kRaid0Desc;
    case kRaid1: return kRaid1Desc;
    case kRaid01: return kRaid01Desc;
    case kRaid4: return kRaid4Desc;
    case kRaid5: return kRaid5Desc;
    case kRaid6: return kRaid6Desc;
    default: return kUnknownDesc;
  }
}

// Only the text depends on the disk count: code 2 with four disks reads as RAID 0+1, yet m_iCode
// stays kRaid1. RaidGeometry halves the disks for either code.
std::string RaidLevel::DescribeForDisks(int32_t disks) const {
  switch (m_iCode) {
    case kRaid0: return disks == 1 ? kRaid0SingleDesc : kRaid0Desc;
    case kRaid1: return disks == 2 ? kRaid1Desc : kRaid01Desc;
    case kRaid4: return kRaid4Desc;
    case kRaid5: return kRaid5Desc;
    case kRaid6: return kRaid6Desc;
    default: return kUnknownDesc;  // code 3 comes only from ATA arrays, which use Describe
  }
}

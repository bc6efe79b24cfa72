/*
 * Checks how RAID codes are derived and described, and how a logical load is turned into physical
 * load. RaidLevel converts agent values to codes; RaidGeometry::Set takes such a code with a disk
 * count, stripe size and cache flag, and TranslateIo then turns a logical ReadWriteSample into one
 * sample for the whole array and one for a single disk. Set has to come before TranslateIo, which
 * depends on the layout it stores. The tests are mostly tables of small cases that share no state
 * between them.
 */
#include <gtest/gtest.h>

#include "engine/storage/raid_geometry.h"
#include "engine/storage/raid_level.h"
#include "engine/storage/read_write_sample.h"

namespace {

// The two agent scales lead to different codes for the same number: 4 becomes code 4 as a fault
// tolerance but 3 as an IDE RAID type, and 7 becomes 6 on the first scale and 0 on the second. A
// value without a level, such as -1, gives 0 on both.
TEST(RaidLevel, FromAgentValues) {
  struct Case {
    int32_t value, faultTolerance, ideRaidType;
  };
  const Case cases[] = {{1, 0, 0}, {2, 1, 1}, {3, 2, 2}, {4, 4, 3}, {5, 5, 0}, {6, 0, 0}, {7, 6, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Both objects start at code 3 so that a value without a mapping has to overwrite it. For 6, a
    // setter that merely ignored its input would leave 3 where 0 is expected.
    RaidLevel ft(3), ide(3);
    ft.SetFromFaultTolerance(c.value);
    ide.SetFromIdeRaidType(c.value);
    EXPECT_EQ(c.faultTolerance, ft.GetCode());
    EXPECT_EQ(c.ideRaidType, ide.GetCode());
    EXPECT_TRUE(ft.MatchesFaultTolerance(c.value));
  }
  // Value 7 maps to code 6 and so does not match RAID 5, while value 6 maps to 0 and does match
  // the unknown level.
  EXPECT_FALSE(RaidLevel(RaidLevel::kRaid5).MatchesFaultTolerance(7));
  EXPECT_TRUE(RaidLevel(RaidLevel::kUnknown).MatchesFaultTolerance(6));
}

TEST(RaidLevel, Descriptions) {
  const std::string r0 = "<!=RAID_0_Desc=RUXMSG>Striped (RAID 0)<!/RAID_0_Desc>";
  const std::string r1 = "<!=RAID_1_Desc=RUXMSG>Mirrored (RAID 1)<!/RAID_1_Desc>";
  const std::string r01 = "<!=RAID_01_Desc=RUXMSG>Striped and Mirrored (RAID 0+1)<!/RAID_01_Desc>";
  const std::string r5 = "<!=RAID_5_Desc=RUXMSG>Distributed Parity (RAID 5)<!/RAID_5_Desc>";
  const std::string unknown = "<!=Unknown_RAID_Desc=RUXMSG>Unknown RAID Level<!/Unknown_RAID_Desc>";
  struct Case {
    int32_t code, disks;
    std::string describe, forDisks;
  };
  // DescribeForDisks refines by disk count what Describe takes from the code alone. Code 1 with
  // one disk reads as a single disk, and code 2 is a plain mirror for two disks but striped and
  // mirrored for four. Code 3 has its own text only in Describe.
  const Case cases[] = {
      {1, 1, r0, "<!=RAID_0_Single_Desc=RUXMSG>Single Disk (RAID 0)<!/RAID_0_Single_Desc>"},
      {1, 3, r0, r0},
      {2, 2, r1, r1},
      {2, 4, r1, r01},
      {2, 1, r1, r01},
      {3, 4, r01, unknown},
      {4, 3, "<!=RAID_4_Desc=RUXMSG>Parity (RAID 4)<!/RAID_4_Desc>", "<!=RAID_4_Desc=RUXMSG>Parity (RAID 4)<!/RAID_4_Desc>"},
      {5, 4, r5, r5},
      {6, 5, "<!=RAID_6_Desc=RUXMSG>Double Parity (RAID 6)<!/RAID_6_Desc>",
       "<!=RAID_6_Desc=RUXMSG>Double Parity (RAID 6)<!/RAID_6_Desc>"},
      {0, 2, unknown, unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " of " + std::to_string(c.disks));
    EXPECT_EQ(c.describe, RaidLevel(c.code).Describe());
    EXPECT_EQ(c.forDisks, RaidLevel(c.code).DescribeForDisks(c.disks));
  }
}

TEST(RaidGeometry, SetDerivesDataDisksAndRefusesLayoutsWithoutData) {
  struct Case {
    const char* name;
    int32_t disks, level, stripeKB;
    bool ok;
    int32_t dataDisks, stripeBytes;
  };
  // Data disks are the disks left after redundancy: 3 of 4 for RAID 5, 3 of 5 for RAID 6, and half
  // rounded down for mirrors, so 3 / 2 gives 1. A layout that would leave none is refused and
  // reports 1 data disk and 2048 stripe bytes. Since RAID 5 of two disks also has 1 data disk,
  // only the result of Set or IsValid tells the two apart.
  const Case cases[] = {
      {"RAID 0", 3, 1, 16, true, 3, 16384},
      {"RAID 1 of 3 disks", 3, 2, 64, true, 1, 65536},
      {"RAID 0+1 of 4 disks", 4, 3, 64, true, 2, 65536},
      {"RAID 4", 4, 4, 64, true, 3, 65536},
      {"RAID 5 stripe 0 is 64 KB", 4, 5, 0, true, 3, 65536},
      {"RAID 6", 5, 6, 128, true, 3, 131072},
      {"RAID 5 of two disks", 2, 5, 64, true, 1, 65536},
      {"RAID 6 of three disks", 3, 6, 64, true, 1, 65536},
      {"no disks", 0, 5, 64, false, 1, 2048},
      {"unknown level", 4, 0, 64, false, 1, 2048},
      {"RAID 4 of one disk", 1, 4, 64, false, 1, 2048},
      {"RAID 5 of one disk", 1, 5, 64, false, 1, 2048},
      {"RAID 6 of two disks", 2, 6, 64, false, 1, 2048},
      {"RAID 1 of one disk", 1, 2, 64, false, 1, 2048},
      {"RAID 0+1 of one disk", 1, 3, 64, false, 1, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaidGeometry g;
    EXPECT_EQ(c.ok, g.Set(c.disks, c.level, c.stripeKB, false));
    EXPECT_EQ(c.ok, g.IsValid());
    EXPECT_EQ(c.dataDisks, g.GetDataDisks());
    EXPECT_EQ(c.stripeBytes, g.GetStripeBytes());
  }
}

// 100 reads/s of `readBytes` at 8 ms and 50 writes/s of `writeBytes` at 10 ms.
ReadWriteSample Logical(double readBytes, double writeBytes, double reads = 100, double writes = 50) {
  ReadWriteSample s;
  // MBytes are decimal here while stripes are binary: 100 reads of 16384 bytes give 1.6384
  // MBytes/s.
  s.SetReadWrite(reads, writes, reads * readBytes / 1e6, writes * writeBytes / 1e6, 8, 10);
  return s;
}

TEST(RaidGeometry, WorkedRaid5Example) {
  RaidGeometry g;
  ASSERT_TRUE(g.Set(4, RaidLevel::kRaid5, 64, false));
  ReadWriteSample array, disk;
  // A read of 16384 bytes touches one 64 KB stripe, so reads stay at 100. A write of 131072 bytes
  // covers two stripes plus one of parity, each read and written: 2 x (2 + 1) = 6 operations,
  // hence 50 x 6 = 300. The bytes grow by 6 / 2 = 3, from 6.5536 to 19.6608 MBytes/s.
  ASSERT_TRUE(g.TranslateIo(Logical(16384, 131072), array, disk));
  EXPECT_DOUBLE_EQ(100, array.GetReads());
  EXPECT_DOUBLE_EQ(300, array.GetWrites());
  EXPECT_NEAR(1.6384, array.GetReadMBytes(), 1e-9);
  EXPECT_NEAR(19.6608, array.GetWriteMBytes(), 1e-9);
  EXPECT_NEAR(8, array.GetMillisecPerRead(), 1e-9);
  EXPECT_NEAR(5, array.GetMillisecPerWrite(), 1e-9);
  // The disk's rates and MBytes are the array's divided by all four disks, parity included;
  // latencies are not divided.
  EXPECT_DOUBLE_EQ(25, disk.GetReads());
  EXPECT_DOUBLE_EQ(75, disk.GetWrites());
  EXPECT_NEAR(0.4096, disk.GetReadMBytes(), 1e-9);
  EXPECT_NEAR(4.9152, disk.GetWriteMBytes(), 1e-9);
  EXPECT_NEAR(8, disk.GetMillisecPerRead(), 1e-9);
  EXPECT_NEAR(5, disk.GetMillisecPerWrite(), 1e-9);
  EXPECT_EQ(1, disk.GetCount());
}

// The read, write and write-MBytes factors R, W and B, seen as the array's reads per
// logical read, writes per logical write and write MBytes per logical write MByte, for
// transfers of r and w stripes of 64 KB.
TEST(RaidGeometry, FactorsByLevel) {
  constexpr double kStripe = 65536;
  struct Case {
    const char* name;
    int32_t disks, level, r, w;
    double R, W, B;
  };
  // D is the number of data disks. With parity, a read beyond D touches all disks, so RAID 6 with
  // r = 4 on D = 3 gives 5. For B, parity is counted per started row: w = 4 on three data disks of
  // RAID 5 fills two rows, giving 2 x (4 + 2) / 4 = 3.
  const Case cases[] = {
      {"RAID 0 single stripes", 4, 1, 1, 1, 1, 1, 1},
      {"RAID 0 r, w within D", 4, 1, 3, 2, 3, 2, 1},
      {"RAID 0 r, w beyond D", 4, 1, 5, 6, 4, 4, 1},
      {"RAID 1 single stripes", 2, 2, 1, 1, 1, 2, 2},
      {"RAID 1 beyond D", 2, 2, 2, 2, 1, 2, 2},
      {"RAID 0+1 within D", 6, 3, 2, 3, 2, 6, 2},
      {"RAID 0+1 beyond D", 6, 3, 4, 4, 3, 6, 2},
      {"RAID 5 single stripes", 4, 5, 1, 1, 1, 4, 4},
      {"RAID 5 within D", 4, 5, 3, 3, 3, 8, 8.0 / 3},
      {"RAID 5 w of 4 on 3 data disks", 4, 5, 4, 4, 4, 8, 3},
      {"RAID 4 beyond D", 3, 4, 5, 5, 3, 6, 2.0 * (5 + 3) / 5},
      {"RAID 6 single stripes", 5, 6, 1, 1, 1, 6, 6},
      {"RAID 6 within D", 5, 6, 2, 3, 2, 10, 10.0 / 3},
      {"RAID 6 beyond D", 5, 6, 4, 4, 5, 10, 2.0 * (4 + 2 * 2) / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaidGeometry g;
    ASSERT_TRUE(g.Set(c.disks, c.level, 64, false));
    // 100 bytes short of whole stripes, so that the count must be rounded up: 3 x 65536 - 100 is
    // still 3 stripes.
    ReadWriteSample logical = Logical(c.r * kStripe - 100, c.w * kStripe - 100);
    ReadWriteSample array, disk;
    g.TranslateIo(logical, array, disk);
    EXPECT_NEAR(100 * c.R, array.GetReads(), 1e-9);
    EXPECT_NEAR(50 * c.W, array.GetWrites(), 1e-9);
    EXPECT_NEAR(logical.GetWriteMBytes() * c.B, array.GetWriteMBytes(), 1e-9);
    EXPECT_NEAR(logical.GetReadMBytes(), array.GetReadMBytes(), 1e-9);
    EXPECT_NEAR(array.GetReads() / c.disks, disk.GetReads(), 1e-9);
  }
}

TEST(RaidGeometry, IdleOrInvalidGivesEmptySamples) {
  RaidGeometry g;
  ASSERT_TRUE(g.Set(2, RaidLevel::kRaid1, 64, false));
  struct Case {
    const char* name;
    double reads;
    bool filled;
  };
  const Case cases[] = {{"0.01 transfers/s is idle", 0.01, false}, {"0.011 transfers/s", 0.011, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadWriteSample logical;
    logical.SetReadWrite(c.reads, 0, c.reads * 0.004, 0, 5, 0);
    ReadWriteSample array, disk;
    // Filled with nines to show that TranslateIo clears old contents even when there is nothing to
    // translate.
    array.SetReadWrite(9, 9, 9, 9, 9, 9);
    disk = array;
    EXPECT_TRUE(g.TranslateIo(logical, array, disk));
    EXPECT_EQ(c.filled ? 1 : 0, array.GetCount());
    EXPECT_EQ(c.filled ? 1 : 0, disk.GetCount());
    EXPECT_NEAR(c.filled ? c.reads : 0, array.GetReads(), 1e-12);
  }

  // Layouts of one found member without a data disk: no translation, however large the reads.
  for (int32_t level : {RaidLevel::kRaid5, RaidLevel::kRaid1, RaidLevel::kRaid01}) {
    SCOPED_TRACE(level);
    RaidGeometry invalid;
    EXPECT_FALSE(invalid.Set(1, level, 64, false));
    ReadWriteSample array, disk;
    array.SetReadWrite(9, 9, 9, 9, 9, 9);
    disk = array;
    // The result is true even for an invalid geometry, so a caller learns from GetCount that
    // nothing was translated.
    EXPECT_TRUE(invalid.TranslateIo(Logical(262144, 4096), array, disk));
    EXPECT_EQ(0, array.GetCount());
    EXPECT_EQ(0, disk.GetCount());
    EXPECT_DOUBLE_EQ(0, array.GetTransfers());
  }
}

TEST(RaidGeometry, WriteLatency) {
  struct Case {
    const char* name;
    int32_t disks, level;
    bool cache;
    double reads, writes, want;
  };
  // Reads at 8 ms, writes at 10 ms.
  const Case cases[] = {
      {"RAID 5 halves the write latency", 4, 5, false, 100, 50, 5},
      {"RAID 6 halves it", 5, 6, false, 100, 50, 5},
      {"RAID 1 keeps it", 2, 2, false, 100, 50, 10},
      {"cache, writes = 3 x reads: raised to the read latency", 4, 5, true, 100, 300, 8},
      {"cache, writes above 3 x reads: kept", 4, 5, true, 100, 301, 5},
      {"cache, read latency lower: kept", 2, 2, true, 100, 50, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaidGeometry g;
    ASSERT_TRUE(g.Set(c.disks, c.level, 64, c.cache));
    ReadWriteSample array, disk;
    g.TranslateIo(Logical(4096, 4096, c.reads, c.writes), array, disk);
    EXPECT_NEAR(c.want, array.GetMillisecPerWrite(), 1e-9);
    EXPECT_NEAR(8, array.GetMillisecPerRead(), 1e-9);
  }
}

TEST(RaidGeometry, TransfersWithoutBytes) {
  // w = 0: writes without write bytes carry no physical write MBytes on any level; reads
  // without read bytes touch no stripe and give no physical reads.
  for (int32_t level : {1, 2, 4, 5, 6}) {
    SCOPED_TRACE(level);
    RaidGeometry g;
    ASSERT_TRUE(g.Set(5, level, 64, false));
    ReadWriteSample logical;
    logical.SetReadWrite(100, 50, 0, 0, 8, 10);
    ReadWriteSample array, disk;
    g.TranslateIo(logical, array, disk);
    EXPECT_DOUBLE_EQ(0, array.GetWriteMBytes());
    EXPECT_DOUBLE_EQ(0, array.GetReads());
    EXPECT_DOUBLE_EQ(0, disk.GetWriteMBytes());
    // 150 transfers/s are not idle, so the sample counts as filled although its reads are 0.
    EXPECT_EQ(1, array.GetCount());
  }
}

}  // namespace

/*
 * Tests the storage model of an array controller, from linking drives into arrays to analysis,
 * texts and the tree. Most tests build a controller in memory, add drives and logical drives that
 * it then owns, and link them much as discovery would. OS figures enter through a disk whose
 * attributes are set by hand. Sampling carries them from the logical drive through the RAID
 * geometry to the array, its member drives and the controller. Analysis then turns sample counts
 * and queue lengths into status levels and message numbers. The order in the load tests matters:
 * link, set the geometry, check validity, then sample and analyse.
 */
#include "engine/storage/array_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/fibre/storage_attachment.h"
#include "engine/storage/fibre/fibre_array.h"
#include "engine/storage/os_physical_disk.h"
#include "foundation/snmp_session.h"

namespace {

// Carries its own leading space, since it is compared with the tail of a spare's node name.
const std::string kSpareText = "<!=PAPDT_Bracket_Spare_Drive=RUXMSG> (spare drive)<!/PAPDT_Bracket_Spare_Drive>";

// Only the OS type is set; node names and the heading of the OS disk list are chosen by it.
AgentVersionInfo Agent(int osType) {
  AgentVersionInfo info;
  info.SetOsType(osType);
  return info;
}

// Opens the controller to hand-built content. The Add methods pass ownership to the base class and
// return a plain pointer, which is good only while the controller keeps the object.
struct TestController : ArrayController {
  TestController() : ArrayController("TestArrayController") {}

  // The index doubles as the SCSI id and the bus is fixed at 1, so drive 7 is named "Bus 1, ID 7".
  // The defaults give equal, sound drives, so a test states only what should differ.
  ArrayPhysicalDrive* AddArrayDrive(int32_t driveIndex, int32_t mbytes = 36400, int32_t rpm = 10000,
                                    int32_t protocol = 63, int32_t status = HardDrive::kStatusOk) {
    auto d = std::make_unique<ArrayPhysicalDrive>();
    d->SetDriveIndex(driveIndex);
    d->SetBusNumber(1);
    d->SetScsiId(driveIndex);
    d->SetMBytes(mbytes);
    d->SetRPM(rpm);
    d->SetSupportedProtocol(ScsiProtocol(protocol));
    d->SetDriveStatus(status);
    // Taken before the move, because d is null afterwards.
    ArrayPhysicalDrive* raw = d.get();
    AddDrive(std::move(d));
    return raw;
  }
  // A test may hand in a subclass to force one behaviour; with null a plain logical drive is made.
  // The number is set in both cases.
  LogicalDrive* AddLogical(int32_t number, std::unique_ptr<LogicalDrive> ld = nullptr) {
    if (!ld) ld = std::make_unique<LogicalDrive>();
    ld->SetNumber(number);
    LogicalDrive* raw = ld.get();
    AddLogicalDrive(std::move(ld));
    return raw;
  }
  // What discovery does for one logical drive.
  DriveArray* Link(LogicalDrive* ld, std::vector<int32_t> members, std::vector<int32_t> spares = {}) {
    // The index lists are written through the returned references and stay on the logical drive
    // even if no array comes of it, as for ld2 in the first test.
    ld->GetMemberDriveIndexes() = members;
    ld->GetSpareDriveIndexes() = spares;
    DriveArray* array = FindArrayOfDrives(members, spares);
    // Searching first lets several logical drives share one array. Creation can fail as well, when
    // the first member is unknown or the list is empty, and then the logical drive keeps a null
    // array.
    if (array == nullptr) array = CreateArrayForDrives(members, spares);
    if (array != nullptr) {
      array->AddLogicalDrive(ld);
      ld->SetDriveArray(array);
      ld->SetArrayLetter(array->GetArrayLetter());
      // Counts the drives really found, not the indexes asked for: members {3, 98} give 1 when
      // drive 98 does not exist. The RAID geometry is later built from this number.
      ld->SetDiskCount(array->GetPhysicalDriveCount());
      for (int i = 0; i < array->GetPhysicalDriveCount(); ++i)
        array->GetPhysicalDrive(i)->SetMembershipState(ArrayPhysicalDrive::kMember);
    }
    return array;
  }
};

// An operating-system disk whose current sample holds the given per-second figures.
struct SampledDisk {
  // The disk is given the address of this member, so a SampledDisk has to stay where it was built
  // and outlive the sampling that uses it.
  AgentVersionInfo info;
  OsPhysicalDisk disk;
  // The values go in attribute order: reads/s, writes/s, read MB/s, write MB/s, ms per read, ms
  // per write. An MB is 10^6 bytes here: 100 reads of 16384 bytes make 1.6384.
  SampledDisk(int osType, int number, const std::string& name, std::vector<double> values)
      : info(Agent(osType)), disk(number, name, "1") {
    disk.SetAgentInfo(&info);
    disk.InitializeMetrics();
    // Bounded by both lists, so an empty value list leaves the attributes as InitializeMetrics
    // made them.
    for (size_t i = 0; i < values.size() && i < disk.GetSampledAttributes().size(); ++i)
      disk.GetSampledAttributes()[i]->SetValue(values[i]);
    // Has to follow the loop, as it takes the attribute values over into the current sample.
    disk.SampleMetrics();
  }
};

// Any drive of this type reports an issue of its own, which its array should pass on as
// kIssueLogicalDrive.
struct LogicalDriveWithIssues : LogicalDrive {
  uint32_t GetConfigIssueFlags() override { return 1; }
};

// Fails the check whatever its disk and geometry are. The stored flag is cleared along with the
// result, so code that asks later sees the same answer.
struct InvalidLogicalDrive : LogicalDrive {
  bool CheckValid() override {
    SetValid(false);
    return false;
  }
};

// An array is identified by the first member index. Five links here give three arrays: ld0 and ld1
// share A, ld2 gets none, ld3 makes B with drive 3 alone, and ld4 makes C with two spares.
TEST(ArrayController, BuildsArraysFromTheFirstMemberOfEachLogicalDrive) {
  TestController c;
  for (int32_t index = 1; index <= 7; ++index) c.AddArrayDrive(index);
  LogicalDrive* ld0 = c.AddLogical(0);
  LogicalDrive* ld1 = c.AddLogical(1);
  LogicalDrive* ld2 = c.AddLogical(2);
  LogicalDrive* ld3 = c.AddLogical(3);
  LogicalDrive* ld4 = c.AddLogical(4);

  DriveArray* a = c.Link(ld0, {1, 2}, {6});
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, c.Link(ld1, {1, 2}));  // the same first member: the same array
  EXPECT_EQ(nullptr, c.Link(ld2, {99, 3}));  // an unknown first member makes no array
  EXPECT_EQ(nullptr, c.FindArrayOfDrives({}, {}));
  EXPECT_EQ(nullptr, c.CreateArrayForDrives({}, {}));
  DriveArray* b = c.Link(ld3, {3, 98});  // an index without a drive adds nothing
  DriveArray* cArray = c.Link(ld4, {4, 5}, {6, 3, 97});
  ASSERT_EQ(3, c.GetArrayCount());
  EXPECT_EQ('A', a->GetArrayLetter());
  EXPECT_EQ('B', b->GetArrayLetter());  // the failed link used no letter
  EXPECT_EQ('C', cArray->GetArrayLetter());
  EXPECT_EQ(&c, a->GetController());
  EXPECT_EQ(2, a->GetLogicalDriveCount());
  EXPECT_EQ(1, b->GetPhysicalDriveCount());
  EXPECT_EQ(2, cArray->GetSpareDriveCount());
  EXPECT_EQ(nullptr, ld2->GetDriveArray());
  EXPECT_EQ(&c, ld2->GetController());

  // Drive 6 was listed as a spare by ld0 and then by ld4. Both arrays appear in its description,
  // while its single letter is that of the later one.
  ArrayPhysicalDrive* spareOfAC = static_cast<ArrayPhysicalDrive*>(c.FindDrive(6));
  EXPECT_EQ("<!=PAPDT_Spare_Drive_Arrays=RUXMSG>Spare Drive for Arrays: <!/PAPDT_Spare_Drive_Arrays>A, C",
            spareOfAC->DescribeMembership());
  EXPECT_EQ('C', spareOfAC->GetArrayLetter());
  EXPECT_EQ(ArrayPhysicalDrive::kSpare, spareOfAC->GetMembershipState());
  const std::string name = spareOfAC->GetNodeName();
  EXPECT_EQ(kSpareText, name.substr(name.size() - kSpareText.size()));

  // Listed as a member of B and as a spare of C: named as B's member, analysed as a spare.
  ArrayPhysicalDrive* memberAndSpare = static_cast<ArrayPhysicalDrive*>(c.FindDrive(3));
  EXPECT_EQ(b, memberAndSpare->GetArray());
  EXPECT_EQ(ArrayPhysicalDrive::kSpare, memberAndSpare->GetMembershipState());
  EXPECT_EQ("<!=PAPDT_Bus=RUXMSG>Bus <!/PAPDT_Bus>1, ID 3: <!=PAPDT_Bracket_Array=RUXMSG> (Array <!/PAPDT_Bracket_Array>C)",
            memberAndSpare->GetNodeName());  // the letter of the last array it became spare for
  EXPECT_EQ("<!=PAPDT_Part_Of_Array=RUXMSG> Part of Array <!/PAPDT_Part_Of_Array>C", memberAndSpare->DescribeMembership());

  ArrayPhysicalDrive* unused = static_cast<ArrayPhysicalDrive*>(c.FindDrive(7));
  EXPECT_EQ("<!=PAPDT_Bus=RUXMSG>Bus <!/PAPDT_Bus>1, ID 7: <!=PAPDT_Bracket_Unused=RUXMSG> (unused)<!/PAPDT_Bracket_Unused>",
            unused->GetNodeName());
  // Drives 1 to 5 are members and drive 6 is a spare, which leaves only drive 7.
  EXPECT_EQ(1, c.GetUnassignedDriveCount());

  // The window is 2 and nothing has been sampled. Spares and unassigned drives get their message
  // regardless, while drive 1 takes the "not enough samples" message of its array.
  c.SetAnalysisSamples(2);
  c.AnalyzePerformance();
  EXPECT_EQ(ArrayPhysicalDrive::kMsgSpare, memberAndSpare->GetMessageId());
  EXPECT_EQ(ArrayPhysicalDrive::kMsgSpare, spareOfAC->GetMessageId());
  EXPECT_EQ(ArrayPhysicalDrive::kMsgUnassigned, unused->GetMessageId());
  EXPECT_EQ(DriveArray::kMsgNotEnoughSamples, c.FindDrive(1)->GetMessageId());  // from its array
}

// The first 26 arrays get A to Z and the following ones digits from '1', so position 26 is '1' and
// position 27 is '2'. Each logical drive has its own drive here, so no two share an array.
TEST(ArrayController, LettersFollowTheArrayCount) {
  TestController c;
  for (int32_t index = 1; index <= 28; ++index) {
    c.AddArrayDrive(index);
    c.Link(c.AddLogical(index), {index});
  }
  ASSERT_EQ(28, c.GetArrayCount());
  EXPECT_EQ('A', c.GetArray(0)->GetArrayLetter());
  EXPECT_EQ('Z', c.GetArray(25)->GetArrayLetter());
  EXPECT_EQ('1', c.GetArray(26)->GetArrayLetter());
  EXPECT_EQ('2', c.GetArray(27)->GetArrayLetter());
  EXPECT_EQ('1', c.GetLogicalDrive(26)->GetArrayLetter());
  // Indexes past either end give null rather than an error.
  EXPECT_EQ(nullptr, c.GetArray(28));
  EXPECT_EQ(nullptr, c.GetLogicalDrive(-1));
}

// Follows one OS sample down to the drives and up to the controller. With four drives and a strip
// of 64 KB, a write of 131072 bytes covers two strips and costs six disk operations, so 50
// writes/s become 300, or 75 for each drive.
TEST(ArrayController, RaidFiveLoadReachesArrayDrivesAndController) {
  // 100 reads/s of 16384 bytes at 8 ms, 50 writes/s of 131072 bytes at 10 ms.
  SampledDisk os(AgentVersionInfo::kOsWindows, 0, "0 C:", {100, 50, 1.6384, 6.5536, 8, 10});
  TestController c;
  for (int32_t index = 1; index <= 4; ++index) c.AddArrayDrive(index);
  ArrayPhysicalDrive* spare = c.AddArrayDrive(5);
  LogicalDrive* ld = c.AddLogical(0);
  ld->SetAgentInfo(&os.info);
  ld->SetOsDisk(&os.disk);
  DriveArray* array = c.Link(ld, {1, 2, 3, 4}, {5});
  ASSERT_NE(nullptr, array);
  // Comes after Link, which sets the disk count to 4; the spare is not part of it.
  ASSERT_TRUE(ld->GetGeometry().Set(ld->GetDiskCount(), RaidLevel::kRaid5, 64, ld->UsesWriteCache()));
  c.SetAnalysisSamples(2);
  c.InitializeFreeDriveDisplayMetrics();
  c.InitializeDisplayMetrics();
  // A new logical drive starts out not valid and then hands no physical load to its array, so this
  // check has to pass before the sampling below.
  ASSERT_TRUE(array->CheckValid());

  EXPECT_TRUE(c.SampleMetrics());
  EXPECT_EQ("<!=PLDT_Win_Phy_Disk=RUXMSG>Win Phy Disk <!/PLDT_Win_Phy_Disk>0 C:<!=PLDT_Logical_Drive2=RUXMSG> "
            "(Logical Drive <!/PLDT_Logical_Drive2>0)",
            ld->GetNodeName());
  // The logical drive holds two views: its metrics keep the OS figures, and its physical sample
  // holds what the RAID level makes of them. Written bytes triple, 6.5536 x 3 = 19.6608, because
  // 300 operations of 65536 bytes are done.
  EXPECT_DOUBLE_EQ(100, ld->GetReadWriteMetrics().Reads().GetCurrent());
  EXPECT_DOUBLE_EQ(300, ld->GetPhysicalSample().GetWrites());
  EXPECT_NEAR(19.6608, ld->GetPhysicalSample().GetWriteMBytes(), 1e-9);

  // Pairs an array metric with the same figure of a drive's sample, so one expected number checks
  // both. The array's figures are per drive: 100 reads / 4 = 25 and 19.6608 MB / 4 = 4.9152.
  struct Figure {
    const char* name;
    double want;
    SnmpMetric& (ReadWriteMetricSet::*metric)();
    double (ReadWriteSample::*sample)() const;
  };
  const Figure figures[] = {
      {"reads", 25, &ReadWriteMetricSet::Reads, &ReadWriteSample::GetReads},
      {"writes", 75, &ReadWriteMetricSet::Writes, &ReadWriteSample::GetWrites},
      {"read MBytes", 0.4096, &ReadWriteMetricSet::ReadMBytes, &ReadWriteSample::GetReadMBytes},
      {"write MBytes", 4.9152, &ReadWriteMetricSet::WriteMBytes, &ReadWriteSample::GetWriteMBytes},
      {"ms per read", 8, &ReadWriteMetricSet::MillisecPerRead, &ReadWriteSample::GetMillisecPerRead},
      {"ms per write", 5, &ReadWriteMetricSet::MillisecPerWrite, &ReadWriteSample::GetMillisecPerWrite},
  };
  for (const auto& f : figures) {
    SCOPED_TRACE(f.name);
    // The parentheses around the member-pointer access are needed, because a call binds tighter
    // than .* does.
    EXPECT_NEAR(f.want, (array->GetReadWriteMetrics().*f.metric)().GetCurrent(), 1e-9);
    for (int i = 0; i < array->GetPhysicalDriveCount(); ++i)
      EXPECT_NEAR(f.want, (array->GetPhysicalDrive(i)->GetSample().*f.sample)(), 1e-9);
  }
  EXPECT_NEAR(0.575, array->GetReadWriteMetrics().QueueLength().GetCurrent(), 1e-9);  // (25 x 8 + 75 x 5) / 1000
  // The spare sits in the array but carries no load, so no sample reaches it.
  EXPECT_EQ(0, spare->GetSample().GetCount());

  // The controller shows the I/O as the operating system sees it.
  EXPECT_DOUBLE_EQ(150, c.GetTransfersMetric().GetCurrent());
  EXPECT_NEAR(8.192, c.GetThroughput().GetCurrent(), 1e-9);
  // (100 x 8 + 50 x 10) / 1000 = 1.3, from the OS figures and not from the larger physical load.
  EXPECT_NEAR(1.3, c.GetQueueLengthMetric().GetCurrent(), 1e-9);
  // One zero was stored because the spare shows these metrics.
  for (SnmpMetric* m : c.GetFreeDriveMetrics()) EXPECT_EQ(1, m->GetStoredCount());

  // Members show the array's seven metrics, the spare the controller's zero metrics.
  ASSERT_EQ(7u, c.FindDrive(1)->GetDisplayMetrics().size());
  // Compares addresses: a member shows the array's own metric objects, so there is a single
  // history to maintain. The queue length is the last of the seven.
  EXPECT_EQ(&array->GetReadWriteMetrics().QueueLength(), c.FindDrive(1)->GetDisplayMetrics()[6]);
  ASSERT_EQ(7u, spare->GetDisplayMetrics().size());
  EXPECT_EQ(c.GetFreeDriveMetrics()[0], spare->GetDisplayMetrics()[0]);
  EXPECT_EQ(4u, c.GetDisplayMetrics().size());
}

// The free-drive metrics are the controller's, shown by every drive of no array: sampled (as
// zeros) while a drive shows them, and holding no history while none does.
TEST(ArrayController, FreeDriveMetricsSampledWhileADriveShowsThem) {
  SampledDisk os(AgentVersionInfo::kOsWindows, 0, "0 C:", {100, 50, 1.6384, 6.5536, 8, 10});
  TestController c;
  for (int32_t index = 1; index <= 2; ++index) c.AddArrayDrive(index);
  LogicalDrive* ld = c.AddLogical(0);
  ld->SetAgentInfo(&os.info);
  ld->SetOsDisk(&os.disk);
  ASSERT_NE(nullptr, c.Link(ld, {1, 2}));
  c.InitializeFreeDriveDisplayMetrics();
  c.InitializeDisplayMetrics();
  EXPECT_TRUE(c.SampleMetrics());
  // Both drives are members, so nothing shows the free-drive metrics and the sample above left
  // them empty.
  for (SnmpMetric* m : c.GetFreeDriveMetrics()) EXPECT_EQ(0, m->GetStoredCount());

  ArrayPhysicalDrive* free = c.AddArrayDrive(3);
  // Run again so that the drive just added picks up the shared metrics; the two samples that
  // follow are then stored as zeros.
  c.InitializeFreeDriveDisplayMetrics();
  EXPECT_TRUE(c.SampleMetrics());
  EXPECT_TRUE(c.SampleMetrics());
  ASSERT_EQ(7u, free->GetDisplayMetrics().size());
  for (SnmpMetric* m : c.GetFreeDriveMetrics()) {
    EXPECT_EQ(2, m->GetStoredCount());
    EXPECT_EQ(0, m->GetMaximum());
  }
}

// One bad part makes the whole array invalid, and with it every member drive, the sound ones
// included.
TEST(DriveArray, ValidityReachesTheMemberDrives) {
  struct Case {
    const char* name;
    bool invalidLogicalDrive;
    int32_t secondDriveStatus;
    bool valid;
  };
  const Case cases[] = {
      {"all sound", false, HardDrive::kStatusOk, true},
      {"an invalid logical drive", true, HardDrive::kStatusOk, false},
      {"a failed member", false, HardDrive::kStatusFailed, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SampledDisk os(AgentVersionInfo::kOsLinux, 1, "sda", {100, 50, 1.6384, 6.5536, 8, 10});
    TestController c;
    c.AddArrayDrive(1);
    c.AddArrayDrive(2, 36400, 10000, 63, k.secondDriveStatus);
    c.AddArrayDrive(3);
    LogicalDrive* ld =
        c.AddLogical(0, k.invalidLogicalDrive ? std::make_unique<InvalidLogicalDrive>() : std::make_unique<LogicalDrive>());
    ld->SetOsDisk(&os.disk);
    DriveArray* array = c.Link(ld, {1, 2, 3});
    ld->GetGeometry().Set(3, RaidLevel::kRaid5, 64, false);
    c.SetAnalysisSamples(2);

    EXPECT_EQ(k.valid, array->CheckValid());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k.valid, array->GetPhysicalDrive(i)->IsValid()) << i;
    // Two samples fill the window of 2, so the messages below come from validity and load and not
    // from missing samples.
    c.SampleMetrics();
    c.SampleMetrics();
    c.AnalyzePerformance();
    EXPECT_EQ(2, ld->GetSamplesCollected());  // sampled even when invalid
    EXPECT_DOUBLE_EQ(100, ld->GetReadWriteMetrics().Reads().GetCurrent());
    // 100 reads/s spread over three drives give 33.3 each. An invalid array takes over no load,
    // although its logical drive keeps recording the OS figures.
    const double load = k.valid ? 100.0 / 3 : 0;
    EXPECT_NEAR(load, array->GetReadWriteMetrics().Reads().GetCurrent(), 1e-9);
    EXPECT_NEAR(load, array->GetPhysicalDrive(2)->GetSample().GetReads(), 1e-9);
    if (k.valid) {
      EXPECT_EQ(1, array->GetPerformance());  // the controller passed its window on
      EXPECT_EQ(DriveArray::kMsgNormal, array->GetPhysicalDrive(1)->GetMessageId());
    } else {
      EXPECT_EQ(0, array->GetPerformance());
      EXPECT_EQ(DriveArray::kMsgInvalid, array->GetMessageId());
      EXPECT_EQ(DriveArray::kMsgInvalid, array->GetPhysicalDrive(0)->GetMessageId());
      EXPECT_DOUBLE_EQ(0, array->GetReadWriteMetrics().QueueLength().GetCurrent());
    }
  }
  // An invalid logical drive keeps the physical samples it held.
  InvalidLogicalDrive ld;
  SampledDisk os(AgentVersionInfo::kOsLinux, 1, "sda", {100, 50, 1.6384, 6.5536, 8, 10});
  ld.SetOsDisk(&os.disk);
  ld.GetGeometry().Set(3, RaidLevel::kRaid5, 64, false);
  EXPECT_FALSE(ld.SampleMetrics());
  EXPECT_EQ(0, ld.GetPhysicalSample().GetCount());
}

// Gives a fixed answer and counts the questions, which shows how far the array's loop went. The
// session is not used, so an unopened one will do.
struct ChangedLogicalDrive : LogicalDrive {
  explicit ChangedLogicalDrive(bool changed) : changed(changed) {}
  bool InValidateConfig(SnmpSession&) override {
    ++asked;
    return changed;
  }
  bool changed;
  int asked = 0;
};

TEST(DriveArray, ConfigurationChangeStopsAtTheFirstChangedLogicalDrive) {
  ChangedLogicalDrive same(false), changed(true), after(true);
  DriveArray array;
  SnmpSession session;
  array.AddLogicalDrive(&same);
  EXPECT_FALSE(array.InValidateConfig(session));
  array.AddLogicalDrive(&changed);
  array.AddLogicalDrive(&after);
  EXPECT_TRUE(array.InValidateConfig(session));
  // Asked once in each of the two calls. The second call ended at the changed drive, so the one
  // after it was not asked at all.
  EXPECT_EQ(2, same.asked);
  EXPECT_EQ(1, changed.asked);
  EXPECT_EQ(0, after.asked);
}

// The level is set only when the analysis runs, so a controller reports it only if it analyses its
// children before it looks at their status.
struct FixedArray : DriveArray {
  explicit FixedArray(int level) : level(level) {}
  bool AnalyzePerformance() override {
    SetStatus(level, 0);
    return true;
  }
  int level;
};

// The same for a bus, to show that arrays and buses weigh equally in the controller's status.
struct FixedBus : SCSIBUS {
  explicit FixedBus(int level) : level(level) {}
  bool AnalyzePerformance() override {
    SetStatus(level, 0);
    return true;
  }
  int level;
};

// The controller takes the highest level among its children and at least 1. That holds only for a
// valid controller with a full window; otherwise the status is 0 and the message tells which
// condition failed. Only level 3 brings an action.
TEST(ArrayController, StatusFromTheWorstArrayOrBus) {
  struct Case {
    const char* name;
    std::vector<int> arrays, buses;
    int samples;
    bool valid;
    int status, message, action;
  };
  const Case cases[] = {
      {"arrays at 1, a bus at 3", {1, 1}, {1, 3}, 2, true, 3, 4131, 4131},
      {"an array at 2", {2, 1}, {1}, 2, true, 2, 4121, 0},
      {"children at 0 count as 1", {0}, {0}, 2, true, 1, 4111, 0},
      {"no children", {}, {}, 2, true, 1, 4111, 0},
      {"before the window, valid", {3}, {3}, 1, true, 0, 4100, 0},
      {"before the window, not valid", {3}, {}, 1, false, 0, 4101, 0},
      {"not valid", {3}, {}, 2, false, 0, 4102, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TestController c;
    for (int level : k.arrays) c.AddArray(std::make_unique<FixedArray>(level));
    for (int level : k.buses) c.AddBus(std::make_unique<FixedBus>(level));
    c.SetAnalysisSamples(2);
    // Advances the sample count alone; no metric needs a value for this analysis.
    for (int i = 0; i < k.samples; ++i) c.CountSample();
    c.SetValid(k.valid);
    EXPECT_TRUE(c.AnalyzePerformance());
    EXPECT_EQ(k.status, c.GetPerformance());
    EXPECT_EQ(k.message, c.GetMessageId());
    EXPECT_EQ(k.action, c.GetActionId());
  }
}

TEST(DriveArray, QueueAnalysis) {
  struct Case {
    const char* name;
    double queue;
    int samples, status, message, action;
    bool enoughData;
  };
  const Case cases[] = {
      {"1.99", 1.99, 2, 1, 4410, 0, false},
      {"2", 2, 2, 2, 4420, 0, true},
      {"4", 4, 2, 3, 4430, 4430, true},
      {"before the window", 4, 1, 0, 4400, 0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    DriveArray array;
    ArrayPhysicalDrive drive;
    array.AddPhysicalDrive(&drive);
    array.SetAnalysisSamples(2);
    for (int i = 0; i < k.samples; ++i) {
      // Both calls are needed: the metric stores the queue value, and the separate count decides
      // whether the window is full.
      array.GetReadWriteMetrics().QueueLength().AddSample(k.queue);
      array.CountSample();
    }
    EXPECT_TRUE(array.AnalyzePerformance());
    EXPECT_EQ(k.status, array.GetPerformance());
    EXPECT_EQ(k.message, array.GetMessageId());
    EXPECT_EQ(k.action, array.GetActionId());
    // True only for levels 2 and 3; a full window with a short queue still gives false.
    EXPECT_EQ(k.enoughData, array.HasEnoughData());
    EXPECT_EQ(k.status, drive.GetPerformance());
    EXPECT_EQ(k.message, drive.GetMessageId());
    EXPECT_EQ(0, drive.GetActionId());  // the drives get no action
  }
}

// For drives outside an array's load the message depends on the membership state alone, and the
// sample count only decides between status 0 and 1.
TEST(ArrayPhysicalDrive, MembershipAnalysis) {
  struct Case {
    int32_t state;
    int samples, status, message;
  };
  const Case cases[] = {
      {ArrayPhysicalDrive::kUnassigned, 2, 1, 4412}, {ArrayPhysicalDrive::kUnassigned, 0, 0, 4412},
      {ArrayPhysicalDrive::kSpare, 2, 1, 4411},      {ArrayPhysicalDrive::kSpare, 1, 0, 4411},
      {ArrayPhysicalDrive::kMember, 2, 2, 4420},  // left as its array set it
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "state " << k.state << ", samples " << k.samples);
    ArrayPhysicalDrive d;
    // A preset result that neither a spare nor an unassigned drive would get, so it shows whether
    // the analysis overwrote it. For a member it has to survive, because the array has already set
    // it.
    d.SetStatus(2, 4420);
    d.SetMembershipState(k.state);
    d.SetAnalysisSamples(2);
    for (int i = 0; i < k.samples; ++i) d.CountSample();
    EXPECT_TRUE(d.AnalyzeMembership());
    EXPECT_EQ(k.status, d.GetPerformance());
    EXPECT_EQ(k.message, d.GetMessageId());
  }
  ArrayPhysicalDrive failedMember;
  DriveArray array;
  array.AddPhysicalDrive(&failedMember);
  EXPECT_TRUE(failedMember.IsActiveMember());
  // A failed drive remains in its array but no longer counts as an active member.
  failedMember.SetDriveStatus(HardDrive::kStatusFailed);
  EXPECT_FALSE(failedMember.IsActiveMember());
  ArrayPhysicalDrive single;
  single.AddSpareFor(&array);
  // A null array is ignored: the text keeps the singular "Array" with one entry. That entry is "-"
  // because this array was given no letter.
  single.AddSpareFor(nullptr);
  EXPECT_EQ("<!=PAPDT_Spare_Drive_Array=RUXMSG>Spare Drive for Array: <!/PAPDT_Spare_Drive_Array>-",
            single.DescribeMembership());
}

TEST(ArrayController, CacheText) {
  // Ends with an open parenthesis that each of the endings closes.
  const std::string head = "256<!=PACNT_MB_Cntlr_Cache=RUXMSG> MByte controller cache (<!/PACNT_MB_Cntlr_Cache>";
  const std::string allRead = "<!=PACNT_100_Read=RUXMSG>100% Read)<!/PACNT_100_Read>";
  struct Case {
    int32_t total, read, write;
    std::string text;
  };
  // With no write cache the text is "100% Read", also when all sizes are 0, so that case comes
  // before the one for no read cache. Both sizes are written only when neither is 0.
  const Case cases[] = {
      {256, 256, 0, head + allRead},
      {256, 128, 128,
       head + "128<!=PACNT_MB_Read=RUXMSG> MByte Read / <!/PACNT_MB_Read>128<!=PACNT_MB_Write=RUXMSG> MByte "
              "Write)<!/PACNT_MB_Write>"},
      {256, 0, 256, head + "<!=PACNT_100_Write=RUXMSG>100% Write)<!/PACNT_100_Write>"},
      {0, 0, 0, "0<!=PACNT_MB_Cntlr_Cache=RUXMSG> MByte controller cache (<!/PACNT_MB_Cntlr_Cache>" + allRead},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    TestController c;
    c.SetTotalCache(k.total);
    c.SetReadCache(k.read);
    c.SetWriteCache(k.write);
    EXPECT_EQ(k.text, c.DescribeCache());
    EXPECT_EQ(k.write > 0, c.HasWriteCache());
  }
}

TEST(ArrayController, OsDiskLines) {
  const std::string tail = "<!=PACNT_Is_Defined_On_Array=RUXMSG> is defined on Array <!/PACNT_Is_Defined_On_Array>";
  const std::string space = "<!=PACNT_Space=RUXMSG><!/PACNT_Space>";
  struct Case {
    int osType;
    std::string diskName, heading;
  };
  const Case cases[] = {
      {AgentVersionInfo::kOsWindows, "1 D:",
       "<!=PACNT_Win_Phy_Disks=RUXMSG>*Windows Physical Disks (Array Logical Drives)<!/PACNT_Win_Phy_Disks>"},
      {AgentVersionInfo::kOsLinux, "sdb",
       "<!=PACNT_Lin_Phy_Disks=RUXMSG>*Linux Physical Disks (Array Logical Drives)<!/PACNT_Lin_Phy_Disks>"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.diskName);
    SampledDisk os(k.osType, 1, k.diskName, {});
    TestController c;
    TextLines lines;
    c.DescribeOsDisks(lines);
    // Without logical drives not even the heading is written.
    EXPECT_TRUE(lines.empty());
    c.AddArrayDrive(1);
    LogicalDrive* mapped = c.AddLogical(0);
    mapped->SetAgentInfo(&os.info);
    mapped->SetOsDisk(&os.disk);
    c.Link(mapped, {1});
    // Has neither a disk nor an array, so its line leaves out the "(Disk ...)" part and shows "-"
    // for the letter.
    c.AddLogical(3)->SetAgentInfo(&os.info);
    c.DescribeOsDisks(lines);
    const std::vector<std::string> want = {
        k.heading,
        "<!=PACNT_Logical_Drive=RUXMSG>Logical Drive <!/PACNT_Logical_Drive>0<!=PACNT_Disk_b=RUXMSG> (Disk "
        "<b><!/PACNT_Disk_b>" + k.diskName + "<!=PACNT_b=RUXMSG></b>)<!/PACNT_b>" + tail + "A" + space,
        "<!=PACNT_Logical_Drive=RUXMSG>Logical Drive <!/PACNT_Logical_Drive>3" + tail + "-" + space,
    };
    // The controller was given no agent info of its own; the system named in the heading comes by
    // way of its logical drives.
    EXPECT_EQ(want, lines);
  }
}

// The OS disk leads the name only if there is one with a number of 0 or more; otherwise the plain
// logical drive name is used. On a system that is neither Windows nor Linux the disk name stands
// without a prefix.
TEST(LogicalDrive, NodeNamesAndFirstStatus) {
  const std::string plain = "<!=PLDT_Logical_Drive=RUXMSG>Logical Drive <!/PLDT_Logical_Drive>4";
  const std::string fragment = "<!=PLDT_Logical_Drive2=RUXMSG> (Logical Drive <!/PLDT_Logical_Drive2>4)";
  struct Case {
    const char* name;
    bool mapped;
    int diskNumber, osType;
    std::string want;
  };
  const Case cases[] = {
      {"no disk", false, 0, AgentVersionInfo::kOsWindows, plain},
      {"negative disk number", true, -1, AgentVersionInfo::kOsWindows, plain},
      {"Linux", true, 2, AgentVersionInfo::kOsLinux, "<!=PLDT_Linux_Phy_Disk=RUXMSG>Disk <!/PLDT_Linux_Phy_Disk>sdc" + fragment},
      {"neither Windows nor Linux", true, 2, 99, "sdc" + fragment},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SampledDisk os(k.osType, k.diskNumber, "sdc", {});
    LogicalDrive ld;
    ld.SetNumber(4);
    ld.SetAgentInfo(&os.info);
    if (k.mapped) ld.SetOsDisk(&os.disk);
    EXPECT_EQ(k.want, ld.GetNodeName());
    EXPECT_EQ(0, ld.GetPerformance());
    EXPECT_EQ(LogicalDrive::kMsgNotAnalyzed, ld.GetMessageId());
    EXPECT_FALSE(ld.IsValid());
    EXPECT_FALSE(ld.SampleMetrics());  // not valid yet, or nothing to take
    // A sample is counted as soon as there is a disk to read, even though the call returns false
    // for a drive that is not valid.
    EXPECT_EQ(k.mapped ? 1 : 0, ld.GetSamplesCollected());
  }

  TestController c;
  LogicalDrive* ld = c.AddLogical(0);
  // Write caching takes both a cache status of 3 and a write cache on the controller. Here the
  // status is right but the controller has no write cache yet.
  ld->SetCacheStatus(3);
  EXPECT_FALSE(ld->UsesWriteCache());
  c.SetWriteCache(64);
  EXPECT_TRUE(ld->UsesWriteCache());
  ld->SetCacheStatus(2);
  EXPECT_FALSE(ld->UsesWriteCache());
}

TEST(DriveArray, ConfigurationTextAndIssues) {
  const std::string suffixA = "<!=RUXT_Detected_In_Array=RUXMSG> detected in Array <!/RUXT_Detected_In_Array>A"
                              "<!=RUXT_Period=RUXMSG>.<!/RUXT_Period>";
  struct DriveSpec {
    int32_t mbytes, rpm, protocol, status;
  };
  const int32_t ok = HardDrive::kStatusOk;
  struct Case {
    const char* name;
    std::vector<DriveSpec> drives;
    uint32_t flags;
  };
  // A failed drive is left out of the comparisons, so its other size, speed and protocol add
  // nothing to flag 8. Protocol 1 and size 0 count as unknown and match anything; three real
  // differences add up to 7.
  const Case cases[] = {
      {"a failed drive of another size", {{36400, 10000, 63, ok}, {36400, 10000, 63, ok}, {72900, 15000, 73, 3}}, 8},
      {"undetermined protocols never differ", {{36400, 10000, 1, ok}, {36400, 10000, 63, ok}, {36400, 10000, 1, ok}}, 0},
      {"a size not known first", {{0, 10000, 63, ok}, {36400, 10000, 63, ok}, {36400, 10000, 63, ok}}, 0},
      {"capacity, rpm and protocol", {{36400, 10000, 63, ok}, {72900, 15000, 73, ok}}, 7},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TestController c;
    std::vector<int32_t> members;
    for (const auto& d : k.drives) {
      // Indexes run from 1 in the order of the specs; the size is read before the element is
      // added.
      members.push_back(static_cast<int32_t>(members.size()) + 1);
      c.AddArrayDrive(members.back(), d.mbytes, d.rpm, d.protocol, d.status);
    }
    DriveArray* array = c.Link(c.AddLogical(0), members);
    EXPECT_EQ(k.flags, array->GetConfigIssueFlags());
  }

  TestController c;
  c.AddArrayDrive(1, 36400, 10000, 63, HardDrive::kStatusFailed);
  c.AddArrayDrive(2);
  c.AddArrayDrive(3);
  DriveArray* array = c.Link(c.AddLogical(7, std::make_unique<LogicalDriveWithIssues>()), {1, 2}, {3});
  EXPECT_EQ(DriveArray::kIssueFailedDrive | DriveArray::kIssueLogicalDrive, array->GetConfigIssueFlags());
  TextLines issues;
  // Flags are passed in rather than taken from the array: 31 sets five bits and gives five lines,
  // though this array has only two issues.
  EXPECT_TRUE(array->WriteConfigIssues(issues, 31));
  ASSERT_EQ(5u, issues.size());
  // The logical drive line differs from the others: it names the drive, 7, before the array.
  EXPECT_EQ("Configuration Issues have been detected on <!=PLDT_Logical_Drive=RUXMSG>Logical Drive "
            "<!/PLDT_Logical_Drive>7 of Array A<!=RUXT_Period=RUXMSG>.<!/RUXT_Period>",
            issues[4]);
  EXPECT_EQ("<!=RUXT_Failed_Drive=RUXMSG>At least one failed drive has been <!/RUXT_Failed_Drive>" + suffixA, issues[0]);
  EXPECT_EQ("<!=RUXT_Drv_Diff_SCSI_Protocols=RUXMSG>Drives supporting different SCSI protocols"
            "<!/RUXT_Drv_Diff_SCSI_Protocols>" + suffixA, issues[3]);

  TextLines text;
  array->WriteConfigText(text);
  // Ends after the colon because a sound drive shows no status, whereas the failed drive 1 has
  // "Failed " there.
  const std::string drive2 = "<!=RUXT_Port_Space=RUXMSG>Port <!/RUXT_Port_Space>1<!=RUXT_Comma_Id_Space=RUXMSG>, "
                             "Id&nbsp;<!/RUXT_Comma_Id_Space>2<!=RUXT_Colon_Space=RUXMSG>:&nbsp;<!/RUXT_Colon_Space>";
  const std::vector<std::string> want = {
      "<!=RUXT_Array_Configuration=RUXMSG>*Array Configuration<!/RUXT_Array_Configuration>",
      "<!=RUXT_1_Logical_Drive=RUXMSG>1 Logical Drive<!/RUXT_1_Logical_Drive>",
      "<br>",
      "<!=RUXT_HARD_DRIVES=RUXMSG>*Hard Drives (<!/RUXT_HARD_DRIVES>2)",
      "<!=RUXT_Port_Space=RUXMSG>Port <!/RUXT_Port_Space>1<!=RUXT_Comma_Id_Space=RUXMSG>, Id&nbsp;<!/RUXT_Comma_Id_Space>1"
      "<!=RUXT_Colon_Space=RUXMSG>:&nbsp;<!/RUXT_Colon_Space>Failed ",
      drive2,
      "<br>",
      "<!=RUXT_Spare_Drives=RUXMSG>*Spare Drives (<!/RUXT_Spare_Drives>1)",
      "<!=RUXT_Port_Space=RUXMSG>Port <!/RUXT_Port_Space>1<!=RUXT_Comma_Id_Space=RUXMSG>, Id&nbsp;<!/RUXT_Comma_Id_Space>3"
      "<!=RUXT_Colon_Space=RUXMSG>:&nbsp;<!/RUXT_Colon_Space>",
  };
  EXPECT_EQ(want, text);

  DriveArray empty;
  TextLines none;
  empty.WriteConfigText(none);
  // An empty array still gets its heading, the logical drive count, a break and the hard drive
  // heading; the spare section is left out when there are no spares.
  ASSERT_EQ(4u, none.size());
  EXPECT_EQ("0<!=RUXT_Logical_Drive=RUXMSG> Logical Drives<!/RUXT_Logical_Drive>", none[1]);
}

// A fibre array with a fixed sample that counts its builds, to show that the controller passes
// tree building on and adds the target's load to its own.
struct Target : FibreArray {
  void BuildTree() override { ++built; }
  const ReadWriteSample& GetReadWriteSample() override { return sample; }
  std::string GetNodeName() override { return "target"; }
  ReadWriteSample sample;
  int built = 0;
};

TEST(ArrayController, TreeSampleAndReset) {
  TestController c;
  c.AddBus(std::make_unique<SCSIBUS>());
  // The test drives carry bus number 1; with the same number the bus gets drive 1 as its child in
  // the tree.
  c.GetBus(0)->SetBusNumber(1);
  c.AddArrayDrive(1);
  LogicalDrive* inArray = c.AddLogical(0);
  LogicalDrive* alone = c.AddLogical(1);  // in no array: never sampled
  DriveArray* array = c.Link(inArray, {1});
  Target target;
  target.sample.SetReadWrite(10, 20, 1, 2, 4, 4);
  StorageAttachment toTarget, toNothing;
  // Attachments are lent by address and remain owned here. The one without a target adds no child
  // and no load.
  toTarget.SetFibreArray(&target);
  c.AddAttachment(&toNothing);
  c.AddAttachment(&toTarget);

  c.BuildTree();
  // The children come in a fixed order: arrays, buses, then the targets of attachments.
  ASSERT_EQ(3, c.GetChildCount());
  EXPECT_EQ(array, c.GetChild(0));
  EXPECT_EQ(c.GetBus(0), c.GetChild(1));
  EXPECT_EQ(&target, c.GetChild(2));
  EXPECT_EQ(1, target.built);
  ASSERT_EQ(1, array->GetChildCount());
  EXPECT_EQ(inArray, array->GetChild(0));
  EXPECT_EQ(1, c.GetBus(0)->GetChildCount());

  // Without a file the call fails before it changes anything, so the logical drive's key is still
  // the initial one.
  EXPECT_FALSE(array->WriteConfigTree(nullptr));
  EXPECT_EQ("Unknown", inArray->GetNodeKey());
  // Key and depth are set by hand because the written line derives from them: the child gets depth
  // 3 + 1 = 4 and the parent's key with "-LD-0" added.
  array->SetNodeKey("S-C-0-A-0");
  array->SetDepth(3);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  EXPECT_TRUE(array->WriteConfigTree(f));
  // The stream was written and is now read, which C allows only after repositioning; it also
  // brings the text back to the start.
  std::rewind(f);
  char buffer[1024] = {};
  const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
  std::fclose(f);
  EXPECT_EQ("\"S-C-0-A-0\", 4, \"S-C-0-A-0-LD-0\", \"<!=PLDT_Logical_Drive=RUXMSG>Logical Drive "
            "<!/PLDT_Logical_Drive>0\", 0, LogicalDrive \n",
            std::string(buffer, n));

  c.SetAnalysisSamples(2);
  EXPECT_TRUE(c.SampleMetrics());
  EXPECT_DOUBLE_EQ(30, c.GetTransfersMetric().GetCurrent());  // the target only
  EXPECT_EQ(0, alone->GetSamplesCollected());
  EXPECT_EQ(1, c.GetSamplesCollected());

  // Clears the tree children together with the owned objects, since they would otherwise point at
  // deleted arrays and buses.
  c.Reset();
  EXPECT_EQ(0, c.GetArrayCount());
  EXPECT_EQ(0, c.GetLogicalDriveCount());
  EXPECT_EQ(0, c.GetAttachmentCount());
  EXPECT_EQ(0, c.GetDriveCount());
  EXPECT_EQ(0, c.GetChildCount());
  EXPECT_EQ(&target, toTarget.GetTarget());  // attachments are the fibre-channel layer's
}

}  // namespace

// Fibre arrays of a server and their logical drives: the analysis against enclosures
// registered for the test (each test its own serial), the drives' names, lists, tree lines,
// sampling and status, and who frees drives and shares.
#include "engine/storage/fibre/fibre_array.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/array/rux_tessel_cntlr.h"
#include "engine/storage/fibre/fca_enclosure.h"
#include "engine/storage/fibre/fca_lgcl_drive.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "engine/storage/fibre/storage_attachment.h"
#include "engine/storage/os_physical_disk.h"
#include "foundation/gate_lock_guard.h"
#include "tests/fakes/test_installation.h"

namespace {

constexpr const char* kDisk3 = "<!=STO_Disk_SP=RUXMSG>Disk <!/STO_Disk_SP>3";

// A drive whose analysis gives a set status, and that counts the drives alive.
struct CountedDrive : FCALgclDrive {
  // Shared by all tests of the program, so each must free its drives before it ends or the later
  // counts are off. A value below zero would mean a drive was destroyed twice.
  static inline int alive = 0;
  int status = 1;
  CountedDrive() { ++alive; }
  ~CountedDrive() override { --alive; }
  // Bypasses the real drive analysis, so a test can choose what the array has to combine with the
  // state of its enclosure.
  bool AnalyzePerformance() override {
    SetStatus(status, 0);
    return true;
  }
};

struct CountedShare : NSServerShare {
  static inline int alive = 0;
  CountedShare() { ++alive; }
  ~CountedShare() override { --alive; }
};

// A drive that notes whether another thread could take its enclosure's lock while the drive
// was being analysed.
struct ProbingDrive : FCALgclDrive {
  // Must be set before the first analysis, which uses it without a check.
  NSEncl* enclosure = nullptr;
  bool lockFreeDuringAnalysis = false;
  bool AnalyzePerformance() override {
    // The probe needs its own thread, because the lock admits a thread that already holds it and
    // would therefore look free from here.
    std::thread other([this] {
      // Trying instead of waiting matters: the analysing thread may hold the lock and is itself
      // waiting in the join below, so a blocking call would never return.
      if (enclosure->GetLock().TryLock()) {
        lockFreeDuringAnalysis = true;
        enclosure->GetLock().Unlock();
      }
    });
    // Once joined, the flag is settled and can be read without further synchronisation.
    other.join();
    return FCALgclDrive::AnalyzePerformance();
  }
};

// An enclosure of the registry, initialised, that the registry owns from now on.
NSEncl* Register(const std::string& serial) {
  // The caller gets a pointer to look through, not to delete. As the registry outlives a single
  // test, a reused serial would meet an enclosure with samples and shares left from before.
  auto* e = new NSEncl(serial);
  e->SetInitialized(true);
  GetNSEnclosureRegistry().Add(e);
  return e;
}

class FibreArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_install.WriteBaseFile("htm/.keep", "");  // the enclosures' tree files go there
    // The server name is what an enclosure lists among its servers, and the 300 seconds are what
    // the analysis test later finds noted on it.
    m_info.SetOsType(AgentVersionInfo::kOsWindows);
    m_info.SetServerName("srv-a");
    m_info.SetSampleSeconds(300);
  }
  // An array of the model at storage index 1, with the serial, window 2.
  std::unique_ptr<FibreArray> Array(const std::string& serial, int model) {
    // The storage index has to match that of the drives, or mapping refuses them. The serial is
    // what ties the array to a registered enclosure, and a serial without one is allowed.
    auto a = std::make_unique<FibreArray>();
    a->SetArrayIndex(1);
    a->SetArraySerial(serial);
    a->SetArrayName("E1");
    a->LookupModel(model);
    a->SetAgentInfo(&m_info);
    a->InitializeDisplayMetrics();
    a->SetAnalysisSamples(2);
    return a;
  }
  // A drive of storage index 1 mapped to the disk, handed to the array.
  CountedDrive* MappedDrive(FibreArray& array, OsPhysicalDisk& disk, int logicalIndex = 1) {
    auto* d = new CountedDrive();
    d->SetStorageIndex(1);
    d->SetNumber(logicalIndex);
    d->SetOsDisk(&disk);
    d->SetAgentInfo(&m_info);
    d->SetAnalysisSamples(2);
    // The array takes the drive only when mapping succeeds; on refusal it still belongs to this
    // function and is deleted here. A returned pointer is good for as long as the array lives.
    if (!array.MapLogicalDrives({d})) {
      delete d;
      return nullptr;
    }
    return d;
  }
  // Samples before it analyses, so n rounds fill a window of n samples and the last analysis
  // already sees it full.
  static void Cycles(FibreArray& array, int n) {
    for (int i = 0; i < n; ++i) {
      array.SampleMetrics();
      array.AnalyzePerformance();
    }
  }

  tavtest::TestInstallation m_install;
  AgentVersionInfo m_info;
  OsPhysicalDisk m_disk3{3, "3", "3"};
};

// The array's status needs two full windows, its own and that of its enclosure. After that the
// drives' status decides it, with an unknown drive counted as normal and an action given for a
// very busy one.
TEST_F(FibreArrayTest, AnalysisAgainstItsEnclosure) {
  struct Case {
    const char* name;
    int driveStatus, status, message, action;
  };
  const Case cases[] = {
      {"normal drives", 1, 1, 5211, 0},
      {"a drive of unknown status counts as normal", 0, 1, 5211, 0},
      {"a busy drive", 2, 2, 5221, 0},
      {"a very busy drive", 3, 3, 5231, 4530},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A serial of its own gives each case a fresh enclosure, so its sample count starts at zero
    // and reaches exactly five below.
    const std::string serial = "FA-ANALYSIS-" + std::to_string(++n);
    NSEncl* enclosure = Register(serial);
    std::unique_ptr<FibreArray> array = Array(serial, 3);
    OsPhysicalDisk disk{3, "3", "3"};
    CountedDrive* drive = MappedDrive(*array, disk);
    ASSERT_NE(nullptr, drive);
    drive->status = c.driveStatus;

    // Two samples are the array's window; the enclosure's is five.
    Cycles(*array, 2);
    // The array has its two samples, but the enclosure has two of five, so the status is still
    // unknown.
    EXPECT_EQ(0, array->GetPerformance());
    EXPECT_EQ(5203, array->GetMessageId());
    Cycles(*array, 3);
    EXPECT_EQ(5, enclosure->GetSamplesCollected());
    EXPECT_EQ(c.status, array->GetPerformance());
    EXPECT_EQ(c.message, array->GetMessageId());
    EXPECT_EQ(c.action, array->GetActionId());
    EXPECT_EQ(enclosure, array->GetSharedEnclosure());
    EXPECT_EQ(300, enclosure->GetSampleSeconds());  // the server's interval was noted
  }
  // The arrays went out of scope with each pass of the loop and took their drives along.
  EXPECT_EQ(0, CountedDrive::alive);
}

TEST_F(FibreArrayTest, LinkedSampleTimeOnlyWhileTheEnclosureLogs) {
  NSEncl* enclosure = Register("FA-LINKED");
  std::unique_ptr<FibreArray> array = Array("FA-LINKED", 7);
  // The old text shows that a failed call empties the string instead of leaving it untouched.
  std::string time = "stale";
  Cycles(*array, 1);
  EXPECT_FALSE(array->GetEnclosureSampleTime(time));
  EXPECT_EQ("", time);

  // Logging is switched on between rounds, so the time becomes available with the next sample.
  enclosure->SetLogStatistics(true);
  {
    // A holder of the registry lock may sample: the lock lets it in again.
    GateLockGuard registry(GetNSEnclosureRegistry().GetLock());
    Cycles(*array, 1);
  }
  std::string expected;
  ASSERT_TRUE(enclosure->GetLinkedSampleTime(expected));
  EXPECT_TRUE(array->GetEnclosureSampleTime(time));
  EXPECT_EQ(expected, time);
  EXPECT_EQ(19u, time.size());  // YYYY-MM-DD HH:MM:SS

  // After logging stops, one more round must also withdraw the time kept from the last logged
  // sample.
  enclosure->SetLogStatistics(false);
  Cycles(*array, 1);
  EXPECT_FALSE(array->GetEnclosureSampleTime(time));
  EXPECT_EQ("", time);
}

TEST_F(FibreArrayTest, WithoutItsEnclosureOrOfAnotherModel) {
  NSEncl* bystander = Register("FA-BYSTANDER");
  std::unique_ptr<FibreArray> missing = Array("FA-NOT-REGISTERED", 4);
  EXPECT_TRUE(missing->IsNetworkStorage());
  // Three rounds exceed the window of two, so the unknown status comes from the missing enclosure
  // and not from too few samples.
  Cycles(*missing, 3);
  EXPECT_EQ(0, missing->GetPerformance());
  EXPECT_EQ(5204, missing->GetMessageId());
  EXPECT_EQ(nullptr, missing->GetSharedEnclosure());
  // An enclosure with a different serial is not used in place of the missing one.
  EXPECT_EQ(0, bystander->GetSamplesCollected());
  std::string time = "stale";
  EXPECT_FALSE(missing->GetEnclosureSampleTime(time));
  EXPECT_EQ("", time);

  std::unique_ptr<FibreArray> other = Array("FA-OTHER", 12);
  EXPECT_FALSE(other->IsNetworkStorage());
  EXPECT_EQ("TVE Direct Fibre Array 120", other->GetArrayModelName());
  // This model is not network storage, so no enclosure is needed: the status goes from 0 to 1 once
  // the window of two is full, with the same message both times.
  Cycles(*other, 1);
  EXPECT_EQ(0, other->GetPerformance());
  EXPECT_EQ(5206, other->GetMessageId());
  Cycles(*other, 1);
  EXPECT_EQ(1, other->GetPerformance());
  EXPECT_EQ(5206, other->GetMessageId());
}

TEST_F(FibreArrayTest, ModelsThatAreNetworkStorage) {
  for (int model : {3, 4, 5, 6, 7, 8, 9, 12}) {
    SCOPED_TRACE(model);
    FibreArray array;
    array.LookupModel(model);
    // The and binds tighter than the or, so this reads as 3, 4, or the range 7 to 9; models 5, 6
    // and 12 must give false.
    EXPECT_EQ(model == 3 || model == 4 || model >= 7 && model <= 9, array.IsNetworkStorage());
  }
  FibreArray unknown;
  unknown.LookupModel(55);
  EXPECT_EQ("<!=FCAET_Un_Fibre_Array=RUXMSG>Unidentified Fibre Array<!/FCAET_Un_Fibre_Array>",
            unknown.GetArrayModelName());
  EXPECT_EQ("<!=FCAET_Unknown_Model=RUXMSG>UnKnown<!/FCAET_Unknown_Model>", unknown.GetArrayShortModelName());
}

TEST_F(FibreArrayTest, DriveOnDisk3NamedListedAndInTheTree) {
  std::unique_ptr<FibreArray> array = Array("FA-TREE", 12);
  CountedDrive* drive = MappedDrive(*array, m_disk3);
  ASSERT_NE(nullptr, drive);
  // This one has the right storage index but no disk, while the next has a disk but another index.
  // Either lack is enough for refusal.
  auto unmapped = std::make_unique<FCALgclDrive>();
  unmapped->SetStorageIndex(1);
  unmapped->SetNumber(2);
  auto elsewhere = std::make_unique<FCALgclDrive>();  // another array's
  OsPhysicalDisk disk4{4, "4", "4"};
  elsewhere->SetStorageIndex(2);
  elsewhere->SetOsDisk(&disk4);
  // Refused drives stay with their owners here, so passing the bare pointers does not lead to a
  // second deletion.
  EXPECT_FALSE(array->MapLogicalDrives({unmapped.get(), elsewhere.get()}));
  EXPECT_EQ("<!=STO_Logical_Drive_SP=RUXMSG>Logical Drive <!/STO_Logical_Drive_SP>2", unmapped->GetNodeName());
  ASSERT_EQ(1, array->GetLogicalDriveCount());

  // A mapped drive is named after its disk, whereas the unmapped one above falls back to its
  // logical number.
  EXPECT_EQ(kDisk3, drive->GetNodeName());
  EXPECT_EQ(array.get(), drive->GetFibreArray());
  // Mapping also writes the array's name into the disk, so the disk can tell where it lives.
  EXPECT_EQ("E1", m_disk3.GetMappedTo());
  TextLines lines;
  array->DescribeOsDisks(lines);
  EXPECT_EQ(TextLines{"<!=STO_Disk_Bold=RUXMSG>Disk<b> <!/STO_Disk_Bold>3"
                      "<!=FCAET_Is_Defined_On=RUXMSG></b> is defined on <!/FCAET_Is_Defined_On>E1."},
            lines);
  lines.clear();
  drive->SetSize(105);
  drive->SetReportedSize(100);
  drive->WriteConfigText(lines);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("<!=FCALDT_Defined_On=RUXMSG>Defined on <!/FCALDT_Defined_On>E1<!=FCALDT_Space=RUXMSG> <!/FCALDT_Space>",
            lines[1]);

  array->BuildTree();
  ASSERT_EQ(1, array->GetChildCount());
  EXPECT_EQ(drive, array->GetChild(0));

  // Writing the tree assigns the keys, so a call without a file must fail before it changes them.
  const std::string keyBefore = drive->GetNodeKey();
  array->SetNodeKey("Storage-FCSB-1");
  array->SetDepth(2);
  EXPECT_FALSE(array->WriteConfigTree(nullptr));
  EXPECT_EQ(keyBefore, drive->GetNodeKey());
  std::FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  EXPECT_TRUE(array->WriteConfigTree(f));
  // Switching a stream from writing to reading needs a reposition in between; this one also goes
  // back to the start.
  std::rewind(f);
  char buffer[512] = {};
  const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
  std::fclose(f);
  // The drive stands one level below the array, 2 + 1 = 3, and its key is the array's key followed
  // by -LD- and its position, 0.
  EXPECT_EQ("\"Storage-FCSB-1\",  3, \"Storage-FCSB-1-LD-0\",  \"" + std::string(kDisk3) + "\",  0, LogicalDrive\n",
            std::string(buffer, n));
  EXPECT_EQ("Storage-FCSB-1", drive->GetParentKey());
}

TEST_F(FibreArrayTest, DriveSamplingFeedsItsShareAndTakesItsStatus) {
  NSEncl enclosure("FA-UNREGISTERED-SHARES");
  NSLgclDrive* nsDrive = enclosure.FindOrCreateLogicalDrive(1);
  auto drive = std::make_unique<FCALgclDrive>();
  drive->SetAnalysisSamples(2);
  NSServerShare* share = nsDrive->FindOrCreateShare("SER-A");
  // The link is needed both ways: the drive passes samples to the share and reads its status, and
  // the share can detach itself from the drive when it goes.
  drive->SetServerShare(share);
  share->SetServerDrive(drive.get());

  // Unmapped: still sampled, with zeros.
  EXPECT_TRUE(drive->SampleMetrics());
  // The round counts toward the drive's window even without a disk, but the logical sample itself
  // stays empty.
  EXPECT_EQ(1, drive->GetSamplesCollected());
  EXPECT_EQ(0, drive->GetLogicalSample().GetCount());
  EXPECT_DOUBLE_EQ(0, drive->GetReadWriteMetrics().Reads().GetCurrent());
  // Mapped: the disk's sample, handed on to the share.
  drive->SetOsDisk(&m_disk3);
  // The disk is sampled first, as the drive takes over what the disk holds. This alone does not
  // reach the share; the drive's own sampling does that.
  m_disk3.SampleMetrics();
  EXPECT_FALSE(share->HasPendingSample());

  // Set by hand, since no analysis of the enclosure runs here to give the share a status.
  share->SetStatusWithAction(3, NSServerShare::kMsgBusyArray, 8330);
  drive->AnalyzePerformance();
  // The drive has one of its two samples, so it does not take the share's status yet.
  EXPECT_EQ(0, drive->GetPerformance());
  EXPECT_EQ(5305, drive->GetMessageId());
  drive->SampleMetrics();
  EXPECT_EQ(1, drive->GetLogicalSample().GetCount());
  EXPECT_TRUE(share->HasPendingSample());
  drive->AnalyzePerformance();
  // With the window full, the status, message and action all come from the share unchanged.
  EXPECT_EQ(3, drive->GetPerformance());
  EXPECT_EQ(NSServerShare::kMsgBusyArray, drive->GetMessageId());
  EXPECT_EQ(8330, drive->GetActionId());

  // A share that goes from the enclosure's side leaves the drive without one.
  delete share;
  EXPECT_EQ(nullptr, drive->GetServerShare());
  // Deleting the share also removed it from the enclosure's list, so the enclosure keeps no
  // pointer to freed memory.
  EXPECT_TRUE(enclosure.GetServerShares().empty());
}

// Without a share, what matters is the array's kind. On one that is not network storage the drive
// becomes normal once its two samples are in; on network storage, or with no array, the status
// stays 0 however many samples there are.
TEST_F(FibreArrayTest, DriveStatusWithoutAShare) {
  struct Case {
    const char* name;
    int model;  // 0: no fibre array
    int before, after, message;
  };
  const Case cases[] = {
      {"array of another model", 12, 0, 1, 5306},
      {"network-storage array", 3, 0, 0, 5304},
      {"no array", 0, 0, 0, 5304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FibreArray array;
    array.LookupModel(c.model);
    FCALgclDrive drive;
    // For model 0 the array above is left unused and the drive has none.
    if (c.model != 0) drive.SetFibreArray(&array);
    drive.SetAnalysisSamples(2);
    drive.SampleMetrics();
    drive.AnalyzePerformance();
    EXPECT_EQ(c.before, drive.GetPerformance());
    EXPECT_EQ(c.message, drive.GetMessageId());
    drive.SampleMetrics();
    drive.AnalyzePerformance();
    EXPECT_EQ(c.after, drive.GetPerformance());
    EXPECT_EQ(c.message, drive.GetMessageId());
  }
}

TEST_F(FibreArrayTest, DrivesAndSharesAreFreedOnce) {
  // With a registered enclosure: the drives go under its lock, each with its share, and the
  // server leaves the enclosure.
  NSEncl* enclosure = Register("FA-FREED");
  // The same name as in the fixture's agent info, which is how the array finds the entry to remove
  // when it is destroyed.
  enclosure->AddSeeingServer("srv-a");
  NSLgclDrive* nsDrive = enclosure->FindOrCreateLogicalDrive(1);
  // Declared outside the block so that it outlives the array and the drive mapped to it.
  OsPhysicalDisk disk5{5, "5", "5"};
  {
    std::unique_ptr<FibreArray> array = Array("FA-FREED", 3);
    for (OsPhysicalDisk* disk : {&m_disk3, &disk5}) {
      CountedDrive* drive = MappedDrive(*array, *disk);
      ASSERT_NE(nullptr, drive);
      // Made and linked step by step, because the enclosure's own way of creating a share would
      // not give the counted type.
      auto* share = new CountedShare();
      share->SetEnclosure(enclosure);
      enclosure->AddServerShare(share);
      nsDrive->AddShare(share);
      drive->SetServerShare(share);
      share->SetServerDrive(drive);
    }
    EXPECT_EQ(2, CountedDrive::alive);
    EXPECT_EQ(2, CountedShare::alive);
    // A drive the array already holds is refused, so it cannot enter the list twice and be deleted
    // twice.
    EXPECT_FALSE(array->MapLogicalDrives({array->GetLogicalDrive(0)}));  // held already
  }
  // Destroying the array took both drives, and their shares with them.
  EXPECT_EQ(0, CountedDrive::alive);
  EXPECT_EQ(0, CountedShare::alive);
  EXPECT_TRUE(enclosure->GetServerShares().empty());
  EXPECT_TRUE(enclosure->GetServerNames().empty());
  EXPECT_TRUE(enclosure->GetLock().TryLock());  // released
  enclosure->GetLock().Unlock();

  // Without one: the array still frees its drives.
  {
    std::unique_ptr<FibreArray> array = Array("FA-NEVER-REGISTERED", 4);
    // The model is network storage but has no enclosure to lock or to leave; freeing the drives
    // must not depend on finding one.
    ASSERT_NE(nullptr, MappedDrive(*array, m_disk3));
    ASSERT_NE(nullptr, MappedDrive(*array, disk5));
    EXPECT_EQ(2, CountedDrive::alive);
  }
  EXPECT_EQ(0, CountedDrive::alive);
}

TEST_F(FibreArrayTest, TwoServersDriveOneEnclosureFromTheirOwnThreads) {
  NSEncl* enclosure = Register("FA-TWO-SERVERS");
  NSLgclDrive* nsDrive = enclosure->FindOrCreateLogicalDrive(1);
  struct Server {
    AgentVersionInfo info;
    OsPhysicalDisk disk{3, "3", "3"};
    // Declared last and so destroyed first, while the disk and agent info its drives and itself
    // point to still exist.
    std::unique_ptr<FibreArray> array;
  };
  Server servers[2];
  const char* names[2] = {"srv-a", "srv-b"};
  for (int i = 0; i < 2; ++i) {
    Server& s = servers[i];
    s.info.SetOsType(AgentVersionInfo::kOsWindows);
    s.info.SetServerName(names[i]);
    s.info.SetSampleSeconds(60 * (i + 1));
    s.array = Array("FA-TWO-SERVERS", 8);
    // Replaces the fixture's info, which would make both arrays appear as the same server.
    s.array->SetAgentInfo(&s.info);
    CountedDrive* drive = MappedDrive(*s.array, s.disk);
    ASSERT_NE(nullptr, drive);
    // Both shares belong to one logical drive of the enclosure, so the two servers meet there.
    NSServerShare* share = nsDrive->FindOrCreateShare(std::string("SER-") + names[i]);
    drive->SetServerShare(share);
    share->SetServerDrive(drive);
    enclosure->AddSeeingServer(names[i]);
  }
  const int cycles = 20;
  std::vector<std::thread> workers;
  for (Server& s : servers)
    workers.emplace_back([&s] {
      // A worker touches just its own server's disk and array; the enclosure behind them is what
      // the two threads share.
      s.disk.SampleMetrics();
      Cycles(*s.array, cycles);
    });
  // The results below are read without locks, so both workers have to be finished first.
  for (std::thread& t : workers) t.join();

  for (Server& s : servers) EXPECT_EQ(cycles, s.array->GetSamplesCollected());
  // The enclosure samples once both shares hold a new sample, however the threads ran; in
  // step, five rounds fill its window.
  for (int i = 0; i < 5; ++i)
    for (Server& s : servers) Cycles(*s.array, 1);
  // Five is the least, from the rounds in step; the threads before may have added more, depending
  // on how they alternated.
  EXPECT_GE(enclosure->GetSamplesCollected(), 5);
  for (Server& s : servers) EXPECT_EQ(5211, s.array->GetMessageId());
  // One server's departure must remove its own name and leave the other's in place.
  servers[0].array.reset();
  EXPECT_EQ(std::vector<std::string>{"srv-b"}, enclosure->GetServerNames());
  servers[1].array.reset();
  EXPECT_EQ(0, CountedDrive::alive);
  EXPECT_TRUE(enclosure->GetServerShares().empty());
}

TEST_F(FibreArrayTest, ABusyEnclosureHoldsUpOnlyTheServersOnIt) {
  // Another server's worker may hold an enclosure through a long revalidation over SNMP.
  NSEncl* busy = Register("FA-BUSY");
  Register("FA-FREE");
  FCAEnclosure waiting, other;
  waiting.AddFibreArray(Array("FA-BUSY", 8));
  // The enclosure takes the array over; the returned pointer is kept to look at its sample count
  // later.
  FibreArray* otherArray = other.AddFibreArray(Array("FA-FREE", 8));
  waiting.SetReloadNeeded(false);
  other.SetReloadNeeded(false);

  // Held by this thread until the end of the check, so the worker started next gets stuck inside
  // its sampling.
  ASSERT_TRUE(busy->GetLock().Lock());
  std::thread blocked([&] { waiting.SampleMetrics(); });
  while (busy->GetLock().WaiterCount() == 0) std::this_thread::yield();
  GateLock& registry = GetNSEnclosureRegistry().GetLock();
  // Only tried, because waiting would hang the test if the blocked worker kept the registry. The
  // result is stored and judged below so that the worker can still be released and joined.
  const bool registryFree = registry.TryLock();
  if (registryFree) {
    registry.Unlock();
    // Would wait for the registry for as long as the busy enclosure is held, were it kept.
    EXPECT_TRUE(other.SampleMetrics());
    EXPECT_EQ(1, otherArray->GetSamplesCollected());
  }
  EXPECT_TRUE(registryFree) << "the registry was held while a server waited for its enclosure";
  // Has to come before the join, since the worker cannot finish while this lock is held.
  busy->GetLock().Unlock();
  blocked.join();
  // The delayed round is completed after the wait and not skipped.
  EXPECT_EQ(1, waiting.GetSamplesCollected());
}

TEST_F(FibreArrayTest, DrivesTakeTheirSharesStatusUnderTheEnclosureLock) {
  // Another server's worker may analyse the enclosure, rewriting the shares, once it is free.
  NSEncl* enclosure = Register("FA-ANALYSIS-LOCKED");
  std::unique_ptr<FibreArray> array = Array("FA-ANALYSIS-LOCKED", 3);
  auto* drive = new ProbingDrive();
  drive->enclosure = enclosure;
  drive->SetStorageIndex(1);
  // Mapping accepts a drive only with a disk and a matching storage index, so both are set before
  // it is handed over.
  drive->SetOsDisk(&m_disk3);
  ASSERT_TRUE(array->MapLogicalDrives({drive}));
  // No sampling is needed first: the array calls its drives' analysis even with an empty window,
  // and that call is where the probe runs.
  array->AnalyzePerformance();
  EXPECT_FALSE(drive->lockFreeDuringAnalysis);
  EXPECT_TRUE(enclosure->GetLock().TryLock());  // released after the drives
  enclosure->GetLock().Unlock();
}

TEST_F(FibreArrayTest, AttachmentLinesAndTheArrayInventory) {
  std::unique_ptr<FibreArray> array = Array("FA-TEXTS", 12);
  ASSERT_NE(nullptr, MappedDrive(*array, m_disk3));
  RUXTesselCntlr controller;
  controller.SetPciSlot(0);
  const std::string attachedLine = "E1<!=SAT_Is_Attached_Port=RUXMSG> is attached to Port <!/SAT_Is_Attached_Port>2"
                                   "<!=SAT_Period=RUXMSG>.<!/SAT_Period>";
  const std::string diskLine = "<!=STO_Disk_Bold=RUXMSG>Disk<b> <!/STO_Disk_Bold>3"
                               "<!=FCAET_Is_Defined_On=RUXMSG></b> is defined on <!/FCAET_Is_Defined_On>E1.";
  const std::string controllerLine = "<!=STO_Attached_To_SP=RUXMSG>Attached to <!/STO_Attached_To_SP>" +
                                     controller.GetNodeName() + "<!=SAT_Period=RUXMSG>.<!/SAT_Period>";
  struct Case {
    const char* name;
    int kind;
    bool toArray, toController;
    TextLines attachment, disks, controllerLines;
  };
  // The attachment and disk lines depend on the array alone, whatever the kind. The controller
  // line needs both a record of the controller kind and a controller, so a port record that has
  // one stays silent.
  const Case cases[] = {
      {"port record", StorageAttachment::kKindPort, true, true, {attachedLine}, {diskLine}, {}},
      {"controller record", StorageAttachment::kKindController, true, true, {attachedLine}, {diskLine}, {controllerLine}},
      {"controller record without its controller", StorageAttachment::kKindController, true, false, {attachedLine},
       {diskLine}, {}},
      {"record without an array", StorageAttachment::kKindController, false, true, {}, {}, {controllerLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StorageAttachment record;
    record.SetKind(c.kind);
    record.SetPort(2);
    if (c.toArray) record.SetFibreArray(array.get());
    if (c.toController) record.SetArrayController(&controller);
    TextLines attachment, disks, controllerLines;
    record.DescribeAttachment(attachment);
    record.DescribeOsDisks(disks);
    record.DescribeController(controllerLines);
    EXPECT_EQ(c.attachment, attachment);
    EXPECT_EQ(c.disks, disks);
    EXPECT_EQ(c.controllerLines, controllerLines);
  }

  // Both records point to the same controller, but just the one of the controller kind adds a
  // line, so the inventory below names the controller once, at its end.
  StorageAttachment port, link;
  port.SetKind(StorageAttachment::kKindPort);
  port.SetArrayController(&controller);
  link.SetKind(StorageAttachment::kKindController);
  link.SetArrayController(&controller);
  array->AddAttachment(&port);
  array->AddAttachment(&link);
  TextLines lines;
  array->WriteConfigText(lines);
  EXPECT_EQ((TextLines{"<!=STO_Enclosure_Cfg_Hdr=RUXMSG>*Enclosure Configuration<!/STO_Enclosure_Cfg_Hdr>",
                       "TVE Direct Fibre Array 120", "<!=STO_Name_Colon=RUXMSG>Name: <!/STO_Name_Colon>E1",
                       "<!=STO_Serial_Number_Colon=RUXMSG>Serial Number: <!/STO_Serial_Number_Colon>FA-TEXTS",
                       controllerLine}),
            lines);
}

}  // namespace

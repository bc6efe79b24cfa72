/*
 * Checks that a logical drive keeps the server shares listed on it and derives its validity,
 * status, load figures, tree lines and configuration text from them, its own state and its array.
 * NSShares supplies the enclosure, the drives and ordinary shares; StatusShare replaces a share's
 * analysis where a test needs a known outcome. In the analysis test the order matters: validity is
 * set first, then samples are taken, then the analysis turns both into a status, a message and an
 * action. Node keys likewise exist only once the tree has been written.
 */
#include "engine/storage/fibre/ns_lgcl_drive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/array_physical_drive.h"
#include "engine/storage/fibre/ns_array.h"
#include "tests/engine/storage/fibre/ns_test_shares.h"

namespace {

using tavtest::NSShares;
using tavtest::Reads;

// A share whose analysis lands on a given status, for the drive's own analysis.
class StatusShare : public NSServerShare {
 public:
  explicit StatusShare(int status) : m_iFixed(status) {}
  bool AnalyzePerformance() override {
    // The status is set here and not in the constructor, so the drive can only see it if its own
    // AnalyzePerformance has run this one first; the test never calls it directly.
    SetStatus(m_iFixed, 0);
    return true;
  }

 private:
  int m_iFixed;
};

TEST(NSLgclDrive, ShareBookkeeping) {
  NSShares f;
  NSLgclDrive* drive = f.AddDrive(7);
  NSServerShare* share = f.Share(drive, "SRV-ab");
  // Asking again for a known serial returns the existing share, which is why the enclosure's list
  // below still has one entry.
  EXPECT_EQ(share, f.Share(drive, "SRV-ab"));
  EXPECT_EQ(7, share->GetLogicalDriveIndex());
  EXPECT_EQ("temp ", share->GetNodeName());
  EXPECT_EQ(drive, share->GetLogicalDrive());
  EXPECT_EQ(&f.enclosure, share->GetEnclosure());
  EXPECT_EQ(std::vector<NSServerShare*>{share}, f.enclosure.GetServerShares());
  EXPECT_TRUE(f.enclosure.IsRefreshPending());
  EXPECT_TRUE(share->GetGeometry().IsValid());
  EXPECT_TRUE(share->GetGeometry().HasWriteCache());
  // Serials match exactly: a difference in case, a prefix, a trailing space or an empty serial
  // finds nothing.
  for (const char* other : {"SRV-AB", "SRV-a", "SRV-ab ", ""}) EXPECT_EQ(nullptr, drive->FindShare(other)) << other;

  // A share listed twice under one serial: the later one answers.
  auto twin = std::make_unique<NSServerShare>();
  twin->SetServerSerial("SRV-ab");
  // Cleared first, so that the pending flag checked after AddShare can only come from that call
  // and not from the share created earlier.
  f.enclosure.SetRefreshPending(false);
  EXPECT_TRUE(drive->AddShare(twin.get()));
  EXPECT_TRUE(f.enclosure.IsRefreshPending());
  // Duplicates are refused by object, not by serial: the twin was accepted beside a share of the
  // same serial, but the same pointer is not listed a second time. Removing the twin makes the
  // earlier share answer again.
  EXPECT_FALSE(drive->AddShare(twin.get()));
  EXPECT_EQ(twin.get(), drive->FindShare("SRV-ab"));
  EXPECT_TRUE(drive->RemoveShare(twin.get()));
  EXPECT_FALSE(drive->RemoveShare(twin.get()));
  EXPECT_EQ(share, drive->FindShare("SRV-ab"));

  // A share going away leaves both lists and asks for a refresh.
  NSServerShare* second = f.Share(drive, "SRV-2");
  f.enclosure.SetRefreshPending(false);
  // Dropping the fixture's last entry destroys the share behind `second`, so that pointer must not
  // be followed from here on.
  f.shares.pop_back();
  EXPECT_EQ(std::vector<NSServerShare*>{share}, drive->GetShares());
  EXPECT_EQ(std::vector<NSServerShare*>{share}, f.enclosure.GetServerShares());
  EXPECT_TRUE(f.enclosure.IsRefreshPending());
  (void)second;
}

TEST(NSLgclDrive, ValiditySamplingAndAnalysis) {
  struct Case {
    const char* name;
    int32_t driveStatus;
    bool arraySound;
    std::vector<int> shareStatuses;
    int samples;
    int reason, status, message, action;
  };
  // Reason 1 is the drive's own status and reason 2 an unsound array; the drive's own status wins
  // when both apply, as with status 4. An invalid drive gets status 0 whatever its shares say. A
  // valid one takes the highest status among its shares, so {2, 3, 1} gives 3, and only 3 carries
  // an action. Without shares the message is 8311 even when samples are short, but the status is 1
  // only with enough samples.
  const Case cases[] = {
      {"shares at 1 and 4", 2, true, {1, 4}, 2, 0, 1, 8310, 0},
      {"a share at 2", 10, true, {1, 2}, 2, 0, 2, 8320, 0},
      {"a share at 3", 2, true, {2, 3, 1}, 2, 0, 3, 8330, 8330},
      {"too few samples", 2, true, {3}, 1, 0, 0, 8300, 0},
      {"no shares", 2, true, {}, 2, 0, 1, 8311, 0},
      {"no shares, too few samples", 2, true, {}, 1, 0, 0, 8311, 0},
      {"status not OK, array sound", 3, true, {3}, 2, 1, 0, 8301, 0},
      {"status not OK, array unsound", 4, false, {3}, 2, 1, 0, 8301, 0},
      {"made invalid by its array", 2, false, {3}, 2, 2, 0, 8302, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NSShares f;
    NSLgclDrive* drive = f.AddDrive(1, 4, c.driveStatus);
    // Declared after the fixture, so these shares are destroyed while the drive and enclosure that
    // list them still exist; a share takes itself off both lists as it goes.
    std::vector<std::unique_ptr<StatusShare>> shares;
    for (int s : c.shareStatuses) {
      shares.push_back(std::make_unique<StatusShare>(s));
      drive->AddShare(shares.back().get());
    }
    // The argument is the array's state, not the final answer: the drive combines it with its own
    // status, so true still leaves a drive of status 3 invalid.
    drive->SetValid(c.arraySound);
    EXPECT_EQ(c.reason, drive->GetInvalidReason());
    EXPECT_EQ(c.reason == 0, drive->IsValid());
    // Two samples are the minimum for a judgement, so the cases with one sample fall short by
    // exactly one.
    drive->SetAnalysisSamples(2);
    for (int i = 0; i < c.samples; ++i) EXPECT_TRUE(drive->SampleMetrics());
    EXPECT_TRUE(drive->AnalyzePerformance());
    EXPECT_EQ(c.status, drive->GetPerformance());
    EXPECT_EQ(c.message, drive->GetMessageId());
    EXPECT_EQ(c.action, drive->GetActionId());
    // The StatusShares were given no server samples, so the sum over them is zero; sampling still
    // succeeds, even with no shares.
    EXPECT_DOUBLE_EQ(0, drive->GetReadWriteMetrics().Reads().GetCurrent());
    EXPECT_EQ(0u, drive->GetConfigIssueFlags());
  }
}

TEST(NSLgclDrive, SamplesTheSumOfItsShares) {
  NSShares f;
  NSLgclDrive* drive = f.AddDrive(1, 4);
  NSServerShare* a = f.Share(drive, "SRV-1");
  NSServerShare* b = f.Share(drive, "SRV-2");
  a->AddServerSample(Reads(30, 1.5));
  b->AddServerSample(Reads(50, 2.5));
  drive->SetAnalysisSamples(2);
  EXPECT_TRUE(drive->SampleMetrics());
  // Sampling the drive also samples its shares; nothing here samples them directly.
  EXPECT_EQ(1, a->GetSamplesCollected());
  EXPECT_DOUBLE_EQ(80, drive->GetReadWriteMetrics().Reads().GetCurrent());
  EXPECT_DOUBLE_EQ(4, drive->GetReadWriteMetrics().ReadMBytes().GetCurrent());
  EXPECT_DOUBLE_EQ(4, drive->GetReadWriteMetrics().MillisecPerRead().GetCurrent());
  // Queue length is reads times milliseconds per read, in seconds: 80 * 4 * 0.001 = 0.32.
  EXPECT_DOUBLE_EQ(80 * 4 * 0.001, drive->GetReadWriteMetrics().QueueLength().GetCurrent());
  EXPECT_DOUBLE_EQ(a->GetBackEndSample().GetTransfers() + b->GetBackEndSample().GetTransfers(),
                   drive->GetPhysicalSample().GetTransfers());
  EXPECT_DOUBLE_EQ(a->GetDiskSample().GetQueueLength() + b->GetDiskSample().GetQueueLength(),
                   drive->GetPerDiskSample().GetQueueLength());
  // The two sums above would also agree if everything were zero, so this shows that real load
  // reached the disks.
  EXPECT_GT(drive->GetPerDiskSample().GetTransfers(), 0);

  // The drive hands its shares' parts of a load on; a share idle on the disks has none.
  EXPECT_DOUBLE_EQ((a->GetDiskSample().GetQueueLength() + b->GetDiskSample().GetQueueLength()) / 2,
                   drive->AttributeArrayLoad(2));
  // A controller total of zero gives a share of zero instead of a division by zero. With a total
  // of 8, the 1.5 and 2.5 MBytes of the two shares make 4 / 8 = 0.5.
  EXPECT_DOUBLE_EQ(0, drive->AttributeControllerLoad(0));
  EXPECT_DOUBLE_EQ(4.0 / 8, drive->AttributeControllerLoad(8));
  // The chain starts with the busier share: SRV-2 with 50 reads comes before SRV-1 with 30,
  // although it was added later.
  NSServerShare* head = drive->ChainLoadOrder(nullptr);
  EXPECT_EQ(b, head);
  EXPECT_EQ(a, head->GetNextRanked());
}

TEST(NSLgclDrive, TreeLinesOfTheShares) {
  NSShares f;
  NSLgclDrive* drive = f.AddDrive(1);
  drive->SetNodeKey("NSEncl-AR-0-LD-0");
  drive->SetDepth(2);
  NSServerShare* shares[3] = {f.Share(drive, "SRV-1"), f.Share(drive, "SRV \"2\""), f.Share(drive, "")};
  shares[1]->SetDisplayName("Disk 2 on \"web\\01\"");

  // Without a file nothing is written and no keys are handed out, so the share still has its
  // initial key.
  EXPECT_FALSE(drive->WriteConfigTree(nullptr));
  EXPECT_EQ("Unknown", shares[0]->GetNodeKey());

  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  EXPECT_TRUE(drive->WriteConfigTree(file));
  // The stream is switched from writing to reading, which the C library allows only after
  // repositioning it.
  std::rewind(file);
  char buffer[2048] = {};
  const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, file);
  std::fclose(file);
  // Each line holds the parent's key, the depth (2 + 1 = 3) and the share's key, made of the
  // parent's key, -SS- and its position from 0. Quotes and backslashes in names and serials are
  // escaped with a backslash, and an empty serial stays as an empty pair of quotes.
  EXPECT_EQ(
      "\"NSEncl-AR-0-LD-0\", 3, \"NSEncl-AR-0-LD-0-SS-0\", \"temp \", 0, Server, \"SRV-1\" \n"
      "\"NSEncl-AR-0-LD-0\", 3, \"NSEncl-AR-0-LD-0-SS-1\", \"Disk 2 on \\\"web\\\\01\\\"\", 0, Server, "
      "\"SRV \\\"2\\\"\" \n"
      "\"NSEncl-AR-0-LD-0\", 3, \"NSEncl-AR-0-LD-0-SS-2\", \"temp \", 0, Server, \"\" \n",
      std::string(buffer, n));
  EXPECT_EQ("NSEncl-AR-0-LD-0-SS-2", shares[2]->GetNodeKey());
  EXPECT_EQ("NSEncl-AR-0-LD-0", shares[2]->GetParentKey());

  // Built twice on purpose: the second build must replace the children, not append them, or the
  // count would be 6.
  drive->BuildTree();
  drive->BuildTree();
  ASSERT_EQ(3, drive->GetChildCount());
  EXPECT_EQ(shares[1], drive->GetChild(1));
  EXPECT_EQ(3, shares[1]->GetDepth());
}

TEST(NSLgclDrive, ConfigurationText) {
  NSShares f;
  f.enclosure.SetModelNames("", "Shelf 9");  // its node name
  NSLgclDrive* drive = f.AddDrive(1, 3);
  drive->SetSize(72000);
  drive->SetReportedSize(68664);
  const std::string raid = "<!=RAID_5_Desc=RUXMSG>Distributed Parity (RAID 5)<!/RAID_5_Desc>"
                           "<!=STO_SP_with_SP=RUXMSG> with <!/STO_SP_with_SP>64"
                           "<!=STO_KB_Striping_Factor=RUXMSG> KB Striping Factor.<!/STO_KB_Striping_Factor>";
  // With no array linked, the text has four lines and leaves out the array membership.
  TextLines unlinked;
  drive->WriteConfigText(unlinked);
  EXPECT_EQ((TextLines{"<!=FCALDT_Logical_Drive_Conf=RUXMSG>*Logical Drive Configuration<!/FCALDT_Logical_Drive_Conf>",
                       "<!=STO_Capacity_Colon=RUXMSG>Capacity: <!/STO_Capacity_Colon>72000"
                       "<!=DVUT_MB_1000000=RUXMSG> MBytes @ 1000000 Bytes/MByte, <!/DVUT_MB_1000000>68664"
                       "<!=DVUT_MB_1048576=RUXMSG> MBytes @ 1048576 Bytes/MByte<!/DVUT_MB_1048576>",
                       "<!=FCALDT_Defined_On=RUXMSG>Defined on <!/FCALDT_Defined_On>Shelf 9<!=FCALDT_Space=RUXMSG> "
                       "<!/FCALDT_Space>",
                       raid}),
            unlinked);

  NSArray array;
  array.SetArrayLetter(2);
  ArrayPhysicalDrive disks[3];
  for (auto& d : disks) array.AddPhysicalDrive(&d);
  // The link is made from both sides, array to drive and drive to array. The membership line then
  // goes in before the RAID line, and its count of 3 comes from the disks added above.
  array.AddLogicalDrive(drive);
  drive->SetDriveArray(&array);
  drive->SetArrayLetter('B');
  TextLines linked;
  drive->WriteConfigText(linked);
  ASSERT_EQ(5u, linked.size());
  EXPECT_EQ("<!=STO_Part_Of_Array=RUXMSG>Part of Array <!/STO_Part_Of_Array>B (3"
            "<!=STO_SP_Hard_Drives_BRACKET=RUXMSG> Hard Drives)<!/STO_SP_Hard_Drives_BRACKET>",
            linked[3]);
  EXPECT_EQ(raid, linked[4]);
}

}  // namespace

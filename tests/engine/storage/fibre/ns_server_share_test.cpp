/*
 * Follows a server's share of a logical drive from the samples it is sent to its rating.
 * AddServerSample collects samples as pending and links a share without a drive to a new one of
 * its index; SampleMetrics averages what is pending into the series, derives the disk I/O through
 * the RAID model and resets the levels; AnalyzePerformance then turns the levels into a status and
 * a message. NSShares supplies an enclosure with RAID 5 drives and owns the shares, so they
 * outlive their drives. The ranking test needs no enclosure and chains bare shares.
 */
#include "engine/storage/fibre/ns_server_share.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/storage/fibre/ns_test_shares.h"

namespace {

using tavtest::NSShares;
using tavtest::Reads;

TEST(NSServerShare, PendingServerSamplesAreAveragedAtEachSampling) {
  NSShares f;
  NSServerShare* share = f.Share(f.AddDrive(1), "SRV-1");
  share->SetAnalysisSamples(3);
  EXPECT_EQ("temp ", share->GetNodeName());
  EXPECT_EQ(0, share->GetPerformance());
  EXPECT_EQ(8400, share->GetMessageId());

  // A server without a disk for the drive sends empty samples: nothing becomes pending, and
  // the enclosure keeps waiting for this share.
  share->AddServerSample(ReadWriteSample());
  share->AddServerSample(ReadWriteSample());
  EXPECT_FALSE(share->HasPendingSample());
  EXPECT_EQ(0, share->GetPendingSample().GetCount());

  // The three samples count equally: (30 + 60 + 90) / 3 = 60 reads a second.
  for (double reads : {30.0, 60.0, 90.0}) share->AddServerSample(Reads(reads));
  EXPECT_TRUE(share->HasPendingSample());
  EXPECT_TRUE(share->SampleMetrics());
  EXPECT_DOUBLE_EQ(60, share->GetReadsMetric().GetCurrent());
  // The queue length is the rate times the service time in seconds: 60 reads x 4 ms = 0.24.
  EXPECT_DOUBLE_EQ(60 * 4 * 0.001, share->GetQueueLengthMetric().GetCurrent());
  // Sampling uses up what was pending, so the next average starts from nothing.
  EXPECT_FALSE(share->HasPendingSample());

  // No server sample since: the last figures stand again.
  EXPECT_TRUE(share->SampleMetrics());
  EXPECT_DOUBLE_EQ(60, share->GetReadsMetric().GetCurrent());
  // The repeated figure is stored as a point of its own, so the window goes on filling while the
  // server is silent.
  EXPECT_EQ(2, share->GetReadsMetric().GetStoredCount());
  EXPECT_EQ(2, share->GetSamplesCollected());
}

TEST(NSServerShare, RaidTranslationOfTheServersIoIsWriteCached) {
  NSShares f;
  NSLgclDrive* drive = f.AddDrive(1, 5);
  NSServerShare* share = f.Share(drive, "SRV-1");
  ReadWriteSample mixed;
  mixed.SetReadWrite(40, 100, 2.5, 3.75, 6, 9);
  // Sending the same sample twice leaves the average equal to it, so the expected values can be
  // worked out from mixed directly.
  share->AddServerSample(mixed);
  share->AddServerSample(mixed);
  share->SampleMetrics();

  // Both geometries repeat the drive's five disks and stripe of 64 and differ only in the write
  // cache. If their write latencies were equal, the comparison below could not tell which of them
  // the share used.
  RaidGeometry cached, uncached;
  ASSERT_TRUE(cached.Set(5, RaidLevel::kRaid5, 64, true));
  ASSERT_TRUE(uncached.Set(5, RaidLevel::kRaid5, 64, false));
  ReadWriteSample array, disk, arrayUncached, diskUncached;
  cached.TranslateIo(mixed, array, disk);
  uncached.TranslateIo(mixed, arrayUncached, diskUncached);
  // The cache hides the parity writes' latency behind the reads' here.
  ASSERT_NE(array.GetMillisecPerWrite(), arrayUncached.GetMillisecPerWrite());

  // The logical sample stays as the server sent it; only the back-end and disk samples go through
  // the RAID translation.
  EXPECT_DOUBLE_EQ(mixed.GetReads(), share->GetLogicalSample().GetReads());
  EXPECT_DOUBLE_EQ(mixed.GetWrites(), share->GetLogicalSample().GetWrites());
  EXPECT_DOUBLE_EQ(array.GetReads(), share->GetBackEndSample().GetReads());
  EXPECT_DOUBLE_EQ(array.GetWrites(), share->GetBackEndSample().GetWrites());
  EXPECT_DOUBLE_EQ(array.GetMBytes(), share->GetBackEndSample().GetMBytes());
  EXPECT_DOUBLE_EQ(array.GetMillisecPerWrite(), share->GetBackEndSample().GetMillisecPerWrite());
  EXPECT_DOUBLE_EQ(array.GetQueueLength(), share->GetBackEndSample().GetQueueLength());
  // The disk sample is one disk's part of the array's I/O, here a fifth of the transfers.
  EXPECT_DOUBLE_EQ(disk.GetTransfers(), share->GetDiskSample().GetTransfers());
  EXPECT_DOUBLE_EQ(array.GetTransfers() / 5, share->GetDiskSample().GetTransfers());
  EXPECT_DOUBLE_EQ(disk.GetQueueLength(), share->GetDiskQueueSeries().GetCurrent());
  EXPECT_DOUBLE_EQ(disk.GetMBytes(), share->GetDiskMBytesSeries().GetCurrent());
  EXPECT_DOUBLE_EQ(mixed.GetMBytes(), share->GetLogicalMBytesSeries().GetCurrent());

  // A drive the RAID model cannot use leaves the physical I/O empty.
  NSServerShare* lone = f.Share(f.AddDrive(2, 1), "SRV-1");
  // RAID 5 over a single disk gives no usable geometry, so the copy reports failure.
  EXPECT_FALSE(lone->CopyLogicalDriveGeometry());
  lone->AddServerSample(mixed);
  lone->SampleMetrics();
  EXPECT_DOUBLE_EQ(0, lone->GetBackEndSample().GetTransfers());
  // The server's own load is still recorded without a geometry: 40 reads + 100 writes = 140.
  EXPECT_DOUBLE_EQ(140, lone->GetLogicalSample().GetTransfers());
}

TEST(NSServerShare, LinksAgainToTheNextDriveOfItsIndexWithFreshSeries) {
  NSShares f;
  NSLgclDrive* old = f.AddDrive(3);
  NSServerShare* share = f.Share(old, "SRV-1");
  share->SetAnalysisSamples(2);
  for (int i = 0; i < 3; ++i) {
    share->AddServerSample(Reads(50));
    share->SampleMetrics();
  }
  // The count of samples runs on past the window of two.
  ASSERT_EQ(3, share->GetSamplesCollected());

  // A configuration reload destroys the drive; the share keeps its figures meanwhile.
  f.enclosure.DestroyLogicalDrives();
  // The share belongs to the fixture and not to the drive, so it survives; its link must be null
  // by now, as the drive it pointed to is gone.
  EXPECT_EQ(nullptr, share->GetLogicalDrive());
  EXPECT_EQ(3, share->GetSamplesCollected());
  EXPECT_DOUBLE_EQ(50, share->GetReadsMetric().GetCurrent());

  // No drive of its index yet: it stays unlinked and keeps what it is sent.
  f.AddDrive(4);
  // Cleared so that the flag checked further down can only come from the share linking again.
  f.enclosure.SetRefreshPending(false);
  share->AddServerSample(Reads(10));
  EXPECT_EQ(nullptr, share->GetLogicalDrive());
  EXPECT_FALSE(f.enclosure.IsRefreshPending());

  NSLgclDrive* fresh = f.AddDrive(3);
  // A drive of index 3 exists again, and this sample makes the share find it, enter itself in the
  // drive's list and ask the enclosure for a refresh.
  share->AddServerSample(Reads(20));
  EXPECT_EQ(fresh, share->GetLogicalDrive());
  EXPECT_EQ(std::vector<NSServerShare*>{share}, fresh->GetShares());
  EXPECT_TRUE(f.enclosure.IsRefreshPending());
  EXPECT_EQ(0, share->GetSamplesCollected());
  EXPECT_EQ(0, share->GetReadsMetric().GetStoredCount());
  // What was pending went with the old series, the sample that linked it too; the next
  // one starts the new series.
  EXPECT_FALSE(share->HasPendingSample());
  share->AddServerSample(Reads(20));
  share->SampleMetrics();
  // Had the earlier samples survived, the average would be (10 + 20 + 20) / 3, about 16.7, and not
  // 20.
  EXPECT_DOUBLE_EQ(20, share->GetReadsMetric().GetCurrent());
}

TEST(NSServerShare, AnalysisByTheHighestAttributionLevel) {
  struct Case {
    int array, controller, bus;
    int status, message;
  };
  // The status is the highest of the three levels, and the message tells which of them reach it:
  // 8420 plus 1 for the array, 2 for the controller and 4 for the bus. Levels 3/2/3 give status 3
  // and 8420 + 1 + 4 = 8425. With everything at level 1 the message is 8410, and the last row
  // shows that a level of 4 counts as 1.
  const Case cases[] = {
      {1, 1, 1, 1, 8410}, {2, 1, 1, 2, 8421}, {1, 3, 1, 3, 8422}, {2, 2, 1, 2, 8423}, {1, 1, 2, 2, 8424},
      {3, 2, 3, 3, 8425}, {1, 2, 2, 2, 8426}, {3, 3, 3, 3, 8427}, {2, 3, 2, 3, 8422}, {4, 1, 1, 1, 8410},
  };
  NSShares f;
  NSLgclDrive* drive = f.AddDrive(1);
  // An invalid drive would give message 8401 whatever the levels are.
  drive->SetValid(true);
  NSServerShare* share = f.Share(drive, "SRV-1");
  share->SetAnalysisSamples(2);
  share->SampleMetrics();
  share->AnalyzePerformance();
  EXPECT_EQ(8400, share->GetMessageId());
  // The second sample fills the window. It has to come before the levels are set, because sampling
  // puts them back to 1.
  share->SampleMetrics();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.array) + "/" + std::to_string(c.controller) + "/" + std::to_string(c.bus));
    share->SetArrayLevel(c.array);
    share->SetControllerLevel(c.controller);
    share->SetBusLevel(c.bus);
    EXPECT_TRUE(share->AnalyzePerformance());
    EXPECT_EQ(c.status, share->GetPerformance());
    EXPECT_EQ(c.message, share->GetMessageId());
    EXPECT_EQ(0, share->GetActionId());
  }
  // Each sampling starts the levels at 1 again.
  share->SampleMetrics();
  EXPECT_EQ(1, share->GetArrayLevel());
  EXPECT_EQ(1, share->GetBusLevel());
  EXPECT_EQ(1, share->GetControllerLevel());

  // A raised level does not matter once the drive is invalid: the status falls to 0.
  share->SetArrayLevel(3);
  drive->SetValid(false);
  share->AnalyzePerformance();
  EXPECT_EQ(0, share->GetPerformance());
  EXPECT_EQ(8401, share->GetMessageId());
}

TEST(NSServerShare, RankingChain) {
  NSServerShare a, b, c, d, zero, negative;
  a.SetAnalysisSamples(2);
  // Stores ten times the wanted part and divides by a controller total of 10, so 0.25 goes in as
  // 2.5 and comes back as 0.25.
  auto withValue = [](NSServerShare& s, double part) {
    s.SetAnalysisSamples(2);
    s.GetLogicalMBytesSeries().SetAnalysisSamples(2);
    s.GetLogicalMBytesSeries().AddSample(part * 10);
    EXPECT_DOUBLE_EQ(part, s.ComputeControllerShare(10));
  };
  withValue(a, 0.25);
  withValue(b, 0.5);
  withValue(c, 0.25);
  withValue(d, 0.125);
  withValue(zero, 0);
  // A negative divisor gives a part of 0, just as a zero one does.
  negative.ComputeQueueShare(-1);
  EXPECT_DOUBLE_EQ(0, negative.GetShareValue());

  NSServerShare* head = nullptr;
  // InsertRanked returns the head of the chain, which changes when the new share goes in front, so
  // the result must be kept. Shares with a part of 0 return the head unchanged.
  for (NSServerShare* s : {&a, &zero, &b, &d, &c, &negative}) head = s->InsertRanked(head);
  std::vector<NSServerShare*> order;
  for (NSServerShare* s = head; s != nullptr; s = s->GetNextRanked()) order.push_back(s);
  // Largest first; of the two equal parts the later one stands in front.
  EXPECT_EQ((std::vector<NSServerShare*>{&b, &c, &a, &d}), order);

  // No divisor, no part: the share stays out of the chain.
  EXPECT_DOUBLE_EQ(0, b.ComputeControllerShare(0));
  // b led the chain above and pointed to c. With its part now 0 it is not inserted, and its old
  // link has to be gone too.
  EXPECT_EQ(&a, b.InsertRanked(&a));
  EXPECT_EQ(nullptr, b.GetNextRanked());
}

}  // namespace

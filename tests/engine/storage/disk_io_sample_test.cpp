/*
 * Checks the arithmetic of the disk I/O samples, which hold rates, a time per transfer and a count
 * of intervals. A table of cases each builds a sample by one operation, and one loop compares the
 * totals through the base type and the read and write sides through the derived one. Times are
 * weighted by transfers, and the queue length is transfers times milliseconds divided by 1000. Two
 * further tests cover bytes per operation and a reset made through the base.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/storage/read_write_sample.h"
#include "engine/storage/transfer_sample.h"

namespace {

// Arguments come in pairs, reads before writes: operations, then MBytes, then milliseconds per
// operation. The result counts as one interval.
ReadWriteSample Rw(double reads, double writes, double readMB, double writeMB, double msRead,
                   double msWrite) {
  ReadWriteSample s;
  s.SetReadWrite(reads, writes, readMB, writeMB, msRead, msWrite);
  return s;
}

// What a case leaves in a read/write sample; for a TransferSample-only case the read/write
// fields stay at 0 and only the totals are compared.
struct Want {
  double transfers, mBytes, msPerTransfer, queue;
  int count;
  double reads, writes, readMB, writeMB, msRead, msWrite;
};

struct SampleCase {
  const char* name;
  // Returns the sample to compare; the reference carries out the answer of operations that report
  // success. Cases that have no such answer leave it alone, so it stays true.
  std::function<ReadWriteSample(bool& answer)> run;
  bool answer;
  Want want;
};

const SampleCase kCases[] = {
    {"set without transfers drops the MBytes",
     [](bool&) {
       ReadWriteSample s;
       s.Set(0, 5, 3);
       return s;
     },
     true, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    {"accumulated pair is transfer-weighted",
     [](bool&) {
       ReadWriteSample s;
       // 100 transfers of 5 ms and 300 of 1 ms are busy for 500 + 300 = 800 ms, so 800 / 400 = 2
       // ms per transfer, not the plain mean of 3.
       s.Accumulate(100, 2, 5);
       s.Accumulate(300, 6, 1);
       return s;
     },
     true, {400, 8, 2, 0.8, 2, 0, 0, 0, 0, 0, 0}},
    {"accumulating an idle interval only counts it",
     [](bool&) {
       ReadWriteSample s;
       s.Accumulate(100, 2, 5);
       // Without transfers the 7 MBytes and 9 ms are dropped, but the interval raises the count to
       // 2.
       s.Accumulate(0, 7, 9);
       return s;
     },
     true, {100, 2, 5, 0.5, 2, 0, 0, 0, 0, 0, 0}},
    {"read/write accumulate keeps the sides and the totals",
     [](bool&) {
       ReadWriteSample s;
       // The 9 MBytes and 9 ms of the write side are dropped because there are no writes. Busy
       // time is 800 ms for reads and 50 * 4 = 200 ms for writes, hence 1000 / 450 ms per
       // transfer.
       s.AccumulateReadWrite(100, 0, 2, 9, 5, 9);
       s.AccumulateReadWrite(300, 50, 6, 1, 1, 4);
       return s;
     },
     true, {450, 9, 1000.0 / 450, 1.0, 2, 400, 50, 8, 1, 2, 4}},
    {"AddReadWrite onto an empty sample adds the count too",
     [](bool&) {
       ReadWriteSample s;
       ReadWriteSample other = Rw(2, 4, 0.016, 0.5, 3, 10);
       // Leaves 4 reads of 3 ms and 4 writes of 10 ms over two intervals: 12 + 40 = 52 ms busy for
       // 8 transfers.
       other.AccumulateReadWrite(2, 0, 0.016, 0, 3, 0);
       s.AddReadWrite(other);
       return s;
     },
     true, {8, 0.532, 52.0 / 8, 0.052, 2, 4, 4, 0.032, 0.5, 3, 10}},
    {"Add onto an empty sample copies",
     [](bool&) {
       ReadWriteSample s;
       TransferSample other;
       other.Accumulate(10, 1, 2);
       other.Accumulate(10, 1, 4);
       s.Add(other);
       return s;
     },
     true, {20, 2, 3, 0.06, 2, 0, 0, 0, 0, 0, 0}},
    {"CopyAveraged of an empty sample resets",
     [](bool& answer) {
       ReadWriteSample s = Rw(5, 5, 1, 1, 1, 1);
       answer = s.CopyAveraged(ReadWriteSample());
       return s;
     },
     false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CopyAveraged divides by the count",
     [](bool& answer) {
       ReadWriteSample sum;
       // The sums are 160 reads and 32 writes; divided by the count of 4 they give back one
       // interval, and the result's count is 1.
       for (int i = 0; i < 4; ++i) sum.AccumulateReadWrite(40, 8, 4, 0.8, 2, 10);
       ReadWriteSample s;
       answer = s.CopyAveraged(sum);
       return s;
     },
     true, {48, 4.8, 160.0 / 48, 0.16, 1, 40, 8, 4, 0.8, 2, 10}},
    {"CopyAveragedOver no sources resets",
     [](bool& answer) {
       ReadWriteSample s = Rw(5, 5, 1, 1, 1, 1);
       answer = s.CopyAveragedOver(Rw(5, 5, 1, 1, 1, 1), 0);
       return s;
     },
     false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CopyAveragedOver three sources of a pair divides by 6",
     [](bool& answer) {
       ReadWriteSample pair = Rw(60, 12, 6, 1.2, 2, 5);
       // The pair sums to 120 reads and 24 writes with a count of 2. Over three sources the
       // divisor is 2 * 3 = 6, giving 20 and 4; busy time is 20 * 2 + 4 * 5 = 60 ms.
       pair.AccumulateReadWrite(60, 12, 6, 1.2, 2, 5);
       ReadWriteSample s;
       answer = s.CopyAveragedOver(pair, 3);
       return s;
     },
     true, {24, 2.4, 2.5, 0.06, 1, 20, 4, 2, 0.4, 2, 5}},
};

TEST(DiskIoSample, OperationsKeepRatesAndBusySums) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool answer = true;
    const ReadWriteSample s = c.run(answer);
    EXPECT_EQ(c.answer, answer);
    const TransferSample& base = s;  // the totals as a component holding either kind asks
    EXPECT_DOUBLE_EQ(c.want.transfers, base.GetTransfers());
    EXPECT_DOUBLE_EQ(c.want.mBytes, base.GetMBytes());
    EXPECT_DOUBLE_EQ(c.want.msPerTransfer, base.GetMillisecPerTransfer());
    EXPECT_DOUBLE_EQ(c.want.queue, base.GetQueueLength());
    EXPECT_EQ(c.want.count, base.GetCount());
    EXPECT_DOUBLE_EQ(c.want.reads, s.GetReads());
    EXPECT_DOUBLE_EQ(c.want.writes, s.GetWrites());
    EXPECT_DOUBLE_EQ(c.want.readMB, s.GetReadMBytes());
    EXPECT_DOUBLE_EQ(c.want.writeMB, s.GetWriteMBytes());
    EXPECT_DOUBLE_EQ(c.want.msRead, s.GetMillisecPerRead());
    EXPECT_DOUBLE_EQ(c.want.msWrite, s.GetMillisecPerWrite());
  }
}

TEST(DiskIoSample, BytesPerOperation) {
  const ReadWriteSample s = Rw(2, 0, 0.016, 3, 1, 1);
  // 0.016 MBytes over 2 reads is 0.008 each, so a MByte is 1,000,000 bytes here.
  EXPECT_DOUBLE_EQ(8000, s.GetBytesPerRead());
  EXPECT_DOUBLE_EQ(0, s.GetBytesPerWrite());  // no writes: no division, no MBytes kept
  EXPECT_DOUBLE_EQ(0, s.GetWriteMBytes());
}

TEST(DiskIoSample, ResetThroughTheBaseClearsBothParts) {
  ReadWriteSample s = Rw(3, 4, 1, 2, 5, 6);
  TransferSample& base = s;
  base.Reset();
  EXPECT_EQ(0, s.GetCount());
  EXPECT_DOUBLE_EQ(0, s.GetReads());
  EXPECT_DOUBLE_EQ(0, s.GetMillisecPerWrite());
  // Four stale writes of 6 ms, for example, would give 5 transfers and 28 / 5 = 5.6 ms.
  s.AddReadWrite(Rw(1, 0, 0.5, 0, 4, 0));  // a stale side would show up in these totals
  EXPECT_DOUBLE_EQ(1, s.GetTransfers());
  EXPECT_DOUBLE_EQ(4, s.GetMillisecPerTransfer());
}

}  // namespace

/*
 * Keeps reads and writes as separate sums and derives latencies and transfer sizes only when
 * asked. Time is stored as a busy sum, transfers times milliseconds, so that samples can be added
 * and divided and still give a correctly weighted latency. Methods that change the sides finish
 * with ComputeTotals, which keeps the combined figures in step, and m_iCount tells CopyAveraged
 * how many samples the sums hold.
 */
#include "engine/storage/read_write_sample.h"

void ReadWriteSample::ComputeTotals() {
  m_dTransfers = m_dReads + m_dWrites;
  m_dMBytes = m_dReadMBytes + m_dWriteMBytes;
  m_dBusySum = m_dReadBusySum + m_dWriteBusySum;
}

// Latency and bytes per transfer survive the division, as both parts of each ratio shrink alike:
// 100 reads with busy sum 500 over 4 become 25 and 125, still 5 ms.
void ReadWriteSample::DivideSides(double by) {
  m_dReads /= by;
  m_dWrites /= by;
  m_dReadMBytes /= by;
  m_dWriteMBytes /= by;
  m_dReadBusySum /= by;
  m_dWriteBusySum /= by;
  ComputeTotals();
}

void ReadWriteSample::Reset() {
  TransferSample::Reset();
  m_dReads = m_dWrites = m_dReadMBytes = m_dWriteMBytes = 0;
  m_dReadBusySum = m_dWriteBusySum = 0;
}

void ReadWriteSample::SetReadWrite(double reads, double writes, double readMBytes,
                                   double writeMBytes, double millisecPerRead,
                                   double millisecPerWrite) {
  m_dReads = reads;
  m_dWrites = writes;
  // A side without transfers drops its MBytes and latency, so a leftover gauge value cannot enter
  // the sums.
  if (reads > 0) {
    m_dReadMBytes = readMBytes;
    m_dReadBusySum = reads * millisecPerRead;
  } else {
    m_dReadMBytes = m_dReadBusySum = 0;
  }
  if (writes > 0) {
    m_dWriteMBytes = writeMBytes;
    m_dWriteBusySum = writes * millisecPerWrite;
  } else {
    m_dWriteMBytes = m_dWriteBusySum = 0;
  }
  m_iCount = 1;
  ComputeTotals();
}

// Latencies end up weighted by transfers: 10 reads at 2 ms and 30 at 6 ms give 200 / 40 = 5 ms,
// not the plain mean of 4.
void ReadWriteSample::AddReadWrite(const ReadWriteSample& other) {
  m_dReads += other.m_dReads;
  m_dWrites += other.m_dWrites;
  m_dReadMBytes += other.m_dReadMBytes;
  m_dWriteMBytes += other.m_dWriteMBytes;
  m_dReadBusySum += other.m_dReadBusySum;
  m_dWriteBusySum += other.m_dWriteBusySum;
  m_iCount += other.m_iCount;
  ComputeTotals();
}

void ReadWriteSample::AccumulateReadWrite(double reads, double writes, double readMBytes,
                                          double writeMBytes, double millisecPerRead,
                                          double millisecPerWrite) {
  // The first sample replaces whatever the fields hold instead of adding to it.
  if (m_iCount <= 0) {
    SetReadWrite(reads, writes, readMBytes, writeMBytes, millisecPerRead, millisecPerWrite);
    return;
  }
  if (reads > 0) {
    m_dReads += reads;
    m_dReadMBytes += readMBytes;
    m_dReadBusySum += reads * millisecPerRead;
  }
  if (writes > 0) {
    m_dWrites += writes;
    m_dWriteMBytes += writeMBytes;
    m_dWriteBusySum += writes * millisecPerWrite;
  }
  // An idle sample counts too, so it lowers the averaged rates: 100 reads, then none, average to
  // 50.
  ++m_iCount;
  ComputeTotals();
}

double ReadWriteSample::GetMillisecPerRead() const {
  return m_dReads > 0 ? m_dReadBusySum / m_dReads : 0;
}

double ReadWriteSample::GetMillisecPerWrite() const {
  return m_dWrites > 0 ? m_dWriteBusySum / m_dWrites : 0;
}

// A MByte is 1,000,000 bytes here: 2 MBytes over 100 reads are 20,000 bytes per read.
double ReadWriteSample::GetBytesPerRead() const {
  return m_dReads > 0 ? m_dReadMBytes * 1000000 / m_dReads : 0;
}

double ReadWriteSample::GetBytesPerWrite() const {
  return m_dWrites > 0 ? m_dWriteMBytes * 1000000 / m_dWrites : 0;
}

bool ReadWriteSample::CopyAveraged(const ReadWriteSample& other) {
  if (other.m_iCount < 1) {
    Reset();
    return false;
  }
  *this = other;
  if (m_iCount > 1) {
    DivideSides(m_iCount);
    // The sums now stand for one sample; with the old count, a later averaging would divide them
    // again.
    m_iCount = 1;
  }
  return true;
}

// Averages over the samples first, then over n: 80 reads from two samples become 40, and with n =
// 4 each share is 10.
bool ReadWriteSample::CopyAveragedOver(const ReadWriteSample& other, int n) {
  if (n < 1) {
    Reset();
    return false;
  }
  if (!CopyAveraged(other)) return false;
  if (n > 1) DivideSides(n);
  return true;
}

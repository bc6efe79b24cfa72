// A disk I/O sample with reads and writes apart. The TransferSample part always holds the
// totals of both sides, so a component can ask any sample for its totals through the base.
// A plain value owned by its component; used under the owning server's lock.
#pragma once

#include "engine/storage/transfer_sample.h"

class ReadWriteSample : public TransferSample {
 public:
  ReadWriteSample() = default;
  ReadWriteSample(const ReadWriteSample&) = default;
  ReadWriteSample& operator=(const ReadWriteSample&) = default;

  void Reset() override;

  // One interval's figures; a side without operations gets 0 MBytes and busy sum.
  virtual void SetReadWrite(double reads, double writes, double readMBytes, double writeMBytes,
                            double millisecPerRead, double millisecPerWrite);
  // Adds the other's sides and count, also onto an empty sample.
  virtual void AddReadWrite(const ReadWriteSample& other);
  // Adds one more interval; a side grows only when it had operations, the count always.
  virtual void AccumulateReadWrite(double reads, double writes, double readMBytes,
                                   double writeMBytes, double millisecPerRead,
                                   double millisecPerWrite);
  virtual double GetReads() const { return m_dReads; }
  virtual double GetWrites() const { return m_dWrites; }
  virtual double GetReadMBytes() const { return m_dReadMBytes; }
  virtual double GetWriteMBytes() const { return m_dWriteMBytes; }
  virtual double GetMillisecPerRead() const;
  virtual double GetMillisecPerWrite() const;
  // Kept beside the two above for the callers that ask for the service time by this name.
  virtual double GetServiceMillisecPerRead() const { return GetMillisecPerRead(); }
  virtual double GetServiceMillisecPerWrite() const { return GetMillisecPerWrite(); }
  virtual double GetBytesPerRead() const;
  virtual double GetBytesPerWrite() const;
  // This sample := the other's per-interval average (count 1); false and reset when the
  // other is empty.
  virtual bool CopyAveraged(const ReadWriteSample& other);
  // As CopyAveraged, then divided by n sources as well; false and reset when n < 1.
  virtual bool CopyAveragedOver(const ReadWriteSample& other, int n);

 private:
  void ComputeTotals();
  void DivideSides(double by);

  double m_dReads = 0;
  double m_dWrites = 0;
  double m_dReadMBytes = 0;
  double m_dWriteMBytes = 0;
  double m_dReadBusySum = 0;   // reads x milliseconds per read
  double m_dWriteBusySum = 0;  // writes x milliseconds per write
};

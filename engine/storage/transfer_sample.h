// The I/O figures of one sampling interval of a disk-like component, without a read/write
// split: rates per second and the busy sum (transfers x milliseconds per transfer), never an
// average of milliseconds, so that summing samples of several drives and reading the
// milliseconds per transfer afterwards gives the transfer-weighted mean. A plain value owned
// by its component; used under the owning server's lock.
#pragma once

class TransferSample {
 public:
  TransferSample() = default;
  TransferSample(const TransferSample&) = default;
  TransferSample& operator=(const TransferSample&) = default;
  virtual ~TransferSample() = default;

  // One interval's figures; without transfers the MBytes and busy sum are 0. Count := 1.
  virtual void Set(double transfers, double mBytes, double millisecPerTransfer);
  // Sum of two samples; onto an empty sample the other is copied.
  virtual void Add(const TransferSample& other);
  // Adds one more interval; an interval without transfers still counts.
  virtual void Accumulate(double transfers, double mBytes, double millisecPerTransfer);
  virtual void Reset();
  virtual int GetCount() const { return m_iCount; }
  virtual double GetTransfers() const { return m_dTransfers; }
  virtual double GetMBytes() const { return m_dMBytes; }
  virtual double GetMillisecPerTransfer() const;
  // The average number of outstanding transfers.
  virtual double GetQueueLength() const;

 protected:
  double m_dTransfers = 0;
  double m_dMBytes = 0;
  double m_dBusySum = 0;  // transfers x milliseconds per transfer
  int m_iCount = 0;       // intervals accumulated; 0 = empty
};

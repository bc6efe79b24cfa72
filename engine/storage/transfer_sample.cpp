/*
 * Keeps running sums that start with Set or a first Accumulate and are merged by Add; the two
 * derived figures are worked out from the busy sum when read.
 */
#include "engine/storage/transfer_sample.h"

void TransferSample::Set(double transfers, double mBytes, double millisecPerTransfer) {
  m_dTransfers = transfers;
  if (transfers > 0) {
    m_dMBytes = mBytes;
    m_dBusySum = transfers * millisecPerTransfer;
  } else {
    m_dMBytes = 0;
    m_dBusySum = 0;
  }
  m_iCount = 1;
}

void TransferSample::Add(const TransferSample& other) {
  if (m_iCount <= 0) {
    m_dTransfers = other.m_dTransfers;
    m_dMBytes = other.m_dMBytes;
    m_dBusySum = other.m_dBusySum;
    m_iCount = other.m_iCount;
    return;
  }
  m_dTransfers += other.m_dTransfers;
  m_dMBytes += other.m_dMBytes;
  m_dBusySum += other.m_dBusySum;
  m_iCount += other.m_iCount;
}

void TransferSample::Accumulate(double transfers, double mBytes, double millisecPerTransfer) {
  if (m_iCount <= 0) {
    Set(transfers, mBytes, millisecPerTransfer);
    return;
  }
  if (transfers > 0) {
    m_dTransfers += transfers;
    m_dMBytes += mBytes;
    m_dBusySum += transfers * millisecPerTransfer;
  }
  ++m_iCount;
}

void TransferSample::Reset() {
  m_dTransfers = m_dMBytes = m_dBusySum = 0;
  m_iCount = 0;
}

double TransferSample::GetMillisecPerTransfer() const {
  // 10 transfers at 5 ms plus 30 at 1 ms give 80 / 40 = 2 ms; without transfers the result is 0,
  // not a division by zero.
  return m_dTransfers > 0 ? m_dBusySum / m_dTransfers : 0;
}

// One interval with 200 transfers per second at 10 ms gives 2000 x 0.001 = 2.
double TransferSample::GetQueueLength() const { return m_dBusySum * 0.001; }

#include "engine/storage/raid_geometry.h"

#include <algorithm>
#include <cmath>

#include "engine/storage/raid_level.h"
#include "engine/storage/read_write_sample.h"

namespace {

// Logical drives with no more than this many transfers per second are treated as idle.
constexpr double kIdleTransfers = 0.01;

int32_t DataDisksOf(int32_t disks, int32_t level) {
  switch (level) {
    case RaidLevel::kRaid1:
    case RaidLevel::kRaid01: return disks / 2;
    case RaidLevel::kRaid4:
    case RaidLevel::kRaid5: return disks - 1;
    case RaidLevel::kRaid6: return disks - 2;
    default: return disks;
  }
}

bool IsParity(int32_t level) {
  return level == RaidLevel::kRaid4 || level == RaidLevel::kRaid5 || level == RaidLevel::kRaid6;
}

// Stripes that one transfer of this many bytes touches.
int32_t StripesOf(double bytes, int32_t stripeBytes) {
  return static_cast<int32_t>(std::ceil(bytes / stripeBytes));
}

int32_t CeilDiv(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::ceil(static_cast<double>(a) / b));
}

struct Factors {
  int32_t read;          // physical reads per logical read
  int32_t write;         // physical writes per logical write
  double writeMBytes;    // physical write MBytes per logical write MByte
};

Factors FactorsOf(int32_t level, int32_t r, int32_t w, int32_t n, int32_t d) {
  Factors f;
  f.read = r == 1 ? 1 : (r > d ? n : r);
  switch (level) {
    case RaidLevel::kRaid1:
    case RaidLevel::kRaid01:
      f.read = r == 1 ? 1 : (r > d ? n / 2 : r);
      f.write = w == 1 ? 2 : (w > d ? n : 2 * w);
      f.writeMBytes = 2;
      break;
    case RaidLevel::kRaid4:
    case RaidLevel::kRaid5:
      f.write = w == 1 ? 4 : (w > d ? 2 * n : 2 * (w + 1));
      f.writeMBytes = w == 1 ? 4.0
                      : w > d ? 2.0 * (w + CeilDiv(w, d)) / w
                              : 2.0 * (w + 1) / w;
      break;
    case RaidLevel::kRaid6:
      f.write = w == 1 ? 6 : (w > d ? 2 * n : 2 * (w + 2));
      f.writeMBytes = w == 1 ? 6.0
                      : w > d ? 2.0 * (w + 2 * CeilDiv(w, d)) / w
                              : 2.0 * (w + 2) / w;
      break;
    default:
      f.write = w == 1 ? 1 : (w > d ? n : w);
      f.writeMBytes = 1;
      break;
  }
  // Writes without write bytes touch no stripe: they carry no physical write MBytes (the
  // parity factors would divide by zero here).
  if (w == 0) f.writeMBytes = 0;
  return f;
}

}  // namespace

bool RaidGeometry::Set(int32_t disks, int32_t levelCode, int32_t stripeKB, bool writeCache) {
  if (disks < 1 || levelCode == RaidLevel::kUnknown) return false;
  int32_t dataDisks = DataDisksOf(disks, levelCode);
  // A mirror of one found member has no data disk either: its factors would be 0 and its
  // physical reads would vanish.
  if (dataDisks < 1) return false;
  m_bValid = true;
  m_iDisks = disks;
  m_iLevel = levelCode;
  m_bWriteCache = writeCache;
  m_iStripeKB = stripeKB == 0 ? kDefaultStripeKB : stripeKB;
  m_iStripeBytes = m_iStripeKB * 1024;
  m_iDataDisks = dataDisks;
  return true;
}

bool RaidGeometry::TranslateIo(const ReadWriteSample& logical, ReadWriteSample& array,
                               ReadWriteSample& disk) const {
  array.Reset();
  disk.Reset();
  if (!m_bValid || logical.GetTransfers() <= kIdleTransfers) return true;
  const int32_t r = StripesOf(logical.GetBytesPerRead(), m_iStripeBytes);
  const int32_t w = StripesOf(logical.GetBytesPerWrite(), m_iStripeBytes);
  const Factors f = FactorsOf(m_iLevel, r, w, m_iDisks, m_iDataDisks);

  double writeLatency = IsParity(m_iLevel) ? 0.5 * logical.GetMillisecPerWrite() : logical.GetMillisecPerWrite();
  if (m_bWriteCache && logical.GetWrites() <= 3 * logical.GetReads())
    writeLatency = std::max(writeLatency, logical.GetMillisecPerRead());

  array.SetReadWrite(logical.GetReads() * f.read, logical.GetWrites() * f.write, logical.GetReadMBytes(),
                     logical.GetWriteMBytes() * f.writeMBytes, logical.GetMillisecPerRead(), writeLatency);
  disk.CopyAveragedOver(array, m_iDisks);
  return true;
}

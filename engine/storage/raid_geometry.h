// The layout of one logical drive (member disks, RAID level, stripe size, write cache) and
// the model that turns the I/O the operating system sees on the logical drive into the
// physical I/O of the whole array and of one member disk. A plain value held by its
// logical drive; used under the server's lock.
#pragma once

#include <cstdint>

class ReadWriteSample;

class RaidGeometry {
 public:
  static constexpr int32_t kDefaultStripeKB = 64;

  // False, and nothing changed, for no disks, an unknown level, or a layout that leaves no
  // data disk (RAID 1 or 0+1 of one disk, RAID 4 or 5 of one disk, RAID 6 of two or fewer).
  bool Set(int32_t disks, int32_t levelCode, int32_t stripeKB, bool writeCache);
  // Fills array (all member disks together) and disk (one member disk) from the logical
  // sample; both stay empty for an invalid geometry or an idle logical drive.
  bool TranslateIo(const ReadWriteSample& logical, ReadWriteSample& array, ReadWriteSample& disk) const;

  bool IsValid() const { return m_bValid; }
  int32_t GetDisks() const { return m_iDisks; }
  int32_t GetLevel() const { return m_iLevel; }
  int32_t GetStripeKB() const { return m_iStripeKB; }
  bool HasWriteCache() const { return m_bWriteCache; }
  int32_t GetStripeBytes() const { return m_iStripeBytes; }
  int32_t GetDataDisks() const { return m_iDataDisks; }

 private:
  bool m_bValid = false;
  int32_t m_iDisks = 0;
  int32_t m_iLevel = 0;
  int32_t m_iStripeKB = 1;
  bool m_bWriteCache = false;
  int32_t m_iStripeBytes = 2048;
  int32_t m_iDataDisks = 1;
};

// The RAID level of a logical drive as one code (0 unknown, 1 RAID 0, 2 RAID 1, 3 RAID 0+1,
// 4 RAID 4, 5 RAID 5, 6 RAID 6), translated from the values the agents report, and its
// display texts. A plain value held by the logical drives; any thread.
#pragma once

#include <cstdint>
#include <string>

class RaidLevel {
 public:
  static constexpr int32_t kUnknown = 0;
  static constexpr int32_t kRaid0 = 1;
  static constexpr int32_t kRaid1 = 2;
  static constexpr int32_t kRaid01 = 3;
  static constexpr int32_t kRaid4 = 4;
  static constexpr int32_t kRaid5 = 5;
  static constexpr int32_t kRaid6 = 6;

  RaidLevel() = default;
  explicit RaidLevel(int32_t code) : m_iCode(code) {}

  // The fault-tolerance value of an array logical drive.
  void SetFromFaultTolerance(int32_t faultTolerance) { m_iCode = CodeOfFaultTolerance(faultTolerance); }
  // The RAID type value of an ATA logical drive.
  void SetFromIdeRaidType(int32_t raidType);
  // Whether the code is the one the fault-tolerance value gives (detects a changed level).
  bool MatchesFaultTolerance(int32_t faultTolerance) const {
    return m_iCode == CodeOfFaultTolerance(faultTolerance);
  }
  std::string Describe() const;
  // As Describe, with a single-disk RAID 0 named so and code 2 told apart by its disks:
  // two disks mirror (RAID 1), more are striped mirrors (RAID 0+1).
  std::string DescribeForDisks(int32_t disks) const;

  int32_t GetCode() const { return m_iCode; }
  void SetCode(int32_t code) { m_iCode = code; }

  static int32_t CodeOfFaultTolerance(int32_t faultTolerance);

 private:
  int32_t m_iCode = kUnknown;
};

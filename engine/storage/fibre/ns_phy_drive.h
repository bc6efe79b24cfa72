// One physical drive of a network-storage enclosure: the array drive with the enclosure's
// failed status (6), the reason it cannot be measured, its name, texts and location, its
// analysis from its drive array's queue length, and its NS_Phy_Drive_* rows, which its bus
// writes. It has no I/O counters: a member's sample is its array's per-disk sample. Owned
// by its enclosure; its bus and arrays only refer to it. Used only under the enclosure's
// lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/text_lines.h"
#include "engine/storage/array_physical_drive.h"

class NSPhyDrive : public ArrayPhysicalDrive {
 public:
  static constexpr int32_t kStatusFailed = 6;
  static constexpr int kReasonNone = 0;
  static constexpr int kReasonFailed = 1;
  static constexpr int kReasonArrayUnsound = 2;
  static constexpr int kMsgConstructed = 4400;
  static constexpr int kMsgArrayNotEnoughSamples = 8500;
  static constexpr int kMsgFailed = 8501;
  static constexpr int kMsgArrayUnsound = 8502;
  static constexpr int kMsgNoArray = 8503;
  static constexpr int kMsgNormal = 8510;
  static constexpr int kMsgHigh = 8520;
  static constexpr int kMsgVeryHigh = 8530;
  static constexpr int kActVeryHigh = 4430;

  NSPhyDrive();
  ~NSPhyDrive() override;

  // "ID n: ", the short model name and " (Array X)", " (spare)" or " (unused)".
  std::string GetNodeName() override;
  // The argument is the soundness of the drive's array: a failed drive is invalid for that
  // reason first, a sound drive of an unsound array for the second. Drives in no array are
  // never given false.
  void SetValid(bool arraySound) override;
  void WriteConfigText(TextLines& lines) override;
  // For array members; the others get their status from AnalyzeMembership.
  bool AnalyzePerformance() override;
  bool IsFailed() override { return m_iStatus == kStatusFailed; }
  // The port and bay lines of its bus, then its membership line. A drive on no bus has no
  // port or bay, so it shows the membership line alone.
  virtual void DescribeLocation(TextLines& lines);

  int GetInvalidReason() const { return m_iInvalidReason; }
  bool WriteConfigRow(int32_t deviceKey, const std::string& cfgTime, StatementList& statements);
  // A member writes its array's figures and status, a drive in no array its own status and
  // seven zeros.
  bool WriteMetricsRow(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                       StatementList& statements);

 private:
  int m_iInvalidReason = kReasonNone;
};

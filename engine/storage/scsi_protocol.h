// The parallel-SCSI transfer protocol that a controller, bus, enclosure or drive supports
// or runs at: the code stored in the reference tables' Supported_SCSI columns (tens digit
// the generation, units digit the width class; 1 undetermined) and the bandwidth that goes
// with it. A plain value, copied freely; no shared state, any thread.
#pragma once

#include <cstdint>
#include <string>

class ScsiProtocol {
 public:
  static constexpr int32_t kUndetermined = 1;
  static constexpr int32_t kFastScsi2 = 32;

  ScsiProtocol() : ScsiProtocol(kFastScsi2) {}
  explicit ScsiProtocol(int32_t code) : m_iCode(code) { UpdateBandwidth(); }

  void SetCode(int32_t code);
  // Code from the negotiated rate an agent reports for a drive (a generation number or a
  // transfer clock in hertz) and its width (2 narrow, anything else wide).
  void SetFromSpeed(int32_t rate, int32_t width);
  void UpdateBandwidth();

  int32_t GetCode() const { return m_iCode; }
  bool Is(int32_t code) const { return m_iCode == code; }
  int32_t GetBandwidth() const { return m_iBandwidth; }
  std::string GetName() const;
  std::string GetShortName() const;
  int32_t GetGeneration() const;
  int32_t GetWidthClass() const;
  // Share of the bandwidth, in percent; not clamped at 100.
  double GetUtilizationPercent(double mbytesPerSecond) const;

  // +1 faster than the other, -1 slower, 0 when the two cannot be ordered.
  int32_t Compare(ScsiProtocol other) const { return CompareCodes(other.m_iCode); }
  int32_t CompareCodes(int32_t otherCode) const;

 private:
  int32_t m_iCode;
  int32_t m_iBandwidth = 0;
};

/*
 * Turns a protocol code into its bandwidth, names and speed order through fixed tables. SetCode
 * and SetFromSpeed both end in UpdateBandwidth, which keeps the stored bandwidth in step with the
 * code; the other lookups go through RowOf on demand. Codes missing from the table fall back to
 * the undetermined row.
 */
#include "engine/storage/scsi_protocol.h"

#include <iterator>

namespace {

struct ProtocolRow {
  // Bandwidth is in bytes per second, as GetUtilizationPercent divides bytes by it.
  int32_t code;
  int32_t bandwidth;
  const char* name;
  const char* shortName;
  int32_t generation;
  int32_t widthClass;
};

// Listed in speed order: the position is the order CompareCodes uses. 33 and 42 share a
// bandwidth and are still ordered.
constexpr ProtocolRow kProtocols[] = {
    {22, 5000000, "SCSI", "SCSI", 2, 2},
    {32, 10000000, "Fast SCSI-2", "Fast", 3, 2},
    {33, 20000000, "Fast-Wide SCSI-2", "FW", 3, 3},
    {42, 20000000, "Ultra SCSI-3", "Ultra", 4, 2},
    {43, 40000000, "Wide-Ultra SCSI-3", "WU", 4, 3},
    {53, 80000000, "Wide Ultra2 SCSI", "U2", 5, 3},
    {63, 160000000, "Wide Ultra3 SCSI", "U3", 6, 3},
    {73, 320000000, "Wide Ultra320 SCSI", "U320", 7, 3},
};
// Code 1 and every code outside the table.
constexpr ProtocolRow kUndeterminedRow = {1, 5000000, "SCSI", "SCSI", 1, 2};

// Position in the speed order; -1 outside it.
int SpeedRank(int32_t code) {
  for (size_t i = 0; i < std::size(kProtocols); ++i)
    if (kProtocols[i].code == code) return static_cast<int>(i);
  return -1;
}

// The reference points into the constant tables, so it stays good for the whole run.
const ProtocolRow& RowOf(int32_t code) {
  int rank = SpeedRank(code);
  return rank < 0 ? kUndeterminedRow : kProtocols[rank];
}

struct SpeedRow {
  int32_t generation;
  int32_t clockHz;
  int32_t narrowCode;
  int32_t wideCode;
};

constexpr SpeedRow kSpeeds[] = {
    {3, 10000000, 32, 33},
    {4, 20000000, 42, 43},
    {5, 40000000, 53, 53},
    {6, 80000000, 63, 63},
    {7, 160000000, 73, 73},
};

constexpr int32_t kNarrowWidth = 2;

}  // namespace

// An unknown code is kept as given and only its bandwidth and names come from the undetermined
// row.
void ScsiProtocol::SetCode(int32_t code) {
  m_iCode = code;
  UpdateBandwidth();
}

// Rate 4 or 20000000 with width 2 gives 42, with another width 43. From generation 5 on the width
// changes nothing, and an unlisted rate leaves the code undetermined.
void ScsiProtocol::SetFromSpeed(int32_t rate, int32_t width) {
  m_iCode = kUndetermined;
  for (const SpeedRow& s : kSpeeds) {
    if (rate == s.generation || rate == s.clockHz) {
      m_iCode = width == kNarrowWidth ? s.narrowCode : s.wideCode;
      break;
    }
  }
  UpdateBandwidth();
}

void ScsiProtocol::UpdateBandwidth() { m_iBandwidth = RowOf(m_iCode).bandwidth; }

std::string ScsiProtocol::GetName() const { return RowOf(m_iCode).name; }

std::string ScsiProtocol::GetShortName() const { return RowOf(m_iCode).shortName; }

int32_t ScsiProtocol::GetGeneration() const { return RowOf(m_iCode).generation; }

int32_t ScsiProtocol::GetWidthClass() const { return RowOf(m_iCode).widthClass; }

// A megabyte counts as 1,000,000 bytes: 40 MBytes/sec on code 63 is 40,000,000 / 160,000,000, or
// 25 percent. Every table row has a bandwidth above zero, so the division holds for any code.
double ScsiProtocol::GetUtilizationPercent(double mbytesPerSecond) const {
  return mbytesPerSecond * 1000000.0 / m_iBandwidth * 100.0;
}

int32_t ScsiProtocol::CompareCodes(int32_t otherCode) const {
  if (m_iCode == otherCode || m_iCode == kUndetermined || otherCode == kUndetermined) return 0;
  int own = SpeedRank(m_iCode);
  int other = SpeedRank(otherCode);
  if (own < 0) return 0;
  // Against a code outside the order, the generations from Wide Ultra2 on count as faster.
  if (other < 0) return own >= SpeedRank(53) ? 1 : -1;
  return own > other ? 1 : -1;
}

/*
 * Looks up the properties of a speed code in one table and settles shared speeds by two sets of
 * rules: a matrix for a bus meeting its devices, and a switch for a card on a settled bus. Each
 * change of the code ends in Derive, which keeps width and clock in step with it.
 */
#include "engine/components/pci_speed.h"

namespace {

// Clock is in Hz and width in bytes, so their product is the bandwidth: 33000000 times 4 is 132
// MB/s.
struct SpeedRow {
  int32_t code;
  int32_t clock;
  int32_t width;
  const char* full;
  const char* shortText;
};

const char kUnknownText[] = "<!=Unknown_PCI_Desc=TAVHWSW>Unknown PCI<!/Unknown_PCI_Desc>";
const char kPciXUnknownText[] = "<!=Unknown_PCIX_Desc=TAVHWSW>PCI-X (unknown MHz)<!/Unknown_PCIX_Desc>";
const char kSetByHostBusText[] =
    "<!=PCISetByHostBus_Desc=TAVHWSW>Determined by PCI Bus<!/PCISetByHostBus_Desc>";

// In code order; the position of a code is the number of its bit.
const SpeedRow kSpeeds[] = {
    {1, 33000000, 4, kUnknownText, kUnknownText},
    {2, 50000000, 8, kPciXUnknownText, kPciXUnknownText},
    {4, 33000000, 4, kSetByHostBusText, kUnknownText},
    {8, 33000000, 8, kUnknownText, kUnknownText},
    {16, 33000000, 4, "32-Bit/33-MHz PCI", "32-Bit/33-MHz PCI"},
    {32, 33000000, 8, "64-Bit/33-MHz PCI", "33-MHz PCI"},
    {64, 66000000, 8, "64-Bit/66-MHz PCI", "66-MHz PCI"},
    {128, 66000000, 4, "32-Bit/66-MHz PCI", "66-MHz PCI"},
    {256, 50000000, 8, "50-MHz PCI-X", "50-MHz PCI-X"},
    {512, 66000000, 8, "66-MHz PCI-X", "66-MHz PCI-X"},
    {1024, 100000000, 8, "100-MHz PCI-X", "100-MHz PCI-X"},
    {2048, 133000000, 8, "133-MHz PCI-X", "133-MHz PCI-X"},
};
// Sizes the matrix and bounds the search. A new code needs a row in kSpeeds and both a row and a
// column in kNegotiation, at the same position.
constexpr int kSpeedCount = 12;

// The new bus code by bus (row) and device (column), both in code order.
const int32_t kNegotiation[kSpeedCount][kSpeedCount] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {8, 2, 2, 8, 8, 8, 8, 8, 2, 2, 2, 2},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32},
    {8, 32, 64, 8, 32, 32, 64, 64, 32, 64, 64, 64},
    {1, 1, 128, 1, 16, 16, 128, 128, 16, 128, 128, 128},
    {32, 256, 256, 32, 32, 32, 32, 32, 256, 256, 256, 256},
    {8, 2, 512, 8, 32, 32, 64, 64, 256, 512, 512, 512},
    {8, 2, 1024, 8, 32, 32, 64, 64, 256, 512, 1024, 1024},
    {8, 2, 2048, 8, 32, 32, 64, 64, 256, 512, 1024, 2048},
};

// Position of a code of the table, or -1.
int IndexOf(int32_t code) {
  // The match is exact: a value with two bits set, such as 48, is not found.
  for (int i = 0; i < kSpeedCount; ++i)
    if (kSpeeds[i].code == code) return i;
  return -1;
}

}  // namespace

PCISpeed::PCISpeed() : m_iCode(k32Bit33MHz) { Derive(); }

PCISpeed::PCISpeed(int32_t code) : m_iCode(code) { Derive(); }

void PCISpeed::SetCode(int32_t code) {
  m_iCode = IndexOf(code) >= 0 ? code : kUnknown;
  Derive();
}

void PCISpeed::Derive() {
  int i = IndexOf(m_iCode);
  // The fallback is never zero, so UtilizationPercent can divide by both values whatever the code.
  m_iClock = i >= 0 ? kSpeeds[i].clock : 33000000;
  m_iWidth = i >= 0 ? kSpeeds[i].width : 4;
}

std::string PCISpeed::GetFullDescription() const {
  int i = IndexOf(m_iCode);
  return i >= 0 ? kSpeeds[i].full : kUnknownText;
}

std::string PCISpeed::GetShortDescription() const {
  int i = IndexOf(m_iCode);
  return i >= 0 ? kSpeeds[i].shortText : kUnknownText;
}

double PCISpeed::UtilizationPercent(double mbytesPerSec) const {
  // 66 MB/s at 4 bytes and 33 MHz is 16.5 million transfers a second, or 50 percent. The result is
  // not capped at 100.
  return mbytesPerSec * 1000000.0 / m_iWidth / m_iClock * 100.0;
}

int32_t PCISpeed::Negotiate(const PCISpeed& device) {
  // The two sides are not interchangeable: a bus of 64 with a device of 16 becomes 32, but a bus
  // of 16 with a device of 64 stays 16.
  if (m_iCode != device.m_iCode) {
    int bus = IndexOf(m_iCode);
    int dev = IndexOf(device.m_iCode);
    // A code outside the table (only through the unchecked constructor) changes nothing.
    if (bus >= 0 && dev >= 0) m_iCode = kNegotiation[bus][dev];
  }
  Derive();
  return m_iCode;
}

int32_t PCISpeed::Combine(const PCISpeed& busOperating) {
  // A width of 64 means that the slot narrows nothing.
  return CombineInSlot(busOperating, 64);
}

int32_t PCISpeed::CombineInSlot(const PCISpeed& busOperating, int32_t slotWidthBits) {
  const bool wide = slotWidthBits != 32;
  int32_t result;
  // The bus's speed picks the rule; the card's code and the slot width only choose within it.
  switch (busOperating.m_iCode) {
    case kUnknown:
      result = m_iCode == k32Bit33MHz ? k32Bit33MHz : kUnknown;
      break;
    case kPciXUnknownClock:
      result = m_iCode == kPciX50MHz ? kPciX50MHz : kPciXUnknownClock;
      break;
    case k64BitUnknownClock:
      // A 64-bit/33 MHz card on such a bus gets code 32 in a wide slot and 16 in a 32-bit one;
      // faster cards stay at 8.
      if (m_iCode == k32Bit33MHz)
        result = k32Bit33MHz;
      else if (m_iCode == k64Bit33MHz)
        result = wide ? k64Bit33MHz : k32Bit33MHz;
      else
        result = k64BitUnknownClock;
      break;
    case k64Bit33MHz:
      result = IsKnown64Bit() && wide ? k64Bit33MHz : k32Bit33MHz;
      break;
    case k64Bit66MHz:
      // Only the width is open here, as the clock is the bus's: a card of 16 gets 128, and so does
      // a card of 64 in a 32-bit slot.
      result = IsKnown64Bit() && wide ? k64Bit66MHz : k32Bit66MHz;
      break;
    default:
      result = busOperating.m_iCode;
      break;
  }
  // Stored last, because the rules above still read the card's supported code from this object.
  SetCode(result);
  return m_iCode;
}

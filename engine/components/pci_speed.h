// A PCI bus protocol as one of twelve single-bit codes, with the width and clock it implies,
// its display texts and the rules that settle a bus's and a card's operating speed. The
// Supported_PCI columns of the model reference tables hold these codes. A value type,
// copied freely; any thread.
#pragma once

#include <cstdint>
#include <string>

class PCISpeed {
 public:
  static constexpr int32_t kUnknown = 1;
  static constexpr int32_t kPciXUnknownClock = 2;
  static constexpr int32_t kSetByHostBus = 4;
  static constexpr int32_t k64BitUnknownClock = 8;
  static constexpr int32_t k32Bit33MHz = 16;
  static constexpr int32_t k64Bit33MHz = 32;
  static constexpr int32_t k64Bit66MHz = 64;
  static constexpr int32_t k32Bit66MHz = 128;
  static constexpr int32_t kPciX50MHz = 256;
  static constexpr int32_t kPciX66MHz = 512;
  static constexpr int32_t kPciX100MHz = 1024;
  static constexpr int32_t kPciX133MHz = 2048;
  // Codes that name a usable speed: 4 and 16 to 2048 (1, 2 and 8 do not).
  static constexpr int32_t kKnownMask = 0xFF4;

  // 32-Bit/33-MHz PCI.
  PCISpeed();
  // Takes the code unchecked (width and clock of an unknown code: 4 bytes, 33 MHz).
  explicit PCISpeed(int32_t code);

  // A code of the table is taken, any other value becomes 1; every reader of a
  // Supported_PCI column goes through here.
  void SetCode(int32_t code);
  int32_t GetCode() const { return m_iCode; }
  int32_t GetWidth() const { return m_iWidth; }  // bytes
  int32_t GetClock() const { return m_iClock; }  // Hz

  static bool IsKnownCode(int32_t code) { return (code & kKnownMask) != 0; }
  bool IsKnown() const { return IsKnownCode(m_iCode); }
  bool IsKnown64Bit() const { return IsKnown() && m_iWidth == 8; }

  std::string GetFullDescription() const;
  std::string GetShortDescription() const;

  // Share of this speed's bandwidth, in percent, that the given MBytes per second use.
  double UtilizationPercent(double mbytesPerSec) const;

  // This is a bus's speed so far; narrows it to what a device of the given supported speed
  // can share with it. Returns the new code.
  int32_t Negotiate(const PCISpeed& device);
  // This is a device's supported speed; becomes the speed it runs at on a bus operating at
  // the given speed. Returns the new code.
  int32_t Combine(const PCISpeed& busOperating);
  // As Combine for a card in a slot of the given width in bits: a 32-bit slot narrows a
  // 64-bit card.
  int32_t CombineInSlot(const PCISpeed& busOperating, int32_t slotWidthBits);

  bool operator==(const PCISpeed& other) const { return m_iCode == other.m_iCode; }

 private:
  void Derive();

  int32_t m_iCode;
  int32_t m_iWidth = 4;
  int32_t m_iClock = 33000000;
};

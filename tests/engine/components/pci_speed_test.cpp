/*
 * Checks PCISpeed, which turns a one-bit speed code into a clock, a width and texts, and combines
 * the speeds of a bus and a device. Negotiate is called on the bus and changes the bus's code,
 * while Combine and CombineInSlot are called on the device and change the device's code. All three
 * return the new code and also store it in the object they are called on. The expected results sit
 * in tables, which must follow any change to the speed rules.
 */
#include "engine/components/pci_speed.h"

#include <gtest/gtest.h>

namespace {

// A position in this list is also the row and column index into kNegotiated, so both must keep the
// same order.
const int32_t kCodes[12] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};

// The bus code after negotiating a bus (row) with a device (column), in code order.
const int32_t kNegotiated[12][12] = {
    /*    1 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*    2 */ {8, 2, 2, 8, 8, 8, 8, 8, 2, 2, 2, 2},
    /*    4 */ {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    /*    8 */ {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    /*   16 */ {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    /*   32 */ {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32},
    /*   64 */ {8, 32, 64, 8, 32, 32, 64, 64, 32, 64, 64, 64},
    /*  128 */ {1, 1, 128, 1, 16, 16, 128, 128, 16, 128, 128, 128},
    /*  256 */ {32, 256, 256, 32, 32, 32, 32, 32, 256, 256, 256, 256},
    /*  512 */ {8, 2, 512, 8, 32, 32, 64, 64, 256, 512, 512, 512},
    /* 1024 */ {8, 2, 1024, 8, 32, 32, 64, 64, 256, 512, 1024, 1024},
    /* 2048 */ {8, 2, 2048, 8, 32, 32, 64, 64, 256, 512, 1024, 2048},
};

// A device of code 4 leaves every bus at its own code, and buses of code 1, 4, 8, 16 and 32 never
// change. A bus of code 2048 that meets a device of code 16 drops to 32, not 16: its clock falls
// to 33 MHz but it keeps its 64-bit width.
TEST(PCISpeed, NegotiationTableWhole) {
  for (int bus = 0; bus < 12; ++bus) {
    for (int dev = 0; dev < 12; ++dev) {
      SCOPED_TRACE("bus " + std::to_string(kCodes[bus]) + " device " + std::to_string(kCodes[dev]));
      // Negotiate overwrites the bus's code, so a bus object kept across devices would start the
      // next pair from an already changed speed.
      PCISpeed speed(kCodes[bus]);
      const int32_t want = kNegotiated[bus][dev];
      EXPECT_EQ(want, speed.Negotiate(PCISpeed(kCodes[dev])));
      EXPECT_EQ(want, speed.GetCode());
      // Clock and width must match an object built straight from the resulting code, which catches
      // values left over from before the negotiation.
      EXPECT_EQ(PCISpeed(want).GetClock(), speed.GetClock());  // derived again
      EXPECT_EQ(PCISpeed(want).GetWidth(), speed.GetWidth());
    }
  }
}

TEST(PCISpeed, CodesWidthsClocksAndTexts) {
  struct Case {
    int32_t code, clock, width;
    // A width of 8 is not enough for known64: codes 2 and 8 are 8 bytes wide, yet both flags are
    // false for them.
    bool known, known64;
    const char* full;
    const char* shortText;
  };
  const char* unknown = "<!=Unknown_PCI_Desc=TAVHWSW>Unknown PCI<!/Unknown_PCI_Desc>";
  const char* pcix = "<!=Unknown_PCIX_Desc=TAVHWSW>PCI-X (unknown MHz)<!/Unknown_PCIX_Desc>";
  const Case cases[] = {
      {1, 33000000, 4, false, false, unknown, unknown},
      {2, 50000000, 8, false, false, pcix, pcix},
      {4, 33000000, 4, true, false, "<!=PCISetByHostBus_Desc=TAVHWSW>Determined by PCI Bus<!/PCISetByHostBus_Desc>",
       unknown},
      {8, 33000000, 8, false, false, unknown, unknown},
      {16, 33000000, 4, true, false, "32-Bit/33-MHz PCI", "32-Bit/33-MHz PCI"},
      {32, 33000000, 8, true, true, "64-Bit/33-MHz PCI", "33-MHz PCI"},
      {64, 66000000, 8, true, true, "64-Bit/66-MHz PCI", "66-MHz PCI"},
      {128, 66000000, 4, true, false, "32-Bit/66-MHz PCI", "66-MHz PCI"},
      {256, 50000000, 8, true, true, "50-MHz PCI-X", "50-MHz PCI-X"},
      {512, 66000000, 8, true, true, "66-MHz PCI-X", "66-MHz PCI-X"},
      {1024, 100000000, 8, true, true, "100-MHz PCI-X", "100-MHz PCI-X"},
      {2048, 133000000, 8, true, true, "133-MHz PCI-X", "133-MHz PCI-X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    PCISpeed s;
    s.SetCode(c.code);
    EXPECT_EQ(c.code, s.GetCode());
    EXPECT_EQ(c.clock, s.GetClock());
    EXPECT_EQ(c.width, s.GetWidth());
    EXPECT_EQ(c.known, s.IsKnown());
    EXPECT_EQ(c.known64, s.IsKnown64Bit());
    EXPECT_EQ(c.full, s.GetFullDescription());
    EXPECT_EQ(c.shortText, s.GetShortDescription());
  }
}

TEST(PCISpeed, OutsideCodes) {
  for (int32_t code : {3, 0, -1, 4096}) {
    SCOPED_TRACE(code);
    // Starting at code 64 (66 MHz, 8 bytes) shows that a refused code resets the clock and width
    // too.
    PCISpeed s(64);
    s.SetCode(code);
    EXPECT_EQ(1, s.GetCode());
    EXPECT_EQ(33000000, s.GetClock());
    EXPECT_EQ(4, s.GetWidth());
  }
  PCISpeed deflt;
  EXPECT_EQ(16, deflt.GetCode());
  EXPECT_EQ("32-Bit/33-MHz PCI", deflt.GetFullDescription());
  // The constructor, unlike SetCode, keeps a code it does not recognise; clock, width and text
  // then fall back to those of code 1.
  PCISpeed unchecked(4096);
  EXPECT_EQ(4096, unchecked.GetCode());
  EXPECT_EQ(33000000, unchecked.GetClock());
  EXPECT_EQ(4, unchecked.GetWidth());
  EXPECT_EQ("<!=Unknown_PCI_Desc=TAVHWSW>Unknown PCI<!/Unknown_PCI_Desc>", unchecked.GetFullDescription());
  // An unchecked code neither moves a bus nor is moved by a device.
  EXPECT_EQ(4096, unchecked.Negotiate(PCISpeed(64)));
  PCISpeed bus(2048);
  EXPECT_EQ(2048, bus.Negotiate(PCISpeed(4096)));
}

TEST(PCISpeed, UtilizationPercent) {
  // Code 64 moves 8 bytes at 66 MHz, or 528 MBytes/s, so 264 is half of it; code 16 gives 4 x 33 =
  // 132.
  EXPECT_DOUBLE_EQ(50.0, PCISpeed(64).UtilizationPercent(264));
  EXPECT_DOUBLE_EQ(100.0, PCISpeed(16).UtilizationPercent(132));
  EXPECT_DOUBLE_EQ(0.0, PCISpeed(2048).UtilizationPercent(0));
}

TEST(PCISpeed, CombineAndCombineInSlot) {
  struct Case {
    const char* name;
    int32_t device, bus, slotBits;  // slotBits 0: Combine
    int32_t want;
  };
  const Case cases[] = {
      {"unknown bus keeps a 32/33 card", 16, 1, 0, 16},
      {"unknown bus, other card", 64, 1, 0, 1},
      {"PCI-X of unknown clock keeps a 50-MHz card", 256, 2, 0, 256},
      {"PCI-X of unknown clock, other card", 2048, 2, 0, 2},
      {"64-bit bus of unknown clock, 32/33 card", 16, 8, 0, 16},
      {"64-bit bus of unknown clock, 64/33 card", 32, 8, 0, 32},
      {"64-bit bus of unknown clock, 64/33 card in a 32-bit slot", 32, 8, 32, 16},
      {"64-bit bus of unknown clock, 64/33 card in a 64-bit slot", 32, 8, 64, 32},
      {"64-bit bus of unknown clock, other card", 64, 8, 0, 8},
      {"64/33 bus, 64-bit card", 64, 32, 0, 32},
      {"64/33 bus, 64-bit card in a 32-bit slot", 64, 32, 32, 16},
      {"64/33 bus, 32-bit card", 128, 32, 0, 16},
      {"64/33 bus, PCI-X card", 2048, 32, 64, 32},
      {"64/66 bus, 64-bit card", 64, 64, 0, 64},
      {"64/66 bus, 64-bit card in a 32-bit slot", 64, 64, 32, 128},
      {"64/66 bus, 32-bit card", 16, 64, 64, 128},
      {"64/66 bus, unknown card", 1, 64, 0, 128},
      {"133 PCI-X bus copies itself", 16, 2048, 0, 2048},
      {"32/66 bus copies itself", 64, 128, 32, 128},
      {"set-by-host-bus bus copies itself", 64, 4, 0, 4},
      {"32/33 bus copies itself", 2048, 16, 0, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PCISpeed device(c.device);
    // A code 32 card on a code 8 bus stays at 32 in a 64-bit slot but ends at 16 in a 32-bit one,
    // because the slot narrows it to 4 bytes.
    const int32_t got = c.slotBits == 0 ? device.Combine(PCISpeed(c.bus)) : device.CombineInSlot(PCISpeed(c.bus), c.slotBits);
    EXPECT_EQ(c.want, got);
    EXPECT_EQ(c.want, device.GetCode());
    EXPECT_EQ(PCISpeed(c.want).GetWidth(), device.GetWidth());
  }
}

}  // namespace

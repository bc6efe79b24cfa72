/*
 * Checks how PCI slot records and the controllers that claim them combine into bus speeds, load
 * analysis and report text. Records yield a speed code from width, bus type and clock; the bus
 * picks its operating speed from these codes or from what the claimants support, and passes a
 * speed on to each claimant. SetOperatingSpeeds therefore runs before sampling, because
 * utilization is throughput measured against that speed. Analysis then turns the samples into a
 * status and a message number. Most bus tests share a fixture that owns the records, while the
 * claimants are locals of the test.
 */
#include "engine/components/pci_bus.h"

#include <gtest/gtest.h>

#include "engine/components/controller.h"
#include "engine/components/pci_device.h"

namespace {

// A claimant whose throughput the agent does not report.
class UnmeasuredController : public Controller {
 public:
  // This single answer has two effects below: the device line gains the (*) mark, and the analysis
  // may choose a more cautious message.
  bool IsPerformanceUnknown() override { return true; }
};

// Builds a record whose empty flag follows from its name, so the two cannot disagree. Converting
// to std::string makes this a comparison of text rather than of pointers. Slot 0 is used below for
// embedded devices.
PCIDevice Slot(int32_t slot, int32_t width, int32_t busType, int32_t clock, const char* name = "card") {
  PCIDevice d(1, slot);
  d.SetSlot(slot);
  d.SetSlotWidth(width);
  d.SetBusType(busType);
  d.SetClock(clock);
  d.SetName(name);
  d.SetEmpty(std::string(name) == PCIDevice::kEmptyName);
  return d;
}

// Width 3 is 32-bit and 4 is 64-bit; bus type 5 is PCI-X. A known clock decides even for an empty
// slot, as PCI-X 133 shows. Without a clock, an occupied slot gives 1 and an empty one gives 8, 1
// or 2 by width and type. A PCI-X clock outside the known steps, such as 120, gives 2, whereas a
// 33-MHz bus of odd width gives 1.
TEST(PCIDevice, SlotSpeedCode) {
  struct Case {
    const char* name;
    bool empty;
    int32_t width, busType, clock, want;
  };
  const Case cases[] = {
      {"empty 64-bit conventional slot, clock unknown", true, 4, 3, 0, 8},
      {"empty 32-bit conventional slot, clock unknown", true, 3, 3, 0, 1},
      {"empty PCI-X slot, clock unknown", true, 4, 5, 0, 2},
      {"occupied slot, clock unknown", false, 4, 5, 0, 1},
      {"32-bit 33 MHz", false, 3, 3, 33, 16},
      {"64-bit 33 MHz", false, 4, 3, 33, 32},
      {"33 MHz bus of odd width", false, 7, 3, 33, 1},
      {"32-bit 66 MHz", false, 3, 4, 66, 128},
      {"64-bit 66 MHz", false, 4, 4, 66, 64},
      {"PCI-X 50", false, 4, 5, 50, 256},
      {"PCI-X 66", false, 4, 5, 66, 512},
      {"PCI-X 100", false, 4, 5, 100, 1024},
      {"PCI-X 133", true, 4, 5, 133, 2048},
      {"PCI-X 120", false, 4, 5, 120, 2},
      {"other bus type", false, 4, 9, 33, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PCIDevice d = Slot(2, c.width, c.busType, c.clock, c.empty ? PCIDevice::kEmptyName : "card");
    EXPECT_EQ(c.want, d.GetSlotSpeedCode());
  }
}

// The bit position is slot - 1 wrapped to 0..31: slot 0 gives 31, slot -1 gives 30 and slot 33
// gives 0 again. Without wrapping, slots 0, -1 and 33 would shift by a negative count or by 32,
// which C++ leaves undefined.
TEST(PCIDevice, SlotBitIsDefinedForEverySlot) {
  EXPECT_EQ(1u, SlotBit(1));
  EXPECT_EQ(1u << 15, SlotBit(16));
  EXPECT_EQ(1u << 31, SlotBit(0));
  EXPECT_EQ(1u << 30, SlotBit(-1));
  EXPECT_EQ(1u, SlotBit(33));
}

TEST(PCIDevice, DeviceLines) {
  Controller nic;
  nic.SetModelName("NC9218");
  UnmeasuredController hba;
  hba.SetModelName("FCA9031");
  Controller embedded;
  embedded.SetModelName("NC9685");
  embedded.SetEmbedded(true);
  embedded.SetInstanceNumber(2);

  // A claimant's model name replaces the record's name, hence the placeholder "x". Slot 0 drops
  // the slot prefix, and a listed record has (DV) where others have just the colon. The instance
  // number appears for the claimant marked as embedded.
  struct Case {
    const char* name;
    int32_t slot;
    const char* recordName;
    bool listed;
    Controller* claimant;
    std::string want;
  };
  const std::string slot3 = "<!=PPDT_Slot=RUXMSG>Slot <!/PPDT_Slot>3";
  const std::string colon = "<!=PPDT_Colon=RUXMSG>: <!/PPDT_Colon>";
  const std::string unknownMark = "<!=PPDT_Unknown_Perf_Ind=RUXMSG> (*)<!/PPDT_Unknown_Perf_Ind>";
  const Case cases[] = {
      {"empty slot", 3, "(Empty)", false, nullptr, slot3 + colon + "<!=PPDT_Empty=RUXMSG>empty<!/PPDT_Empty>"},
      {"listed slot, claimed", 3, "Ethernet", true, &nic, slot3 + "<!=PPDT_DV=RUXMSG> (DV): <!/PPDT_DV>NC9218"},
      {"unclaimed card", 3, "Video Controller", false, nullptr, slot3 + colon + "Video Controller"},
      {"claimant of unknown performance", 3, "x", false, &hba, slot3 + colon + "FCA9031" + unknownMark},
      {"embedded, unclaimed", 0, "ISA Bridge", false, nullptr, "ISA Bridge"},
      {"embedded, numbered claimant", 0, "x", false, &embedded, "NC9685 (2)"},
      {"embedded, claimant of unknown performance", 0, "x", false, &hba, "FCA9031" + unknownMark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PCIDevice d = Slot(c.slot, 3, 3, 33, c.recordName);
    d.SetListed(c.listed);
    d.SetClaimant(c.claimant);
    TextLines lines;
    d.WriteDeviceLine(lines);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(c.want, lines[0]);
  }
}

// A bus with records and their claimants, built the way the PCI subsystem builds it.
struct BusFixture {
  // Five is the sample count the analysis waits for: with four samples the threshold test still
  // expects message 6200.
  explicit BusFixture(int32_t supported) : bus(1) {
    bus.GetSupportedSpeed().SetCode(supported);
    bus.SetBusName("PCI Bus 1");
    bus.SetAnalysisSamples(5);
  }
  // Stores a copy of the record on the heap, so the reference returned and the pointer held by the
  // bus stay valid when the vector grows. The claimant is not owned and must outlive its use by
  // the bus. It receives the record's slot and the same sample count as the bus.
  PCIDevice& Add(PCIDevice d, Controller* claimant = nullptr) {
    records.push_back(std::make_unique<PCIDevice>(d));
    records.back()->SetClaimant(claimant);
    if (claimant != nullptr) {
      claimant->SetPciSlot(d.GetSlot());
      claimant->SetAnalysisSamples(5);
    }
    bus.AddDevice(records.back().get());
    return *records.back();
  }
  PCIBus bus;
  std::vector<std::unique_ptr<PCIDevice>> records;
};

TEST(PCIBus, OperatingSpeeds) {
  {
    SCOPED_TRACE("the first claimed slot of known speed decides, even on a faster bus");
    BusFixture f(2048);
    Controller a, b;
    a.GetSupportedSpeed().SetCode(2048);
    b.GetSupportedSpeed().SetCode(64);
    f.Add(Slot(1, 4, 5, 0, PCIDevice::kEmptyName));  // empty: no claimant, not asked
    f.Add(Slot(2, 4, 5, 0), &b);                     // clock unknown: no slot speed
    // Clock 100 on PCI-X gives code 1024, the first usable slot speed, so the bus runs at 1024
    // although it supports 2048.
    f.Add(Slot(3, 4, 5, 100), &a);
    f.bus.SetOperatingSpeeds();
    EXPECT_EQ(1024, f.bus.GetOperatingSpeed().GetCode());
    EXPECT_EQ(1024, a.GetOperatingSpeed().GetCode());
    EXPECT_EQ(1024, b.GetOperatingSpeed().GetCode());  // a PCI-X bus gives every card its own speed
  }
  {
    SCOPED_TRACE("without slot speeds the supported speed is negotiated with every claimant");
    BusFixture f(2048);
    Controller a, b;
    a.GetSupportedSpeed().SetCode(2048);
    b.GetSupportedSpeed().SetCode(128);
    f.Add(Slot(1, 4, 5, 0), &a);
    f.Add(Slot(2, 3, 5, 0), &b);
    // No slot has a clock, so the bus starts from 2048 and is held back by the card that supports
    // 128, 32-bit at 66 MHz. The bus ends at 64, the 64-bit form of that clock, and so does the
    // first card.
    f.bus.SetOperatingSpeeds();
    EXPECT_EQ(64, f.bus.GetOperatingSpeed().GetCode());
    EXPECT_EQ(64, a.GetOperatingSpeed().GetCode());
    EXPECT_EQ(128, b.GetOperatingSpeed().GetCode());  // 32-bit slot
  }
  {
    SCOPED_TRACE("a 64-bit card in a 32-bit slot of a 64/33 bus");
    BusFixture f(32);
    Controller card, secondPort;
    card.GetSupportedSpeed().SetCode(32);
    PCIDevice& r = f.Add(Slot(4, 3, 3, 0), &card);
    // The second claimant stands for another port of the same card. It has no supported speed of
    // its own here, yet receives the card's 16.
    r.SetSecondClaimant(&secondPort);
    // The bus keeps 32, 64-bit at 33 MHz, while the 32-bit slot lowers the card to 16. That loss
    // of width raises the configuration flag.
    f.bus.SetOperatingSpeeds();
    EXPECT_EQ(32, f.bus.GetOperatingSpeed().GetCode());
    EXPECT_EQ(16, card.GetOperatingSpeed().GetCode());
    EXPECT_EQ(16, secondPort.GetOperatingSpeed().GetCode());
    EXPECT_TRUE(r.IsWideCardInNarrowSlot());
    EXPECT_EQ(PCIBus::kIssueWideCardInNarrowSlot, f.bus.GetConfigIssueFlags());
  }
  {
    SCOPED_TRACE("an embedded claimant is combined without its slot");
    BusFixture f(64);
    Controller onBoard;
    onBoard.GetSupportedSpeed().SetCode(64);
    // Width 3 would turn 64 into 128 if the slot counted. Slot 0 marks the device as embedded, so
    // its speed stays 64.
    f.Add(Slot(0, 3, 3, 0), &onBoard);
    f.bus.SetOperatingSpeeds();
    EXPECT_EQ(64, onBoard.GetOperatingSpeed().GetCode());
  }
  {
    SCOPED_TRACE("nothing known: nothing changes");
    BusFixture f(1);
    Controller card;
    card.GetSupportedSpeed().SetCode(64);
    f.Add(Slot(1, 4, 3, 0), &card);
    // The card's supported 64 is not used as a guess: with the bus at 1 and no clock on the slot,
    // both operating speeds stay at 1.
    f.bus.SetOperatingSpeeds();
    EXPECT_EQ(1, f.bus.GetOperatingSpeed().GetCode());
    EXPECT_EQ(1, card.GetOperatingSpeed().GetCode());
  }
}

TEST(PCIBus, UnknownSpeedAnalysesTo6201) {
  BusFixture f(1);
  f.Add(Slot(1, 4, 3, 0, PCIDevice::kEmptyName));
  f.bus.SetOperatingSpeeds();
  // Five samples are enough, so the result comes from the missing speed and not from too little
  // data. The analysis still returns true, but status 0 with 6201 leaves the bus invalid, unlike
  // 6200 for too few samples.
  for (int i = 0; i < 5; ++i) f.bus.SampleMetrics();
  EXPECT_TRUE(f.bus.AnalyzePerformance());
  EXPECT_EQ(0, f.bus.GetPerformance());
  EXPECT_EQ(6201, f.bus.GetMessageId());
  EXPECT_FALSE(f.bus.IsValid());
  EXPECT_EQ(PCIBus::kIssueSpeedUnknown, f.bus.GetConfigIssueFlags());
  TextLines lines;
  f.bus.WriteStaticAnalysis(lines);
  EXPECT_EQ((TextLines{"<b>PCI Bus 1:</b>",
                       "<!=PPBT_PCI_Speed=RUXMSG>The operating PCI speed cannot be determined.<!/PPBT_PCI_Speed>"}),
            lines);
}

TEST(PCIBus, AnalysisAtTheThresholds) {
  // A 100-MHz PCI-X bus moves 800 MBytes/s: 480 is 60 %, 600 is 75 %.
  struct Case {
    const char* name;
    double mbytes;
    bool unmeasured;
    int samples, status, message;
  };
  // Both limits belong to the upper band: 60 % is already status 2 and 75 % is status 3. An
  // unmeasured claimant changes the message below 75 % and keeps the status at 1 even at 60 %,
  // because the true load is not fully known. From 75 % on it makes no difference.
  const Case cases[] = {
      {"too few samples", 100, false, 4, 0, 6200},
      {"below 60", 479, false, 5, 1, 6210},
      {"below 60, some unmeasured", 479, true, 5, 1, 6211},
      {"exactly 60", 480, false, 5, 2, 6220},
      {"exactly 60, some unmeasured", 480, true, 5, 1, 6221},
      {"just below 75", 599, false, 5, 2, 6220},
      {"exactly 75", 600, false, 5, 3, 6230},
      {"exactly 75, some unmeasured", 600, true, 5, 3, 6230},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BusFixture f(1024);
    Controller measured;
    UnmeasuredController unmeasured;
    measured.GetSupportedSpeed().SetCode(1024);
    f.Add(Slot(1, 4, 5, 100), &measured);
    if (c.unmeasured) f.Add(Slot(2, 4, 5, 100), &unmeasured);
    f.bus.SetOperatingSpeeds();
    for (int i = 0; i < c.samples; ++i) {
      // The controller's sample must be added before the bus samples, since the bus sums the
      // current values of its claimants. Dividing by 8 below gives percent of 800: 479 is 59.875 %
      // and 599 is 74.875 %.
      measured.GetThroughput().AddSample(c.mbytes);
      f.bus.SampleMetrics();
    }
    EXPECT_DOUBLE_EQ(c.mbytes, f.bus.GetThroughput().GetCurrent());
    EXPECT_DOUBLE_EQ(c.mbytes / 8.0, f.bus.GetUtilization().GetCurrent());
    EXPECT_TRUE(f.bus.AnalyzePerformance());
    EXPECT_EQ(c.status, f.bus.GetPerformance());
    EXPECT_EQ(c.message, f.bus.GetMessageId());
    EXPECT_TRUE(f.bus.IsValid());
  }
}

TEST(PCIBus, ThroughputWithoutKnownSpeedAddsNoUtilization) {
  BusFixture f(16);
  Controller a, b;
  a.GetSupportedSpeed().SetCode(16);
  f.Add(Slot(1, 3, 3, 33), &a);
  PCIDevice& twoPorts = f.Add(Slot(2, 3, 3, 33), &b);
  Controller port2;
  twoPorts.SetSecondClaimant(&port2);
  // The second port's speed is cleared after this call because the call itself would assign one.
  // Its 10 MBytes/s still count towards the throughput, 66 + 10 = 76, but not towards utilization:
  // 66 of the 132 MBytes/s of a 32-bit 33-MHz bus is 50 %.
  f.bus.SetOperatingSpeeds();
  port2.GetOperatingSpeed().SetCode(1);  // as if it had been left unknown
  a.GetThroughput().AddSample(66);
  port2.GetThroughput().AddSample(10);
  f.bus.SampleMetrics();
  EXPECT_DOUBLE_EQ(76, f.bus.GetThroughput().GetCurrent());
  EXPECT_DOUBLE_EQ(50, f.bus.GetUtilization().GetCurrent());
}

// Of the four records, only the embedded, unclaimed ISA bridge with IDE goes. The same kinds with
// a claimant stay, as do an unclaimed embedded device of other kinds and a bridge card in slot 1.
TEST(PCIBus, DropUnclaimedChipsetDevices) {
  BusFixture f(16);
  Controller ide;
  PCIDevice& bridge = f.Add(Slot(0, 0, 0, 0, "ISA Bridge"));
  bridge.AddKinds(PciKindIsaBridge | PciKindIde);
  PCIDevice& claimedBridge = f.Add(Slot(0, 0, 0, 0, "IDE on the bridge"), &ide);
  claimedBridge.AddKinds(PciKindIsaBridge | PciKindIde);
  PCIDevice& video = f.Add(Slot(0, 0, 0, 0, "Video"));
  video.AddKinds(PciKindOther | PciKindScsi);
  PCIDevice& card = f.Add(Slot(1, 3, 3, 33, "Card"));
  card.AddKinds(PciKindIsaBridge);
  f.bus.DropUnclaimedChipsetDevices();
  // Dropping removes the pointer from the bus and marks the name. The fixture still owns the
  // record, so the reference remains usable here.
  EXPECT_EQ("ISA Bridge - REMOVE", bridge.GetName());
  EXPECT_EQ((std::vector<PCIDevice*>{&claimedBridge, &video, &card}), f.bus.GetDevices());
  EXPECT_EQ("IDE on the bridge", claimedBridge.GetName());
}

TEST(PCIBus, SpeedLineOfTheConfigText) {
  struct Case {
    const char* name;
    int32_t supported, operating;
    std::string want;
  };
  const std::string at = "<!=PPBT_Operationg_At=RUXMSG>Operating at <!/PPBT_Operationg_At>";
  // Codes 8 and 2 count as unknown here, just as 1 does. The width is spelled out when the
  // operating speed stands alone, 64-Bit/33-MHz, but not when it is compared with a supported
  // speed.
  const Case cases[] = {
      {"at the maximum", 64, 64, at + "66-MHz PCI<!=PPBT_Maximum=RUXMSG> (maximum).<!/PPBT_Maximum>"},
      {"below the maximum", 2048, 32,
       at + "33-MHz PCI<!=PPBT_Parenthetic=RUXMSG> (<!/PPBT_Parenthetic>133-MHz PCI-X"
            "<!=PPBT_Supported=RUXMSG> supported).<!/PPBT_Supported>"},
      {"only supported known", 2048, 1,
       "<!=PPBT_This_Bus_Supports=RUXMSG>This Bus supports <!/PPBT_This_Bus_Supports>133-MHz PCI-X"
       "<!=PPBT_But_PCI_Speed=RUXMSG>, but the operating PCI speed cannot be determined.<!/PPBT_But_PCI_Speed>"},
      {"only operating known", 1, 32, at + "64-Bit/33-MHz PCI<!=PPBT_Period=RUXMSG>.<!/PPBT_Period>"},
      {"neither", 8, 2, "<!=PPBT_PCI_Speed=RUXMSG>The operating PCI speed cannot be determined.<!/PPBT_PCI_Speed>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The operating code is set directly, so the wording is tested apart from the rules that
    // choose a speed.
    PCIBus bus(0);
    bus.GetSupportedSpeed().SetCode(c.supported);
    bus.GetOperatingSpeed().SetCode(c.operating);
    TextLines lines;
    bus.WriteConfigText(lines);
    ASSERT_EQ(2u, lines.size());  // no records: no device part
    EXPECT_EQ("<!=PPBT_PCI_Support=RUXMSG>*PCI Support<!/PPBT_PCI_Support>", lines[0]);
    EXPECT_EQ(c.want, lines[1]);
  }
}

TEST(PCIBus, ConfigTextWithDevicesAndUnmeasuredClaimant) {
  BusFixture f(64);
  UnmeasuredController hba;
  hba.SetModelName("FCA9031");
  hba.GetSupportedSpeed().SetCode(64);
  // This slot yields code 64, equal to the supported speed, so the text says maximum. The
  // unmeasured claimant adds the (*) mark to its line, the closing footnote to the text and a
  // sentence to the static analysis.
  f.Add(Slot(2, 4, 4, 66), &hba);
  f.bus.SetOperatingSpeeds();
  TextLines lines;
  f.bus.WriteConfigText(lines);
  EXPECT_EQ((TextLines{"<!=PPBT_PCI_Support=RUXMSG>*PCI Support<!/PPBT_PCI_Support>",
                       "<!=PPBT_Operationg_At=RUXMSG>Operating at <!/PPBT_Operationg_At>66-MHz PCI"
                       "<!=PPBT_Maximum=RUXMSG> (maximum).<!/PPBT_Maximum>",
                       "<br>", "<!=PPBT_PCI_Device=RUXMSG>*PCI Devices<!/PPBT_PCI_Device>",
                       "<!=PPDT_Slot=RUXMSG>Slot <!/PPDT_Slot>2<!=PPDT_Colon=RUXMSG>: <!/PPDT_Colon>FCA9031"
                       "<!=PPDT_Unknown_Perf_Ind=RUXMSG> (*)<!/PPDT_Unknown_Perf_Ind>",
                       "<br>",
                       "<!=PPBT_Unknown_Perf_Ind>Devices with unknown performance are marked with (*).<!/PPBT_Unknown_Perf_Ind>"}),
            lines);
  TextLines analysis;
  f.bus.WriteStaticAnalysis(analysis);
  EXPECT_EQ((TextLines{"<b>PCI Bus 1:</b>",
                       "<!=PPBT_Unknown_Perf=RUXMSG>The performance of at least one device is not considered when "
                       "analyzing bus performance.<!/PPBT_Unknown_Perf>"}),
            analysis);
}

TEST(PCIBus, SortsBySlotAndCountsOnce) {
  BusFixture f(16);
  PCIDevice& s5 = f.Add(Slot(5, 3, 3, 33));
  PCIDevice& e0 = f.Add(Slot(0, 0, 0, 0));
  PCIDevice& s2 = f.Add(Slot(2, 3, 3, 33, PCIDevice::kEmptyName));
  PCIDevice& s1 = f.Add(Slot(1, 3, 3, 33));
  // Slots 1, 2 and 5 set bits 0, 1 and 4, while slot 0 sets bit 31. The slot count comes from this
  // mask, the other counts from the records: the empty slot 2 is not occupied, and slot 0 is the
  // one embedded device.
  f.bus.SetSlotMask(SlotBit(1) | SlotBit(2) | SlotBit(5) | SlotBit(0));
  f.bus.SortDevicesBySlot();
  EXPECT_EQ((std::vector<PCIDevice*>{&e0, &s1, &s2, &s5}), f.bus.GetDevices());
  EXPECT_EQ(3, f.bus.GetSlotCount());  // slot 0's bit lies outside the 16 counted
  EXPECT_EQ(3, f.bus.GetDeviceCount());
  EXPECT_EQ(2, f.bus.GetOccupiedSlots());
  EXPECT_EQ(1, f.bus.GetEmbeddedCount());
  // A null device is ignored, so the list keeps its four records.
  f.bus.AddDevice(nullptr);
  EXPECT_EQ(4u, f.bus.GetDevices().size());
  TextLines none;
  // A bus without records still writes its name, followed by one line saying that nothing is
  // monitored.
  PCIBus empty(7);
  empty.SetBusName("Bus 7");
  empty.WriteDeviceListing(none);
  EXPECT_EQ((TextLines{"<b>Bus 7</b>",
                       "<!=PPBT_No_Monitored_Devices=RUXMSG>No monitored devices on this bus.<!/PPBT_No_Monitored_Devices>"}),
            none);
}

}  // namespace

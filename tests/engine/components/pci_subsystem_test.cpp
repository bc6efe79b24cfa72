#include "engine/components/pci_subsystem.h"

#include <gtest/gtest.h>

#include "engine/components/controller.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kAgent = "10.0.0.8";
const char* kCommunity = "public";
const std::string kSlotEntry = ".1.3.6.1.4.1.32473.1.2.13.1.1.";
const std::string kFunctionEntry = ".1.3.6.1.4.1.32473.1.2.13.2.1.";
const std::string kSlotList = ".1.3.6.1.4.1.32473.2.2.9.";

struct SlotRow {
  int bus, dev, slot;
  std::string name;
  int width = 3, busType = 3, clock = 33;
};
struct FunctionRow {
  int bus, dev, fn;
  std::string classCode;  // programming interface, subclass, base class
};

// A scripted agent with a PCI slot table, function table and slot list; the model has no
// Supported_Server_PCI rows, so every bus is shown under its number.
class ScriptedPci : public ::testing::Test {
 protected:
  ScriptedPci() : m_use(m_fake) {
    m_fake.AddAgent(kAgent, kCommunity);
    m_fake.SetInteger(kAgent, kCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
    m_session.SetAgent(kAgent);
    m_session.SetCommunity(kCommunity);
    m_pci.SetModelName("Scripted Model");
  }
  void SetUp() override { ASSERT_TRUE(m_session.OpenSession()); }
  void TearDown() override { m_session.CloseSession(); }

  void Slots(const std::vector<SlotRow>& rows) {
    for (const auto& r : rows) {
      const std::string ix = "." + std::to_string(r.bus) + "." + std::to_string(r.dev);
      auto set = [&](int column, int v) { m_fake.SetInteger(kAgent, kCommunity, kSlotEntry + std::to_string(column) + ix, v); };
      set(3, r.slot);
      m_fake.SetText(kAgent, kCommunity, kSlotEntry + "5" + ix, r.name);
      set(6, r.width);
      for (int column : {8, 9, 11, 12}) set(column, 0);
      set(10, r.busType);
      set(13, r.clock);
    }
  }
  void Functions(const std::vector<FunctionRow>& rows) {
    for (const auto& r : rows) {
      const std::string ix = "." + std::to_string(r.bus) + "." + std::to_string(r.dev) + "." + std::to_string(r.fn);
      m_fake.Set(kAgent, kCommunity, kFunctionEntry + "4" + ix, Fake::Octets(r.classCode));
      m_fake.SetText(kAgent, kCommunity, kFunctionEntry + "5" + ix, "function");
    }
  }
  void SlotList(int condition, const std::vector<int>& slots) {
    m_fake.SetInteger(kAgent, kCommunity, kSlotList + "1.0", condition);
    for (int s : slots) m_fake.SetInteger(kAgent, kCommunity, kSlotList + "4.1.3.1." + std::to_string(s), 1);
  }
  bool Load() { return m_pci.LoadConfig(m_session, nullptr); }
  std::vector<int> BusNumbers() {
    std::vector<int> numbers;
    for (PCIBus* b : m_pci.GetBuses()) numbers.push_back(b->GetBusNumber());
    return numbers;
  }
  // "bus.device" of every record listed on the bus, in listing order.
  std::vector<std::string> Listed(PCIBus* bus) {
    std::vector<std::string> out;
    for (PCIDevice* d : bus->GetDevices()) out.push_back(std::to_string(d->GetBusNumber()) + "." + std::to_string(d->GetDeviceNumber()));
    return out;
  }

  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  SnmpSession m_session;
  PCISubsystem m_pci;
};

const std::string kIsaBridge("\x00\x01\x06", 3);
const std::string kIde("\x8a\x01\x01", 3);
const std::string kScsi("\x00\x00\x01", 3);
const std::string kNetwork("\x00\x00\x02", 3);
const std::string kFibre("\x00\x04\x0c", 3);
const std::string kVideo("\x00\x00\x03", 3);

TEST_F(ScriptedPci, NothingLoadedYet) {
  TextLines lines;
  EXPECT_FALSE(m_pci.WriteStaticAnalysis(lines));
  EXPECT_EQ((TextLines{"<!=PSST_Host_Buses=RUXMSG>*Host Buses<!/PSST_Host_Buses>",
                       "<!=PSST_PCI_Information=RUXMSG>PCI information could not be collected from the Lumerak "
                       "Management agent.<!/PSST_PCI_Information>"}),
            lines);
  EXPECT_FALSE(m_pci.SampleMetrics());
  EXPECT_FALSE(m_pci.AnalyzePerformance());
  EXPECT_EQ(0, m_pci.GetPerformance());
  EXPECT_EQ(9999, m_pci.GetMessageId());
  EXPECT_EQ("<!=PSST_Host_Buses_Tree=RUXMSG>Host Buses<!/PSST_Host_Buses_Tree>", m_pci.GetNodeName());
  EXPECT_EQ("PCISubsystem", m_pci.GetNodeKey());
  EXPECT_EQ("PCISubsystem", m_pci.GetTypeName());
}

TEST_F(ScriptedPci, EmptySlotTableLoads) {
  m_fake.SetInteger(kAgent, kCommunity, ".1.3.6.1.4.1.32473.1.2.13.1.1.4.0.1", 7);  // the next column only
  ASSERT_TRUE(Load());
  EXPECT_TRUE(m_pci.GetDevices().empty());
  EXPECT_TRUE(m_pci.GetBuses().empty());
  TextLines lines;
  m_pci.WriteInventorySummary(lines);
  EXPECT_EQ((TextLines{"0<!=PSST_PCI_Buses=RUXMSG> PCI Buses<!/PSST_PCI_Buses>"}), lines);
  EXPECT_EQ(0, m_pci.GetBytesPerSample());
  EXPECT_EQ(0u, m_pci.GetConfigIssueFlags());  // no bus with a slot: nothing to spread
  EXPECT_FALSE(Load()) << "a second load without a reload request changes nothing";
  m_pci.Reset();
  EXPECT_TRUE(m_pci.IsReloadNeeded());
}

TEST_F(ScriptedPci, AgentFailingInATableLeavesNothing) {
  struct Case {
    const char* name;
    std::string failingOid;
  };
  const Case cases[] = {
      {"slot-table name", kSlotEntry + "5.2.1"},
      {"slot-table clock", kSlotEntry + "13.2.1"},
      {"function-table name", kFunctionEntry + "5.0.1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Slots({{0, 1, 0, "ISA Bridge"}, {2, 1, 1, "NIC"}});
    Functions({{0, 1, 0, kIsaBridge}});
    m_pci.Reset();
    m_fake.FailRequests(kAgent, c.failingOid, 1);
    EXPECT_FALSE(Load());
    EXPECT_TRUE(m_pci.GetDevices().empty());
    EXPECT_TRUE(m_pci.GetFunctions().empty());
    EXPECT_TRUE(m_pci.GetBuses().empty());
    EXPECT_EQ(0, m_pci.GetChildCount());
    EXPECT_TRUE(m_pci.IsReloadNeeded());
  }
  ASSERT_TRUE(Load());
  EXPECT_EQ(2u, m_pci.GetDevices().size());
}

TEST_F(ScriptedPci, SlotList) {
  Slots({{2, 1, 1, "NIC"}, {2, 2, 2, "SCSI"}});
  struct Case {
    const char* name;
    int condition;  // 0: no condition object
    std::vector<int> slots;
    bool listed1, listed2;
  };
  const Case cases[] = {
      {"condition 3", 3, {2}, false, true},
      {"condition 2", 2, {1, 2}, false, false},
      {"no condition", 0, {1}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_fake.Remove(kAgent, kCommunity, kSlotList + "1.0");
    for (int s : {1, 2}) m_fake.Remove(kAgent, kCommunity, kSlotList + "4.1.3.1." + std::to_string(s));
    if (c.condition != 0) SlotList(c.condition, c.slots);
    m_pci.Reset();
    ASSERT_TRUE(Load());
    EXPECT_EQ(c.listed1, m_pci.FindDeviceBySlot(1)->IsListed());
    EXPECT_EQ(c.listed2, m_pci.FindDeviceBySlot(2)->IsListed());
    EXPECT_EQ(c.condition == 3 ? c.slots.size() : 0u, m_pci.GetSlotList().size());
  }
}

TEST_F(ScriptedPci, BusesDevicesAndKinds) {
  Slots({
      {0, 1, 0, "ISA Bridge", 0, 0, 0},
      {0, 2, 0, "Video", 0, 0, 0},
      {0, 3, 0, "Unknown Device", 0, 0, 0},
      {0, 4, 2, "Dual Channel SCSI"},
      {0, 6, 5, "(Empty)"},
      {3, 1, 4, "Fibre Channel HBA"},
      {3, 2, 4, "Fibre Channel HBA"},  // the card's second device
      {5, 1, 2, "SCSI Channel B"},     // slot 2 seen through a bridge: no bus 5
      {5, 2, 2, "SCSI Channel B"},
      {7, 1, -1, "Unplaced"},  // slot -1 opens its bus even when seen before
      {8, 1, -1, "Unplaced"},
  });
  Functions({
      {0, 1, 0, kIsaBridge},
      {0, 1, 1, kIde},
      {0, 2, 0, kVideo},
      {0, 4, 0, kScsi},
      {3, 1, 0, kFibre},
      {3, 2, 0, kScsi},
      {3, 2, 1, std::string("\x00", 1)},  // too short: skipped
      {5, 1, 0, kNetwork},
      {9, 9, 0, kNetwork},  // no record: skipped
  });
  ASSERT_TRUE(Load());
  EXPECT_EQ((std::vector<int>{0, 3, 7, 8}), BusNumbers());
  EXPECT_EQ(8u, m_pci.GetFunctions().size());
  // Kinds: a card's functions count for its first record.
  EXPECT_EQ(PciKindIsaBridge | PciKindIde, m_pci.FindDeviceByBusDevice(0, 1)->GetKinds());
  EXPECT_EQ(PciKindOther, m_pci.FindDeviceByBusDevice(0, 2)->GetKinds());
  EXPECT_EQ(0, m_pci.FindDeviceByBusDevice(0, 3)->GetKinds());
  EXPECT_EQ(PciKindScsi | PciKindNetwork, m_pci.FindDeviceByBusDevice(0, 4)->GetKinds());
  EXPECT_EQ(PciKindFibreChannel | PciKindScsi, m_pci.FindDeviceByBusDevice(3, 1)->GetKinds());
  EXPECT_EQ(0, m_pci.FindDeviceByBusDevice(3, 2)->GetKinds());
  // Listing: the video device (other kind only) nowhere, one record per card, sorted by slot.
  EXPECT_EQ((std::vector<std::string>{"0.1", "0.3", "0.4", "0.6"}), Listed(m_pci.GetBuses()[0]));
  EXPECT_EQ((std::vector<std::string>{"3.1"}), Listed(m_pci.GetBuses()[1]));
  EXPECT_EQ((std::vector<std::string>{"7.1"}), Listed(m_pci.GetBuses()[2]));
  EXPECT_EQ((std::vector<std::string>{"8.1"}), Listed(m_pci.GetBuses()[3]));
  EXPECT_EQ(SlotBit(0) | SlotBit(2) | SlotBit(5), m_pci.GetBuses()[0]->GetSlotMask());
  // Fallback names and sort orders.
  EXPECT_EQ("<!=PPHT_Bus_SP=RUXMSG>Bus <!/PPHT_Bus_SP>3", m_pci.GetBuses()[1]->GetBusName());
  EXPECT_EQ(3, m_pci.GetBuses()[1]->GetSortOrder());
  EXPECT_EQ(1, m_pci.GetBuses()[1]->GetSupportedSpeed().GetCode());
  EXPECT_EQ(4, m_pci.GetChildCount());
  EXPECT_EQ(4 * 68, m_pci.GetBytesPerSample());
  // Lookups.
  EXPECT_EQ(m_pci.FindDeviceByBusDevice(0, 4), m_pci.FindDeviceBySlot(2));
  EXPECT_EQ(nullptr, m_pci.FindDeviceBySlot(9));
  EXPECT_EQ(nullptr, m_pci.FindDeviceByBusDevice(3, 3));
  EXPECT_EQ(nullptr, m_pci.FindEmbeddedDevice(PciKindIde));  // only the ISA bridge has IDE
  EXPECT_EQ(m_pci.FindDeviceByBusDevice(0, 1), m_pci.FindChipsetDevice(PciKindIde));
  EXPECT_EQ(m_pci.FindDeviceByBusDevice(0, 2), m_pci.FindEmbeddedDevice(PciKindOther));
  EXPECT_EQ(nullptr, m_pci.FindChipsetDevice(PciKindScsi));
  EXPECT_EQ(nullptr, m_pci.FindEmbeddedDevice(PciKindScsi));  // the SCSI card sits in a slot
}

TEST_F(ScriptedPci, UnevenSpread) {
  struct Case {
    const char* name;
    std::vector<SlotRow> slots;
    std::vector<FunctionRow> functions;
    uint32_t want;
  };
  const Case cases[] = {
      {"a full bus below the average leaves the set",
       {{1, 1, 0, "SCSI"}, {1, 2, 0, "NIC"}, {1, 3, 1, "Card"}, {2, 1, 2, "Card"}},
       {{1, 1, 0, kScsi}, {1, 2, 0, kNetwork}},
       0},
      {"an empty slot keeps the bus in the set",
       {{1, 1, 0, "SCSI"}, {1, 2, 0, "NIC"}, {1, 3, 1, "Card"}, {2, 1, 2, "(Empty)"}},
       {{1, 1, 0, kScsi}, {1, 2, 0, kNetwork}},
       PCISubsystem::kIssueUneven},
      {"no bus has a slot", {{1, 1, 0, "SCSI"}, {2, 1, 0, "NIC"}}, {{1, 1, 0, kScsi}, {2, 1, 0, kNetwork}}, 0},
      {"even", {{1, 1, 1, "Card"}, {2, 1, 2, "Card"}}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_fake.RemoveAgent(kAgent);  // the session stays open; the agent's data starts afresh
    m_fake.AddAgent(kAgent, kCommunity);
    Slots(c.slots);
    Functions(c.functions);
    m_pci.Reset();
    ASSERT_TRUE(Load());
    EXPECT_EQ(c.want, m_pci.GetConfigIssueFlags());
    TextLines lines;
    EXPECT_TRUE(m_pci.WriteStaticAnalysis(lines));
    const bool reported = lines.size() > 1 && lines[1].find("PSST_PCI_Devices=") != std::string::npos;
    EXPECT_EQ(c.want != 0, reported);
  }
}

}  // namespace

/*
 * Checks how PCISubsystem turns an agent's SNMP tables into devices and buses, and what it then
 * reports about them. Slot and function rows become devices with kinds, model rows in the product
 * database name, order or hide buses, and controllers attached to devices supply speeds and
 * throughput. The full run keeps a fixed order: load, attach claimants, drop unclaimed chipset
 * records, set operating speeds, sample, analyze, then write pages and rows. One fixture scripts
 * its agent for edge cases, and the other reads a simulated server to cover the whole path.
 */
#include "engine/components/pci_subsystem.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/components/controller.h"
#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/test_installation.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kPciAgent = "10.0.0.8";
const char* kPciCommunity = "public";
// Column, bus and device numbers follow this prefix: the name (column 5) of device 1 on bus 2 is
// at the prefix plus 5.2.1. Function entries add the function number as a last part.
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
  // m_use is built from m_fake, so m_fake has to stay declared ahead of it; members are built in
  // declaration order, whatever the order written here.
  ScriptedPci() : m_use(m_fake) {
    m_fake.AddAgent(kPciAgent, kPciCommunity);
    m_fake.SetInteger(kPciAgent, kPciCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
    m_session.SetAgent(kPciAgent);
    m_session.SetCommunity(kPciCommunity);
    m_pci.SetModelName("Scripted Model");
  }
  // The session is opened here and not in the constructor because a fatal assertion in SetUp keeps
  // the test body from running without a session.
  void SetUp() override { ASSERT_TRUE(m_session.OpenSession()); }
  void TearDown() override { m_session.CloseSession(); }

  // Writes one agent object per column for each row and removes nothing, so a test that needs a
  // different table first takes the old agent data away.
  void Slots(const std::vector<SlotRow>& rows) {
    for (const auto& r : rows) {
      const std::string ix = "." + std::to_string(r.bus) + "." + std::to_string(r.dev);
      auto set = [&](int column, int v) { m_fake.SetInteger(kPciAgent, kPciCommunity, kSlotEntry + std::to_string(column) + ix, v); };
      set(3, r.slot);
      m_fake.SetText(kPciAgent, kPciCommunity, kSlotEntry + "5" + ix, r.name);
      set(6, r.width);
      for (int column : {8, 9, 11, 12}) set(column, 0);
      set(10, r.busType);
      set(13, r.clock);
    }
  }
  void Functions(const std::vector<FunctionRow>& rows) {
    for (const auto& r : rows) {
      const std::string ix = "." + std::to_string(r.bus) + "." + std::to_string(r.dev) + "." + std::to_string(r.fn);
      // The class code is passed as raw octets because it can contain zero bytes. Its length
      // matters as well: a code shorter than three bytes is a case of its own in
      // BusesDevicesAndKinds.
      m_fake.Set(kPciAgent, kPciCommunity, kFunctionEntry + "4" + ix, Fake::Octets(r.classCode));
      m_fake.SetText(kPciAgent, kPciCommunity, kFunctionEntry + "5" + ix, "function");
    }
  }
  // The condition decides whether the slots count: the subsystem takes them over with condition 3
  // and ignores them with condition 2.
  void SlotList(int condition, const std::vector<int>& slots) {
    m_fake.SetInteger(kPciAgent, kPciCommunity, kSlotList + "1.0", condition);
    for (int s : slots) m_fake.SetInteger(kPciAgent, kPciCommunity, kSlotList + "4.1.3.1." + std::to_string(s), 1);
  }
  // A false result has two causes in these tests: a request to the agent failed, or the data is
  // already loaded and no reload was asked for. Tests that load again therefore call Reset first,
  // unless a failed load has left the reload pending.
  bool Load() { return m_pci.LoadConfig(m_session, nullptr); }
  // Keeps the order of GetBuses, so a comparison with this list checks the sort order as well as
  // which buses exist.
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

  // Declared first so that the database is there before the subsystem is built and goes away after
  // it is destroyed.
  tavtest::TestInstallation m_install;  // the product database with its reference rows
  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  SnmpSession m_session;
  PCISubsystem m_pci;
};

// The explicit length 3 is needed because a zero byte ends a plain C string: without it this
// constant would be empty, and kFibre and the others that start with a zero byte would be too.
const std::string kIsaBridge("\x00\x01\x06", 3);
const std::string kIde("\x8a\x01\x01", 3);
const std::string kScsi("\x00\x00\x01", 3);
const std::string kNetwork("\x00\x00\x02", 3);
const std::string kFibre("\x00\x04\x0c", 3);
const std::string kVideo("\x00\x00\x03", 3);

// Before the first load the getters answer with fixed defaults, and WriteStaticAnalysis returns
// false although it still writes two lines, the heading and a notice that nothing could be
// collected.
TEST_F(ScriptedPci, NothingLoadedYet) {
  TextLines lines;
  EXPECT_FALSE(m_pci.WriteStaticAnalysis(lines));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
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

// An agent without slot records is a successful load with no devices and no buses, not a failure.
// The one value set here lies in column 4, so it must not be taken for a slot record.
TEST_F(ScriptedPci, EmptySlotTableLoads) {
  m_fake.SetInteger(kPciAgent, kPciCommunity, ".1.3.6.1.4.1.32473.1.2.13.1.1.4.0.1", 7);  // the next column only
  ASSERT_TRUE(Load());
  EXPECT_TRUE(m_pci.GetDevices().empty());
  EXPECT_TRUE(m_pci.GetBuses().empty());
  TextLines lines;
  m_pci.WriteInventorySummary(lines);
  EXPECT_EQ((TextLines{"0<!=PSST_PCI_Buses=RUXMSG> PCI Buses<!/PSST_PCI_Buses>"}), lines);
  EXPECT_EQ(0, m_pci.GetBytesPerSample());
  EXPECT_EQ(0u, m_pci.GetConfigIssueFlags());  // no bus with a slot: nothing to spread
  EXPECT_FALSE(Load()) << "a second load without a reload request changes nothing";
  // Reset is what allows the next load; without it the loaded state stays and Load returns false,
  // as just checked.
  m_pci.Reset();
  EXPECT_TRUE(m_pci.IsReloadNeeded());
}

// A load is all or nothing. A request that fails partway, be it in the slot table or in the
// function table, must leave no devices, functions or buses, even though other rows could be read,
// and must keep the reload pending.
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
    // Without a pending reload, Load would return false for having nothing to do, and the check
    // could pass without reaching the failing object.
    m_pci.Reset();
    m_fake.FailRequests(kPciAgent, c.failingOid, 1);
    EXPECT_FALSE(Load());
    EXPECT_TRUE(m_pci.GetDevices().empty());
    EXPECT_TRUE(m_pci.GetFunctions().empty());
    EXPECT_TRUE(m_pci.GetBuses().empty());
    EXPECT_EQ(0, m_pci.GetChildCount());
    EXPECT_TRUE(m_pci.IsReloadNeeded());
  }
  // No Reset comes before this load: it works because the failed load left the reload pending, and
  // both scripted slot rows now arrive.
  ASSERT_TRUE(Load());
  EXPECT_EQ(2u, m_pci.GetDevices().size());
}

// The slot list marks a device as listed just when the condition is 3 and its slot is in the list.
// Under condition 2, or with no condition object, the list stays empty even though the agent has
// slot entries.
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
    m_fake.Remove(kPciAgent, kPciCommunity, kSlotList + "1.0");
    // Entries from the case before would otherwise remain and mark slots that this case does not
    // name.
    for (int s : {1, 2}) m_fake.Remove(kPciAgent, kPciCommunity, kSlotList + "4.1.3.1." + std::to_string(s));
    if (c.condition != 0) SlotList(c.condition, c.slots);
    m_pci.Reset();
    ASSERT_TRUE(Load());
    EXPECT_EQ(c.listed1, m_pci.FindDeviceBySlot(1)->IsListed());
    EXPECT_EQ(c.listed2, m_pci.FindDeviceBySlot(2)->IsListed());
    EXPECT_EQ(c.condition == 3 ? c.slots.size() : 0u, m_pci.GetSlotList().size());
  }
}

// One table covers the rules for opening buses, merging the records of a card and listing devices.
// A bus whose slots were all seen on an earlier bus is not opened, so bus 5 is missing from the
// result, while slot 0 and slot -1 do not count as repeats.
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
  // Nine function rows less the one with the short class code leave eight, so the row for 9.9
  // stays in the function table; it is skipped when kinds are worked out, as no device has that
  // address.
  EXPECT_EQ(8u, m_pci.GetFunctions().size());
  // Kinds: a card's functions count for its first record.
  EXPECT_EQ(PciKindIsaBridge | PciKindIde, m_pci.FindDeviceByBusDevice(0, 1)->GetKinds());
  EXPECT_EQ(PciKindOther, m_pci.FindDeviceByBusDevice(0, 2)->GetKinds());
  EXPECT_EQ(0, m_pci.FindDeviceByBusDevice(0, 3)->GetKinds());
  // Record 0.4 has a SCSI function of its own and gains the network kind from 5.1, which reports
  // the same slot 2.
  EXPECT_EQ(PciKindScsi | PciKindNetwork, m_pci.FindDeviceByBusDevice(0, 4)->GetKinds());
  EXPECT_EQ(PciKindFibreChannel | PciKindScsi, m_pci.FindDeviceByBusDevice(3, 1)->GetKinds());
  // The second record of the card in slot 4 keeps no kinds, since its SCSI function was credited
  // to 3.1; counting it here too would report the function twice.
  EXPECT_EQ(0, m_pci.FindDeviceByBusDevice(3, 2)->GetKinds());
  // Listing: the video device (other kind only) nowhere, one record per card, sorted by slot.
  EXPECT_EQ((std::vector<std::string>{"0.1", "0.3", "0.4", "0.6"}), Listed(m_pci.GetBuses()[0]));
  EXPECT_EQ((std::vector<std::string>{"3.1"}), Listed(m_pci.GetBuses()[1]));
  EXPECT_EQ((std::vector<std::string>{"7.1"}), Listed(m_pci.GetBuses()[2]));
  EXPECT_EQ((std::vector<std::string>{"8.1"}), Listed(m_pci.GetBuses()[3]));
  // Records 0.1 and 0.3 both have slot 0 and share one bit, and the empty slot 5 is in the mask
  // like a filled one.
  EXPECT_EQ(SlotBit(0) | SlotBit(2) | SlotBit(5), m_pci.GetBuses()[0]->GetSlotMask());
  // Fallback names and sort orders.
  EXPECT_EQ("<!=PPHT_Bus_SP=RUXMSG>Bus <!/PPHT_Bus_SP>3", m_pci.GetBuses()[1]->GetBusName());
  // Without a model row the bus number serves as the sort order, and the supported speed is code
  // 1, unknown.
  EXPECT_EQ(3, m_pci.GetBuses()[1]->GetSortOrder());
  EXPECT_EQ(1, m_pci.GetBuses()[1]->GetSupportedSpeed().GetCode());
  EXPECT_EQ(4, m_pci.GetChildCount());
  EXPECT_EQ(4 * 68, m_pci.GetBytesPerSample());
  // Lookups.
  EXPECT_EQ(m_pci.FindDeviceByBusDevice(0, 4), m_pci.FindDeviceBySlot(2));
  EXPECT_EQ(nullptr, m_pci.FindDeviceBySlot(9));
  EXPECT_EQ(nullptr, m_pci.FindDeviceByBusDevice(3, 3));
  // FindEmbeddedDevice leaves the ISA bridge out and FindChipsetDevice finds it, so a caller
  // looking for IDE must choose between them.
  EXPECT_EQ(nullptr, m_pci.FindEmbeddedDevice(PciKindIde));  // only the ISA bridge has IDE
  EXPECT_EQ(m_pci.FindDeviceByBusDevice(0, 1), m_pci.FindChipsetDevice(PciKindIde));
  // A device left out of the bus listing can still be found: the video device is in no listing,
  // yet the lookup by kind returns it.
  EXPECT_EQ(m_pci.FindDeviceByBusDevice(0, 2), m_pci.FindEmbeddedDevice(PciKindOther));
  EXPECT_EQ(nullptr, m_pci.FindChipsetDevice(PciKindScsi));
  EXPECT_EQ(nullptr, m_pci.FindEmbeddedDevice(PciKindScsi));  // the SCSI card sits in a slot
}

// The check compares how many devices the buses hold, but it must not ask for a card to move to a
// bus that has no room.
TEST_F(ScriptedPci, UnevenSpread) {
  struct Case {
    const char* name;
    std::vector<SlotRow> slots;
    std::vector<FunctionRow> functions;
    uint32_t want;
  };
  // In the first case bus 1 holds three devices and bus 2 one, an average of two. Bus 2 is below
  // that but its one slot is full, so it drops out and nothing is left to compare. In the second
  // case that slot is empty and could take a card, so the spread is reported.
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
    m_fake.RemoveAgent(kPciAgent);  // the session stays open; the agent's data starts afresh
    m_fake.AddAgent(kPciAgent, kPciCommunity);
    Slots(c.slots);
    Functions(c.functions);
    m_pci.Reset();
    ASSERT_TRUE(Load());
    EXPECT_EQ(c.want, m_pci.GetConfigIssueFlags());
    TextLines lines;
    EXPECT_TRUE(m_pci.WriteStaticAnalysis(lines));
    // The finding, when there is one, is the second line, right after the heading; the size check
    // keeps the index in range when there is just the heading.
    const bool reported = lines.size() > 1 && lines[1].find("PSST_PCI_Devices=") != std::string::npos;
    EXPECT_EQ(c.want != 0, reported);
  }
}

// Names from an agent end up inside SQL text, both in the lookup of the model rows and in the
// inserted device rows, so a quote in them has to be doubled. An unescaped one would end the
// literal early.
TEST_F(ScriptedPci, ModelTableRowsAndNamesFromTheAgentAreQuoted) {
  // A product name and a device name with a quote in them, as an agent may report them.
  m_pci.SetModelName("Model 'Q'");
  const std::string insert =
      "INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, "
      "Display_Bus) VALUES ('Model ''Q''', ";
  StatementList reference = {insert + "4, 1, 'Bus Four', 128, 1)", insert + "5, 2, 'Bus Five', 64, 1)",
                             insert + "5, 3, 'Bus Five Again', 64, 1)"};
  // The model rows must be in the database before Load, which reads bus names, order and supported
  // speeds from them.
  ASSERT_TRUE(tavtest::RunProductStatements(reference));
  Slots({{4, 1, 1, "Bob's Card"}, {5, 1, 2, "Card"}});
  ASSERT_TRUE(Load());
  ASSERT_EQ((std::vector<int>{4, 5}), BusNumbers());
  EXPECT_EQ("Bus Four", m_pci.GetBuses()[0]->GetBusName());
  EXPECT_EQ(128, m_pci.GetBuses()[0]->GetSupportedSpeed().GetCode());
  // Two rows for one bus are no row.
  EXPECT_EQ("<!=PPHT_Bus_SP=RUXMSG>Bus <!/PPHT_Bus_SP>5", m_pci.GetBuses()[1]->GetBusName());
  // The rows carry node sequence numbers, so these are assigned before WriteConfig builds its
  // statements.
  m_pci.AssignNodeSeq(0);
  StatementList rows;
  m_pci.WriteConfig("42", "2006-01-31 10:20:30", rows);
  // Running the statements against the database shows more than comparing their text would: the
  // name must come back with its single quote intact.
  ASSERT_TRUE(tavtest::RunProductStatements(rows));
  EXPECT_EQ((std::vector<std::string>{"4|1|1|Bob's Card", "5|1|2|Card"}),
            tavtest::ProductRows("SELECT Bus_Number, Device_Number, PCI_Slot_Number, Device_Name FROM PCI_Device_Cfg "
                 "WHERE TAV_Device_Key = 42 ORDER BY Bus_Number",
                 {"Bus_Number", "Device_Number", "PCI_Slot_Number", "Device_Name"}));
}

TEST_F(ScriptedPci, MergedBusModelWithoutItsUsualHiddenBus) {
  m_pci.SetModelName("Kelvador KX520 V9");
  {
    SCOPED_TRACE("bus 8 shown: bus 3 is still a bus");
    // The table knows this model as KX520V9, not by the full name given to SetModelName, so the
    // condition has to use the short form.
    StatementList show = {"UPDATE Supported_Server_PCI SET Display_Bus = 1 WHERE Model_Name = 'KX520V9' AND Bus_Number = 8"};
    ASSERT_TRUE(tavtest::RunProductStatements(show));
    Slots({{3, 1, 1, "(Empty)"}, {3, 2, 2, "(Empty)"}, {8, 1, 2, "Array Controller"}});
    ASSERT_TRUE(Load());
    // Bus 8 gets an entry of its own here although it repeats slot 2 of bus 3, and its card keeps
    // its name, because no merge takes place while the bus is shown.
    EXPECT_EQ((std::vector<int>{3, 8}), BusNumbers());
    EXPECT_EQ(SlotBit(1) | SlotBit(2), m_pci.GetBuses()[0]->GetSlotMask());
    EXPECT_EQ("Array Controller", m_pci.FindDeviceByBusDevice(8, 1)->GetName());
  }
  {
    SCOPED_TRACE("only bus 11 hidden: the last bus-7 record's name moves to bus 3");
    // Only the agent starts again; the product database still has the change from the block above,
    // which is why bus 8 is not hidden here and bus 11 is the one left.
    m_fake.RemoveAgent(kPciAgent);
    m_fake.AddAgent(kPciAgent, kPciCommunity);
    Slots({{3, 1, 1, "(Empty)"}, {7, 1, 3, "Ethernet Controller"}, {11, 1, 4, "Array Controller"}});
    m_pci.Reset();
    ASSERT_TRUE(Load());
    EXPECT_EQ((std::vector<int>{3, 7}), BusNumbers());
    EXPECT_EQ("Ethernet Controller", m_pci.FindDeviceByBusDevice(3, 1)->GetName());
    // The empty state follows the moved name: 3.1 was scripted as empty and now counts as filled.
    EXPECT_FALSE(m_pci.FindDeviceByBusDevice(3, 1)->IsEmpty());
    EXPECT_EQ("", m_pci.FindDeviceByBusDevice(7, 1)->GetName());
    EXPECT_EQ("Array Controller", m_pci.FindDeviceByBusDevice(11, 1)->GetName());
  }
}

// The fixture server's agent through the simulator, with its model's rows in the product
// database and the claims that its network and storage subsystems make.
class PciFixtureServer : public ::testing::Test {
 protected:
  // The community string picks which recorded server the simulator answers for, so it decides the
  // data of the whole test. A missing simulator fails the test; it is not skipped.
  void Open(const std::string& community) {
    const std::string agent = tavtest::SnmpsimAgent();
    ASSERT_FALSE(agent.empty());
    m_session.SetAgent(agent);
    m_session.SetCommunity(community);
    ASSERT_TRUE(m_session.OpenSession());
  }
  void TearDown() override {
    // Open can stop at an assertion before the session exists, so the close depends on whether it
    // is open.
    if (m_session.IsOpen()) m_session.CloseSession();
  }
  static std::vector<std::string> Names(PCIBus* bus) {
    std::vector<std::string> out;
    for (PCIDevice* d : bus->GetDevices())
      out.push_back(std::to_string(d->GetBusNumber()) + "." + std::to_string(d->GetDeviceNumber()) + " " + d->GetName());
    return out;
  }
  std::vector<int> BusNumbers() {
    std::vector<int> numbers;
    for (PCIBus* b : m_pci.GetBuses()) numbers.push_back(b->GetBusNumber());
    return numbers;
  }
  // Fills the caller's controller and returns its address, so that a claim fits in one line. The
  // claim refers to that same object: throughput samples added to it later reach the bus, so it
  // must stay alive while the subsystem is used.
  static Controller* Card(Controller& c, const char* model, int32_t slot, int32_t supported) {
    c.SetModelName(model);
    c.SetPciSlot(slot);
    c.GetSupportedSpeed().SetCode(supported);
    return &c;
  }

  tavtest::TestInstallation m_install;
  SnmpSession m_session;
  PCISubsystem m_pci;
};

TEST_F(PciFixtureServer, BusesClaimsSpeedsAnalysisAndRows) {
  Open("server-win");
  m_pci.SetModelName("Kelvador QZ410 V4");
  ASSERT_TRUE(m_pci.LoadConfig(m_session, nullptr));

  // Buses by sort order; the hidden management bus 1 and bus 10 behind the card in slot 1
  // get none; bus 9 has no model row.
  std::vector<std::string> buses;
  for (PCIBus* b : m_pci.GetBuses())
    buses.push_back(std::to_string(b->GetBusNumber()) + " " + b->GetBusName() + " " +
                    std::to_string(b->GetSupportedSpeed().GetCode()));
  EXPECT_EQ((std::vector<std::string>{"2 PCI-X Bus 2 (Slots 1-2) 2048", "6 PCI Bus 6 (Slots 3-4) 64",
                                      "0 Embedded Devices (Bus 0) 16",
                                      "9 <!=PPHT_Bus_SP=RUXMSG>Bus <!/PPHT_Bus_SP>9 1"}),
            buses);
  // The table holds every record read, twelve here, while the buses list seven of them once the
  // claims are settled; hidden, secondary and dropped records make up the difference.
  EXPECT_EQ(12u, m_pci.GetDevices().size());
  EXPECT_EQ(11u, m_pci.GetFunctions().size());  // one class code too short to count
  // The load itself creates the remote board and claims slot 3 for it; the other claims have to be
  // made by the test.
  ASSERT_NE(nullptr, m_pci.GetRemoteBoard());
  EXPECT_EQ(32, m_pci.GetRemoteBoard()->GetSupportedSpeed().GetCode());
  EXPECT_EQ(m_pci.GetRemoteBoard(), m_pci.FindDeviceBySlot(3)->GetClaimant());
  EXPECT_TRUE(m_pci.FindDeviceBySlot(1)->IsListed());
  EXPECT_TRUE(m_pci.FindDeviceBySlot(4)->IsListed());
  EXPECT_FALSE(m_pci.FindDeviceBySlot(3)->IsListed());
  // Both functions of the two-device card in slot 1, and the port behind its bridge, count
  // for its first record.
  EXPECT_EQ(PciKindFibreChannel | PciKindScsi, m_pci.FindDeviceBySlot(1)->GetKinds());

  // The claims of the network and storage subsystems.
  Controller fc1, fc2, nic, onBoardNic, scsi;
  PCIDevice* fc = m_pci.FindDeviceBySlot(1);
  fc->SetClaimant(Card(fc1, "FCA9031 Port 1", 1, 2048));
  // A device takes two claimants so that both ports of one card count; the throughput of each goes
  // into the load of the same bus.
  fc->SetSecondClaimant(Card(fc2, "FCA9031 Port 2", 1, 2048));
  m_pci.FindDeviceBySlot(4)->SetClaimant(Card(nic, "NC9677", 4, 32));  // 64-bit card, 32-bit slot
  m_pci.FindDeviceByBusDevice(0, 4)->SetClaimant(Card(onBoardNic, "NC9685", 0, 64));
  ASSERT_NE(nullptr, m_pci.FindEmbeddedDevice(PciKindScsi));
  m_pci.FindEmbeddedDevice(PciKindScsi)->SetClaimant(Card(scsi, "Integrated SCSI", 0, 16));
  PCIDevice* bridge = m_pci.FindChipsetDevice(PciKindIde);  // no IDE controller claims it
  ASSERT_NE(nullptr, bridge);
  EXPECT_EQ(nullptr, m_pci.FindEmbeddedDevice(PciKindIde));
  // Both calls work from the claims made above, so they have to come after them: a claim made
  // later would neither save a chipset record from being dropped nor take part in the speeds.
  m_pci.DropUnclaimedChipsetDevices();
  m_pci.SetOperatingSpeeds();

  // A dropped record is renamed and leaves the bus listing, but it is not deleted, so pointers to
  // it and lookups stay valid.
  EXPECT_EQ("ISA Bridge - REMOVE", bridge->GetName());
  EXPECT_EQ(bridge, m_pci.FindChipsetDevice(PciKindIde));  // still in the table
  const std::vector<PCIBus*>& b = m_pci.GetBuses();
  EXPECT_EQ((std::vector<std::string>{"2.1 Dual Port Fibre Channel Adapter", "2.3 (Empty)"}), Names(b[0]));
  EXPECT_EQ((std::vector<std::string>{"6.1 Torvex Remote Lumerak Dusk-Guard Edition II", "6.2 Ethernet Controller"}),
            Names(b[1]));
  EXPECT_EQ((std::vector<std::string>{"0.4 Embedded NC9685 Gigabit Server Adapter",
                                      "0.5 Integrated Ultra320 SCSI Controller"}),
            Names(b[2]));  // the video device is of no kind worth listing
  EXPECT_EQ((std::vector<std::string>{"9.1 (Empty)"}), Names(b[3]));

  struct Speed {
    const char* name;
    const PCISpeed& speed;
    int32_t want;
  };
  // Bus 6 supports code 64 but runs at 32 because of the board's 33-MHz slot. The card next to it
  // is 64 bits wide in a 32-bit slot, so it ends at 16, below its bus. The embedded NIC supports
  // 64 and is held to 16 by its bus.
  const Speed speeds[] = {
      {"PCI-X bus, its card's slot", b[0]->GetOperatingSpeed(), 2048},
      {"fibre channel port 1", fc1.GetOperatingSpeed(), 2048},
      {"fibre channel port 2", fc2.GetOperatingSpeed(), 2048},
      {"bus 6, from the board's 64-bit 33-MHz slot", b[1]->GetOperatingSpeed(), 32},
      {"board", m_pci.GetRemoteBoard()->GetOperatingSpeed(), 32},
      {"64-bit card in the 32-bit slot", nic.GetOperatingSpeed(), 16},
      {"embedded bus, negotiated", b[2]->GetOperatingSpeed(), 16},
      {"embedded NIC", onBoardNic.GetOperatingSpeed(), 16},
      {"bus without a model row or claimant", b[3]->GetOperatingSpeed(), 1},
  };
  for (const auto& s : speeds) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.want, s.speed.GetCode());
  }
  EXPECT_EQ(PCIBus::kIssueWideCardInNarrowSlot, b[1]->GetConfigIssueFlags());
  EXPECT_EQ(PCISubsystem::kIssueUneven, m_pci.GetConfigIssueFlags());

  // Five samples: bus 2 at exactly 60 %, bus 6 at exactly 75 %.
  m_pci.SetAnalysisSamples(5);
  for (Controller* c : {&fc1, &fc2, &nic, &onBoardNic, &scsi}) c->SetAnalysisSamples(5);
  // SampleMetrics adds up what the claimants hold at that moment, so their samples have to be in
  // before each call.
  for (int i = 0; i < 5; ++i) {
    fc1.GetThroughput().AddSample(532);                     // 50 % of 1064 MBytes/s
    fc2.GetThroughput().AddSample(106.4);                   // 10 %
    m_pci.GetRemoteBoard()->GetThroughput().AddSample(66);  // 25 % of 264
    nic.GetThroughput().AddSample(66);                      // 50 % of 132
    onBoardNic.GetThroughput().AddSample(10);
    scsi.GetThroughput().AddSample(5);
    ASSERT_TRUE(m_pci.SampleMetrics());
  }
  // The total over all buses for the last round: 532 + 106.4 + 66 + 66 + 10 + 5.
  EXPECT_DOUBLE_EQ(785.4, m_pci.GetThroughput().GetCurrent());
  ASSERT_TRUE(m_pci.AnalyzePerformance());
  struct Outcome {
    double utilization;
    int status, message;
    bool valid;
  };
  // A bus adds up the utilization of its cards, each measured at the card's own speed. Bus 6 gets
  // 66 of 264 plus 66 of 132, or 25 + 50 = 75 %; its 132 MBytes/s against the bus's 264 would give
  // just 50 %. Bus 0 has 15 of 132, about 11.36 %. Bus 9 has no claimant and stays invalid with
  // status 0.
  const Outcome want[] = {{60.0, 2, 6220, true}, {75.0, 3, 6230, true}, {15.0 / 132 * 100, 1, 6210, true},
                          {0.0, 0, 6201, false}};
  for (size_t i = 0; i < b.size(); ++i) {
    SCOPED_TRACE(b[i]->GetBusNumber());
    EXPECT_DOUBLE_EQ(want[i].utilization, b[i]->GetUtilization().GetAverage());
    EXPECT_EQ(want[i].status, b[i]->GetPerformance());
    EXPECT_EQ(want[i].message, b[i]->GetMessageId());
    EXPECT_EQ(want[i].valid, b[i]->IsValid());
  }
  // The subsystem shows status 3, the highest of its buses, and is not valid, as bus 9 is not
  // either.
  EXPECT_EQ(3, m_pci.GetPerformance());
  EXPECT_EQ(6030, m_pci.GetMessageId());
  EXPECT_FALSE(m_pci.IsValid());

  // Pages.
  TextLines analysis;
  EXPECT_TRUE(m_pci.WriteStaticAnalysis(analysis));
  // A bus without findings takes one line, with the remark after its name; otherwise the name
  // stands alone and the findings follow on lines of their own. Bus 9 is reported because its
  // speed is code 1, unknown.
  EXPECT_EQ((TextLines{
                "<!=PSST_Host_Buses=RUXMSG>*Host Buses<!/PSST_Host_Buses>",
                "<!=PSST_PCI_Devices=RUXMSG>PCI Devices are not evenly distributed among the available PCI buses. "
                "<!/PSST_PCI_Devices><!=PSST_PCI_Devices_Note=RUXMSG>Note that embedded PCI devices are also "
                "considered.<!/PSST_PCI_Devices_Note>",
                "<b>PCI-X Bus 2 (Slots 1-2):</b><!=PPBT_No_Configuration_Issue=RUXMSG> No configuration issues "
                "identified.<!/PPBT_No_Configuration_Issue>",
                "<b>PCI Bus 6 (Slots 3-4):</b>",
                "<!=PPBT_64_Bit_Into_32_Bit_Slot=RUXMSG>A 64 bit device is inserted into a 32 bit "
                "slot.<!/PPBT_64_Bit_Into_32_Bit_Slot>",
                "<b>Embedded Devices (Bus 0):</b><!=PPBT_No_Configuration_Issue=RUXMSG> No configuration issues "
                "identified.<!/PPBT_No_Configuration_Issue>",
                "<b><!=PPHT_Bus_SP=RUXMSG>Bus <!/PPHT_Bus_SP>9:</b>",
                "<!=PPBT_PCI_Speed=RUXMSG>The operating PCI speed cannot be determined.<!/PPBT_PCI_Speed>"}),
            analysis);
  TextLines config;
  m_pci.WriteConfigText(config);
  // A claimed device appears under its claimant's model name and not under the name from the
  // agent, and the second port of the card in slot 1 gets no line. Slots 1 and 4 carry the (DV)
  // mark because they are in the slot list, slot 3 does not. Devices in slot 0 have no slot
  // prefix, and the break separates buses but does not follow the last one.
  EXPECT_EQ((TextLines{"<!=PSST_Bus_Configuration=RUXMSG>*Bus Configuration<!/PSST_Bus_Configuration>",
                       "<b>PCI-X Bus 2 (Slots 1-2)</b>",
                       "<!=PPDT_Slot=RUXMSG>Slot <!/PPDT_Slot>1<!=PPDT_DV=RUXMSG> (DV): <!/PPDT_DV>FCA9031 Port 1",
                       "<!=PPDT_Slot=RUXMSG>Slot <!/PPDT_Slot>2<!=PPDT_Colon=RUXMSG>: <!/PPDT_Colon>"
                       "<!=PPDT_Empty=RUXMSG>empty<!/PPDT_Empty>",
                       "<br>",
                       "<b>PCI Bus 6 (Slots 3-4)</b>",
                       "<!=PPDT_Slot=RUXMSG>Slot <!/PPDT_Slot>3<!=PPDT_Colon=RUXMSG>: <!/PPDT_Colon>"
                       "Torvex Remote Lumerak Dusk-Guard Edition II",
                       "<!=PPDT_Slot=RUXMSG>Slot <!/PPDT_Slot>4<!=PPDT_DV=RUXMSG> (DV): <!/PPDT_DV>NC9677",
                       "<br>",
                       "<b>Embedded Devices (Bus 0)</b>",
                       "NC9685",
                       "Integrated SCSI",
                       "<br>",
                       "<b><!=PPHT_Bus_SP=RUXMSG>Bus <!/PPHT_Bus_SP>9</b>",
                       "<!=PPDT_Slot=RUXMSG>Slot <!/PPDT_Slot>5<!=PPDT_Colon=RUXMSG>: <!/PPDT_Colon>"
                       "<!=PPDT_Empty=RUXMSG>empty<!/PPDT_Empty>"}),
            config);
  TextLines summary;
  m_pci.WriteInventorySummary(summary);
  EXPECT_EQ((TextLines{"4<!=PSST_PCI_Buses=RUXMSG> PCI Buses<!/PSST_PCI_Buses>"}), summary);

  // Tree lines: the subsystem's, then each bus's with its index key.
  tavtest::TempDir dir;
  FILE* file = std::fopen(dir.File("tree.txt").c_str(), "w");
  ASSERT_NE(nullptr, file);
  EXPECT_TRUE(m_pci.WriteConfigTree(file));
  // The file is closed before it is read back, since buffered output might not have reached it
  // yet.
  std::fclose(file);
  const std::string tree = tavtest::ReadFile(dir.File("tree.txt"));
  EXPECT_EQ(0u, tree.find("\"Server\", 1, \"PCISubsystem\", \""));
  // The 1 in the key is the bus's position in the sorted list, counted from 0, and not its bus
  // number, which is 6.
  EXPECT_NE(std::string::npos,
            tree.find("\"PCISubsystem\", 2, \"PCISubsystem-PCI-1\", \"PCI Bus 6 (Slots 3-4)\", 0, PCI \n"));

  // The three row tables.
  m_pci.AssignNodeSeq(5);  // as if the server and four subsystems came first
  StatementList cfg;
  ASSERT_TRUE(m_pci.WriteConfig("17", "2006-01-31 10:20:30", cfg));
  // One statement per bus and one per listed device, 2 + 2 + 2 + 1; records that no bus lists are
  // not stored.
  EXPECT_EQ(4u + 7u, cfg.size());
  ASSERT_TRUE(tavtest::RunProductStatements(cfg));
  // Numbering from 5 gives the buses 7 to 10 in listing order, which leaves 6 for the subsystem
  // node above them.
  EXPECT_EQ((std::vector<std::string>{"17|2006-01-31 10:20:30|7|2|PCI-X Bus 2 (Slots 1-2)",
                                      "17|2006-01-31 10:20:30|8|6|PCI Bus 6 (Slots 3-4)",
                                      "17|2006-01-31 10:20:30|9|0|Embedded Devices (Bus 0)",
                                      "17|2006-01-31 10:20:30|10|9|<!=PPHT_Bus_SP=RUXMSG>Bus <!/PPHT_Bus_SP>9"}),
            tavtest::ProductRows("SELECT * FROM Host_Bus_Cfg ORDER BY Node_Seq",
                 {"TAV_Device_Key", "Cfg_Time", "Node_Seq", "Bus_Number", "Bus_Name"}));
  // The stored names are the ones the agent reported, unlike on the configuration page, where the
  // claimants' model names appear.
  EXPECT_EQ((std::vector<std::string>{"0|4|0|Embedded NC9685 Gigabit Server Adapter",
                                      "0|5|0|Integrated Ultra320 SCSI Controller",
                                      "2|1|1|Dual Port Fibre Channel Adapter", "2|3|2|(Empty)",
                                      "6|1|3|Torvex Remote Lumerak Dusk-Guard Edition II", "6|2|4|Ethernet Controller",
                                      "9|1|5|(Empty)"}),
            tavtest::ProductRows("SELECT * FROM PCI_Device_Cfg WHERE TAV_Device_Key = 17 AND Cfg_Time = '2006-01-31 10:20:30' "
                 "ORDER BY Bus_Number, Device_Number",
                 {"Bus_Number", "Device_Number", "PCI_Slot_Number", "Device_Name"}));
  StatementList metrics;
  // The first time is that of the configuration and the second that of the samples. The first has
  // to equal the time given to WriteConfig, as it ties these rows to the stored configuration.
  ASSERT_TRUE(m_pci.WriteMetrics("17", "2006-01-31 10:20:30", "2006-01-31 10:25:30", metrics));
  ASSERT_TRUE(tavtest::RunProductStatements(metrics));
  // The rate is the sum over a bus's cards, 532 + 106.4 = 638.4 for bus 2, and the percentage is
  // stored with two decimals, so 15 / 132 becomes 11.36.
  EXPECT_EQ((std::vector<std::string>{"17|2006-01-31 10:25:30|2|2006-01-31 10:20:30|7|5|2|0|6220|0|638.4|60",
                                      "17|2006-01-31 10:25:30|6|2006-01-31 10:20:30|8|5|3|0|6230|0|132|75",
                                      "17|2006-01-31 10:25:30|0|2006-01-31 10:20:30|9|5|1|0|6210|0|15|11.36",
                                      "17|2006-01-31 10:25:30|9|2006-01-31 10:20:30|10|5|0|0|6201|0|0|0"}),
            tavtest::ProductRows("SELECT * FROM PCI_Bus_Metrics ORDER BY Node_Seq",
                 {"TAV_Device_Key", "Sample_Time", "Bus_Number", "Cfg_Time", "Node_Seq", "Analyzed_Samples",
                  "Performance", "Subtree_Status", "Message", "Action", "MBytes_Per_Sec", "Bus_Utilization_Pct"}));
}

// A server whose slot list is not taken over still loads: the device in slot 1 is there, just not
// marked as listed.
TEST_F(PciFixtureServer, SlotListNotReady) {
  Open("server-linux");
  m_pci.SetModelName("Kelvador QZ410 V4");
  ASSERT_TRUE(m_pci.LoadConfig(m_session, nullptr));
  EXPECT_TRUE(m_pci.GetSlotList().empty());
  ASSERT_NE(nullptr, m_pci.FindDeviceBySlot(1));
  EXPECT_FALSE(m_pci.FindDeviceBySlot(1)->IsListed());
  EXPECT_EQ(nullptr, m_pci.GetRemoteBoard());
}

TEST_F(PciFixtureServer, MergedBusModel) {
  Open("server-kx520");
  m_pci.SetModelName("Kelvador KX520 V9");
  ASSERT_TRUE(m_pci.LoadConfig(m_session, nullptr));
  // Hidden bus 8 shows as bus 3: its card's name moves to the last bus-3 record. Hidden
  // bus 11 finds no bus 3 left to merge into and changes nothing.
  EXPECT_EQ((std::vector<int>{3, 7, 0}), BusNumbers());
  PCIBus* bus3 = m_pci.GetBuses()[0];
  EXPECT_EQ("PCI-X Bus 3 (Slots 1-2)", bus3->GetBusName());
  EXPECT_EQ(1024, bus3->GetSupportedSpeed().GetCode());
  EXPECT_EQ(SlotBit(1) | SlotBit(2), bus3->GetSlotMask());
  EXPECT_EQ((std::vector<std::string>{"3.1 (Empty)", "3.2 Tessel Array T614 Controller"}), Names(bus3));
  EXPECT_FALSE(m_pci.FindDeviceByBusDevice(3, 2)->IsEmpty());
  // The name is moved, not copied, so the hidden record is left with an empty one and the card
  // does not appear twice.
  EXPECT_EQ("", m_pci.FindDeviceByBusDevice(8, 1)->GetName());
  EXPECT_EQ("Ethernet Controller", m_pci.FindDeviceByBusDevice(7, 1)->GetName());
  EXPECT_EQ("Second Tessel Array Controller", m_pci.FindDeviceByBusDevice(11, 1)->GetName());
  // Both 3.2 and the hidden 8.1 report slot 2; the lookup gives the bus 3 record, the one that now
  // has the card's name.
  EXPECT_EQ(m_pci.FindDeviceByBusDevice(3, 2), m_pci.FindDeviceBySlot(2));

  // Another model on the same agent data gets no merge: bus 8 repeats slot 2 and opens no
  // bus, bus 11 has no model row.
  m_pci.Reset();
  m_pci.SetModelName("Kelvador KX520 V8");
  ASSERT_TRUE(m_pci.LoadConfig(m_session, nullptr));
  // The merge depends on the model name alone, as the agent's data is unchanged. The buses now
  // come in the order of their numbers, and bus 11 appears because no row hides it.
  EXPECT_EQ((std::vector<int>{0, 3, 7, 11}), BusNumbers());
}

// The analysis reports plain numbers and the wording comes from the database, so an id without a
// row would leave a page with no message. An id added to the analysis needs a row there and a
// place in this list; 9999, reported before anything is loaded, is not in it.
TEST(PciMessages, EveryAnalysisIdHasItsText) {
  tavtest::TestInstallation install;
  for (int id : {6000, 6011, 6022, 6030, 6200, 6201, 6210, 6211, 6220, 6221, 6230}) {
    SCOPED_TRACE(id);
    std::string text;
    // A query that succeeds with an empty text would be just as useless to a reader, so the text
    // is checked separately.
    EXPECT_TRUE(RUXDatabaseInterface().ExecuteForFieldValue(
        "SELECT Message FROM Analysis_Message WHERE Message_Id = " + std::to_string(id), "Message", text));
    EXPECT_FALSE(text.empty());
  }
}

}  // namespace

/*
 * Checks how the network subsystem turns an agent's interface, address, port, team and PCI rows
 * into connections, teams, adapters, texts and database rows. NetworkServer holds the
 * installation, the session and both subsystems, and its Load() puts them through the required
 * order. The fixtures derived from it differ in who answers: NetworkFixture asks the simulator for
 * fixed data, while NetworkScenario loads the same records into a scripted agent whose values can
 * change or fail. A test opens a session, calls Load() and compares the result with figures worked
 * out from the fixture data, so a change to that data reaches many tests at once. The last test
 * needs neither and runs on an agent with almost no data.
 */
#include "engine/components/nic_subsystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/components/pci_subsystem.h"
#include "foundation/rux_database_interface.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/snmprec_loader.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kAgent = "10.0.0.30";
const char* kCommunity = "public";
const std::string kPortTable = ".1.3.6.1.4.1.32473.18.2.3.1.1.";
const std::string kTeamTable = ".1.3.6.1.4.1.32473.18.2.2.1.1.";

// The table constants end in a dot, so only column and row are added: Oid(kTeamTable, 14, 2) is
// ".1.3.6.1.4.1.32473.18.2.2.1.1.14.2".
std::string Oid(const std::string& table, int column, int row) {
  return table + std::to_string(column) + "." + std::to_string(row);
}

// The fixture server "server-linux" (tests/fixtures/agents): six Ethernet interfaces and a
// loopback, eight addresses (one 0.0.0.0, one on the loopback), nine ports, six logical
// interfaces (a single port, a fault-tolerant, a transmit-balancing and a switch-assisted
// team, one of no ports and a single port that is down) and, besides the PCI records of
// the PCI groups, two embedded controllers of one model, a card with an upgrade module
// (two records in slot 5), a dual-port card in slot 3 and a video card.
class NetworkServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_install.ProductOpened()) << m_install.LogText(); }
  void TearDown() override { m_session.CloseSession(); }
  void Open(const std::string& agent, const std::string& community) {
    m_session.SetAgent(agent);
    m_session.SetCommunity(community);
    ASSERT_TRUE(m_session.OpenSession());
  }
  // The server's load order: PCI first, then the network subsystem claims its cards.
  bool Load() {
    // Several tests call Load() again for each case. Without the resets LoadConfig would find no
    // reload pending and return false without reading anything.
    m_pci.Reset();
    m_nic.Reset();
    m_pci.SetModelName("Kelvador QZ410 V4");
    if (!m_pci.LoadConfig(m_session, nullptr)) return false;
    m_nic.SetPCISubsystem(&m_pci);
    return m_nic.LoadConfig(m_session, nullptr);
  }
  // Looks adapters up by id because the list is in another order: for server-linux the ids run 1,
  // 2, 4, 3. The result is null for an unknown id, and most callers dereference it at once.
  NICAdapter* AdapterWithId(int id) {
    for (size_t i = 0; i < m_nic.GetAdapterCount(); ++i)
      if (m_nic.GetAdapter(i).GetNicId() == id) return &m_nic.GetAdapter(i);
    return nullptr;
  }
  // Port numbers of an adapter's ports, in its order.
  std::vector<int> PortNumbers(NICAdapter& adapter) {
    std::vector<int> numbers;
    for (NICPort* p : adapter.GetPorts()) numbers.push_back(p->GetPortNumber());
    return numbers;
  }
  // Agent row indexes of an adapter's ports, in its order.
  std::vector<int> PortRows(NICAdapter& adapter) {
    std::vector<int> rows;
    for (NICPort* p : adapter.GetPorts()) rows.push_back(p->GetIndex());
    return rows;
  }
  PCIDevice* Record(int bus, int device) { return m_pci.FindDeviceByBusDevice(bus, device); }

  // Declared first, so the installation exists before the session and the subsystems are built and
  // is destroyed after them.
  tavtest::TestInstallation m_install;
  SnmpSession m_session;
  PCISubsystem m_pci;
  NICSubsystem m_nic;
};

// The fixture servers served by the simulator.
class NetworkFixture : public NetworkServer {
 protected:
  void OpenFixture(const char* community) {
    const std::string agent = tavtest::SnmpsimAgent();
    ASSERT_FALSE(agent.empty());
    Open(agent, community);
  }
};

// The same data played by the scripted agent, for counters that move and reads that fail.
class NetworkScenario : public NetworkServer {
 protected:
  // m_use refers to m_fake, so m_fake has to stay declared before it: it is then built first and
  // destroyed last.
  NetworkScenario() : m_use(m_fake) {}
  void SetUp() override {
    NetworkServer::SetUp();
    std::string error;
    ASSERT_TRUE(tavtest::LoadSnmprecFile(m_fake, kAgent, kCommunity, tavtest::AgentFixturesDir() + "/server-linux.snmprec",
                                         &error))
        << error;
    // A fixed uptime of 1000 ticks, which is 10 s. Tests that need time to pass play their own
    // sequence over it.
    m_fake.SetTimeTicks(kAgent, kCommunity, ".1.3.6.1.2.1.1.3.0", 1000);
    Open(kAgent, kCommunity);
  }
  // m_fake and m_use belong to the derived class and are destroyed before the base's m_session, so
  // the session is closed here while the scripted agent still exists.
  void TearDown() override { m_session.CloseSession(); }

  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
};

TEST_F(NetworkFixture, ConnectionsAndAddresses) {
  OpenFixture("server-linux");
  ASSERT_TRUE(Load()) << m_install.LogText();
  std::vector<int> indexes;
  std::vector<std::string> macs;
  for (size_t i = 0; i < m_nic.GetConnectionCount(); ++i) {
    indexes.push_back(m_nic.GetConnection(i).GetInterfaceIndex());
    macs.push_back(m_nic.GetConnection(i).GetHardwareAddress());
  }
  EXPECT_EQ((std::vector<int>{2, 3, 4, 5, 6, 7}), indexes) << "the loopback (type 24) is no connection";
  EXPECT_EQ("00508B0A0001", macs[0]);
  EXPECT_EQ("", macs[5]) << "a hardware address of five bytes";
  TextLines lines;
  m_nic.GetIpAddresses().AppendTexts(lines);
  EXPECT_EQ((TextLines{"10.0.0.7", "10.0.0.8", "10.0.0.20", "172.16.0.1", "192.168.0.10", "192.168.5.5"}), lines)
      << "0.0.0.0 is skipped, the loopback's address dropped";
  // Positions are two behind the interface numbers: GetConnection(2) is interface 4 and
  // GetConnection(4) is interface 6.
  EXPECT_EQ(2u, m_nic.GetConnection(2).GetIpAddresses().GetCount());
  EXPECT_EQ(0u, m_nic.GetConnection(4).GetIpAddresses().GetCount());
  EXPECT_FALSE(m_nic.GetConnection(5).GetTeamFlag()) << "no team reports interface 7";
  EXPECT_TRUE(m_nic.GetConnection(0).GetTeamFlag());
}

TEST_F(NetworkScenario, TeamsSortedByFirstAddressAndNumbered) {
  // Empties the request record, so that the search further down sees only what this load asked
  // for.
  m_fake.ClearRecords();
  ASSERT_TRUE(Load());
  ASSERT_EQ(5u, m_nic.GetTeamCount()) << "the row with no ports makes no team";
  struct Want {
    int row, number;
    std::string shortName;
    int linked;
  };
  const Want want[] = {{3, 1, "TLB-1", 2}, {2, 2, "NFT-2", 2}, {4, 3, "SLB-3", 2}, {1, 4, "", 1}, {6, 5, "", 0}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    NICTeam& team = m_nic.GetTeam(i);
    EXPECT_EQ(want[i].row, team.GetTeamIndex());
    EXPECT_EQ(want[i].number, team.GetTeamNumber());
    EXPECT_EQ(want[i].shortName, team.GetShortName());
    EXPECT_EQ(want[i].linked, team.GetLinkedPorts());
  }
  EXPECT_EQ("Transmit Load Balancing team", m_nic.GetTeam(0).GetDescription());
  EXPECT_EQ("", m_nic.GetTeam(3).GetDescription());
  // A value that was read needlessly would leave no trace in the teams, so the check goes through
  // the recorded requests instead.
  for (const auto& r : m_fake.Requests()) {
    EXPECT_NE(Oid(kTeamTable, 3, 1), r.oid) << "a one-port team's description is not read";
    EXPECT_NE(Oid(kTeamTable, 3, 5), r.oid);
  }
  EXPECT_EQ(20, m_nic.GetMaxSafePollInterval()) << "the fastest team runs at 1 Gbit/s";
}

TEST_F(NetworkFixture, AdaptersPortsAndClaims) {
  OpenFixture("server-linux");
  ASSERT_TRUE(Load()) << m_install.LogText();
  ASSERT_EQ(4u, m_nic.GetAdapterCount()) << "two records in slot 5 are one card; the video card is none";
  const char* kInSlot = "<!=PNCT_In_Slot=RUXMSG> in Slot <!/PNCT_In_Slot>";
  struct Want {
    int nicId, slot, instance;
    std::string name;
    std::vector<int> portNumbers, portRows;
    std::string key;
  };
  // Embedded controllers (slot 0) come first, then the cards by slot, and the number in the key is
  // the place in that order: id 4 in slot 3 is NIC-NA-2. Only the two controllers of one model get
  // an instance number. Ports are ordered by port number and not by agent row, which is why slot 3
  // has rows 5, 4.
  const Want want[] = {
      {1, 0, 1, "EmbeddedNC9685GigabitServerAdapter (1)", {1, 2}, {1, 2}, "NIC-NA-0"},
      {2, 0, 2, "EmbeddedNC9685GigabitServerAdapter (2)", {1, 2}, {3, 8}, "NIC-NA-1"},
      {4, 3, 0, "NC9562" + std::string(kInSlot) + "3", {1, 2}, {5, 4}, "NIC-NA-2"},
      {3, 5, 0, "NC9341+NC9342" + std::string(kInSlot) + "5", {1, 2}, {6, 7}, "NIC-NA-3"},
  };
  tavtest::TempDir dir;
  const std::string treeFile = dir.File("tree.txt");
  FILE* file = std::fopen(treeFile.c_str(), "w");
  ASSERT_NE(nullptr, file);
  EXPECT_TRUE(m_nic.WriteConfigTree(file));
  // Closing flushes the buffered text; the file is read back further down to count its lines.
  std::fclose(file);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    NICAdapter& a = m_nic.GetAdapter(i);
    EXPECT_EQ(want[i].nicId, a.GetNicId());
    EXPECT_EQ(want[i].slot, a.GetPciSlot());
    EXPECT_EQ(want[i].instance, a.GetInstanceNumber());
    EXPECT_EQ(want[i].name, a.GetNodeName());
    EXPECT_EQ(want[i].portNumbers, PortNumbers(a));
    EXPECT_EQ(want[i].portRows, PortRows(a));
    EXPECT_EQ(want[i].key, a.GetNodeKey());
    EXPECT_EQ(2, a.GetDepth());
    EXPECT_EQ(want[i].key + "-NP-1", a.GetPorts()[1]->GetNodeKey());
    EXPECT_EQ(want[i].key, a.GetPorts()[1]->GetParentKey());
    EXPECT_EQ(0, a.GetMissingPorts());
    EXPECT_EQ(&a, m_nic.GetChild(static_cast<int>(i)));
  }
  EXPECT_EQ(1 + 4 + 8u, [&] {
    size_t n = 0;
    for (char c : tavtest::ReadFile(treeFile)) n += c == '\n';
    return n;
  }()) << "the node, four adapters and their eight ports; the unclaimed port is in no adapter";

  EXPECT_EQ(AdapterWithId(1), Record(0, 4)->GetClaimant());
  EXPECT_EQ(AdapterWithId(2), Record(0, 7)->GetClaimant());
  EXPECT_EQ(AdapterWithId(3), Record(4, 1)->GetClaimant());
  EXPECT_EQ(nullptr, Record(4, 2)->GetClaimant()) << "the upgrade module's record: its card claimed slot 5";
  EXPECT_EQ(AdapterWithId(4), Record(5, 1)->GetClaimant());
  EXPECT_EQ(nullptr, Record(5, 2)->GetClaimant());

  NICAdapter& base = *AdapterWithId(3);
  EXPECT_TRUE(base.GetBaseCardFlag());
  EXPECT_TRUE(base.GetDaughterCardFlag());
  EXPECT_EQ("NC9341 Fast Ethernet Server Adapter", base.GetModelName());
  EXPECT_EQ("NC9342 Fast Ethernet Upgrade Module", base.GetDaughterModelName());
  EXPECT_EQ(16, base.GetSupportedSpeed().GetCode());
  EXPECT_TRUE(AdapterWithId(1)->IsEmbedded());
  EXPECT_EQ(4, AdapterWithId(1)->GetSupportedSpeed().GetCode());
  m_pci.SetOperatingSpeeds();
  EXPECT_NE(1, AdapterWithId(4)->GetOperatingSpeed().GetCode()) << "the host bus set the card's speed";

  // 0x18 is 0x08 and 0x10 together, one bit from each of the two adapters checked next; the other
  // two adapters add none.
  EXPECT_EQ(0x18u, m_nic.GetConfigIssueFlags()) << "reduced speed on the dual-port card, half duplex on slot 5";
  EXPECT_EQ(NICAdapter::kIssueReducedSpeed, AdapterWithId(4)->GetConfigIssueFlags());
  EXPECT_EQ(NICAdapter::kIssueHalfDuplex, AdapterWithId(3)->GetConfigIssueFlags());
  EXPECT_EQ(9u, m_nic.GetPortCount());
  // 4 × 56 + 9 × 74 = 890. All nine ports count here, also the one that is in no adapter.
  EXPECT_EQ(4 * 56 + 9 * 74, m_nic.GetBytesPerSample());
}

TEST_F(NetworkFixture, PortsFromTheirTeams) {
  OpenFixture("server-linux");
  ASSERT_TRUE(Load());
  struct Want {
    int row, roleCode, state, speed, message;
    std::string boardName;
  };
  const std::string embedded = "Embedded NC9685 Gigabit Server Adapter";
  const std::string dual = "Torvex NC9562 Dual Port Gigabit Server Adapter";
  // The role codes follow the teams: rows 1 and 2 are single ports (0), rows 3 and 4 the
  // fault-tolerant pair (1 and 2), rows 5 and 6 the transmit-balancing pair (4 and 5), rows 7 and
  // 8 the switch-assisted pair (3 for both), and row 9 is in no team (6). A team may span cards:
  // row 3 is on an embedded controller, row 4 on the dual-port card.
  const Want want[] = {
      {1, 0, 0, 1000000000, 3247, embedded},
      {2, 0, 1, 0, 0, embedded},
      {3, 1, 0, 1000000000, 3251, embedded},
      {4, 2, 1, 1000000000, 0, dual},
      {5, 4, 0, 100000000, 3251, dual},
      {6, 5, 0, 100000000, 3251, "DV NC9341 Fast Ethernet Server Adapter"},
      {7, 3, 0, 100000000, 3251, "DV NC9342 Fast Ethernet Upgrade Module"},
      {8, 3, 0, 100000000, 3251, embedded},
      {9, 6, 2, 0, 0, "Ethernet Controller"},
  };
  for (size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    NICPort& p = m_nic.GetPort(i);
    EXPECT_EQ(want[i].row, p.GetIndex());
    EXPECT_EQ(want[i].roleCode, p.GetRoleCode());
    EXPECT_EQ(want[i].state, p.GetConnectionState());
    EXPECT_EQ(want[i].speed, p.GetOperatingSpeed());
    EXPECT_EQ(want[i].message, p.GetStaticMessage());
    EXPECT_EQ(want[i].boardName, p.GetBoardName());
  }
  EXPECT_EQ(nullptr, m_nic.GetPort(8).GetAdapter()) << "a port on no supported card";
  EXPECT_FALSE(m_nic.GetPort(8).GetModel().IsFound());
  // After the port number the name shows the address if there is exactly one, a "multiple IP" text
  // if there are several, and nothing if there is none. The team name follows only for a team of
  // more than one port, so port 0, a single port, shows just its address.
  const std::string port = "<!=PNPT_Port_Tree=RUXMSG>Port <!/PNPT_Port_Tree>";
  EXPECT_EQ(port + "1: 192.168.0.10", m_nic.GetPort(0).GetNodeName());
  EXPECT_EQ(port + "2", m_nic.GetPort(1).GetNodeName());
  EXPECT_EQ(port + "2: 10.0.0.20 (NFT-2)", m_nic.GetPort(3).GetNodeName());
  EXPECT_EQ(port + "1: <!=IPAT_Multiple_Ip=RUXMSG>multiple IP<!/IPAT_Multiple_Ip> (TLB-1)",
            m_nic.GetPort(4).GetNodeName());
}

TEST_F(NetworkFixture, InventoryTexts) {
  OpenFixture("server-linux");
  ASSERT_TRUE(Load());
  TextLines lines;
  m_nic.WriteInventorySummary(lines);
  // The 8 leaves out the ninth port, which is in no adapter. The 7 is not GetConnectionCount(),
  // which is 6 for this server; it equals the linked ports summed over the teams, 2 + 2 + 2 + 1 +
  // 0.
  EXPECT_EQ((TextLines{"8<!=NSST_Network_Ports_Parenthesis=RUXMSG> Network ports (<!/NSST_Network_Ports_Parenthesis>"
                       "7<!=NSST_Network_Connections=RUXMSG> Network connections) on <!/NSST_Network_Connections>"
                       "4<!=NSST_Network_Adapters_2=RUXMSG> Network adapters<!/NSST_Network_Adapters_2>"}),
            lines);
  lines.clear();
  m_nic.WriteConfigText(lines);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("8<!=NSST_Network_Ports=RUXMSG> Network Ports<!/NSST_Network_Ports><!=NSST_On=RUXMSG>&nbsp;on&nbsp;"
            "<!/NSST_On>4<!=NSST_Network_Adapters=RUXMSG>&nbsp;Network Adapters.<!/NSST_Network_Adapters>",
            lines[1]);
  // The lines are sorted out by how they begin. Twelve characters are exactly "<b>TLB-1</b>", and
  // "<b>1" picks the address lines because every address of this server starts with 1 while the
  // team names start with a letter.
  std::vector<std::string> teamHeads, addressLines;
  for (const auto& l : lines) {
    if (l.rfind("<b>", 0) == 0 && l.find("team.") != std::string::npos) teamHeads.push_back(l.substr(0, 12));
    if (l.rfind("<b>1", 0) == 0) addressLines.push_back(l);
  }
  EXPECT_EQ((std::vector<std::string>{"<b>TLB-1</b>", "<b>NFT-2</b>", "<b>SLB-3</b>"}), teamHeads)
      << "teams of more than one port, in sorted order";
  ASSERT_EQ(6u, addressLines.size());
  EXPECT_EQ("<b>10.0.0.7</b><!=IPAT_Is_Sup_By=RUXMSG> is supported by <!/IPAT_Is_Sup_By><!=PNTT_Team=RUXMSG>Team "
            "<!/PNTT_Team>TLB-1<!=IPAT_Period=RUXMSG>.<!/IPAT_Period>",
            addressLines[0]);
  EXPECT_EQ("<b>192.168.0.10</b><!=IPAT_Is_Sup_By=RUXMSG> is supported by <!/IPAT_Is_Sup_By><!=PNTT_Port=RUXMSG>Port "
            "<!/PNTT_Port>1<!=PNTT_Of_2=RUXMSG> of <!/PNTT_Of_2>EmbeddedNC9685GigabitServerAdapter (1)"
            "<!=IPAT_Period=RUXMSG>.<!/IPAT_Period>",
            addressLines[4]);
  EXPECT_NE(std::string::npos, addressLines[5].find("can not be traced"));
  lines.clear();
  m_nic.WriteStaticAnalysis(lines);
  // 1 + 2 + 2 × 2 + 1 = 8.
  EXPECT_EQ(8u, lines.size()) << "head, a line for each adapter without issues, a head and an issue line for "
                                 "each of the other two, <br>";
}

// "server-win": its one embedded controller carries a transmit-balancing team; a port of
// the unsupported card in slot 4 stays outside every adapter.
TEST_F(NetworkFixture, WindowsServer) {
  OpenFixture("server-win");
  ASSERT_TRUE(Load()) << m_install.LogText();
  EXPECT_EQ(2u, m_nic.GetConnectionCount());
  TextLines addresses;
  m_nic.GetIpAddresses().AppendTexts(addresses);
  EXPECT_EQ((TextLines{"10.1.0.5", "10.1.0.6"}), addresses);
  ASSERT_EQ(1u, m_nic.GetAdapterCount());
  NICAdapter& adapter = m_nic.GetAdapter(0);
  EXPECT_EQ("EmbeddedNC9685GigabitServerAdapter", adapter.GetNodeName()) << "a single embedded controller";
  EXPECT_EQ(&adapter, Record(0, 4)->GetClaimant());
  EXPECT_EQ(nullptr, m_pci.FindDeviceBySlot(4)->GetClaimant());
  // The third port, on the card in slot 4, is missing here and is checked below to have no
  // adapter.
  EXPECT_EQ((std::vector<int>{1, 2}), PortRows(adapter));
  ASSERT_EQ(2u, m_nic.GetTeamCount());
  EXPECT_EQ("TLB-1", m_nic.GetTeam(0).GetShortName());
  EXPECT_EQ(2, m_nic.GetTeam(1).GetTeamNumber());
  EXPECT_EQ(20, m_nic.GetMaxSafePollInterval());
  EXPECT_EQ(nullptr, m_nic.GetPort(2).GetAdapter());
  EXPECT_EQ("Ethernet Controller", m_nic.GetPort(2).GetBoardName());
  TextLines lines;
  m_nic.WriteInventorySummary(lines);
  // For a single adapter the number is part of the marked text ("1 Network adapter"), whereas the
  // plural form puts the count in front of the marker.
  EXPECT_EQ((TextLines{"2<!=NSST_Network_Ports_Parenthesis=RUXMSG> Network ports (<!/NSST_Network_Ports_Parenthesis>"
                       "2<!=NSST_Network_Connections=RUXMSG> Network connections) on <!/NSST_Network_Connections>"
                       "<!=NSST_1_Network_Adapter_2=RUXMSG>1 Network adapter<!/NSST_1_Network_Adapter_2>"}),
            lines);
}

// Traffic of the transmit-balancing team (interface 4: one primary and one secondary port
// of 100 Mbit/s, the secondary in half duplex), analysed over two samples.
TEST_F(NetworkScenario, TransmitBalancingSharesAndThresholds) {
  struct Case {
    const char* name;
    uint32_t txOctetsPerSec, rxOctetsPerSec;
    double primaryTx, primaryRx, secondaryTx;
    int primaryMessage, secondaryMessage;
  };
  // Sent traffic is split evenly over both ports and received traffic counts for the primary
  // alone: 12,500,000 octets/s × 8 = 100 Mbit/s gives 50 each, and 5,000,000 × 8 = 40 goes to the
  // primary. The directions are not added up for its rating: 50 sent and 40 received stay at 3211,
  // while 60 one way already gives 3222 and 61 gives 3232.
  const Case cases[] = {
      {"100 sent, 40 received", 12500000, 5000000, 50, 40, 50, 3211, 3211},
      {"exactly 60% each", 15000000, 0, 60, 0, 60, 3222, 3223},
      {"61% each", 15250000, 0, 61, 0, 61, 3232, 3233},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three collections 10 s apart; every counter read takes sysUpTime first.
    std::vector<Fake::Answer> uptimes;
    // Twelve answers for each collection: six connections with two counters each, and one uptime
    // for each counter read. If a collection read more or fewer counters, the later ones would get
    // the uptime of another collection and the rates below would be wrong.
    for (uint32_t t : {1000u, 2000u, 3000u})
      for (int reads = 0; reads < 12; ++reads) uptimes.push_back(Fake::TimeTicks(t));
    m_fake.Play(kAgent, kCommunity, ".1.3.6.1.2.1.1.3.0", uptimes);
    // Totals after 0, 10 and 20 s. The largest, 15,250,000 × 20 = 305,000,000, stays well inside
    // 32 bits, so no wrap disturbs the rates.
    m_fake.Play(kAgent, kCommunity, ".1.3.6.1.2.1.2.2.1.16.4",
                {Fake::Counter(0), Fake::Counter(c.txOctetsPerSec * 10), Fake::Counter(c.txOctetsPerSec * 20)});
    m_fake.Play(kAgent, kCommunity, ".1.3.6.1.2.1.2.2.1.10.4",
                {Fake::Counter(0), Fake::Counter(c.rxOctetsPerSec * 10), Fake::Counter(c.rxOctetsPerSec * 20)});
    ASSERT_TRUE(Load());
    // A rate needs the difference between two readings, so the three collections yield two
    // intervals.
    m_nic.SetAnalysisSamples(2);
    for (int sample = 0; sample < 3; ++sample) {
      ASSERT_TRUE(m_nic.CollectMetrics(m_session));
      ASSERT_TRUE(m_nic.CollectedAll());
      m_nic.KeepLastGoodValues();
      m_nic.SampleMetrics();
      m_nic.AnalyzePerformance();
    }
    NICPort& primary = m_nic.GetPort(4);
    NICPort& secondary = m_nic.GetPort(5);
    EXPECT_DOUBLE_EQ(c.primaryTx, primary.GetTxMbitsPerSec().GetCurrent());
    EXPECT_DOUBLE_EQ(c.primaryRx, primary.GetRxMbitsPerSec().GetCurrent());
    EXPECT_DOUBLE_EQ(c.secondaryTx, secondary.GetTxMbitsPerSec().GetCurrent());
    EXPECT_DOUBLE_EQ(0.0, secondary.GetRxMbitsPerSec().GetCurrent());
    EXPECT_EQ(c.primaryMessage, primary.GetMessageId());
    EXPECT_EQ(c.secondaryMessage, secondary.GetMessageId());
    NICAdapter& card = *AdapterWithId(4);  // the primary's card
    EXPECT_DOUBLE_EQ(c.primaryTx, card.GetTxMbitsPerSec().GetCurrent()) << "its other port is the standby";
    EXPECT_DOUBLE_EQ(c.primaryTx + c.secondaryTx, m_nic.GetTransmitRate().GetCurrent());
    // The factor 0.125 turns bits into bytes: in the first case (50 + 40 + 50) × 0.125 = 17.5
    // Mbytes/s. The secondary's receive rate is 0 and is left out of the sum.
    EXPECT_DOUBLE_EQ((c.primaryTx + c.primaryRx + c.secondaryTx) * 0.125, m_nic.GetNetworkThroughput().GetCurrent());
    // The subsystem is rated like the worse of the two busy ports, and its message follows from
    // that rating.
    const int worst = std::max(primary.GetPerformance(), secondary.GetPerformance());
    EXPECT_EQ(worst, m_nic.GetPerformance());
    EXPECT_EQ(worst == 1 ? 3012 : worst == 2 ? 3026 : 3030, m_nic.GetMessageId());
    EXPECT_FALSE(m_nic.IsValid()) << "interface 7 belongs to no team";
  }
}

TEST_F(NetworkScenario, SafePollingIntervals) {
  struct Case {
    const char* name;
    uint32_t bps;
    int want;
  };
  // A 32-bit octet counter wraps after 2^32 × 8 / speed seconds: about 3436 s at 10 Mbit/s, 344 s
  // at 100 Mbit/s and 34 s at 1 Gbit/s. The intervals expected for these speeds stay below that,
  // so that at most one wrap falls between two readings. From 2 Gbit/s on the result stays at 10,
  // and below 10 Mbit/s it stays at 3420.
  const Case cases[] = {
      {"10 Mbit/s", 10000000, 3420},   {"100 Mbit/s", 100000000, 330}, {"1 Gbit/s", 1000000000, 20},
      {"2 Gbit/s", 2000000000, 10},    {"3 Gbit/s", 3000000000u, 10}, {"largest gauge", 4294967295u, 10},
      {"below 10 Mbit/s", 1000000, 3420},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every team gets the same speed, since the fastest one decides; a row left at 1 Gbit/s would
    // hide the slower cases. Row 5 has no ports and makes no team.
    for (int row : {1, 2, 3, 4, 6}) m_fake.Set(kAgent, kCommunity, Oid(kTeamTable, 14, row), Fake::Gauge(c.bps));
    ASSERT_TRUE(Load());
    EXPECT_EQ(c.want, m_nic.GetMaxSafePollInterval());
  }
  // 10,000,000,000 does not fit a 32-bit gauge, so the function is called directly instead of
  // through the agent.
  EXPECT_EQ(10, NICSubsystem::SafePollIntervalFor(10000000000ull)) << "10 Gbit/s";
  EXPECT_EQ(3420, NICSubsystem::SafePollIntervalFor(0)) << "no team";
}

TEST_F(NetworkScenario, FailedReadFailsTheLoad) {
  const std::string ipRow = ".1.3.6.1.2.1.4.20.1.2.10.0.0.20";
  const std::string pciRow = ".1.3.6.1.4.1.32473.1.2.13.3.1.5.4.1.0.1";
  struct Case {
    const char* name;
    std::string oid;
    bool wrongType;  // answered as text instead of timing out
    Fake::Answer restore;
  };
  // A failed request is used up by the one read that meets it, so those cases need no repair. A
  // value of the wrong type stays in the agent until restore replaces it at the end of the loop;
  // otherwise the final Load() would fail as well.
  const Case cases[] = {
      {"interface type", ".1.3.6.1.2.1.2.2.1.3.4", false, Fake::Integer(6)},
      {"address's interface", ipRow, true, Fake::Integer(3)},
      {"port number", Oid(kPortTable, 10, 5), false, Fake::Integer(1)},
      {"team members", Oid(kTeamTable, 7, 2), false, Fake::Integer(0)},
      {"PCI location", pciRow, true, Fake::Integer(106)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.wrongType) m_fake.Set(kAgent, kCommunity, c.oid, Fake::Octets("x"));
    else m_fake.FailRequests(kAgent, c.oid, 1);
    EXPECT_FALSE(Load());
    // A failed load leaves nothing half built: every list is empty and the reload stays pending,
    // so a later attempt reads again. If the PCI load already fails, Load() returns before the
    // network subsystem is asked, which is then as Reset() left it.
    EXPECT_TRUE(m_nic.IsReloadNeeded());
    EXPECT_EQ(0u, m_nic.GetConnectionCount());
    EXPECT_EQ(0u, m_nic.GetPortCount());
    EXPECT_EQ(0u, m_nic.GetAdapterCount());
    EXPECT_EQ(0, m_nic.GetChildCount());
    if (c.wrongType) m_fake.Set(kAgent, kCommunity, c.oid, c.restore);
  }
  ASSERT_TRUE(Load());
  // Here false does not mean that a read failed, and the adapters of the earlier load are kept.
  EXPECT_FALSE(m_nic.LoadConfig(m_session, nullptr)) << "no reload pending: nothing is read";
  EXPECT_EQ(4u, m_nic.GetAdapterCount());
}

TEST_F(NetworkScenario, CollectionOutcomes) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(m_nic.CollectMetrics(m_session));
  EXPECT_TRUE(m_nic.CollectedAll());
  ASSERT_TRUE(m_nic.CheckCounterOverflow(m_session));
  ASSERT_TRUE(m_nic.PrimeCounters(m_session));

  // The return value is true only for a complete collection; which kind of failure it was has to
  // be asked for separately.
  m_fake.FailRequests(kAgent, ".1.3.6.1.2.1.2.2.1.16.3", 1);
  EXPECT_FALSE(m_nic.CollectMetrics(m_session));
  EXPECT_TRUE(m_nic.CollectedPartially()) << "one counter of one connection";

  // Both counters of interface 3 fail this time. The other five connections still deliver, so the
  // outcome is partial and not none.
  m_fake.FailRequests(kAgent, ".1.3.6.1.2.1.2.2.1.10.3", 1);
  m_fake.FailRequests(kAgent, ".1.3.6.1.2.1.2.2.1.16.3", 1);
  EXPECT_FALSE(m_nic.CollectMetrics(m_session));
  EXPECT_TRUE(m_nic.CollectedPartially()) << "one connection of six";
  EXPECT_FALSE(m_nic.CollectedNone());

  m_fake.FailRequests(kAgent, ".1.3.6.1.2.1.2.2.1.10.2", 1);
  EXPECT_FALSE(m_nic.CheckCounterOverflow(m_session));

  // With a reload pending, all three calls refuse although the agent would answer again.
  m_nic.SetReloadNeeded(true);
  EXPECT_FALSE(m_nic.CollectMetrics(m_session));
  EXPECT_FALSE(m_nic.CheckCounterOverflow(m_session));
  EXPECT_FALSE(m_nic.PrimeCounters(m_session));
}

TEST_F(NetworkScenario, Revalidation) {
  ASSERT_TRUE(Load());
  EXPECT_FALSE(m_nic.InValidateConfig(m_session));
  EXPECT_FALSE(m_nic.IsReloadNeeded());

  // Row 9 is the port that is in no adapter; a change to it still makes the configuration
  // outdated.
  m_fake.SetInteger(kAgent, kCommunity, Oid(kPortTable, 14, 9), 3);
  EXPECT_TRUE(m_nic.InValidateConfig(m_session));
  EXPECT_TRUE(m_nic.IsReloadNeeded());
  EXPECT_NE(std::string::npos,
            m_install.LogText().find("In NIC Subsystem's invalidate config - pPort's invalidate config returned true"));

  // Loads again with the changed port as the new starting point, so that the next difference can
  // come only from the team.
  ASSERT_TRUE(Load());
  // Team row 2 ran at 1,000,000,000 bit/s when it was loaded, so this value is a change of speed.
  m_fake.Set(kAgent, kCommunity, Oid(kTeamTable, 14, 2), Fake::Gauge(100000000));
  EXPECT_TRUE(m_nic.InValidateConfig(m_session));
  EXPECT_NE(std::string::npos,
            m_install.LogText().find("In NIC Subsystem's invalidate config - pTeam's invalidate config returned true"));
}

TEST_F(NetworkFixture, RowsRunOnTheProductDatabase) {
  OpenFixture("server-linux");
  ASSERT_TRUE(Load());
  m_nic.SetAnalysisSamples(2);
  // The rows carry these sequence numbers and the queries below search by them, so they are
  // assigned before anything is written.
  m_nic.AssignNodeSeq(10);
  // Only one of the two samples asked for is taken; the metrics rows are written all the same.
  m_nic.CollectMetrics(m_session);
  m_nic.SampleMetrics();
  m_nic.AnalyzePerformance();
  StatementList statements;
  ASSERT_TRUE(m_nic.WriteConfig("77", "2006-05-06 07:08:09", statements));
  ASSERT_TRUE(m_nic.WriteMetrics("77", "2006-05-06 07:08:09", "2006-05-06 07:18:09", statements));
  // One configuration and one metrics statement for each of 4 adapters and 8 ports, 24 in all. The
  // port outside every adapter gets none.
  ASSERT_EQ(2 * (4u + 8u), statements.size());
  RUXDatabaseInterface db;
  ASSERT_TRUE(db.OpenConnection());
  ASSERT_TRUE(db.ExecuteSQLQuery(statements)) << m_install.LogText();
  db.CloseConnection();
  auto count = [](const std::string& where) {
    return RUXDatabaseInterface().ExecuteForIntValue("SELECT COUNT(*) AS n FROM " + where, "n");
  };
  EXPECT_EQ(4, count("NIC_Cfg WHERE TAV_Device_Key = 77"));
  EXPECT_EQ(8, count("NIC_Port_Cfg WHERE TAV_Device_Key = 77"));
  EXPECT_EQ(4, count("NIC_Metrics WHERE Sample_Time = '2006-05-06 07:18:09'"));
  EXPECT_EQ(8, count("NIC_Port_Metrics WHERE Cfg_Time = '2006-05-06 07:08:09'"));
  // In the configuration table both ports of a card carry the Node_Seq of their adapter. The
  // pattern matches the two board names, NC9341 and NC9342, that make up the card in slot 5.
  EXPECT_EQ(2, count("NIC_Port_Cfg WHERE NIC_Id = 3 AND Node_Seq = " +
                     std::to_string(AdapterWithId(3)->GetNodeSeq()) + " AND Model_Name LIKE 'DV NC934%'"));
  EXPECT_EQ(1, count("NIC_Cfg WHERE NIC_Id = 4 AND PCI_Slot = 3 AND Model_Name = 'NC9562 Dual Port Gigabit Server Adapter'"));
  // The metrics row is looked up by the Node_Seq that the port itself returns, not by the
  // adapter's as in the query on NIC_Port_Cfg.
  EXPECT_EQ(1, count("NIC_Port_Metrics WHERE NIC_Id = 4 AND Port_Id = 2 AND Node_Seq = " +
                     std::to_string(AdapterWithId(4)->GetPorts()[1]->GetNodeSeq())));
}

TEST(NICSubsystem, AgentWithoutNetworkTables) {
  Fake fake;
  tavtest::ScopedSnmpManager use(fake);
  fake.AddAgent(kAgent, kCommunity);
  // The one value this agent has. It lies at the identifier the session probes when it opens; the
  // tables themselves stay empty.
  fake.SetInteger(kAgent, kCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
  SnmpSession session;
  session.SetAgent(kAgent);
  session.SetCommunity(kCommunity);
  ASSERT_TRUE(session.OpenSession());
  NICSubsystem nic;
  EXPECT_EQ("NIC", nic.GetTypeName());
  ASSERT_TRUE(nic.LoadConfig(session, nullptr)) << "no PCI subsystem, no tables: an empty network";
  // Nothing to read is a complete collection, so such a server can still be sampled.
  EXPECT_TRUE(nic.CollectMetrics(session));
  EXPECT_TRUE(nic.CollectedAll());
  EXPECT_FALSE(nic.CollectedNone());
  EXPECT_EQ(NICSubsystem::kIssueNoAdapter, nic.GetConfigIssueFlags());
  EXPECT_EQ(3420, nic.GetMaxSafePollInterval());
  const std::string none = "<!=NSST_No_Connections=RUXMSG>No supported Network Connections detected.<!/NSST_No_Connections>";
  TextLines lines;
  nic.WriteInventorySummary(lines);
  EXPECT_EQ((TextLines{none}), lines);
  lines.clear();
  nic.WriteConfigText(lines);
  EXPECT_EQ(none, lines[1]);
  lines.clear();
  EXPECT_TRUE(nic.WriteStaticAnalysis(lines));
  EXPECT_EQ((TextLines{"<!=NSST_Asterik_Network_Connections=RUXMSG>*Network Connections<!/NSST_Asterik_Network_Connections>",
                       none, "<br>"}),
            lines);
  EXPECT_FALSE(nic.WriteConfigTree(nullptr));
  EXPECT_EQ("NIC", nic.GetNodeKey());
  EXPECT_EQ("Server", nic.GetParentKey());
  EXPECT_EQ(1, nic.GetDepth());
  nic.SetAnalysisSamples(2);
  // Two samples fill the analysis window of 2, so the analysis succeeds and gives a rating even
  // with no ports to rate.
  nic.SampleMetrics();
  nic.SampleMetrics();
  EXPECT_TRUE(nic.AnalyzePerformance());
  EXPECT_EQ(1, nic.GetPerformance());
  EXPECT_EQ(3011, nic.GetMessageId());
  EXPECT_TRUE(nic.IsValid());
  // Reset() also discards the samples: the analysis that has just succeeded now returns false, and
  // the message changes from 3011 to 9999.
  nic.Reset();
  EXPECT_FALSE(nic.AnalyzePerformance());
  EXPECT_EQ(9999, nic.GetMessageId());
  session.CloseSession();
}

}  // namespace

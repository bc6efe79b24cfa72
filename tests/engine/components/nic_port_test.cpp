/*
 * Tests how role, duplex, link, speed and team settle a port's connection state, issue flags and
 * texts, and how traffic samples become a performance rating. A port takes its traffic from its
 * team, and the team from a connection that was collected twice, so sampling runs in the order
 * connection, team, port. Many tests set the fields by hand and compare with a table: setters
 * first, then the computing calls, then analysis. The last fixture reads a port's state through a
 * fake SNMP manager and checks when the loaded configuration counts as outdated.
 */
#include "engine/components/nic_port.h"

#include <gtest/gtest.h>

#include "engine/components/ip_address_list.h"
#include "engine/components/network_connection.h"
#include "engine/components/nic_adapter.h"
#include "engine/components/nic_team.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/temp_dir.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

TEST(NICPort, RoleCodes) {
  struct Case {
    int teamType, role, code;
    bool loadBalancing;
  };
  // The columns are team type, role, expected code and load balancing. Code 6 means that the role
  // does not fit the team type, and SetRole then returns false. Load balancing follows from team
  // type 9 or 10 alone, so it is true even for the mismatched pair of type 9 and role 2.
  const Case cases[] = {
      {2, 2, 0, false}, {2, 3, 6, false}, {4, 2, 1, false}, {4, 3, 2, false}, {4, 4, 6, false},
      {9, 4, 3, true},  {9, 2, 6, true},  {10, 2, 4, true}, {10, 3, 5, true}, {10, 4, 6, true},
      {7, 2, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "team type " << c.teamType << ", role " << c.role);
    NICPort port;
    port.SetRoleValue(c.role);
    EXPECT_EQ(c.code != 6, port.SetRole(c.teamType));
    EXPECT_EQ(c.code, port.GetRoleCode());
    EXPECT_EQ(c.loadBalancing, port.IsLoadBalancing());
  }
}

TEST(NICPort, OperatingSpeedSteps) {
  // The speed is rounded down to one of three steps, 10, 100 or 1000 Mbit/s: 99999999 still gives
  // 10, and so does 0. The value 4000000000 does not fit in a signed 32-bit number, so the
  // comparison has to be unsigned to reach the top step.
  const std::pair<uint32_t, int32_t> cases[] = {{0, 10000000},          {99999999, 10000000},
                                                {100000000, 100000000}, {999999999, 100000000},
                                                {1000000000, 1000000000}, {4000000000u, 1000000000}};
  for (const auto& [bps, want] : cases) {
    NICPort port;
    port.SetOperatingSpeed(bps);
    EXPECT_EQ(want, port.GetOperatingSpeed()) << bps;
    EXPECT_EQ(want / 1000000, port.GetOperatingMbit());
  }
}

// A port in a team whose rates are given directly, as after a sample of the connection.
class PortInTeam : public ::testing::Test {
 protected:
  PortInTeam() {
    m_connection.SetInterfaceIndex(1);
    m_connection.SetUpCounters();
    m_team.SetConnection(&m_connection);
  }
  // Team of the type with `linked` linked ports; the port's role, duplex and speed.
  void Setup(int teamType, int role, int duplex, uint32_t bps, int linked, int portQty = 2) {
    // The team is completed before the port's message is computed, because that message depends on
    // how many of the team's ports are linked.
    m_team.SetTeamType(teamType);
    m_team.SetPortQty(portQty);
    for (int i = 0; i < linked; ++i) m_team.AddLinkedPort();
    m_port.SetRoleValue(role);
    m_port.SetDuplexState(duplex);
    m_port.SetLinkStatus(NICPort::kLinkUp);
    m_port.SetTeam(&m_team);
    m_port.SetRole(teamType);
    m_port.SetOperatingSpeed(bps);
    m_port.ComputeConnectionState();
    m_port.ComputeConfigurationMessage();
    m_port.SetAnalysisSamples(2);
  }

  NetworkConnection m_connection;
  NICTeam m_team;
  NICPort m_port;
};

TEST_F(PortInTeam, WithoutValidTeamRatesSamplesZeros) {
  Setup(NICTeam::kSinglePort, NICPort::kRolePrimary, NICPort::kFullDuplex, 100000000, 1, 1);
  m_team.SampleMetrics();  // the connection has given no rate yet
  // The port still counts a sample when the team has no valid rates; the sample holds zeros.
  m_port.SampleMetrics();
  EXPECT_DOUBLE_EQ(0.0, m_port.GetTxMbitsPerSec().GetCurrent());
  EXPECT_DOUBLE_EQ(0.0, m_port.GetPortUtilization().GetCurrent());
  EXPECT_EQ(1, m_port.GetSamplesCollected());
}

// Shares of a transmit-balancing team of two linked ports: 100 MBit/s sent, 40 received.
TEST(NICPortShares, TransmitBalancing) {
  struct Case {
    const char* name;
    int teamType, role;
    double tx, rx, mbytes;
  };
  // The primary of a transmit-balancing team sends half of the 100 Mbit/s and receives all 40: (50
  // + 40) / 8 = 11.25 megabytes per second. The secondary sends the other half and receives
  // nothing: 50 / 8 = 6.25. With switch assistance both directions are split: (50 + 20) / 8 =
  // 8.75. The active port of a fault-tolerant team carries everything: 140 / 8 = 17.5.
  const Case cases[] = {
      {"primary", 10, 2, 50, 40, 11.25},
      {"secondary", 10, 3, 50, 0, 6.25},
      {"switch-assisted member", 9, 4, 50, 20, 8.75},
      {"fault-tolerant active", 4, 2, 100, 40, 17.5},
      {"fault-tolerant standby", 4, 3, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NICTeam team;
    team.SetTeamType(c.teamType);
    team.SetPortQty(2);
    team.AddLinkedPort();
    team.AddLinkedPort();
    // The team's rates come from two collections of a scripted connection: 5,000,000
    // octets/s received and 12,500,000 sent in one second.
    NICPort port;
    port.SetRoleValue(c.role);
    port.SetLinkStatus(NICPort::kLinkUp);
    port.SetDuplexState(NICPort::kFullDuplex);
    port.SetRole(c.teamType);
    port.SetTeam(&team);
    port.SetOperatingSpeed(1000000000);
    port.SetAnalysisSamples(2);
    tavtest::FakeSnmpManager fake;
    tavtest::ScopedSnmpManager use(fake);
    fake.AddAgent("10.0.0.11", "public");
    fake.SetInteger("10.0.0.11", "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
    // Uptime counts hundredths of a second and each collection takes two values, so 0 to 100 is
    // one second. The octet rates times 8 give 40 Mbit/s received and 100 sent.
    fake.Play("10.0.0.11", "public", ".1.3.6.1.2.1.1.3.0",
              {Fake::TimeTicks(0), Fake::TimeTicks(0), Fake::TimeTicks(100), Fake::TimeTicks(100)});
    fake.Play("10.0.0.11", "public", ".1.3.6.1.2.1.2.2.1.10.1", {Fake::Counter(0), Fake::Counter(5000000)});
    fake.Play("10.0.0.11", "public", ".1.3.6.1.2.1.2.2.1.16.1", {Fake::Counter(0), Fake::Counter(12500000)});
    SnmpSession session;
    session.SetAgent("10.0.0.11");
    session.SetCommunity("public");
    ASSERT_TRUE(session.OpenSession());
    NetworkConnection connection;
    connection.SetInterfaceIndex(1);
    connection.SetUpCounters();
    team.SetConnection(&connection);
    ASSERT_TRUE(connection.Collect(session));
    ASSERT_TRUE(connection.Collect(session));
    session.CloseSession();
    // The session can be closed by now: the team samples the rates held by the connection, and the
    // port then samples the team, so the team has to go first.
    team.SampleMetrics();
    ASSERT_TRUE(team.RatesValid());
    port.SampleMetrics();
    EXPECT_DOUBLE_EQ(c.tx, port.GetTxMbitsPerSec().GetCurrent());
    EXPECT_DOUBLE_EQ(c.rx, port.GetRxMbitsPerSec().GetCurrent());
    EXPECT_DOUBLE_EQ(c.mbytes, port.GetMBytesPerSec().GetCurrent());
    EXPECT_DOUBLE_EQ(c.tx / 10, port.GetTxUtilization().GetCurrent()) << "of 1000 Mbit/s";
  }
}

// Analysis from average utilisations; the port's metrics are fed directly.
TEST(NICPortAnalysis, Thresholds) {
  struct Case {
    const char* name;
    int duplex;
    bool loadBalancing;
    double tx, rx;  // percent
    int status, message;
  };
  // Full duplex is judged by the busier direction, half duplex by the sum: 45/55 counts as 55,
  // 30+35 as 65. Up to and including 50 percent rates 1, up to and including 60 rates 2, above
  // that 3. For ratings 2 and 3 the message adds 1 for half duplex and 2 for load balancing, so
  // 3230 + 1 + 2 = 3233. For rating 1 load balancing adds 1, giving 3211.
  const Case cases[] = {
      {"full duplex 45/55", 3, false, 45, 55, 2, 3220},
      {"full duplex 45/55 balanced", 3, true, 45, 55, 2, 3222},
      {"half duplex 30+35", 2, false, 30, 35, 3, 3231},
      {"half duplex 30+35 balanced", 2, true, 30, 35, 3, 3233},
      {"full duplex exactly 50", 3, false, 50, 10, 1, 3210},
      {"full duplex exactly 60", 3, false, 60, 10, 2, 3220},
      {"full duplex 61", 3, false, 10, 61, 3, 3230},
      {"half duplex exactly 50", 2, false, 25, 25, 1, 3210},
      {"half duplex exactly 60", 2, false, 30, 30, 2, 3221},
      {"balanced, quiet", 3, true, 1, 1, 1, 3211},
      {"unknown duplex with link up", 5, false, 1, 1, 0, 3202},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NICTeam team;
    const int type = c.loadBalancing ? NICTeam::kSwitchAssistedLoadBalancing : NICTeam::kSinglePort;
    team.SetTeamType(type);
    team.SetPortQty(1);
    team.AddLinkedPort();
    NICPort port;
    port.SetRoleValue(c.loadBalancing ? NICPort::kRoleLoadBalancingMember : NICPort::kRolePrimary);
    port.SetDuplexState(c.duplex);
    port.SetLinkStatus(NICPort::kLinkUp);
    port.SetTeam(&team);
    port.SetRole(type);
    port.SetOperatingSpeed(100000000);
    port.ComputeConnectionState();
    port.ComputeConfigurationMessage();
    port.SetAnalysisSamples(2);
    for (int i = 0; i < 2; ++i) {
      // Two equal samples make the average equal to the table's value and reach the required
      // count. CountSample is called by hand because the metrics are filled without SampleMetrics.
      port.GetTxUtilization().AddSample(c.tx);
      port.GetRxUtilization().AddSample(c.rx);
      port.GetPortUtilization().AddSample(c.duplex == 2 ? c.tx + c.rx : std::max(c.tx, c.rx));
      port.CountSample();
    }
    ASSERT_TRUE(port.AnalyzePerformance());
    EXPECT_EQ(c.status, port.GetPerformance());
    EXPECT_EQ(c.message, port.GetMessageId());
    // From rating 2 on, the port's static message is passed along as the action; ratings 0 and 1
    // have none.
    EXPECT_EQ(c.status >= 2 ? port.GetStaticMessage() : 0, port.GetActionId());
  }
}

TEST(NICPortAnalysis, NotCarryingTraffic) {
  struct Case {
    const char* name;
    int teamType, role, link, samples;
    int status, message;
  };
  // The reason for not carrying traffic wins over the sample count: standby gives 3212 and a down
  // link 3213 even with too few samples, and only the rating drops from 1 to 0. An up link with
  // too few samples gives 3200, while an unknown link gives 3202 even with enough.
  const Case cases[] = {
      {"standby, enough samples", 4, 3, 2, 2, 1, 3212},
      {"standby, too few samples", 4, 3, 2, 1, 0, 3212},
      {"link down", 2, 2, 3, 2, 1, 3213},
      {"link down, too few samples", 2, 2, 4, 0, 0, 3213},
      {"link up, too few samples", 2, 2, 2, 1, 0, 3200},
      {"link unknown", 2, 2, 7, 2, 0, 3202},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NICPort port;
    port.SetRoleValue(c.role);
    port.SetDuplexState(NICPort::kFullDuplex);
    port.SetLinkStatus(c.link);
    port.SetRole(c.teamType);
    port.SetAnalysisSamples(2);
    for (int i = 0; i < c.samples; ++i) port.SampleMetrics();
    port.AnalyzePerformance();
    EXPECT_EQ(c.status, port.GetPerformance());
    EXPECT_EQ(c.message, port.GetMessageId());
    EXPECT_DOUBLE_EQ(0.0, port.GetMBytesPerSec().GetCurrent());
  }
}

TEST(NICPort, ConnectionStateIssuesAndStaticMessage) {
  struct Case {
    const char* name;
    int teamType, role, duplex, link;
    uint32_t bps;
    int mbit;             // model's Supported_Mbit
    int embedded;         // model's Embedded
    int linked, portQty;  // of the team
    int state;
    uint32_t issues;
    int message;
  };
  // State 0 is connected, 1 not connected, 2 unknown. A standby port counts as not connected
  // although its link is up, and raises no issue. A down link is an issue, 0x20, for the team
  // member but not for the single port. Half duplex at 100 of 1000 Mbit/s gives 0x18, of which an
  // embedded model keeps just 0x08. The message is 0 unless the state is 0; for a team it is 3250
  // with 1 of 2 ports linked and 3251 with both.
  const Case cases[] = {
      {"single, full duplex, 100 of 100", 2, 2, 3, 2, 100000000, 100, 0, 1, 1, 0, 0x00, 3243},
      {"single, half duplex, 100 of 1000", 2, 2, 2, 2, 100000000, 1000, 0, 1, 1, 0, 0x18, 3244},
      {"single, half duplex, embedded", 2, 2, 2, 2, 100000000, 1000, 1, 1, 1, 0, 0x08, 3244},
      {"single, duplex unknown", 2, 2, 1, 2, 1000000000, 1000, 0, 1, 1, 2, 0x04, 0},
      {"team member, all linked", 9, 4, 3, 2, 1000000000, 1000, 0, 2, 2, 0, 0x00, 3251},
      {"team member, one linked", 9, 4, 3, 2, 1000000000, 1000, 0, 1, 2, 0, 0x00, 3250},
      {"standby", 4, 3, 3, 2, 1000000000, 1000, 0, 2, 2, 1, 0x00, 0},
      {"team member, link down", 9, 4, 3, 3, 0, 1000, 0, 1, 2, 1, 0x20, 0},
      {"single, link down", 2, 2, 3, 4, 0, 1000, 0, 0, 1, 1, 0x00, 0},
      {"link unknown, role unknown", 7, 2, 3, 0, 0, 1000, 0, 0, 1, 2, 0x03, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NICTeam team;
    team.SetTeamType(c.teamType);
    team.SetPortQty(c.portQty);
    for (int i = 0; i < c.linked; ++i) team.AddLinkedPort();
    NICPort port;
    port.GetModel().SetForTest("M", "Model", c.embedded, 0, 0, 0, c.mbit, 16);
    port.SetRoleValue(c.role);
    port.SetDuplexState(c.duplex);
    port.SetLinkStatus(c.link);
    port.SetTeam(&team);
    port.SetRole(c.teamType);
    if (c.link == NICPort::kLinkUp) port.SetOperatingSpeed(c.bps);
    port.ComputeConnectionState();
    port.ComputeConfigurationMessage();
    EXPECT_EQ(c.state, port.GetConnectionState());
    EXPECT_EQ(c.issues, port.GetConfigIssueFlags());
    EXPECT_EQ(c.message, port.GetStaticMessage());
  }
}

TEST(NICPort, IssueLinesPutReducedSpeedBeforeHalfDuplex) {
  NICPort port;
  TextLines lines;
  EXPECT_FALSE(port.WriteConfigIssues(lines, 0));
  // The mask sets six bits and gives six lines. The list needs no clearing before this call,
  // because a mask of 0 returns false and writes nothing.
  EXPECT_TRUE(port.WriteConfigIssues(lines, 0x3F));
  ASSERT_EQ(6u, lines.size());
  EXPECT_NE(std::string::npos, lines[3].find("reduced speed"));
  EXPECT_NE(std::string::npos, lines[4].find("Half Duplex"));
}

TEST(NICPort, TextsOfATeamedPort) {
  NetworkConnection connection;
  connection.AddIpAddress("10.0.0.20", 0x0A000014u);
  connection.AddIpAddress("10.0.0.21", 0x0A000015u);
  NICTeam team;
  team.SetTeamType(NICTeam::kTransmitLoadBalancing);
  team.SetTeamNumber(1);
  team.SetConnection(&connection);
  NICAdapter adapter;
  adapter.SetModelIdText("NC9562");
  adapter.SetModelName("NC9562 Dual Port Gigabit Server Adapter");
  adapter.SetPciSlot(2);
  NICPort port;
  // The model supports 1000 Mbit/s and the port runs at 100, which adds the "1 Gigabit supported"
  // part to the speed line.
  port.GetModel().SetForTest("NC9562", "NC9562 Dual Port Gigabit Server Adapter", 0, 1, 0, 0, 1000, 1024);
  port.SetPortNumber(2);
  port.SetMacAddress("00508BE0A1B2");
  port.SetRoleValue(NICPort::kRoleSecondary);
  port.SetDuplexState(NICPort::kFullDuplex);
  port.SetLinkStatus(NICPort::kLinkUp);
  port.SetTeam(&team);
  port.SetRole(team.GetTeamType());
  port.SetOperatingSpeed(100000000);
  adapter.AddPort(&port);

  EXPECT_EQ("<!=PNPT_Port_Tree=RUXMSG>Port <!/PNPT_Port_Tree>2: <!=IPAT_Multiple_Ip=RUXMSG>multiple "
            "IP<!/IPAT_Multiple_Ip> (TLB-1)",
            port.GetNodeName());
  TextLines lines;
  port.WriteConfigText(lines);
  EXPECT_EQ((TextLines{
                "<!=PNPT_Port_Configuration=RUXMSG>*Port Configuration<!/PNPT_Port_Configuration>",
                "NC9562 Dual Port Gigabit Server Adapter",
                "<!=PNPT_Mac_Address=RUXMSG>MAC Address:&nbsp;<!/PNPT_Mac_Address>00508BE0A1B2",
                "<!=PNPT_Secondary_Transmit_Load_Balancing=RUXMSG>Secondary Member of Transmit Load Balancing team "
                "<!/PNPT_Secondary_Transmit_Load_Balancing>TLB-1<!=PNPT_Period2=RUXMSG>.<!/PNPT_Period2>",
                "<!=PNPT_Operating_At=RUXMSG>Operating at <!/PNPT_Operating_At><!=PNPT_100_Mbps=RUXMSG>100 "
                "Mbps<!/PNPT_100_Mbps><!=PNPT_1_Gigabit_Supported=RUXMSG>&nbsp;(1 Gigabit "
                "supported).<!/PNPT_1_Gigabit_Supported>",
                "<br>",
                "<!=PNPT_ASTERIK_IP_ADDRESSES=RUXMSG>*IP Addresses<!/PNPT_ASTERIK_IP_ADDRESSES>",
                "10.0.0.20",
                "10.0.0.21",
            }),
            lines);
  lines.clear();
  // Both calls append one line to the same list. The first describes the port by role and team,
  // the second by role and by its place in the adapter, ending with the adapter's node name.
  port.WritePortLine(lines);
  port.WriteRoleLine(lines);
  EXPECT_EQ((TextLines{"<!=PNPT_Port_Tree=RUXMSG>Port <!/PNPT_Port_Tree>2<!=PNPT_Is_Secondary_Transmit_Load_Balancing="
                       "RUXMSG> is a Secondary Member of Transmit Load Balancing team "
                       "<!/PNPT_Is_Secondary_Transmit_Load_Balancing>TLB-1<!=PNPT_Period8=RUXMSG>.<!/PNPT_Period8>",
                       "Secondary<!=PNPT_Colon_Port=RUXMSG>: Port <!/PNPT_Colon_Port>2<!=PNPT_Of=RUXMSG>&nbsp;of&nbsp;"
                       "<!/PNPT_Of>NC9562<!=PNCT_In_Slot=RUXMSG> in Slot <!/PNCT_In_Slot>2"}),
            lines);
}

TEST(NICPort, PortLinesOfASinglePort) {
  struct Case {
    const char* name;
    int link;
    int addresses;  // -1: the team has no connection
    std::string tail;
  };
  // The link is checked first, so a port that is not linked says so even when it has an address. A
  // team without a connection and a connection without an address end in the same "cannot be
  // mapped" line.
  const Case cases[] = {
      {"not linked", 3, 1, "<!=PNPT_Is_Not_Connected_Network=RUXMSG> is not connected to a network.<!/PNPT_Is_Not_Connected_Network>"},
      {"no connection", 2, -1, "<!=PNPT_Not_Mapped=RUXMSG> cannot be mapped.<!/PNPT_Not_Mapped>"},
      {"connection without address", 2, 0, "<!=PNPT_Not_Mapped=RUXMSG> cannot be mapped.<!/PNPT_Not_Mapped>"},
      {"one address", 2, 1,
       "<!=PNPT_Has_IP_Address=RUXMSG> has IP address <!/PNPT_Has_IP_Address>10.0.0.1<!=PNPT_Period3=RUXMSG>.<!/PNPT_Period3>"},
      {"two addresses", 2, 2,
       "<!=PNPT_Has_Multiple_IP_Addresses=RUXMSG> has multiple IP addresses.<!/PNPT_Has_Multiple_IP_Addresses>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkConnection connection;
    for (int i = 0; i < c.addresses; ++i) connection.AddIpAddress("10.0.0." + std::to_string(i + 1), 0x0A000001u + i);
    NICTeam team;
    team.SetTeamType(NICTeam::kSinglePort);
    if (c.addresses >= 0) team.SetConnection(&connection);
    NICPort port;
    port.SetPortNumber(1);
    port.SetRoleValue(NICPort::kRolePrimary);
    port.SetLinkStatus(c.link);
    port.SetTeam(&team);
    port.SetRole(NICTeam::kSinglePort);
    TextLines lines;
    port.WritePortLine(lines);
    EXPECT_EQ((TextLines{"<!=PNPT_Port_Tree=RUXMSG>Port <!/PNPT_Port_Tree>1" + c.tail}), lines);
  }
}

class ScriptedPort : public ::testing::Test {
 protected:
  static constexpr const char* kAgent = "10.0.0.12";
  static constexpr const char* kCommunity = "public";
  // Common prefix of the table cells read for the port; the code appends column and row, for
  // example 14.7 for the link status in row 7.
  const std::string kColumn = ".1.3.6.1.4.1.32473.18.2.3.1.1.";

  ScriptedPort() : m_use(m_fake) {
    m_fake.AddAgent(kAgent, kCommunity);
    m_fake.SetInteger(kAgent, kCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
    // The agent's replies match the role 2, duplex 3 and link 2 set on the port below, so the
    // first check finds no difference.
    m_fake.SetInteger(kAgent, kCommunity, kColumn + "3.7", 2);
    m_fake.SetInteger(kAgent, kCommunity, kColumn + "11.7", 3);
    m_fake.SetInteger(kAgent, kCommunity, kColumn + "14.7", 2);
    m_session.SetAgent(kAgent);
    m_session.SetCommunity(kCommunity);
    m_port.SetRoleValue(2);
    m_port.SetDuplexState(3);
    m_port.SetLinkStatus(2);
    // The order is role, duplex, link, and the failure text in the log numbers the reads in this
    // order.
    m_port.SetIdentifiers(kColumn + "3.7", kColumn + "11.7", kColumn + "14.7");
    m_log = m_dir.Write("TAVLog.txt", "");
    SetLogPathForTest(m_log);
  }
  // A destructor body runs before the members are destroyed, so the log path is reset while m_dir
  // still exists.
  ~ScriptedPort() override { SetLogPathForTest(""); }
  void SetUp() override { ASSERT_TRUE(m_session.OpenSession()); }
  void TearDown() override { m_session.CloseSession(); }

  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  SnmpSession m_session;
  NICPort m_port;
  tavtest::TempDir m_dir;
  std::string m_log;
};

TEST_F(ScriptedPort, Revalidation) {
  EXPECT_FALSE(m_port.InValidateConfig(m_session));
  EXPECT_EQ("", tavtest::ReadFile(m_log)) << "nothing is logged for an unchanged port";

  // One changed value is enough to make the configuration outdated, and the log then lists all
  // three values, including the two that did not change.
  m_fake.SetInteger(kAgent, kCommunity, kColumn + "14.7", 3);
  EXPECT_TRUE(m_port.InValidateConfig(m_session));
  EXPECT_EQ(2, m_port.GetLinkStatus()) << "kept until the configuration is loaded again";
  std::string log = tavtest::ReadFile(m_log);
  EXPECT_NE(std::string::npos, log.find("NICPort invalidate config - Begin"));
  EXPECT_NE(std::string::npos, log.find("new iRole = 2 - old m_iRole  = 2"));
  EXPECT_NE(std::string::npos, log.find("new iDuplexState = 3 - old m_iDuplexState = 3"));
  EXPECT_NE(std::string::npos, log.find("new iLinkStatus = 3 - old m_iLinkStatus = 2"));
  EXPECT_NE(std::string::npos, log.find("NICPort invalidate config - End"));

  // The second read, the duplex state, fails here. The link still differs from the loaded value,
  // so it is the log line that shows the failure was met.
  m_fake.FailRequests(kAgent, kColumn + "11.7", 1);
  EXPECT_TRUE(m_port.InValidateConfig(m_session));
  EXPECT_NE(std::string::npos, tavtest::ReadFile(m_log).find("NICPort::InValidateConfig SNMPGet 2 failed"));
}

}  // namespace

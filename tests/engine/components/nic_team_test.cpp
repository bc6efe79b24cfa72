/*
 * Checks how a network team turns the values set on it and its member ports into names,
 * configuration text, change detection and data rates. The first two tests build teams by hand and
 * compare whole strings, marker tags included. The others share a fixture that opens an SNMP
 * session to a scripted agent holding the same values as the team. A test then changes one answer,
 * or plays a series of them, and watches the team's return values, rates and log file.
 */
#include "engine/components/nic_team.h"

#include <gtest/gtest.h>

#include "engine/components/network_connection.h"
#include "engine/components/nic_adapter.h"
#include "engine/components/nic_port.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/temp_dir.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char kUnknownNic[] = "<!=PNTT_Unknown_Nic=RUXMSG>Unknown NIC<!/PNTT_Unknown_Nic>";

// The support name of a single port is put together from its parts: port 1 on an NC9562 in slot 3.
// The loose port has no adapter, so the unknown-NIC text follows its number and the slot part is
// left out.
TEST(NICTeam, Names) {
  NICAdapter adapter;
  adapter.SetModelIdText("NC9562");
  adapter.SetPciSlot(3);
  NICPort port, loose;
  port.SetPortNumber(1);
  adapter.AddPort(&port);
  loose.SetPortNumber(2);
  // A null port means the team gets no member. Types 10, 4 and 9 build the support name from the
  // short name, while type 2 takes it from its member and has an empty short name.
  struct Case {
    const char* name;
    int type, number;
    NICPort* port;
    std::string shortName, support;
  };
  const Case cases[] = {
      {"transmit balancing", 10, 2, nullptr, "TLB-2", "<!=PNTT_Team=RUXMSG>Team <!/PNTT_Team>TLB-2"},
      {"fault tolerant", 4, 1, nullptr, "NFT-1", "<!=PNTT_Team=RUXMSG>Team <!/PNTT_Team>NFT-1"},
      {"switch assisted", 9, 3, nullptr, "SLB-3", "<!=PNTT_Team=RUXMSG>Team <!/PNTT_Team>SLB-3"},
      {"single port on an adapter", 2, 1, &port, "",
       "<!=PNTT_Port=RUXMSG>Port <!/PNTT_Port>1<!=PNTT_Of_2=RUXMSG> of <!/PNTT_Of_2>NC9562"
       "<!=PNCT_In_Slot=RUXMSG> in Slot <!/PNCT_In_Slot>3"},
      {"single port without adapter", 2, 1, &loose, "",
       "<!=PNTT_Port=RUXMSG>Port <!/PNTT_Port>2<!=PNTT_Of_2=RUXMSG> of <!/PNTT_Of_2>" + std::string(kUnknownNic)},
      {"single port without ports", 2, 1, nullptr, "", kUnknownNic},
      {"unknown kind", 7, 4, nullptr, "", kUnknownNic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh team for each case keeps members of an earlier case out. The ports are declared
    // outside the loop and so outlive the teams that receive their addresses.
    NICTeam team;
    team.SetTeamType(c.type);
    team.SetTeamNumber(c.number);
    if (c.port != nullptr) team.AddPort(c.port);
    EXPECT_EQ(c.shortName, team.GetShortName());
    EXPECT_EQ(c.support, team.GetSupportName());
  }
}

TEST(NICTeam, ConfigurationLines) {
  // A type the team does not know still yields one line, whereas the single-port team below yields
  // none.
  NICTeam unknown;
  unknown.SetTeamType(7);
  TextLines lines;
  unknown.WriteConfigLines(lines);
  EXPECT_EQ((TextLines{"<!=PNTT_Unknown_Support=RUXMSG> has unknown support.<!/PNTT_Unknown_Support>"}), lines);

  NICTeam single;
  single.SetTeamType(NICTeam::kSinglePort);
  lines.clear();
  single.WriteConfigLines(lines);
  EXPECT_TRUE(lines.empty());

  NICTeam nft;
  nft.SetTeamType(NICTeam::kNetworkFaultTolerant);
  nft.SetTeamNumber(1);
  NICPort active, standby;
  // The link between port and team is set in both directions, by SetTeam and by AddPort. Neither
  // port has an adapter, and the expected text reports both as untraceable. The standby port's
  // status 3 differs from kLinkUp.
  for (NICPort* p : {&active, &standby}) {
    p->SetPortNumber(p == &active ? 1 : 2);
    p->SetRoleValue(p == &active ? NICPort::kRolePrimary : NICPort::kRoleSecondary);
    p->SetLinkStatus(p == &active ? NICPort::kLinkUp : 3);
    p->SetRole(NICTeam::kNetworkFaultTolerant);
    p->SetTeam(&nft);
    nft.AddPort(p);
  }
  lines.clear();
  nft.WriteConfigLines(lines);
  EXPECT_EQ((TextLines{"<b>NFT-1</b> <!=PNTT_Network_Fault_Tolerant_Team=RUXMSG>is a Network Fault Tolerant "
                       "team.<!/PNTT_Network_Fault_Tolerant_Team>",
                       "Active cannot be traced to the supporting hardware.",
                       "Standby cannot be traced to the supporting hardware."}),
            lines);
  // One member without link is enough for this flag, and testing for equality also rules out
  // further flags.
  EXPECT_EQ(NICTeam::kIssueMemberNotLinked, nft.GetConfigIssueFlags());
  lines.clear();
  EXPECT_TRUE(nft.WriteStaticAnalysis(lines));
  EXPECT_EQ((TextLines{"<!=PNTT_Not_All_Team_Members=RUXMSG>Not all team members are connected to the "
                       "network.<!/PNTT_Not_All_Team_Members>"}),
            lines);
}

class ScriptedTeam : public ::testing::Test {
 protected:
  static constexpr const char* kAgent = "10.0.0.10";
  static constexpr const char* kCommunity = "public";
  // The suffixes are column and row: 4.5, 5.5 and 14.5 hold the type, port count and operating
  // speed of row 5. The constructor gives the agent and the team equal values, so a test has to
  // change just one to cause a difference.
  const std::string kColumn = ".1.3.6.1.4.1.32473.18.2.2.1.1.";

  ScriptedTeam() : m_use(m_fake) {
    m_fake.AddAgent(kAgent, kCommunity);
    m_fake.SetInteger(kAgent, kCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
    m_fake.SetInteger(kAgent, kCommunity, kColumn + "4.5", NICTeam::kTransmitLoadBalancing);
    m_fake.SetInteger(kAgent, kCommunity, kColumn + "5.5", 2);
    m_fake.SetInteger(kAgent, kCommunity, kColumn + "14.5", 1000000000);
    m_session.SetAgent(kAgent);
    m_session.SetCommunity(kCommunity);
    m_team.SetTeamType(NICTeam::kTransmitLoadBalancing);
    m_team.SetPortQty(2);
    m_team.SetOperatingBps(1000000000);
    m_team.SetIdentifiers(kColumn + "4.5", kColumn + "5.5", kColumn + "14.5");
    m_log = m_dir.Write("TAVLog.txt", "");
    SetLogPathForTest(m_log);
  }
  // The destructor body runs before the members are destroyed, so the log path no longer points
  // into m_dir when that object goes.
  ~ScriptedTeam() override { SetLogPathForTest(""); }
  // A fatal assertion returns from the enclosing function, which a constructor does not allow. If
  // it fails here, googletest skips the test body.
  void SetUp() override { ASSERT_TRUE(m_session.OpenSession()); }
  void TearDown() override { m_session.CloseSession(); }

  // m_use is built from m_fake and must stay declared after it: members are destroyed in reverse
  // order, so the fake outlives its user.
  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  SnmpSession m_session;
  NICTeam m_team;
  tavtest::TempDir m_dir;
  std::string m_log;
};

TEST_F(ScriptedTeam, UnchangedTeamIsValid) {
  EXPECT_FALSE(m_team.InValidateConfig(m_session));
  EXPECT_EQ("", tavtest::ReadFile(m_log));
}

TEST_F(ScriptedTeam, NewPortCountInvalidates) {
  m_fake.SetInteger(kAgent, kCommunity, kColumn + "5.5", 3);
  EXPECT_TRUE(m_team.InValidateConfig(m_session));
  EXPECT_EQ(2, m_team.GetPortQty()) << "kept until the configuration is loaded again";
  // A change logs the old and new value of all three settings, including the two that stayed
  // equal.
  const std::string log = tavtest::ReadFile(m_log);
  EXPECT_NE(std::string::npos, log.find("In NICTEAM invalidate config - Begin"));
  EXPECT_NE(std::string::npos, log.find("new iTeam Type = 10 - old m_iTeam Type = 10"));
  EXPECT_NE(std::string::npos, log.find("new Port Qty = 3 - old m_iPortQty = 2"));
  EXPECT_NE(std::string::npos, log.find("new iOperatingBps = 1000000000 - old m_iOperatingBps = 1000000000"));
  EXPECT_NE(std::string::npos, log.find("In NICTEAM invalidate config - End"));
}

TEST_F(ScriptedTeam, UnreadableValueInvalidates) {
  // A value that cannot be read counts as a change. The 2 in the message matches the place of the
  // port count among the three identifiers.
  m_fake.FailRequests(kAgent, kColumn + "5.5", 1);
  EXPECT_TRUE(m_team.InValidateConfig(m_session));
  EXPECT_NE(std::string::npos, tavtest::ReadFile(m_log).find("NICTeam::InValidateConfig SNMPGet 2 failed"));
}

TEST_F(ScriptedTeam, RatesFromTheConnection) {
  EXPECT_TRUE(m_team.SampleMetrics());
  EXPECT_FALSE(m_team.RatesValid()) << "no connection";
  NetworkConnection connection;
  connection.SetInterfaceIndex(4);
  connection.SetUpCounters();
  m_team.SetConnection(&connection);
  // Each collection consumes two uptime answers, so the span is 1100 - 100 = 1000 hundredths of a
  // second, or 10 s. Received octets grow by 125000000, which is 1000 Mbit, giving 100 Mbit/s or
  // 12.5 MBytes/s. Sent octets stay at 7, so their rate is 0 whatever the starting value. The last
  // OID part, 4, must equal the interface index set above.
  m_fake.Play(kAgent, kCommunity, ".1.3.6.1.2.1.1.3.0", {Fake::TimeTicks(100), Fake::TimeTicks(100),
                                                         Fake::TimeTicks(1100), Fake::TimeTicks(1100)});
  m_fake.Play(kAgent, kCommunity, ".1.3.6.1.2.1.2.2.1.10.4", {Fake::Counter(0), Fake::Counter(125000000)});
  m_fake.Play(kAgent, kCommunity, ".1.3.6.1.2.1.2.2.1.16.4", {Fake::Counter(7), Fake::Counter(7)});
  ASSERT_TRUE(connection.Collect(m_session));
  m_team.SampleMetrics();
  EXPECT_FALSE(m_team.RatesValid()) << "the first sample after a load has only the counters' base";
  ASSERT_TRUE(connection.Collect(m_session));
  m_team.SampleMetrics();
  ASSERT_TRUE(m_team.RatesValid());
  EXPECT_DOUBLE_EQ(100.0, m_team.GetRxMbitsPerSec());
  EXPECT_DOUBLE_EQ(0.0, m_team.GetTxMbitsPerSec());
  EXPECT_DOUBLE_EQ(12.5, m_team.GetMBytesPerSec());
}

}  // namespace

/*
 * Checks the address list, the line written for one address, and the octet counters of a network
 * connection. The counter tests share a fixture in which a fake SNMP manager plays prepared
 * replies to an SnmpSession. A connection gets its interface index, builds its counters from it,
 * and is then collected through the open session; a rate needs two collections. Failures are
 * injected one request at a time to pin what the reading calls report.
 */
#include "engine/components/network_connection.h"

#include <gtest/gtest.h>

#include "engine/components/ip_address_list.h"
#include "engine/components/nic_team.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kConnectionAgent = "10.0.0.9";
const char* kConnectionCommunity = "public";
// Standard interface table columns for octets received (10) and sent (16); the last number is the
// interface index and must match the 3 given to SetInterfaceIndex.
const char* kIn = ".1.3.6.1.2.1.2.2.1.10.3";
const char* kOut = ".1.3.6.1.2.1.2.2.1.16.3";

std::vector<std::string> Texts(const IpAddressList& list) {
  TextLines lines;
  list.AppendTexts(lines);
  return lines;
}

TEST(IpAddressList, SortsByUnsignedValue) {
  IpAddressList list;
  list.Add("10.0.0.2", 0x0A000002u, nullptr);
  // As a signed 32-bit number 0xC0A80101 is negative and would sort before the 10.x addresses;
  // 0x7FFF0001 is still positive, so the two together catch a signed comparison.
  list.Add("192.168.1.1", 0xC0A80101u, nullptr);
  list.Add("10.0.0.1", 0x0A000001u, nullptr);
  list.Add("127.255.0.1", 0x7FFF0001u, nullptr);
  list.SortByValue();
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2", "127.255.0.1", "192.168.1.1"}), Texts(list));
  EXPECT_EQ(0x0A000001u, list.GetFirstValue());
}

TEST(IpAddressList, TextsByCount) {
  IpAddressList list;
  std::string first, summary;
  list.GetFirstText(first);
  list.GetSummaryText(summary);
  EXPECT_EQ("<!=IPAT_None=RUXMSG>None!<!/IPAT_None>", first);
  EXPECT_EQ("<!=IPAT_No_Ip=RUXMSG>No IP<!/IPAT_No_Ip>", summary);
  EXPECT_EQ(4294967295u, list.GetFirstValue()) << "an empty list sorts after every address";
  list.Add("10.1.1.1", 0x0A010101u, nullptr);
  list.GetFirstText(first);
  list.GetSummaryText(summary);
  EXPECT_EQ("10.1.1.1", first);
  EXPECT_EQ("10.1.1.1", summary);
  list.Add("10.1.1.2", 0x0A010102u, nullptr);
  list.GetSummaryText(summary);
  EXPECT_EQ("<!=IPAT_Multiple_Ip=RUXMSG>multiple IP<!/IPAT_Multiple_Ip>", summary);
  list.Clear();
  EXPECT_EQ(0u, list.GetCount());
}

TEST(IpAddressEntry, LineNamesTheSupportingTeam) {
  // An entry whose connection has no team and an entry with no connection at all end in the same
  // fallback line. The team label joins a short type name and the team number, here SLB-2.
  NetworkConnection teamed, alone;
  NICTeam team;
  team.SetTeamType(NICTeam::kSwitchAssistedLoadBalancing);
  team.SetTeamNumber(2);
  teamed.SetTeam(&team);
  TextLines lines;
  IpAddressEntry("10.0.0.5", 0x0A000005u, &teamed).WriteLine(lines);
  IpAddressEntry("10.0.0.6", 0x0A000006u, &alone).WriteLine(lines);
  IpAddressEntry("10.0.0.7", 0x0A000007u, nullptr).WriteLine(lines);
  const std::string untraced =
      "<!=IPAT_Not_Traced_Sup_Nic=RUXMSG> can not be traced to the supporting NIC.<!/IPAT_Not_Traced_Sup_Nic>";
  EXPECT_EQ((TextLines{"<b>10.0.0.5</b><!=IPAT_Is_Sup_By=RUXMSG> is supported by <!/IPAT_Is_Sup_By>"
                       "<!=PNTT_Team=RUXMSG>Team <!/PNTT_Team>SLB-2<!=IPAT_Period=RUXMSG>.<!/IPAT_Period>",
                       "<b>10.0.0.6</b>" + untraced, "<b>10.0.0.7</b>" + untraced}),
            lines);
}

class ScriptedCounters : public ::testing::Test {
 protected:
  ScriptedCounters() : m_use(m_fake) {
    m_fake.AddAgent(kConnectionAgent, kConnectionCommunity);
    m_fake.SetInteger(kConnectionAgent, kConnectionCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
    // Each collection takes two uptime values. They are hundredths of a second, so the step from
    // 1000 to 2000 is 10 seconds.
    m_fake.Play(kConnectionAgent, kConnectionCommunity, ".1.3.6.1.2.1.1.3.0", {Fake::TimeTicks(1000), Fake::TimeTicks(1000),
                                                         Fake::TimeTicks(2000), Fake::TimeTicks(2000)});
    m_fake.Play(kConnectionAgent, kConnectionCommunity, kIn, {Fake::Counter(5000), Fake::Counter(25000)});
    m_fake.Play(kConnectionAgent, kConnectionCommunity, kOut, {Fake::Counter(100), Fake::Counter(1100)});
    m_session.SetAgent(kConnectionAgent);
    m_session.SetCommunity(kConnectionCommunity);
    m_connection.SetInterfaceIndex(3);
    m_connection.SetUpCounters();
  }
  void SetUp() override { ASSERT_TRUE(m_session.OpenSession()); }
  void TearDown() override { m_session.CloseSession(); }

  // m_use is built from m_fake and so is declared after it: members are constructed in order of
  // declaration and destroyed in reverse.
  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  SnmpSession m_session;
  NetworkConnection m_connection;
};

TEST_F(ScriptedCounters, RatesFromTheSecondCollection) {
  EXPECT_EQ(kIn, m_connection.GetReceivedOctets().GetOid());
  EXPECT_EQ(kOut, m_connection.GetSentOctets().GetOid());
  ASSERT_TRUE(m_connection.Collect(m_session));
  EXPECT_FALSE(m_connection.HasRates()) << "the first collection only takes the base";
  ASSERT_TRUE(m_connection.Collect(m_session));
  EXPECT_TRUE(m_connection.HasRates());
  // Received: (25000 - 5000) / 10 s = 2000 per second. Sent: (1100 - 100) / 10 s = 100.
  EXPECT_DOUBLE_EQ(2000.0, m_connection.GetReceivedOctets().GetValue());
  EXPECT_DOUBLE_EQ(100.0, m_connection.GetSentOctets().GetValue());
  m_connection.KeepLastGoodValues();
  m_connection.GetReceivedOctets().SetValue(0);
  m_connection.GetSentOctets().SetValue(0);
  m_connection.UseLastGoodValues();
  EXPECT_DOUBLE_EQ(2000.0, m_connection.GetReceivedOctets().GetValue());
  EXPECT_DOUBLE_EQ(100.0, m_connection.GetSentOctets().GetValue());
}

TEST_F(ScriptedCounters, OneCounterFailingIsPartial) {
  m_fake.FailRequests(kConnectionAgent, kOut, 1);
  EXPECT_FALSE(m_connection.Collect(m_session));
  EXPECT_TRUE(m_connection.IsPartial());
  // Partial means that just one of the two counters was read. The flag describes the latest
  // collection, so it has to drop after a double failure and stay down after a full success.
  m_fake.FailRequests(kConnectionAgent, kIn, 1);
  m_fake.FailRequests(kConnectionAgent, kOut, 1);
  EXPECT_FALSE(m_connection.Collect(m_session));
  EXPECT_FALSE(m_connection.IsPartial()) << "neither counter: a failure, not a partial read";
  EXPECT_TRUE(m_connection.Collect(m_session));
  EXPECT_FALSE(m_connection.IsPartial());
}

TEST_F(ScriptedCounters, ReceivedFailingStopsPrimeAndOverflowCheck) {
  m_fake.FailRequests(kConnectionAgent, kIn, 1);
  // Clearing the records lets the loop below see just the requests of the two failing calls. The
  // received counter is read first, and its failure must end the call before the sent one is
  // requested.
  m_fake.ClearRecords();
  EXPECT_FALSE(m_connection.PrimeCounters(m_session));
  m_fake.FailRequests(kConnectionAgent, kIn, 1);
  EXPECT_FALSE(m_connection.CheckCounterOverflow(m_session));
  for (const auto& r : m_fake.Requests()) EXPECT_NE(kOut, r.oid) << "the sent counter was read";
  EXPECT_TRUE(m_connection.PrimeCounters(m_session));
  EXPECT_TRUE(m_connection.CheckCounterOverflow(m_session));
}

}  // namespace

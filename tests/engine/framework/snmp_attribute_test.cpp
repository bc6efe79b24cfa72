/*
 * Drives SNMP attributes, the subsystem that collects them and the agent version lookup against
 * scripted or simulated agents. A counter becomes a rate from two readings and the sysUpTime
 * between them, with wraps noted by extra overflow checks in between; a gauge is just divided. The
 * subsystem test then shows how single failures add up to the none, partial and all flags. The
 * last test has threads setting identifiers concurrently, since attributes share one stored copy
 * of each identifier.
 */
#include "engine/framework/snmp_attribute.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/framework/agent_version_info.h"
#include "engine/framework/subsystem.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/snmpsim_environment.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kAgent = "10.0.0.1";
const char* kCommunity = "public";
const char* kCounterOid = ".1.3.6.1.2.1.2.2.1.10.1";

class ScriptedAgent : public ::testing::Test {
 protected:
  ScriptedAgent() : m_use(m_fake) {
    m_session.SetAgent(kAgent);
    m_session.SetCommunity(kCommunity);
    m_fake.AddAgent(kAgent, kCommunity);
    m_fake.SetInteger(kAgent, kCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
  }
  void SetUp() override { ASSERT_TRUE(m_session.OpenSession()); }
  void TearDown() override { m_session.CloseSession(); }
  // One step of the script: the counter's reading and sysUpTime at the next read.
  struct Step {
    uint32_t value, uptime;
  };
  // Queues both answers in step, for tests where each collection reads the counter and the uptime
  // once.
  void Script(const std::vector<Step>& steps) {
    std::vector<Fake::Answer> values, uptimes;
    for (const auto& s : steps) {
      values.push_back(Fake::Counter(s.value));
      uptimes.push_back(Fake::TimeTicks(s.uptime));
    }
    m_fake.Play(kAgent, kCommunity, kCounterOid, values);
    m_fake.Play(kAgent, kCommunity, kSysUpTimeOid, uptimes);
  }

  // Order matters: members are destroyed in reverse, so the session goes first, then the installed
  // manager, and the fake they rely on last.
  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  SnmpSession m_session;
};

TEST_F(ScriptedAgent, CounterRates) {
  const uint32_t kTop = 4294967295u;
  struct Case {
    const char* name;
    std::vector<Step> steps;  // first collection takes the base
    int overflowChecks;       // CheckOverflow reads between the last two collections
    double want;
  };
  // Uptime counts hundredths of a second: 500 more in 500 ticks is 500 / 5 s = 100. With one wrap
  // the counter runs 296 up to 2^32 and 704 beyond, so 1000 in 10 s is again 100. A second wrap
  // adds 2^32 / 10 s = 429496729.6, and only the checks in between can reveal it, because the two
  // end readings look the same as with one wrap. No elapsed time gives 0 instead of a division by
  // zero.
  const Case cases[] = {
      {"steady", {{100, 1000}, {600, 1500}}, 0, 100.0},
      {"one wrap", {{kTop - 295, 1000}, {704, 2000}}, 0, 100.0},
      {"one wrap seen by an overflow check", {{kTop - 295, 1000}, {100, 0}, {704, 2000}}, 1, 100.0},
      {"two wraps in one interval",
       {{kTop - 295, 1000}, {100, 0}, {kTop - 10, 0}, {50, 0}, {704, 2000}}, 3, 100.0 + 429496729.6},
      {"uptime standing still", {{100, 1000}, {600, 1000}}, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overflow checks read only the counter, so give them their own answers in the value list.
    std::vector<Fake::Answer> values, uptimes;
    for (const auto& s : c.steps) values.push_back(Fake::Counter(s.value));
    // Only the two collections read the uptime, so the zeros in the middle steps are never played.
    uptimes.push_back(Fake::TimeTicks(c.steps.front().uptime));
    uptimes.push_back(Fake::TimeTicks(c.steps.back().uptime));
    m_fake.Play(kAgent, kCommunity, kCounterOid, values);
    m_fake.Play(kAgent, kCommunity, kSysUpTimeOid, uptimes);
    SnmpAttribute a;
    a.SetOid(kCounterOid, 1, true);
    double before = a.GetValue();
    // With no base yet there is no rate to compute; the reading is stored and the value stays as
    // it was.
    ASSERT_TRUE(a.Collect(m_session));  // base only
    EXPECT_DOUBLE_EQ(before, a.GetValue());
    for (int i = 0; i < c.overflowChecks; ++i) ASSERT_TRUE(a.CheckOverflow(m_session));
    ASSERT_TRUE(a.Collect(m_session));
    EXPECT_NEAR(c.want, a.GetValue(), 1e-6);
  }
}

TEST_F(ScriptedAgent, AgentRestartTakesANewBaseWithoutAFalseWrap) {
  // Running at 100/s, then the agent restarts: uptime and counter start again near 0.
  Script({{5000, 90000}, {10000, 90050}, {10, 50}, {510, 550}});
  SnmpAttribute a;
  a.SetOid(kCounterOid, 1, true);
  ASSERT_TRUE(a.Collect(m_session));
  ASSERT_TRUE(a.Collect(m_session));
  // 5000 more in 50 ticks, half a second, is 10000 per second.
  EXPECT_DOUBLE_EQ(10000.0, a.GetValue());
  // The counter falls from 10000 to 10, which alone would look like a wrap and give a huge rate.
  // The uptime has fallen too, from 90050 to 50, so the reading becomes a new base and the rate is
  // 0.
  ASSERT_TRUE(a.Collect(m_session));
  EXPECT_DOUBLE_EQ(0.0, a.GetValue());
  ASSERT_TRUE(a.Collect(m_session));
  EXPECT_DOUBLE_EQ(100.0, a.GetValue());
}

TEST_F(ScriptedAgent, PrimeGaugeDivisorAndFailures) {
  Script({{100, 1000}, {600, 1500}});
  SnmpAttribute counter;
  counter.SetOid(kCounterOid, 2, true);
  // Priming takes the base that a first collection would otherwise use up. The divisor applies
  // after the rate: 500 / 5 s / 2 = 50.
  ASSERT_TRUE(counter.Prime(m_session));  // primed: the next collection gives a rate
  ASSERT_TRUE(counter.Collect(m_session));
  EXPECT_DOUBLE_EQ(50.0, counter.GetValue());

  m_fake.SetGauge(kAgent, kCommunity, ".1.3.6.1.4.1.32473.1.1", 4096);
  SnmpAttribute gauge;
  // A gauge needs no base or uptime: 4096 / 1024 = 4 on any collection.
  gauge.SetOid(".1.3.6.1.4.1.32473.1.1", 1024, false);
  ASSERT_TRUE(gauge.Prime(m_session));
  ASSERT_TRUE(gauge.Collect(m_session));
  EXPECT_DOUBLE_EQ(4.0, gauge.GetValue());

  m_fake.FailRequests(kAgent, ".1.3.6.1.4.1.32473.1.1", 1);
  gauge.SetValue(7);
  EXPECT_FALSE(gauge.Collect(m_session));
  EXPECT_DOUBLE_EQ(7.0, gauge.GetValue());  // left unchanged
  SnmpAttribute missing;
  missing.SetOid(".1.3.6.1.4.1.32473.9.9", 1, true);
  EXPECT_FALSE(missing.Prime(m_session));
  EXPECT_FALSE(missing.CheckOverflow(m_session));
}

class Attrs : public Subsystem {
 public:
  Attrs() : Subsystem("Test") {}
  SnmpAttribute a, b, c;
};

TEST_F(ScriptedAgent, SubsystemCollectionFlags) {
  m_fake.SetGauge(kAgent, kCommunity, ".1.3.6.1.4.1.32473.1.1", 1);
  m_fake.SetGauge(kAgent, kCommunity, ".1.3.6.1.4.1.32473.1.2", 2);
  Attrs s;
  // A new subsystem starts out needing a reload and refuses to collect until that flag is cleared.
  EXPECT_FALSE(s.CollectMetrics(m_session));  // reload needed
  s.SetReloadNeeded(false);
  EXPECT_FALSE(s.CollectMetrics(m_session));  // no attributes: none collected
  EXPECT_TRUE(s.CollectedNone());
  s.AddSampledMetric(&s.a, ".1.3.6.1.4.1.32473.1.1");
  s.AddSampledMetric(&s.b, ".1.3.6.1.4.1.32473.1.9");  // missing on the agent
  s.AddSampledMetric(&s.c, ".1.3.6.1.4.1.32473.1.2");
  // One failed attribute makes the whole call return false, so the flags are what tells a partial
  // collection from an empty one.
  EXPECT_FALSE(s.CollectMetrics(m_session));
  EXPECT_TRUE(s.CollectedPartially());
  EXPECT_DOUBLE_EQ(2.0, s.c.GetValue());  // tried after the failure
  m_fake.SetGauge(kAgent, kCommunity, ".1.3.6.1.4.1.32473.1.9", 9);
  EXPECT_TRUE(s.CollectMetrics(m_session));
  EXPECT_TRUE(s.CollectedAll());
  EXPECT_FALSE(s.CollectedPartially());
  // A failed prime sends the subsystem back to loading.
  m_fake.FailRequests(kAgent, "", 1);
  s.b.SetOid(".1.3.6.1.4.1.32473.1.9", 1, true);
  EXPECT_FALSE(s.PrimeMetrics(m_session));
  EXPECT_TRUE(s.IsReloadNeeded());
}

TEST(AgentVersionInfoOverSnmp, FindsTheAgentsEntryAndNoticesAChange) {
  const std::string agent = tavtest::SnmpsimAgent();
  // An absent simulator fails the test instead of skipping it.
  ASSERT_FALSE(agent.empty());
  SnmpSession session;
  session.SetAgent(agent);
  // The simulator picks its recorded data by community name, so changing it switches to another
  // server.
  session.SetCommunity("server-win");
  ASSERT_TRUE(session.OpenSession());
  AgentVersionInfo info;
  info.SetOsType(17);
  ASSERT_TRUE(info.UpdateAgentVersion(session));
  // The version is read from the same row as the matching name: row 2 of the name column leads to
  // row 2 of the version column.
  EXPECT_EQ(".1.3.6.1.4.1.32473.11.2.7.2.1.4.2", info.GetAgentEntry());
  EXPECT_EQ(".1.3.6.1.4.1.32473.11.2.7.2.1.9.2", info.GetVersionEntry());
  EXPECT_EQ("6.40.0.0", info.GetAgentVersionText());
  EXPECT_TRUE(info.SupportsAtaStorage());
  EXPECT_TRUE(info.UpdateAgentVersion(session));  // same text again
  session.CloseSession();

  // A server whose agents were upgraded: the first load after it fails once.
  AgentVersionInfo older;
  older.SetVersionForTest("6.30.0.0");
  session.SetCommunity("server-win");
  ASSERT_TRUE(session.OpenSession());
  // A version that differs from the known one fails this call but is stored, so the next call
  // compares equal and succeeds. A caller has to be ready for that one failure.
  EXPECT_FALSE(older.UpdateAgentVersion(session));
  EXPECT_TRUE(older.UpdateAgentVersion(session));
  EXPECT_EQ(6400000, older.GetAgentVersion());
  session.CloseSession();

  // The Linux variant names its agents by package.
  AgentVersionInfo linux;
  session.SetCommunity("server-linux");
  ASSERT_TRUE(session.OpenSession());
  ASSERT_TRUE(linux.UpdateAgentVersion(session));
  EXPECT_EQ("7.3.0-12", linux.GetAgentVersionText());
  session.CloseSession();
}

TEST_F(ScriptedAgent, NoAgentsEntryFailsTheUpdate) {
  m_fake.SetText(kAgent, kCommunity, ".1.3.6.1.4.1.32473.11.2.7.2.1.4.1", "other.exe");
  AgentVersionInfo info;
  EXPECT_FALSE(info.UpdateAgentVersion(m_session));
  // The version entry stays empty when no name matches.
  EXPECT_EQ("", info.GetVersionEntry());
}

}  // namespace

// Servers load on many workers at once, each setting its attributes' identifiers: every
// attribute of one identifier ends up on one copy, a copy keeps its identifier when the
// original is set again, and nothing is lost to the threads' interleaving.
TEST(SnmpAttribute, IdentifiersSharedAcrossAttributesAndThreads) {
  constexpr int kAttributes = 2000;
  // The modulo leaves 1000 distinct identifiers, so each thread sets every one of them twice.
  auto oid = [](int i) { return ".1.3.6.1.4.1.32473.14.2.1.1.7." + std::to_string(i % (kAttributes / 2)); };
  std::vector<std::unique_ptr<SnmpAttribute>> made[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      // Each thread fills only its own vector, so the shared identifiers are the only state they
      // contend for. The offset t keeps the threads one identifier apart, which mixes first uses
      // with repeats.
      for (int i = 0; i < kAttributes; ++i) {
        made[t].push_back(std::make_unique<SnmpAttribute>());
        made[t].back()->SetOid(oid(i + t), 1, t == 0);
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < kAttributes; ++i) {
      EXPECT_EQ(oid(i + t), made[t][i]->GetOid());
      // The counter flag belongs to the attribute, not to the shared identifier: both threads use
      // the same identifiers with opposite flags.
      EXPECT_EQ(t == 0, made[t][i]->IsCounter());
    }
  // Both are identifier 1 (1 + 0 and 0 + 1), so equal addresses show that the threads ended up on
  // one copy.
  EXPECT_EQ(&made[0][1]->GetOid(), &made[1][0]->GetOid());

  SnmpAttribute unset;
  EXPECT_EQ("", unset.GetOid());
  SnmpAttribute copy(*made[0][0]);
  // Setting the original again must point it at another identifier, not overwrite the shared text,
  // or the copy would change with it.
  made[0][0]->SetOid(kCounterOid, 1, true);
  EXPECT_EQ(oid(0), copy.GetOid());
  EXPECT_EQ(kCounterOid, made[0][0]->GetOid());
}

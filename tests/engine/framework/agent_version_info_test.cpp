/*
 * Checks how an agent's version text becomes a number that can be compared, and how that number
 * and the OS type together decide which storage features are offered. The table tests set the
 * version directly. The last test goes through a scripted SNMP manager instead, where the update
 * has to find the agent's row by walking a column of names.
 */
#include "engine/framework/agent_version_info.h"

#include <gtest/gtest.h>

#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"

namespace {

TEST(AgentVersionInfo, ParseVersion) {
  struct Case {
    const char* text;
    int32_t want;
  };
  const Case cases[] = {{"6.10.0.2", 6100002}, {"7.1.1-87", 71010087}, {"6.30.0.0", 6300000},
                        {"7.2.0-1", 72000001}, {"", 0},                {"6..1", 6000100},
                        {"6.20a.3b.4c", 6200304}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, AgentVersionInfo::ParseVersion(c.text));
  }
}


TEST(AgentVersionInfo, SupportTables) {
  struct Case {
    int os;
    const char* version;
    bool ata, analysis;
  };
  const Case cases[] = {
      {15, "6.30.0.0", true, true},  {15, "6.29.9.9", false, true}, {14, "9.9.9-99", false, true},
      {14, "7.1.1-86", false, false}, {14, "7.1.1-87", false, true}, {14, "7.2.0-1", false, true},
      {18, "3.9.0.0", false, false}, {18, "3.10.0.0", false, true}, {3, "6.10.0.1", false, true},
      {3, "6.10.0.2", true, true},   {17, "6.40.0.0", true, true},  {9, "99.0.0.0", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.os) + " " + c.version);
    AgentVersionInfo info;
    info.SetOsType(c.os);
    info.SetVersionForTest(c.version);
    EXPECT_EQ(c.ata, info.SupportsAtaStorage());
    EXPECT_EQ(c.analysis, info.SupportsStorageAnalysis());
  }
  // Without a version nothing is supported, yet the required version is still known, from the OS
  // type alone.
  AgentVersionInfo none;
  none.SetOsType(15);
  EXPECT_FALSE(none.SupportsAtaStorage());
  EXPECT_EQ("6.30.0.0", none.GetRequiredAtaVersion());
}

TEST(AgentVersionInfo, OsTypesAndAgentNames) {
  AgentVersionInfo info;
  for (int t : {3, 15, 17, 18}) {
    info.SetOsType(t);
    EXPECT_TRUE(info.IsWindows()) << t;
  }
  info.SetOsType(3);
  EXPECT_FALSE(info.IsWindowsServerType());
  info.SetOsType(14);
  EXPECT_FALSE(info.IsWindows());
  // File names match in any letter case but need their extension; the bare name matches in lower
  // case only.
  for (const char* n : {"TxMgHost.exe", "txmghost.EXE", "proberev.dll", "VaziRavo.Dll", "dvqox"})
    EXPECT_TRUE(AgentVersionInfo::NamesAgent(n)) << n;
  for (const char* n : {"DVQOX", "TxMgHost", "other.exe"})
    EXPECT_FALSE(AgentVersionInfo::NamesAgent(n)) << n;
}

// The engine's walks stop at a reply that repeats the name asked for: the agent-name column
// of an agent that does so is read once, and the search gives up instead of looping.
TEST(AgentVersionInfo, AnAgentRepeatingTheNameAskedForEndsTheSearch) {
  const char* kAgent = "10.0.0.7";
  const std::string kNames = ".1.3.6.1.4.1.32473.11.2.7.2.1.4";
  tavtest::FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  fake.SetInteger(kAgent, "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
  fake.SetText(kAgent, "public", kNames + ".1", "other.exe");
  // This row would match, so the update fails only because the walk never gets past row 1.
  fake.SetText(kAgent, "public", kNames + ".2", "TxMgHost.exe");
  fake.RepeatNameOnGetNext(kAgent, kNames + ".1");
  SnmpSession session;
  session.SetAgent(kAgent);
  session.SetCommunity("public");
  ASSERT_TRUE(session.OpenSession());
  AgentVersionInfo info;
  EXPECT_FALSE(info.UpdateAgentVersion(session));
  EXPECT_LT(fake.RequestCount(), 10);
}

}  // namespace

/*
 * Checks how a monitored server takes its settings: the mode and its flags, the sampling interval
 * asked from the agent, and the rows of the monitored and discovered lists. The interval and
 * reload tests change the agent or the database behind a ServerScenario, call the server method
 * directly, then compare the server's fields with its agent version info, the database or the page
 * tree file. Interval checks need an open SNMP session; the reload is called without one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/engine/server/server_fixture.h"

namespace servertest {
namespace {

TEST(ManagedServerSettings, Modes) {
  struct Case { int mode; bool logging, alerting; const char* name; };
  const Case kCases[] = {
      {0, false, false, "<!=DVCT_Monitor=RUXMSG>Monitor<!/DVCT_Monitor>"},
      {1, true, false, "<!=DVCT_Monitor_Log=RUXMSG>Monitor & Log<!/DVCT_Monitor_Log>"},
      {2, false, true, "<!=DVCT_Monitor_Alert=RUXMSG>Monitor & Alert<!/DVCT_Monitor_Alert>"},
      {3, true, true, "<!=DVCT_Monitor_Log_Alert=RUXMSG>Monitor, Log & Alert<!/DVCT_Monitor_Log_Alert>"},
  };
  tavtest::TempRegistry registry;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    ManagedServer server("S1");
    server.SetMode(c.mode);
    EXPECT_EQ(c.logging, server.IsLogging());
    EXPECT_EQ(c.alerting, server.IsAlerting());
    EXPECT_EQ(c.name, server.GetModeName());
    // After mode 1, for example, logging stays on and alerting off, so the flags come from the
    // last known mode and not from the bits of 7.
    server.SetMode(7);  // stored, flags kept, no name
    EXPECT_EQ(7, server.GetMode());
    EXPECT_EQ(c.logging, server.IsLogging());
    EXPECT_EQ(c.alerting, server.IsAlerting());
    EXPECT_EQ("", server.GetModeName());
  }
  // A new server has next run time 0 and needs a reload, so at time 0 it is due for a load but not
  // yet for a sample.
  ManagedServer fresh("S2");
  EXPECT_EQ(2, fresh.GetMode());
  EXPECT_TRUE(fresh.IsReloadNeeded());
  EXPECT_EQ(0, fresh.GetNextRunTime());
  EXPECT_TRUE(fresh.IsDueForLoad(0));
  EXPECT_FALSE(fresh.IsDueForSample(0));
}

TEST(ManagedServerSettings, SamplingIntervalFromTheAgent) {
  struct Case {
    const char* name;
    int current;   // Sample_Seconds before
    // Since -1 means that no value is set in the fake, the negative answer is tested with -5.
    int agent;     // the agent's polling interval; -1: no answer
    int want;
    bool changed;
  };
  const Case kCases[] = {
      {"new server, agent silent", 0, -1, 120, true},
      {"agent says 0: kept", 60, 0, 60, false},
      {"agent negative: kept", 60, -5, 60, false},
      {"60 to 30", 60, 30, 30, true},
      {"same", 60, 60, 60, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ServerScenario s;
    if (c.agent != -1) s.fake.SetInteger(kFakeAgent, kCommunity, ManagedServer::kPollingIntervalOid, c.agent);
    s.server->SetSampleSeconds(c.current);
    ASSERT_TRUE(s.server->OpenSNMP());
    s.server->SetConfigLogPending(false);
    EXPECT_EQ(c.changed, s.server->CheckSampleInterval());
    s.server->CloseSNMP();
    EXPECT_EQ(c.want, s.server->GetSampleSeconds());
    EXPECT_EQ(c.want, s.server->GetAgentVersionInfo().GetSampleSeconds());
    // The row starts at 60, so a changed interval must also have been written to the database: 120
    // for the silent agent, 30 for the shorter one.
    EXPECT_EQ(std::vector<std::string>{c.changed ? std::to_string(c.want) : "60"},
              Column("SELECT Sample_Seconds FROM TAV_Monitored_Servers", "Sample_Seconds"));
  }
  // In the cycle a change also asks for the configuration rows and is logged.
  ServerScenario s;
  // Overrides the scenario's 60, so the load meets the first table row: no current interval and a
  // silent agent, which gives 120.
  s.server->SetSampleSeconds(0);
  ASSERT_TRUE(s.Load()) << s.Log();
  EXPECT_EQ(120, s.server->GetSampleSeconds());
  EXPECT_EQ(1u, s.Occurrences("fixture-srv1 - Sampling frequency changed - session resetting"));
}

TEST(ManagedServerSettings, ReloadTakesTheListRowsOver) {
  // The scenario inserts its rows under the plain serial, so the updates below move them to this
  // one. The quote is doubled in the SQL text, and the lookup by serial must cope with it too.
  ServerScenario s("10.0.0.1", "FX'1234");  // a serial with a quote stays a literal
  ASSERT_TRUE(RunSql(true, {
      "UPDATE TAV_Monitored_Servers SET Server_Serial = 'FX''1234', Mode_Of_Operation = 1, Analysis_Samples = 9",
      "UPDATE TAV_Discovered_Servers SET Server_Serial = 'FX''1234', Server_Name = 'new-name', Server_IP = '10.0.0.9'"}));
  // The page tree written under the former name follows the new one.
  const std::string oldTree = ManagedServer::ConfigTreeFilePath("fixture-srv1");
  const std::string newTree = ManagedServer::ConfigTreeFilePath("new-name");
  ASSERT_TRUE(s.server->WriteConfigTree(nullptr));
  // Kept before the reload, to show that the file moves with its content intact and is gone from
  // the old path.
  const std::string tree = tavtest::ReadFile(oldTree);
  s.server->SetSettingsChanged(true);
  s.server->SetConfigLogPending(false);
  s.server->ReloadSettings();
  EXPECT_FALSE(s.server->IsSettingsChanged());
  EXPECT_EQ("new-name", s.server->GetServerName());
  EXPECT_EQ(0, access(newTree.c_str(), F_OK));
  EXPECT_EQ(tree, tavtest::ReadFile(newTree));
  EXPECT_NE(0, access(oldTree.c_str(), F_OK));
  EXPECT_EQ("new-name", s.server->GetAgentVersionInfo().GetServerName());
  EXPECT_EQ("10.0.0.9", s.server->GetServerIp());
  EXPECT_EQ(1, s.server->GetMode());
  EXPECT_TRUE(s.server->IsLogging());
  EXPECT_EQ(9, s.server->GetAnalysisSamplesSetting());
  EXPECT_EQ(9, s.server->GetAnalysisSamples());
  EXPECT_TRUE(s.server->IsConfigLogPending());

  // No row (or more than one): nothing taken over, the flag still cleared.
  ASSERT_TRUE(RunSql(true, {"DELETE FROM TAV_Monitored_Servers"}));
  // The first reload cleared the flag, so it is set again; otherwise the check below would prove
  // nothing.
  s.server->SetSettingsChanged(true);
  s.server->ReloadSettings();
  EXPECT_FALSE(s.server->IsSettingsChanged());
  EXPECT_EQ("new-name", s.server->GetServerName());
  // Reset removes the file it wrote, under the name it has now.
  s.server->Reset();
  EXPECT_NE(0, access(newTree.c_str(), F_OK));
}

}  // namespace
}  // namespace servertest

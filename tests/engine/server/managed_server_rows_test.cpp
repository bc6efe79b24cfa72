#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "platform/database/catalog_folder.h"
#include "platform/database/fault_plan.h"
#include "platform/database/handle_pool.h"
#include "tests/engine/server/server_fixture.h"
#include "tests/fakes/read_only_file.h"

namespace servertest {
namespace {

std::string RowsIsoTime(std::time_t t) {
  std::string iso;
  GetTimestampText(t, iso);
  return iso;
}

int NodeCount(GenericObject* node) {
  int n = 1;
  for (int i = 0; i < node->GetChildCount(); ++i) n += NodeCount(node->GetChild(i));
  return n;
}

TEST(ManagedServerRows, TwoSamplesWriteTheConfigurationOnceAndMetricsTwice) {
  ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  // The first sample falls due one interval after the load and is logged.
  EXPECT_EQ(kStart + 60, s.server->GetNextSampleTime());
  s.SampleNow();
  EXPECT_EQ(1, Count("Server_Metrics"));
  s.SampleNow();
  ASSERT_EQ(StateOk, s.server->GetState()) << s.Log();
  const int nodes = NodeCount(s.server.get());

  EXPECT_EQ(1, Count("Server_Cfg"));
  EXPECT_EQ(nodes, Count("Node_Cfg"));
  EXPECT_LT(0, Count("Processor_Cfg"));
  EXPECT_LT(0, Count("Host_Bus_Cfg"));
  EXPECT_EQ(2, Count("Server_Metrics"));
  EXPECT_EQ(2 * Count("Host_Bus_Cfg"), Count("PCI_Bus_Metrics"));

  // A server logged for the first time: no change, detected at its own configuration time.
  const std::string cfgTime = RowsIsoTime(kStart);
  EXPECT_EQ(std::vector<std::string>{"0"}, Column("SELECT Changes_Detected FROM Server_Cfg", "Changes_Detected"));
  EXPECT_EQ(std::vector<std::string>{cfgTime},
            Column("SELECT Changes_Detected_Time FROM Server_Cfg", "Changes_Detected_Time"));
  std::string tree;
  ASSERT_TRUE(s.server->ReadConfigTreeFile(tree));
  EXPECT_EQ(std::vector<std::string>{tree}, Column("SELECT Cfg_Tree FROM Server_Cfg", "Cfg_Tree"));
  // Node names keep their message markup as written, in the file and in Cfg_Tree.
  EXPECT_NE(std::string::npos, tree.find(", \"<!=")) << tree;
  EXPECT_EQ(std::string::npos, tree.find("\\x3C")) << tree;

  // Node rows in Node_Seq order, the server's first.
  std::vector<std::string> seqs = Column("SELECT Node_Seq FROM Node_Cfg ORDER BY Node_Seq", "Node_Seq");
  ASSERT_EQ(static_cast<size_t>(nodes), seqs.size());
  for (int i = 0; i < nodes; ++i) EXPECT_EQ(std::to_string(i + 1), seqs[i]);
  EXPECT_EQ(std::vector<std::string>({"Server", "Kelvador QZ410 V4"}),
            std::vector<std::string>({Column("SELECT Node_Id FROM Node_Cfg WHERE Node_Seq = 1", "Node_Id").at(0),
                                      Column("SELECT Node_Name FROM Node_Cfg WHERE Node_Seq = 1", "Node_Name").at(0)}));
  EXPECT_EQ(0u, Column("SELECT Cfg_Text FROM Node_Cfg WHERE Node_Seq = 1", "Cfg_Text")
                    .at(0)
                    .find("$\"<!=DVST_Server_model=RUXMSG>*Server Model<!/DVST_Server_model>\"|"));

  // Cfg_Issues only for the nodes that have issues.
  int withIssues = 0;
  std::vector<GenericObject*> todo = {s.server.get()};
  while (!todo.empty()) {
    GenericObject* node = todo.back();
    todo.pop_back();
    TextLines issues;
    if (static_cast<HardwareComponent*>(node)->ListConfigIssues(issues) && !issues.empty()) ++withIssues;
    for (int i = 0; i < node->GetChildCount(); ++i) todo.push_back(node->GetChild(i));
  }
  EXPECT_LT(0, withIssues);  // the fixture server has some
  EXPECT_EQ(withIssues, Count("Node_Cfg", "Cfg_Issues IS NOT NULL"));

  // Metrics rows: one per sample, the tree status one character per node.
  std::vector<std::string> status = Column("SELECT Tree_Status FROM Server_Metrics", "Tree_Status");
  ASSERT_EQ(2u, status.size());
  EXPECT_EQ(static_cast<size_t>(nodes), status[0].size());
  EXPECT_EQ(std::vector<std::string>(2, cfgTime), Column("SELECT Cfg_Time FROM Server_Metrics", "Cfg_Time"));
}

TEST(ManagedServerRows, ChangesDetectedAgainstTheLastStoredRow) {
  struct Case {
    const char* name;
    std::function<void(ServerScenario&)> change;  // before the second load
    int mask;
    bool detectedNow;  // Changes_Detected_Time is the new Cfg_Time (else the first one)
  };
  const Case kCases[] = {
      {"nothing changed", [](ServerScenario&) {}, 0, false},
      {"name and tree changed",
       [](ServerScenario& s) {
         s.server->SetServerName("renamed-srv1");
         s.fake.SetText(kFakeAgent, kCommunity, ManagedServer::kProductNameOid, "Kelvador QZ410 V5");
       },
       3, true},
      {"operating system changed",
       [](ServerScenario& s) { s.fake.SetText(kFakeAgent, kCommunity, ManagedServer::kOsVersionOid, "5.2.3791"); },
       4, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ServerScenario s;
    ASSERT_TRUE(s.Load()) << s.Log();
    s.SampleNow();
    c.change(s);
    const std::time_t reload = kStart + 3600;
    s.server->SetReloadNeeded(true);
    s.Cycle(reload);
    ASSERT_EQ(StateOk, s.server->GetState()) << s.Log();
    s.SampleNow();
    std::vector<std::string> masks =
        Column("SELECT Changes_Detected FROM Server_Cfg ORDER BY Cfg_Time", "Changes_Detected");
    std::vector<std::string> times =
        Column("SELECT Changes_Detected_Time FROM Server_Cfg ORDER BY Cfg_Time", "Changes_Detected_Time");
    ASSERT_EQ(2u, masks.size());
    EXPECT_EQ(std::to_string(c.mask), masks[1]);
    EXPECT_EQ(RowsIsoTime(c.detectedNow ? reload : kStart), times[1]);
  }
}

TEST(ManagedServerRows, TheProcessorAverageIsARealDivision) {
  ServerScenario s;
  const std::string busy = ".1.3.6.1.4.1.32473.19.2.3.2.1.4.";
  const uint32_t values[] = {45, 36, 31, 25};
  for (int i = 0; i < 4; ++i) s.fake.SetGauge(kFakeAgent, kCommunity, busy + std::to_string(i + 1), values[i]);
  ASSERT_TRUE(s.Load()) << s.Log();
  ASSERT_EQ(4, s.server->GetCPUSubsystem().GetUtilizationNodeCount());
  s.SampleNow();
  s.SampleNow();
  EXPECT_EQ(std::vector<std::string>(2, "34.25"),
            Column("SELECT Average_Processor_Busy FROM Server_Metrics", "Average_Processor_Busy"));
  EXPECT_DOUBLE_EQ(34.25, s.server->GetCPUSubsystem().GetAverageUtilization().GetAverage());
}

TEST(ManagedServerRows, NoLoggingModeWritesNothingUntilLoggingIsSwitchedOn) {
  ServerScenario s;
  s.server->SetMode(ModeMonitorAlert);
  ASSERT_TRUE(s.Load()) << s.Log();
  s.SampleNow();
  EXPECT_EQ(0, Count("Server_Cfg"));
  EXPECT_EQ(0, Count("Server_Metrics"));
  s.server->SetMode(ModeMonitorLog);
  s.SampleNow();
  EXPECT_EQ(1, Count("Server_Cfg"));
  EXPECT_EQ(1, Count("Server_Metrics"));
}

TEST(ManagedServerRows, AFailedMetricsInsertSuspendsLoggingOnceAndForAll) {
  ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  ASSERT_TRUE(RunSql(true, {"DROP TABLE Server_Metrics"}));
  s.SampleNow();
  EXPECT_TRUE(s.server->IsLoggingSuspended());
  EXPECT_EQ(1u, s.Occurrences("fixture-srv1 - Logging suspended"));
  EXPECT_EQ(1, Count("Server_Cfg"));  // committed before the metrics part
  const std::string before = s.Log();
  s.SampleNow();
  s.SampleNow();
  EXPECT_EQ(StateOk, s.server->GetState());
  EXPECT_EQ(before, s.Log());  // silence: nothing tried, nothing logged
  EXPECT_FALSE(s.server->LogData());
}

TEST(ManagedServerRows, AFailedConfigurationStatementRollsBackTheWholeConfiguration) {
  ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  ASSERT_TRUE(RunSql(true, {"DROP TABLE Host_Bus_Cfg"}));  // the last subsystem's rows
  s.SampleNow();
  EXPECT_TRUE(s.server->IsLoggingSuspended());
  EXPECT_EQ(1u, s.Occurrences("Logging suspended"));
  EXPECT_EQ(0, Count("Server_Cfg"));
  EXPECT_EQ(0, Count("Node_Cfg"));
  EXPECT_EQ(0, Count("Server_Metrics"));
}

TEST(ManagedServerRows, TheManagementServerForgettingTheDeviceStopsMonitoring) {
  // Only an answer that the device is gone stops monitoring; a failed query does not.
  struct Case {
    const char* name;
    const char* managementSql;
    bool keep;
  };
  const Case kCases[] = {
      {"device still known", nullptr, true},
      {"device gone", "DELETE FROM DEVICES WHERE DeviceKey = 501", false},
      {"query failed", "DROP TABLE DEVICES", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ServerScenario s;
    ASSERT_TRUE(s.Load()) << s.Log();
    if (c.managementSql != nullptr) ASSERT_TRUE(RunSql(false, {c.managementSql}));
    s.SampleNow();
    EXPECT_EQ(c.keep, s.server->IsKeepMonitoring());  // a worker removes the server at once
    EXPECT_EQ(c.keep ? 0u : 1u,
              s.Occurrences("Device does not exist in KOR - setting is monitored flag to false"));
    EXPECT_EQ(std::vector<std::string>{c.keep ? "1" : "0"},
              Column("SELECT Is_Monitored FROM TAV_Monitored_Servers", "Is_Monitored"));
  }
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// An engine started on a read-only product catalog writes nothing, suspends nothing, and
// writes the sample after the file became writable.
TEST(ManagedServerRows, AReadOnlyCatalogIsWrittenFromTheFirstSampleAfterItBecameWritable) {
  ServerScenario s;
  tavtest::ReadOnlyFile catalog(platform::database::FindCatalogFile(s.install.CatalogFolder(), "TAV_v3_0"));
  if (!catalog.Holds()) GTEST_SKIP() << "this thread writes read-only files";
  platform::database::HandlePool::Clear();  // the engine starts: no handle is open yet
  ASSERT_TRUE(s.Load()) << s.Log();
  s.SampleNow();
  s.SampleNow();
  EXPECT_EQ(0, Count("Server_Cfg"));
  EXPECT_EQ(0, Count("Server_Metrics"));
  EXPECT_FALSE(s.server->IsLoggingSuspended());
  EXPECT_LT(0u, s.Occurrences("attempt to write a readonly database")) << s.Log();

  catalog.MakeWritable();
  s.SampleNow();
  EXPECT_EQ(1, Count("Server_Cfg")) << s.Log();
  EXPECT_EQ(1, Count("Server_Metrics"));
}

// The configuration's static analysis, refused while the catalog is read-only, is tried
// again at every sample: its statement is logged at the first refusal only, however long the
// spell, and the count of refused attempts once it is stored.
TEST(ManagedServerRows, AReadOnlySpellLogsTheRefusedStaticAnalysisOnce) {
  constexpr int kCycles = 20;
  ServerScenario s;
  ASSERT_TRUE(RunSql(true, {"INSERT INTO Latest_Static_Analysis (TAV_Device_Key, Cfg_Time, Server_Serial, "
                            "Static_Analysis) VALUES (7, '2005-10-01 00:00:00', 'FX1234SRV1', 'older')"}));
  tavtest::ReadOnlyFile catalog(platform::database::FindCatalogFile(s.install.CatalogFolder(), "TAV_v3_0"));
  if (!catalog.Holds()) GTEST_SKIP() << "this thread writes read-only files";
  platform::database::HandlePool::Clear();
  ASSERT_TRUE(s.Load()) << s.Log();
  for (int i = 0; i < kCycles; ++i) s.SampleNow();
  EXPECT_EQ(1u, s.Occurrences("UPDATE Latest_Static_Analysis SET")) << s.Log();
  EXPECT_EQ(0u, s.Occurrences("Latest_Static_Analysis stored after"));

  catalog.MakeWritable();
  s.SampleNow();
  EXPECT_EQ(1u, s.Occurrences("UPDATE Latest_Static_Analysis SET"));
  EXPECT_EQ(1u, s.Occurrences("Latest_Static_Analysis stored after " + std::to_string(kCycles + 1) +
                              " failed attempts"))
      << s.Log();
  EXPECT_EQ(std::vector<std::string>{"FX1234SRV1"},
            Column("SELECT Server_Serial FROM Latest_Static_Analysis WHERE TAV_Device_Key = 7", "Server_Serial"));
  EXPECT_NE(std::vector<std::string>{"older"},
            Column("SELECT Static_Analysis FROM Latest_Static_Analysis", "Static_Analysis"));
  EXPECT_EQ(1, Count("Server_Metrics"));
}

// The sampling interval the agent gives at the start, refused while the catalog is read-only,
// is stored in the server's row at the first cycle after the file became writable; its
// statement is logged at the first refusal only, and the count once stored.
TEST(ManagedServerRows, ASamplingIntervalRefusedAtTheStartIsStoredWithinAnIntervalOfTheSpellsEnd) {
  ServerScenario s;
  s.fake.SetInteger(kFakeAgent, kCommunity, ManagedServer::kPollingIntervalOid, 30);
  tavtest::ReadOnlyFile catalog(platform::database::FindCatalogFile(s.install.CatalogFolder(), "TAV_v3_0"));
  if (!catalog.Holds()) GTEST_SKIP() << "this thread writes read-only files";
  platform::database::HandlePool::Clear();
  ASSERT_TRUE(s.Load()) << s.Log();
  EXPECT_EQ(30, s.server->GetSampleSeconds());
  s.SampleNow();
  s.SampleNow();
  EXPECT_EQ(std::vector<std::string>{"60"}, Column("SELECT Sample_Seconds FROM TAV_Monitored_Servers", "Sample_Seconds"));
  EXPECT_EQ(1u, s.Occurrences("UPDATE TAV_Monitored_Servers SET Sample_Seconds")) << s.Log();

  catalog.MakeWritable();
  s.SampleNow();  // the next cycle, one interval at most after the spell's end
  EXPECT_EQ(std::vector<std::string>{"30"}, Column("SELECT Sample_Seconds FROM TAV_Monitored_Servers", "Sample_Seconds"))
      << s.Log();
  EXPECT_EQ(1u, s.Occurrences("Sample_Seconds stored after 3 failed attempts")) << s.Log();
  s.SampleNow();
  EXPECT_EQ(1u, s.Occurrences("UPDATE TAV_Monitored_Servers SET Sample_Seconds"));
}

TEST(ManagedServerRows, AFailedCommitWritesTheConfigurationAtTheNextSample) {
  ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  // The first sample's first commit is its configuration's (with no row stored yet, the
  // comparison with the last stored row commits nothing).
  platform::database::ScopedFaultPlan plan;
  platform::database::FaultPlan::Fail(platform::database::FaultPoint::Commit, 1);
  s.SampleNow();
  EXPECT_EQ(0, Count("Server_Cfg"));
  EXPECT_EQ(0, Count("Node_Cfg"));
  EXPECT_EQ(0, Count("Server_Metrics"));
  EXPECT_FALSE(s.server->IsLoggingSuspended());

  s.SampleNow();
  EXPECT_EQ(1, Count("Server_Cfg"));
  EXPECT_LT(1, Count("Node_Cfg"));
  EXPECT_EQ(1, Count("Server_Metrics"));
}

}  // namespace
}  // namespace servertest

/*
 * Checks that stopping, changing and refreshing monitored servers keeps two places in step: the
 * rows in the product database and the live server objects. Each test starts from the same rows,
 * adds live servers for some serials, calls one of the maintenance functions and then looks at
 * both sides. A live server learns of a change through its settings-changed or keep-monitoring
 * flag. Enclosure settings are checked in the rows alone.
 */
#include "engine/web/monitored_list_maintenance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/web/device_lookup.h"
#include "tests/engine/web/web_test_support.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::BusyWorker;
using tavtest::LiveServers;
using tavtest::ProductRows;
using tavtest::Rows;
using tavtest::RunProductSql;

// The fixed order by device key lets the tests compare the whole result with a literal list: S1,
// S2, S3, DUP, GONE.
const char* kMonitoredRows =
    "SELECT Server_Serial, Mode_Of_Operation, Analysis_Samples, Is_Monitored FROM TAV_Monitored_Servers "
    "ORDER BY TAV_Device_Key";

class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    tavtest::QuickRetries(3);
    // Each serial stands for one situation: S1 and S3 are monitored, S2 is known but not
    // monitored, DUP is reported by two devices, and GONE has a monitored row without a discovered
    // one. The 120 sample seconds of S2 let a later test recognise values read from its row.
    RunProductSql(R"(
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP) VALUES (11, 'S1', 'one', '10.0.0.1');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP) VALUES (12, 'S2', 'two', '10.0.0.2');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP) VALUES (13, 'S3', 'three', '10.0.0.3');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP) VALUES (14, 'DUP', 'dup-a', '10.0.0.4');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP) VALUES (15, 'DUP', 'dup-b', '10.0.0.5');
INSERT INTO TAV_Monitored_Servers VALUES (1, 'S1', 0, 5, 0, 1, 1);
INSERT INTO TAV_Monitored_Servers VALUES (2, 'S2', 0, 5, 120, 1, 0);
INSERT INTO TAV_Monitored_Servers VALUES (3, 'S3', 2, 5, 0, 1, 1);
INSERT INTO TAV_Monitored_Servers VALUES (4, 'DUP', 0, 5, 0, 1, 1);
INSERT INTO TAV_Monitored_Servers VALUES (5, 'GONE', 1, 5, 0, 0, 1);
)");
  }
  // The retry policy outlives the fixture, so a default one is put back; otherwise a test's own
  // wait function would stay in force for tests outside this fixture.
  void TearDown() override { SetLookupRetryPolicy(LookupRetryPolicy()); }

  tavtest::TestInstallation m_install;
  // Declared after the installation and therefore destroyed before it, so the live servers go
  // while the installation still exists.
  LiveServers m_live;
};

TEST_F(Maintenance, StopClearsTheRowAndDeactivatesTheLiveServer) {
  ManagedServer* one = m_live.Add("S1");
  ManagedServer* three = m_live.Add("S3");
  // A serial without a row refuses the whole stop.
  EXPECT_FALSE(StopMonitoringServer({"S3", "NOPE"}));
  EXPECT_TRUE(three->IsKeepMonitoring());
  // GONE has no live server: its row is cleared all the same.
  EXPECT_TRUE(StopMonitoringServer({"S1", "GONE"}));
  EXPECT_FALSE(one->IsKeepMonitoring());
  EXPECT_TRUE(three->IsKeepMonitoring());
  // Only the monitored flag of S1 and GONE changes; mode and samples stay. S3 keeps its 1 because
  // the refused call wrote nothing. S2 was 0 from the start.
  EXPECT_EQ((Rows{{"S1", "0", "5", "0"}, {"S2", "0", "5", "0"}, {"S3", "2", "5", "1"}, {"DUP", "0", "5", "1"},
                  {"GONE", "1", "5", "0"}}),
            ProductRows(kMonitoredRows));
  EXPECT_TRUE(StopMonitoringServer({}));
}

// A worker in the middle of a cycle holds the server's lock; the list pages must neither wait
// for it (they hold the list-page lock) nor lose the change.
TEST_F(Maintenance, BusyServersTakeStopAndSettingsWithoutAWait) {
  ManagedServer* one = m_live.Add("S1");
  ManagedServer* three = m_live.Add("S3");
  LookupRetryPolicy failOnWait;
  // Replaces the pause between lookup retries, so an attempt to wait is recorded as a failure
  // instead of only making the test slower.
  failOnWait.wait = [](int) { ADD_FAILURE() << "the list maintenance waited for a busy server"; };
  SetLookupRetryPolicy(failOnWait);
  BusyWorker busyOne(one);
  BusyWorker busyThree(three);
  EXPECT_TRUE(ApplyServerSettings({"S1"}, 2, 6, 1));
  EXPECT_TRUE(one->IsSettingsChanged());
  EXPECT_EQ(1u, LiveServers::Find("S1").size());  // no second object for a busy server
  EXPECT_TRUE(StopMonitoringServer({"S1", "S3"}));
  EXPECT_FALSE(one->IsKeepMonitoring());
  EXPECT_FALSE(three->IsKeepMonitoring());
  // S1 holds the new mode 2 and window 6 as well as the cleared flag, so the stop did not
  // overwrite the settings applied just before it.
  EXPECT_EQ((Rows{{"S1", "2", "6", "0"}, {"S3", "2", "5", "0"}}),
            ProductRows("SELECT Server_Serial, Mode_Of_Operation, Analysis_Samples, Is_Monitored "
                        "FROM TAV_Monitored_Servers WHERE Server_Serial IN ('S1', 'S3') ORDER BY 1"));
}

TEST_F(Maintenance, ApplyReachesLiveServersAndStartsNewOnes) {
  ManagedServer* one = m_live.Add("S1");
  EXPECT_TRUE(ApplyServerSettings({"S1", "S2", "S3", "DUP"}, 3, 9, 1));
  // S1 live: told to re-read; S2 started from its rows; S3 was marked monitored without a
  // live server and gets one now; DUP is reported by two devices and starts none.
  EXPECT_TRUE(one->IsSettingsChanged());
  EXPECT_EQ(1u, LiveServers::Find("S1").size());
  std::vector<ManagedServer*> two = LiveServers::Find("S2");
  ASSERT_EQ(1u, two.size());
  EXPECT_EQ(12, two[0]->GetCorvaneDeviceKey());
  EXPECT_EQ(2, two[0]->GetDeviceKey());
  EXPECT_EQ("two", two[0]->GetServerName());
  EXPECT_EQ("10.0.0.2", two[0]->GetServerIp());
  EXPECT_EQ(3, two[0]->GetMode());
  EXPECT_TRUE(two[0]->IsLogging());
  EXPECT_TRUE(two[0]->IsAlerting());
  // The call passes mode 3 and window 9 but no sample time, so 120 can only come from the stored
  // row.
  EXPECT_EQ(120, two[0]->GetSampleSeconds());
  EXPECT_EQ(9, two[0]->GetAnalysisSamplesSetting());
  EXPECT_TRUE(two[0]->IsKeepMonitoring());
  EXPECT_EQ(1u, LiveServers::Find("S3").size());
  EXPECT_TRUE(LiveServers::Find("DUP").empty());
  // DUP gets the new settings and stays marked as monitored although no server was started for it.
  // GONE was not in the list and is unchanged.
  EXPECT_EQ((Rows{{"S1", "3", "9", "1"}, {"S2", "3", "9", "1"}, {"S3", "3", "9", "1"}, {"DUP", "3", "9", "1"},
                  {"GONE", "1", "5", "1"}}),
            ProductRows(kMonitoredRows));

  // Without bring-online a live server stays monitored, one without a live server is not.
  LiveServers::Clear();
  // The clear removed the earlier objects, so the pointer is taken again. With the last argument
  // 0, S1 keeps its flag because it is live, while S2 drops from 1 to 0 and is not started.
  one = m_live.Add("S1");
  EXPECT_TRUE(ApplyServerSettings({"S1", "S2"}, 1, 4, 0));
  EXPECT_TRUE(one->IsKeepMonitoring());
  EXPECT_EQ(1, LiveServers::Count());
  EXPECT_EQ((Rows{{"S1", "1", "4", "1"}, {"S2", "1", "4", "0"}}),
            ProductRows("SELECT Server_Serial, Mode_Of_Operation, Analysis_Samples, Is_Monitored "
                        "FROM TAV_Monitored_Servers WHERE Server_Serial IN ('S1', 'S2') ORDER BY 1"));
  EXPECT_TRUE(ApplyServerSettings({}, 1, 4, 1));
}

TEST_F(Maintenance, ApplyReportsAFailedUpdateAfterTheWholeList) {
  // The trigger makes SQLite abort any update of the S3 row. S3 comes first in the list, so the
  // changed DUP row shows that the work went on after the failure, and the false result shows that
  // the failure was still reported.
  tavtest::RunStatement(tavtest::TestCatalogs::kProductConnection,
                        "CREATE TRIGGER refuse_s3 BEFORE UPDATE ON TAV_Monitored_Servers "
                        "WHEN OLD.Server_Serial = 'S3' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(ApplyServerSettings({"S3", "DUP"}, 1, 7, 0));
  EXPECT_EQ((Rows{{"S3", "2", "5", "1"}, {"DUP", "1", "7", "0"}}),
            ProductRows("SELECT Server_Serial, Mode_Of_Operation, Analysis_Samples, Is_Monitored "
                        "FROM TAV_Monitored_Servers WHERE Server_Serial IN ('S3', 'DUP') ORDER BY TAV_Device_Key"));
  EXPECT_FALSE(StopMonitoringServer({"S3", "DUP"}));
}

TEST_F(Maintenance, RefreshStartsMissingServersAndTellsTheOthersToReread) {
  ManagedServer* one = m_live.Add("S1");
  // Servers are started for serials that are both monitored and discovered: S3 and DUP join the
  // live S1, which makes three. Unlike applying settings, a refresh does start a server for DUP.
  RefreshMonitoredServers();
  EXPECT_TRUE(one->IsSettingsChanged());
  ASSERT_EQ(1u, LiveServers::Find("S3").size());
  EXPECT_EQ("three", LiveServers::Find("S3")[0]->GetServerName());
  // Two discovered rows for one serial: one server, told once more to re-read.
  std::vector<ManagedServer*> dup = LiveServers::Find("DUP");
  ASSERT_EQ(1u, dup.size());
  EXPECT_TRUE(dup[0]->IsSettingsChanged());
  EXPECT_TRUE(LiveServers::Find("S2").empty());    // not monitored
  EXPECT_TRUE(LiveServers::Find("GONE").empty());  // not discovered now
  EXPECT_EQ(3, LiveServers::Count());
}

TEST_F(Maintenance, StorageSettingsGoToTheRows) {
  RunProductSql(R"(
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Serial_Number, Analysis_Samples, Log_Statistics) VALUES (40, 'a', 'ENC-1', 5, 0);
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Serial_Number, Analysis_Samples, Log_Statistics) VALUES (41, 'b', 'ENC-2', 5, 0);
)");
  // The logging value is not limited to 0 and 1: 2 is stored as given.
  EXPECT_TRUE(UpdateStorageSettings({"ENC-1"}, 2, 7));
  // Refused, with no row changed: a serial without a row, a negative logging value, a
  // window out of range.
  EXPECT_FALSE(UpdateStorageSettings({"ENC-2", "NONE"}, 1, 9));
  EXPECT_FALSE(UpdateStorageSettings({"ENC-2"}, -1, 9));
  EXPECT_FALSE(UpdateStorageSettings({"ENC-2"}, 1, 26));
  EXPECT_EQ((Rows{{"ENC-1", "2", "7"}, {"ENC-2", "0", "5"}}),
            ProductRows("SELECT Serial_Number, Log_Statistics, Analysis_Samples FROM TAV_Licensed_Storage ORDER BY 1"));
}

TEST_F(Maintenance, SettingsOutOfRangeOrUnknownSerialsChangeNothing) {
  // S3 is live so that a notice sent in spite of a refusal would show in its flag.
  ManagedServer* three = m_live.Add("S3");
  const struct {
    const char* name;
    std::vector<std::string> serials;
    int mode;
    int samples;
  } cases[] = {
      {"mode below 0", {"S3"}, -1, 5},     {"mode above 3", {"S3"}, 4, 5},
      {"window below 2", {"S3"}, 1, 1},    {"window above 25", {"S3"}, 1, 26},
      {"negative window", {"S3"}, 1, -5},  {"serial without a row", {"S2", "NOPE"}, 1, 5},
  };
  // Taken once before the loop, so each refused call is compared with the same untouched rows. In
  // the last case S2 is valid and comes before NOPE; handling serials one by one without checking
  // them all first would change its row.
  const Rows before = ProductRows(kMonitoredRows);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ApplyServerSettings(c.serials, c.mode, c.samples, 1));
    EXPECT_EQ(before, ProductRows(kMonitoredRows));
    EXPECT_FALSE(three->IsSettingsChanged());
    EXPECT_TRUE(LiveServers::Find("S2").empty());
  }
  // The ends of the ranges are taken.
  EXPECT_TRUE(ApplyServerSettings({"S3"}, 3, 25, 0));
  EXPECT_TRUE(ApplyServerSettings({"S3"}, 0, 2, 0));
}

}  // namespace

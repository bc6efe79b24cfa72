/*
 * Checks how servers known to the management server are copied into the product's discovered list
 * and then reconciled with its monitored list. Rows are planted by SQL in a test installation,
 * SyncDiscoveredServers or ReconcileMonitoredServers is called, and the tables are read back as
 * text and compared. Reconciling goes by serial number: a known serial keeps its key and settings,
 * a new one is numbered after the largest key in use. The failure cases look for the old rows
 * still in place, and the last case holds the list pages' lock to see the copy wait.
 */
#include "engine/web/discovered_server_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/web/list_page_lock.h"
#include "foundation/zr7_database_interface.h"
#include "tests/engine/web/web_test_support.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::ProductRows;
using tavtest::Rows;
using tavtest::RunManagementSql;
using tavtest::RunProductSql;

// The lists before the copy: a server the management server no longer knows (7), one it
// still knows with settings of its own (3, SER-B), an enclosure key (20) and the history of
// a device whose list row is gone (30).
constexpr const char* kProductRows = R"(
INSERT INTO TAV_Monitored_Servers VALUES (7, 'SER-OLD', 3, 9, 60, 1, 1);
INSERT INTO TAV_Monitored_Servers VALUES (3, 'SER-B', 1, 12, 30, 0, 1);
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Serial_Number, Analysis_Samples, Log_Statistics) VALUES (20, 'array', 'ENC-1', 5, 0);
INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Serial) VALUES (30, '2026-01-02 03:04:05', 'SER-GONE');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (1, 'SER-STALE', 'stale');
)";

const char* kDiscovered =
    "SELECT Corvane_Device_Key, Corvane_GUID, Server_Name, Product_Name, Server_Serial, OS_Name, Server_IP, "
    "Server_IP_Number, Agent_Version FROM TAV_Discovered_Servers ORDER BY Corvane_Device_Key";
// Column order matters to the tests: index 5 is Currently_Discovered, which the sync test edits by
// position. Sorting by key fixes the row order for the comparison.
const char* kMonitored =
    "SELECT TAV_Device_Key, Server_Serial, Mode_Of_Operation, Analysis_Samples, Sample_Seconds, "
    "Currently_Discovered, Is_Monitored FROM TAV_Monitored_Servers ORDER BY TAV_Device_Key";

// What both database forms give, a missing text read as "" whether null or a blank.
Rows Blanked(Rows rows) {
  // The rows came in by value, so blanking them leaves the caller's rows as they were.
  for (auto& row : rows)
    for (auto& field : row)
      if (field == "NULL" || field == " ") field = "";
  return rows;
}

const Rows kWantDiscovered = {
    {"101", "guid-101", "alpha", "QZ 410", "SER-A", "Windows Server 2003", "10.0.0.1", "167772161", "7.10"},
    {"102", "guid-102", "beta", "QZ 870", "SER-B", "Linux", "10.0.0.2", "167772162", "8.00"},
    {"109", "guid-109", "iota", "QZ 410", "", "Windows Server 2003", "10.0.0.9", "167772169", "7.10"},
    {"110", "", "kappa", "QZ 410", "SER-K", "Windows Server 2003", "10.0.0.10", "167772170", ""},
    {"111", "guid-111", "lambda", "QZ 410", "SER-A", "Windows Server 2003", "10.0.0.11", "167772171", "7.10"},
};

// Existing rows keep key and settings; new serials follow the largest key in use (30, a
// device's history); the server no longer known keeps its row, no longer current.
const Rows kWantMonitored = {
    {"3", "SER-B", "1", "12", "30", "1", "1"},
    {"7", "SER-OLD", "3", "9", "60", "0", "1"},
    {"31", "SER-A", "0", "5", "0", "1", "0"},
    {"32", "SER-K", "0", "5", "0", "1", "0"},
};

// The parameter names the database form. The installation is a member, so it is built before SetUp
// sends SQL to its databases.
class SyncTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    RunProductSql(kProductRows);
    RunManagementSql(tavtest::FixtureText("database/discovered_devices.sql"));
  }
  tavtest::TestInstallation m_install{GetParam()};
};

// Three copies run on the same installation, each starting from the rows the one before left. The
// five devices carry three distinct serials; SER-B already has key 3, so SER-A and SER-K take 30 +
// 1 and 30 + 2.
TEST_P(SyncTest, CopiesEveryServerWithAnAgentOnceAndReconciles) {
  ASSERT_TRUE(SyncDiscoveredServers());
  EXPECT_EQ(kWantDiscovered, Blanked(ProductRows(kDiscovered)));
  EXPECT_EQ(kWantMonitored, ProductRows(kMonitored));
  // The Oracle form writes a blank where SQL Server keeps the null.
  EXPECT_EQ((Rows{{std::string(GetParam()) == "Oracle" ? " " : "NULL"}}),
            ProductRows("SELECT Server_Serial FROM TAV_Discovered_Servers WHERE Corvane_Device_Key = 109"));

  // A second copy changes no key and adds no row.
  ASSERT_TRUE(SyncDiscoveredServers());
  EXPECT_EQ(kWantDiscovered, Blanked(ProductRows(kDiscovered)));
  EXPECT_EQ(kWantMonitored, ProductRows(kMonitored));

  // A device that comes later takes the next key; one that left keeps its row, not current.
  RunManagementSql(
      "DELETE FROM DEVICES WHERE DeviceKey = 102;"
      "INSERT INTO DEVICES (DeviceKey, GUID, Name, ProductName, ProductType) VALUES (120, 'g', 'nu', 'PL', 1);"
      "INSERT INTO DB_DEVICEINFOEX VALUES (120, 'SER-N', 'Linux', '2.6', 'x');"
      "INSERT INTO IPADDRESS VALUES (120, 0, '10.0.0.20', 1);"
      "INSERT INTO CIM_SOFTWAREIDENTITY VALUES (120, 'dvqox', '8.10', -1);");
  ASSERT_TRUE(SyncDiscoveredServers());
  Rows want = kWantMonitored;
  // Row 0 is SER-B. Device 102 was the one that reported it, so the flag drops to 0 while key 3
  // and the settings stay.
  want[0][5] = "0";
  // The largest key is now 32, so SER-N gets 33 and sorts last, which is why it can simply be
  // appended.
  want.push_back({"33", "SER-N", "0", "5", "0", "1", "0"});
  EXPECT_EQ(want, ProductRows(kMonitored));
}

// Dropping a source table makes the copy fail. The flags must stay at the planted 0 for key 3 and
// 1 for key 7; a successful copy turns both round, so a half-finished reconcile would show here.
TEST_P(SyncTest, FailedCopyKeepsThePreviousListsWhole) {
  RunManagementSql("DROP TABLE CIM_SOFTWAREIDENTITY");
  EXPECT_FALSE(SyncDiscoveredServers());
  Rows discovered = ProductRows("SELECT Server_Serial FROM TAV_Discovered_Servers");
  EXPECT_EQ((Rows{{"SER-STALE"}}), discovered);
  EXPECT_EQ((Rows{{"3", "0"}, {"7", "1"}}),
            ProductRows("SELECT TAV_Device_Key, Currently_Discovered FROM TAV_Monitored_Servers ORDER BY 1"));
}

INSTANTIATE_TEST_SUITE_P(BothDatabaseForms, SyncTest, ::testing::Values("MSSQL", "Oracle"));

// A fresh installation is the schema command's catalogs and nothing else of the product's.
TEST(FreshInstallation, DiscoversAServerOfTheManagementServer) {
  // No product rows are planted here, so whatever the lists hold afterwards came from the copy.
  tavtest::TestInstallation install;
  RunManagementSql(
      "INSERT INTO DEVICES (DeviceKey, GUID, Name, ProductName, ProductType) VALUES (5, 'g-5', 'omega', 'QX 20', 1);"
      "INSERT INTO DB_DEVICEINFOEX VALUES (5, 'SER-Q', 'Windows Server 2003', '5.2', 'Standard');"
      "INSERT INTO IPADDRESS VALUES (5, 0, '10.0.0.5', 167772165);"
      "INSERT INTO CIM_SOFTWAREIDENTITY VALUES (5, 'TxMgHost.exe', '7.10', -1);");
  ASSERT_TRUE(SyncDiscoveredServers());
  EXPECT_EQ((Rows{{"5", "omega", "SER-Q"}}),
            ProductRows("SELECT Corvane_Device_Key, Server_Name, Server_Serial FROM TAV_Discovered_Servers"));
  // A newly found server is listed as current but not monitored.
  EXPECT_EQ((Rows{{"SER-Q", "1", "0"}}),
            ProductRows("SELECT Server_Serial, Currently_Discovered, Is_Monitored FROM TAV_Monitored_Servers"));
}

// SER-X is waiting for a key, but with the TAV_Devices view gone the reconcile reports failure and
// inserts nothing. Numbering from a guessed start could reuse a key that another device holds.
TEST(Reconcile, StopsWithoutTheLargestKeyInUse) {
  tavtest::TestInstallation install;
  RunProductSql(
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial) VALUES (1, 'SER-X');"
      "DROP VIEW TAV_Devices");
  EXPECT_FALSE(ReconcileMonitoredServers());
  EXPECT_TRUE(ProductRows("SELECT * FROM TAV_Monitored_Servers").empty());
}

// With no key in use, S1 gets 1 and the next serial 2. The doubled quote stores S'2, so the serial
// must survive being written again with its quote. The blank serial gets no row.
TEST(Reconcile, EmptyKeyListStartsAtOneAndCountsUp) {
  tavtest::TestInstallation install;
  RunProductSql(
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial) VALUES (1, 'S1');"
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial) VALUES (2, 'S''2');"
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial) VALUES (3, '');");
  EXPECT_TRUE(ReconcileMonitoredServers());
  // Keys follow the management server's device keys.
  EXPECT_EQ((Rows{{"1", "S1"}, {"2", "S'2"}}),
            ProductRows("SELECT TAV_Device_Key, Server_Serial FROM TAV_Monitored_Servers ORDER BY 1"));
}

TEST(Sync, RefusesAManagementDatabaseNameThatIsNoPlainName) {
  tavtest::TestInstallation install;
  RunProductSql(kProductRows);
  ZR7DatabaseInterface::SetGlobalDatabaseName("DVKOR.dbo.DEVICES a; --");
  bool copied = SyncDiscoveredServers();
  // The name is global state, so it is put back before the checks and later tests find the usual
  // one.
  ZR7DatabaseInterface::SetGlobalDatabaseName("DVKOR");
  EXPECT_FALSE(copied);
  EXPECT_EQ((Rows{{"SER-STALE"}}), ProductRows("SELECT Server_Serial FROM TAV_Discovered_Servers"));

  // A leading letter or underscore is accepted, with $, # and digits after it. An empty name, a
  // leading digit, a blank, a bracket, a dot or a quote is refused.
  const struct {
    const char* name;
    bool plain;
  } names[] = {{"DVKOR", true}, {"_x$1#", true}, {"", false}, {"1abc", false}, {"a b", false},
               {"a]b", false},  {"a.b", false},  {"a'b", false}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(n.plain, IsPlainIdentifier(n.name));
  }
}

TEST(Sync, WaitsForTheListPagesLock) {
  tavtest::TestInstallation install;
  RunProductSql(kProductRows);
  RunManagementSql(tavtest::FixtureText("database/discovered_devices.sql"));
  // Taken before the thread starts, so the copy cannot get past the lock however the threads are
  // scheduled.
  ListPageLock.Lock();
  std::atomic<bool> done{false};
  std::thread copy([&] {
    SyncDiscoveredServers();
    done = true;
  });
  while (ListPageLock.WaiterCount() == 0) std::this_thread::yield();
  // The loop above ended because a waiter was counted, so the copy has reached the lock and is
  // held there; the old row must still be in the list.
  EXPECT_FALSE(done.load());
  EXPECT_EQ((Rows{{"SER-STALE"}}), ProductRows("SELECT Server_Serial FROM TAV_Discovered_Servers"));
  // The unlock has to come before the join, or this thread would wait for one that is waiting for
  // the lock.
  ListPageLock.Unlock();
  copy.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(5u, ProductRows("SELECT Server_Serial FROM TAV_Discovered_Servers").size());
}

}  // namespace

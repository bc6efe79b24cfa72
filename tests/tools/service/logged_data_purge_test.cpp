// The purge over the logged-history fixture, with 03/12/2021 as the database server's day:
// server 101 logged from 03/05 to 03/10 under configurations C1 (03/05) and C2 (03/08), with
// an unused older one C0; enclosure 201 from 03/04 to 03/08 under E1 (03/04) and E2 (03/07);
// server 102 only today; server 130 never.
#include "tools/service/logged_data_purge.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/catalog_folder.h"
#include "platform/database/handle_pool.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/read_only_file.h"
#include "tests/fakes/test_installation.h"
#include "tests/tools/service/logged_history_support.h"
#include "tests/tools/service/tools_process_support.h"
#include "tools/service/device_kind.h"
#include "tools/service/tools_request_handlers.h"

namespace {

using Texts = std::vector<std::string>;

const char* const kC0 = "2021-03-01 07:00:00";
const char* const kC1 = "2021-03-05 08:00:00";
const char* const kC2 = "2021-03-08 09:00:00";
const char* const kE1 = "2021-03-04 08:00:00";
const char* const kE2 = "2021-03-07 08:00:00";

class LoggedDataPurgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(toolstest::LoadLoggedHistory()) << m_install.LogText(); }

  // The days (MM-DD) of a device's rows of a table by a time column, in order.
  static Texts Days(const std::string& table, int key, const std::string& column = "Sample_Time") {
    Texts days;
    for (const auto& t : tavtest::ProductRows("select " + column + " from " + table + " where TAV_Device_Key = " +
                                                  std::to_string(key) + " order by " + column,
                                              {column}))
      days.push_back(t.substr(5, 5));
    return days;
  }
  static Texts CfgTimes(const std::string& table, int key) {
    return tavtest::ProductRows("select distinct Cfg_Time from " + table + " where TAV_Device_Key = " +
                                    std::to_string(key) + " order by Cfg_Time",
                                {"Cfg_Time"});
  }
  // Every remaining metrics row of the device has the configuration rows of its time, and the
  // device's latest configuration is still there.
  static void ExpectConfigurationsKept(int key, const Texts& metrics, const Texts& configuration,
                                       const std::string& latest) {
    for (const auto& cfgTable : configuration) {
      const Texts kept = CfgTimes(cfgTable, key);
      EXPECT_NE(kept.end(), std::find(kept.begin(), kept.end(), latest)) << cfgTable;
      for (const auto& metricsTable : metrics)
        for (const auto& used : CfgTimes(metricsTable, key))
          EXPECT_NE(kept.end(), std::find(kept.begin(), kept.end(), used)) << metricsTable << " " << used;
    }
  }

  tavtest::TestInstallation m_install;
  toolstest::FixtureToday m_today;
};

// A trigger of the catalog that refuses deletes of one device's rows from one table.
void RefuseDeletes(const std::string& catalogFolder, const std::string& table, int key) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((catalogFolder + "/TAV_v3_0.sqlite").c_str(), &db));
  const std::string sql = "CREATE TRIGGER refuse_" + table + " BEFORE DELETE ON " + table +
                          " WHEN old.TAV_Device_Key = " + std::to_string(key) +
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END";
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Each case once under each database type.
template <typename Case, size_t N>
std::vector<std::pair<Case, const char*>> WithDialects(const Case (&cases)[N]) {
  std::vector<std::pair<Case, const char*>> all;
  for (const auto& c : cases)
    for (const char* dbType : {"MSSQL", "Oracle"}) all.emplace_back(c, dbType);
  return all;
}

TEST_F(LoggedDataPurgeTest, ServerUpToTheCutOffKeepsTheConfigurationsInUse) {
  struct Case {
    const char* name;
    const char* hDate;
    const char* hDays;
    Texts samples, configurations, treeStatus;
  };
  const Case cases[] = {
      {"before the first sample", "03/01/2021", "", {"03-05", "03-06", "03-07", "03-08", "03-09", "03-10"},
       {kC1, kC2}, {"03-05", "03-09"}},
      {"inside, under the first configuration", "3/6/2021", "", {"03-07", "03-08", "03-09", "03-10"}, {kC1, kC2},
       {"03-09"}},
      {"inside, at the configuration change", "03/07/2021", "", {"03-08", "03-09", "03-10"}, {kC2}, {"03-09"}},
      {"after the last sample", "03/11/2021", "", {}, {kC2}, {}},
      {"days back from today", "", "3", {"03-10"}, {kC2}, {}},
      {"no day back", "", "0", {}, {kC2}, {}},
  };
  const Texts metrics = {"Server_Metrics", "NIC_Metrics"};
  const Texts configuration = {"Server_Cfg", "Node_Cfg", "Processor_Cfg"};
  // Both dialects: the statements of each run on the same catalog.
  for (const auto& [c, dbType] : WithDialects(cases)) {
    SCOPED_TRACE(std::string(c.name) + " " + dbType);
    tavtest::TestInstallation install(dbType);
    toolstest::FixtureToday today;
    ASSERT_TRUE(toolstest::LoadLoggedHistory());
    Texts failures;
    ASSERT_TRUE(TAVTools::PurgeSelectedDevices({101, 102, 130}, c.hDate, c.hDays, failures));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(c.samples, Days("Server_Metrics", 101));
    EXPECT_EQ(c.samples, Days("NIC_Metrics", 101));
    EXPECT_EQ(c.treeStatus, Days("Tree_Status", 101));
    for (const auto& table : configuration) EXPECT_EQ(c.configurations, CfgTimes(table, 101)) << table;
    ExpectConfigurationsKept(101, metrics, configuration, kC2);
    // Server 102 logs today: left alone.
    EXPECT_EQ((Texts{"03-12", "03-12"}), Days("Server_Metrics", 102));
    EXPECT_EQ(1u, CfgTimes("Server_Cfg", 102).size());
  }
}

TEST_F(LoggedDataPurgeTest, EnclosureIncludingItsNodeRows) {
  struct Case { const char* hDate; Texts samples, configurations; };
  const Case cases[] = {
      {"03/05/2021", {"03-06", "03-07", "03-08"}, {kE1, kE2}},
      {"03/06/2021", {"03-07", "03-08"}, {kE2}},
      {"03/10/2021", {}, {kE2}},
  };
  const Texts metrics = {"NS_Enclosure_Metrics", "NS_Controller_Metrics"};
  const Texts configuration = {"NS_Enclosure_Cfg", "NS_Controller_Cfg", "Node_Cfg"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hDate);
    tavtest::TestInstallation install;
    toolstest::FixtureToday today;
    ASSERT_TRUE(toolstest::LoadLoggedHistory());
    Texts failures;
    ASSERT_TRUE(TAVTools::PurgeSelectedDevices({201}, c.hDate, "", failures));
    EXPECT_TRUE(failures.empty());
    for (const auto& table : metrics) EXPECT_EQ(c.samples, Days(table, 201)) << table;
    for (const auto& table : configuration) EXPECT_EQ(c.configurations, CfgTimes(table, 201)) << table;
    ExpectConfigurationsKept(201, metrics, configuration, kE2);
    EXPECT_EQ(Texts{"03-06"}, Days("NS_Enclosure_Metrics", 202));
  }
}

TEST_F(LoggedDataPurgeTest, PageValuesThatNameNoDayPurgeNothing) {
  struct Case { const char* hDate; const char* hDays; };
  const Case cases[] = {
      {"x&delete=12", ""}, {"13/01/2021", ""}, {"02/29/2021", ""}, {"03/10/2021' OR 1=1", ""},
      {"", ""}, {"", "-1"}, {"", "2; delete from Server_Metrics"}, {"", "1.5"},
  };
  const size_t before = tavtest::ProductRows("select Sample_Time from Server_Metrics", {"Sample_Time"}).size();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hDate) + "|" + c.hDays);
    Texts failures;
    EXPECT_FALSE(TAVTools::PurgeSelectedDevices({101, 201}, c.hDate, c.hDays, failures));
    EXPECT_TRUE(failures.empty());
  }
  EXPECT_EQ(before, tavtest::ProductRows("select Sample_Time from Server_Metrics", {"Sample_Time"}).size());
  EXPECT_EQ(3u, CfgTimes("Server_Cfg", 101).size());
  EXPECT_FALSE(TAVTools::IsPurgeRunning());
}

TEST_F(LoggedDataPurgeTest, AFailedDeviceIsNamedAndTheNextIsStillPurged) {
  struct Case { const char* table; int failing; int other; const char* name; const char* otherMetrics; };
  const Case cases[] = {
      {"Processor_Cfg", 101, 201, "kestrel", "NS_Enclosure_Metrics"},
      {"NS_Controller_Cfg", 201, 101, "Shelf-A", "Server_Metrics"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    tavtest::TestInstallation install;
    toolstest::FixtureToday today;
    ASSERT_TRUE(toolstest::LoadLoggedHistory());
    RefuseDeletes(install.CatalogFolder(), c.table, c.failing);
    Texts failures;
    ASSERT_TRUE(TAVTools::PurgeSelectedDevices({c.failing, c.other}, "03/11/2021", "", failures));
    EXPECT_EQ(Texts{c.name}, failures);
    EXPECT_TRUE(Days(c.otherMetrics, c.other).empty());
    EXPECT_NE(std::string::npos, install.LogText().find(std::string(c.table) + " - Failed on delete Cfg Tables"));
  }
  // The server's purge stopped at the refused table: its tree status is still there.
  tavtest::TestInstallation install;
  ASSERT_TRUE(toolstest::LoadLoggedHistory());
  RefuseDeletes(install.CatalogFolder(), "Processor_Cfg", 101);
  Texts failures;
  ASSERT_TRUE(TAVTools::PurgeSelectedDevices({101}, "03/11/2021", "", failures));
  EXPECT_EQ((Texts{"03-05", "03-09"}), Days("Tree_Status", 101));
}

// SQL on the product catalog straight through SQLite, outside the system's connections.
void RunOnCatalog(const std::string& catalogFolder, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((catalogFolder + "/TAV_v3_0.sqlite").c_str(), &db));
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Server 101 logged every three minutes from 03/05 to 03/10 besides the fixture's rows, in
// its samples table, both NIC tables and its tree status: 2,880 samples under C1 and C2.
void LogAMinuteHistory(const std::string& catalogFolder) {
  const std::string minutes =
      "WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 2879) "
      "SELECT 101, datetime('2021-03-05 00:00:30', '+' || (3 * i) || ' minutes') AS t, "
      "CASE WHEN datetime('2021-03-05 00:00:30', '+' || (3 * i) || ' minutes') < '2021-03-08 09:00:00' "
      "THEN '2021-03-05 08:00:00' ELSE '2021-03-08 09:00:00' END FROM m";
  RunOnCatalog(catalogFolder,
               "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time) " + minutes + ";" +
                   "INSERT INTO NIC_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time) " + minutes + ";" +
                   "INSERT INTO NIC_Port_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time) " + minutes + ";" +
                   "INSERT INTO Tree_Status (TAV_Device_Key, Sample_Time, Node_Seq, Tree_Status) "
                   "SELECT 101, t, 1, '0' FROM (" + minutes + ");");
}

// A delete of one table stopped at its n-th row of server 101. SQLite undoes a statement
// stopped part way, whether by a failure or by the process being killed, so this leaves the
// catalog as a kill at that row would.
void StopDeletesAt(const std::string& catalogFolder, const std::string& table, int row) {
  RunOnCatalog(catalogFolder,
               "CREATE TABLE stop_count (n INTEGER); INSERT INTO stop_count VALUES (0);"
               "CREATE TRIGGER stop_purge AFTER DELETE ON " + table + " WHEN old.TAV_Device_Key = 101 BEGIN "
               "UPDATE stop_count SET n = n + 1; "
               "SELECT RAISE(ABORT, 'stopped') WHERE (SELECT n FROM stop_count) >= " + std::to_string(row) + "; END;");
}
void ResumeDeletes(const std::string& catalogFolder) {
  RunOnCatalog(catalogFolder, "DROP TRIGGER stop_purge; DROP TABLE stop_count;");
}

bool ListedOnThePurgePage(int key) {
  const std::string wanted = "new LoggedServer(" + std::to_string(key) + ",";
  for (int page = 1; page <= 3; ++page)
    if (toolstest::Answer(TAVTools::GetLoggedServerList, "GET", "page_no=" + std::to_string(page)).find(wanted) !=
        std::string::npos)
      return true;
  return false;
}

// A purge of server 101's large history up to 03/08 stopped at the first row and part way
// through each table it deletes from, then asked again: the second purge finishes the first,
// every row of the range goes, no other row is touched, and the server stays on the purge
// page as long as it has samples.
TEST_F(LoggedDataPurgeTest, AStoppedPurgeOfALargeHistoryIsFinishedByTheNextOne) {
  const char* const tables[] = {"NIC_Metrics", "NIC_Port_Metrics", "Server_Cfg", "Node_Cfg", "Processor_Cfg",
                                "Tree_Status", "Server_Metrics"};
  const Texts metrics = {"Server_Metrics", "NIC_Metrics", "NIC_Port_Metrics", "Tree_Status"};
  const Texts configuration = {"Server_Cfg", "Node_Cfg", "Processor_Cfg"};
  auto rows = [](const std::string& table, const std::string& where) {
    return tavtest::ProductRows("select Sample_Time from " + table + " where " + where + " order by Sample_Time",
                                {"Sample_Time"});
  };
  const std::string inRange = "TAV_Device_Key = 101 and Sample_Time <= '2021-03-08 23:59:59'";
  const std::string outside = "not (" + inRange + ")";
  for (const char* table : tables) {
    const int rowCount = std::string(table).find("_Cfg") != std::string::npos ? 1 : 1000;
    for (int row : rowCount == 1 ? std::vector<int>{1} : std::vector<int>{1, rowCount}) {
      SCOPED_TRACE(std::string(table) + " at row " + std::to_string(row));
      tavtest::TestInstallation install;
      toolstest::FixtureToday today;
      ASSERT_TRUE(toolstest::LoadLoggedHistory());
      LogAMinuteHistory(install.CatalogFolder());
      std::map<std::string, Texts> kept;
      for (const auto& t : metrics) kept[t] = rows(t, outside);
      ASSERT_LT(1900u, rows("Server_Metrics", inRange).size());

      StopDeletesAt(install.CatalogFolder(), table, row);
      Texts failures;
      ASSERT_TRUE(TAVTools::PurgeSelectedDevices({101}, "03/08/2021", "", failures));
      EXPECT_EQ(Texts{"kestrel"}, failures);
      // Stopped before its samples went: still listed, its samples of the range all there.
      EXPECT_TRUE(ListedOnThePurgePage(101));
      EXPECT_LT(1900u, rows("Server_Metrics", inRange).size());
      for (const auto& t : metrics) EXPECT_EQ(kept[t], rows(t, outside)) << t;

      ResumeDeletes(install.CatalogFolder());
      failures.clear();
      ASSERT_TRUE(TAVTools::PurgeSelectedDevices({101}, "03/08/2021", "", failures));
      EXPECT_TRUE(failures.empty());
      for (const auto& t : metrics) {
        EXPECT_TRUE(rows(t, inRange).empty()) << t;
        EXPECT_EQ(kept[t], rows(t, outside)) << t;
      }
      for (const auto& t : configuration) EXPECT_EQ(Texts{kC2}, CfgTimes(t, 101)) << t;
      EXPECT_TRUE(ListedOnThePurgePage(101));
    }
  }
  // Purged to its end, the server has no samples left and leaves the page.
  Texts failures;
  ASSERT_TRUE(TAVTools::PurgeSelectedDevices({101}, "03/11/2021", "", failures));
  EXPECT_TRUE(Days("Server_Metrics", 101).empty());
  EXPECT_FALSE(ListedOnThePurgePage(101));
}

TEST_F(LoggedDataPurgeTest, UnreachableCatalogPurgesNothing) {
  namespace fs = std::filesystem;
  const std::string catalogs = m_install.CatalogFolder();
  fs::rename(catalogs, catalogs + ".away");
  Texts failures;
  EXPECT_FALSE(TAVTools::PurgeSelectedDevices({101}, "03/11/2021", "", failures));
  EXPECT_FALSE(TAVTools::IsServerDevice(101));
  EXPECT_EQ("", TAVTools::GetPreviousDate());
  fs::rename(catalogs + ".away", catalogs);
  EXPECT_TRUE(TAVTools::IsServerDevice(101));
  EXPECT_FALSE(TAVTools::IsServerDevice(201));
  EXPECT_EQ("2021-03-11 10:00:00", TAVTools::GetPreviousDate());
}

// A purge that waits on the database keeps PurgeRunning set: a second request is refused at
// once and the waiting purge then completes.
TEST_F(LoggedDataPurgeTest, ASecondPurgeRequestMeanwhileIsRefused) {
  sqlite3* blocker = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((m_install.CatalogFolder() + "/TAV_v3_0.sqlite").c_str(), &blocker));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  bool purged = false;
  Texts failures;
  std::thread first([&] { purged = TAVTools::PurgeSelectedDevices({201}, "03/10/2021", "", failures); });
  const bool running = toolstest::WaitFor([] { return TAVTools::IsPurgeRunning(); });
  const std::string answer = toolstest::Answer(
      TAVTools::GetLoggedServerList, "POST",
      "postfunction=Delete+Selected+Data&delete=101&HDate=03%2F11%2F2021&page_no=1");
  sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(blocker);
  first.join();
  EXPECT_TRUE(running);
  EXPECT_EQ(0u, answer.find("ret_msg = 'error2';\n ")) << answer;
  EXPECT_TRUE(purged);
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(Days("NS_Enclosure_Metrics", 201).empty());
  EXPECT_EQ(6u, Days("Server_Metrics", 101).size());
  EXPECT_FALSE(TAVTools::IsPurgeRunning());
}

// A read-only catalog refuses every delete: the purge says so in one line of the log for the
// whole purge, with no statement block per device, and the page's answer names the cause;
// every row stays.
TEST_F(LoggedDataPurgeTest, AReadOnlyCatalogIsSaidOnceAndOnThePage) {
  const Texts before = Days("Server_Metrics", 101);
  const size_t logged = m_install.LogText().size();
  tavtest::ReadOnlyFile catalog(platform::database::FindCatalogFile(m_install.CatalogFolder(), "TAV_v3_0"));
  if (!catalog.Holds()) GTEST_SKIP() << "this thread writes read-only files";
  platform::database::HandlePool::Clear();
  Texts failures;
  bool readOnly = false;
  ASSERT_TRUE(TAVTools::PurgeSelectedDevices({101, 201}, "03/11/2021", "", failures, &readOnly));
  EXPECT_EQ((Texts{"kestrel", "Shelf-A"}), failures);
  EXPECT_TRUE(readOnly);
  const std::string answer = toolstest::Answer(TAVTools::GetLoggedServerList, "POST",
                                               "postfunction=Delete+Selected+Data&delete=101&HDate=03%2F11%2F2021");
  EXPECT_EQ(0u, answer.find("ret_msg = 'error3';\n ret_reason = 'read-only';\n failedlist[0] = new ErrorList('kestrel')\n"))
      << answer;
  catalog.MakeWritable();
  platform::database::HandlePool::Clear();
  const std::string log = m_install.LogText().substr(logged);
  // Two purges, one line each; nothing else about a failure.
  Texts said;
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at);
    if (line.find("read-only") != std::string::npos || line.find("ailed") != std::string::npos) said.push_back(line);
  }
  ASSERT_EQ(2u, said.size()) << log;
  for (const std::string& line : said)
    EXPECT_NE(std::string::npos, line.find("Purge: the database is read-only: nothing was purged")) << line;
  EXPECT_EQ(std::string::npos, log.find("ExecuteQuery")) << log;
  EXPECT_EQ(before, Days("Server_Metrics", 101));
}

}  // namespace

/*
 * Fills the product tables with rows and checks what the discovered, monitored and storage list
 * queries answer. A query takes the page number by reference and may correct it, fills a vector
 * with that page's rows and returns the total number of matches. Apart from the paging test, the
 * case tables reduce the rows to names or serials, so one comparison covers both content and
 * order. The mode text test at the end needs no database.
 */
#include "engine/web/list_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/web/web_test_support.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::RunProductSql;

// Keeps the row order, so comparing the result with a wanted list checks sorting as well as
// missing or doubled rows.
std::vector<std::string> Names(const std::vector<DiscoveredServerRow>& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.sName);
  return names;
}

std::vector<std::string> Serials(const std::vector<MonitoredServerRow>& rows) {
  std::vector<std::string> serials;
  for (const auto& r : rows) serials.push_back(r.sSerial);
  return serials;
}

std::vector<std::string> Serials(const std::vector<StorageRow>& rows) {
  std::vector<std::string> serials;
  for (const auto& r : rows) serials.push_back(r.sSerial);
  return serials;
}

// Google Test builds a new fixture object for each test. The totals expected below, such as 4, 7
// and 250, hold only if the tables start without another test's rows.
class ListQueries : public ::testing::Test {
 protected:
  tavtest::TestInstallation m_install;
};

TEST_F(ListQueries, DiscoveredListSortsServersAndEnclosuresTogether) {
  // The two SER-3 rows differ only in Agent_Version, so five inserted rows make four entries:
  // three servers and the enclosure delta. Name, address and model orders all differ, so sorting
  // by the wrong column shows up.
  RunProductSql(R"(
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name, Agent_Version) VALUES (1, 'SER-1', 'bravo', '10.0.0.30', 30, 'Model B', '7.1');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name, Agent_Version) VALUES (2, 'SER-2', 'alpha', '10.0.0.20', 20, 'Model C', '7.1');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name, Agent_Version) VALUES (3, 'SER-3', 'charlie', '10.0.0.10', 10, 'Model A', '7.1');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name, Agent_Version) VALUES (3, 'SER-3', 'charlie', '10.0.0.10', 10, 'Model A', '8.0');
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Model_Name, Serial_Number, Analysis_Samples, Log_Statistics, Perf_Status) VALUES (40, 'delta', 'Model Z', 'ENC-1', 5, 1, 0);
)");
  // Direction 0 is ascending and 1 descending. With key 2 the servers follow the enclosure by
  // addresses ending in 10, 20 and 30: charlie, alpha, bravo. With key 4 descending the models run
  // Z, C, B, A.
  const struct {
    const char* name;
    int key, direction;
    std::vector<std::string> want;
  } cases[] = {
      {"name ascending", 1, 0, {"alpha", "bravo", "charlie", "delta"}},
      {"name descending", 1, 1, {"delta", "charlie", "bravo", "alpha"}},
      {"address ascending, enclosures first", 2, 0, {"delta", "charlie", "alpha", "bravo"}},
      {"model descending", 4, 1, {"delta", "alpha", "bravo", "charlie"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DiscoveredServerRow> rows;
    int page = 1;
    // Rows differing only in columns the list does not show count once.
    EXPECT_EQ(4, QueryDiscoveredServerList(page, c.key, c.direction, rows, kSearchPlaceholder));
    EXPECT_EQ(c.want, Names(rows));
  }
  std::vector<DiscoveredServerRow> rows;
  int page = 1;
  QueryDiscoveredServerList(page, 1, 0, rows, kSearchPlaceholder);
  ASSERT_EQ(4u, rows.size());
  EXPECT_EQ("SER-2", rows[0].sSerial);
  EXPECT_EQ("10.0.0.20", rows[0].sIp);
  EXPECT_EQ("Model C", rows[0].sProduct);
  EXPECT_EQ("", rows[3].sIp);  // an enclosure has no address
  // Keys without an order of their own keep the database's order: every row, unsorted.
  for (int key : {3, 5, 0}) {
    rows.clear();
    EXPECT_EQ(4, QueryDiscoveredServerList(page, key, 0, rows, kSearchPlaceholder));
  }
  rows.clear();
  EXPECT_EQ(4, QueryDiscoveredServerList(page, 1, 2, rows, kSearchPlaceholder));
}

TEST_F(ListQueries, SearchTakesWildcardsAndQuotesLiterally) {
  RunProductSql(R"(
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (1, 'S1', '100%-load');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (2, 'S2', '100x-load');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (3, 'S3', 'a_b');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (4, 'S4', 'axb');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (5, 'S5', 'O''Brien');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (6, 'S6', 'back\slash[1]');
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Serial_Number) VALUES (40, 'O''Neil array', 'ENC-1');
)");
  // As a LIKE pattern, 100% would also find 100x-load and a_b would also find axb, so a single
  // result shows that the text was taken literally. O' finds a server and an enclosure, so the
  // search covers both kinds. Texts without a match must return 0, not the -1 of a failed
  // statement.
  const struct {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"100%", {"100%-load"}},
      {"a_b", {"a_b"}},
      {"O'", {"O'Brien", "O'Neil array"}},
      {"array", {"O'Neil array"}},
      {"\\slash[", {"back\\slash[1]"}},
      {"'; DROP TABLE TAV_Discovered_Servers; --", {}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<DiscoveredServerRow> rows;
    int page = 1;
    EXPECT_EQ(static_cast<int>(c.want.size()), QueryDiscoveredServerList(page, 1, 0, rows, c.text));
    EXPECT_EQ(c.want, Names(rows));
  }
  std::vector<DiscoveredServerRow> rows;
  int page = 1;
  // The placeholder counts as no search, so all six servers and the enclosure come back. The DROP
  // TABLE text above was therefore only searched for, not run.
  EXPECT_EQ(7, QueryDiscoveredServerList(page, 1, 0, rows, kSearchPlaceholder));
}

TEST_F(ListQueries, PagesAreBroughtIntoTheExistingRange) {
  std::string script;
  // Each turn adds a discovered server and a monitored row that belong together by serial. Their
  // device keys differ, i against i + 1, so pairing the rows by key would give wrong results.
  for (int i = 0; i < 250; ++i) {
    char name[32];
    // Leading zeros make text order equal number order; without them host-10 would sort before
    // host-2 and the first names expected below would not hold.
    std::snprintf(name, sizeof name, "host-%03d", i);
    script += "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (" +
              std::to_string(i) + ", 'S" + std::to_string(i) + "', '" + name + "');\n";
    script += "INSERT INTO TAV_Monitored_Servers VALUES (" + std::to_string(i + 1) + ", 'S" + std::to_string(i) +
              "', 0, 5, 0, 1, 1);\n";
  }
  RunProductSql(script);
  // A page holds 100 rows, so 250 rows make three pages, the last with 50. Requests below 1 become
  // page 1 and requests past the end become the last page: 99 turns into 3 and starts at host-200.
  const struct {
    int asked, page;
    size_t rows;
    const char* first;
  } cases[] = {{0, 1, 100, "host-000"}, {-5, 1, 100, "host-000"}, {2, 2, 100, "host-100"},
               {3, 3, 50, "host-200"},  {99, 3, 50, "host-200"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    std::vector<DiscoveredServerRow> rows;
    int page = c.asked;
    EXPECT_EQ(250, QueryDiscoveredServerList(page, 1, 0, rows, kSearchPlaceholder));
    EXPECT_EQ(c.page, page);
    ASSERT_EQ(c.rows, rows.size());
    EXPECT_EQ(c.first, rows[0].sName);

    std::vector<MonitoredServerRow> monitored;
    // Set again because the query above wrote the corrected page into it; 99 would otherwise
    // arrive here as 3 and leave this list's own correction untested.
    page = c.asked;
    EXPECT_EQ(250, QueryMonitoredServerList(page, 1, 1, 0, monitored));
    EXPECT_EQ(c.page, page);
    ASSERT_EQ(c.rows, monitored.size());
    EXPECT_EQ(c.first, monitored[0].sName);
  }
  // An empty list answers page 1; a failed statement -1 and no rows.
  std::vector<StorageRow> storage;
  int page = 7;
  EXPECT_EQ(0, QueryStorageList(page, 0, 1, 0, storage));
  EXPECT_EQ(1, page);
  // Without its table the next statement fails, which separates the error result from the 0 of an
  // empty list.
  RunProductSql("DROP TABLE TAV_Licensed_Storage");
  page = 2;
  EXPECT_EQ(-1, QueryStorageList(page, 0, 1, 0, storage));
  EXPECT_TRUE(storage.empty());
  EXPECT_EQ(1, page);
}

TEST_F(ListQueries, MonitoredListViews) {
  // In a monitored row the serial is followed by mode, analysis samples and sample seconds, and
  // the last value is the monitored flag. N1 has that flag at 0, G1 has the value before it at 0,
  // and X1 has no discovered server, which keeps it out of every view.
  RunProductSql(R"(
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Product_Name) VALUES (10, 'M0', 'm0', '10.1.0.1', 'QZ 410');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (11, 'M1', 'm1');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (12, 'M2', 'm2');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (13, 'M3', 'm3');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (14, 'N1', 'n1');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name) VALUES (15, 'G1', 'g1');
INSERT INTO TAV_Monitored_Servers VALUES (1, 'M0', 0, 6, 120, 1, 1);
INSERT INTO TAV_Monitored_Servers VALUES (2, 'M1', 1, 5, 0, 1, 1);
INSERT INTO TAV_Monitored_Servers VALUES (3, 'M2', 2, 5, 0, 1, 1);
INSERT INTO TAV_Monitored_Servers VALUES (4, 'M3', 3, 5, 0, 1, 1);
INSERT INTO TAV_Monitored_Servers VALUES (5, 'N1', 1, 5, 0, 1, 0);
INSERT INTO TAV_Monitored_Servers VALUES (6, 'G1', 1, 5, 0, 0, 1);
INSERT INTO TAV_Monitored_Servers VALUES (7, 'X1', 1, 5, 0, 1, 1);
)");
  // Filter 1 needs both closing values at 1, and filter 2 takes N1 for its cleared monitored flag.
  // Filters 3 and 4 split filter 1 by mode, 2 and 3 against 0 and 1; filters 5 and 6 split it into
  // odd and even modes. N1 and G1 have mode 1 yet stay out of 4 and 5.
  const struct {
    int filter;
    std::vector<std::string> want;
  } cases[] = {{1, {"M0", "M1", "M2", "M3"}}, {2, {"N1"}},       {3, {"M2", "M3"}},
               {4, {"M0", "M1"}},             {5, {"M1", "M3"}}, {6, {"M0", "M2"}},
               {0, {"G1", "M0", "M1", "M2", "M3", "N1"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<MonitoredServerRow> rows;
    int page = 1;
    EXPECT_EQ(static_cast<int>(c.want.size()), QueryMonitoredServerList(page, c.filter, 1, 0, rows));
    EXPECT_EQ(c.want, Serials(rows));
  }
  // Key 3, direction 0: the monitored servers first.
  std::vector<MonitoredServerRow> rows;
  int page = 1;
  QueryMonitoredServerList(page, 0, 3, 0, rows);
  EXPECT_EQ((std::vector<std::string>{"G1", "M0", "M1", "M2", "M3", "N1"}), Serials(rows));
  rows.clear();
  QueryMonitoredServerList(page, 0, 3, 1, rows);
  // Direction 1 reverses only the monitored flag: N1 moves to the front while rows with equal
  // flags stay ascending, which puts M0 at index 2.
  EXPECT_EQ((std::vector<std::string>{"N1", "G1", "M0", "M1", "M2", "M3"}), Serials(rows));
  ASSERT_EQ("M0", rows[2].sSerial);
  EXPECT_EQ(10, rows[2].iCorvaneDeviceKey);
  EXPECT_EQ("m0", rows[2].sName);
  EXPECT_EQ("10.1.0.1", rows[2].sIp);
  EXPECT_EQ(0, rows[2].iModeOfOperation);
  EXPECT_EQ(120, rows[2].iSampleSeconds);
  EXPECT_EQ(6, rows[2].iAnalysisSamples);
  EXPECT_TRUE(rows[2].bMonitored);
  EXPECT_FALSE(rows[0].bMonitored);
  EXPECT_EQ("QZ 410", rows[2].sProduct);
  EXPECT_EQ(0, rows[2].iReserved);
}

TEST_F(ListQueries, StorageListFiltersAndSortsByPerformance) {
  RunProductSql(R"(
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Model_Name, Serial_Number, Analysis_Samples, Log_Statistics, Perf_Status) VALUES (40, 'east', 'Model B', 'ENC-E', 5, 1, 1);
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Model_Name, Serial_Number, Analysis_Samples, Log_Statistics, Perf_Status) VALUES (41, 'north', 'Model A', 'ENC-N', 8, 0, 3);
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Model_Name, Serial_Number, Analysis_Samples, Log_Statistics, Perf_Status) VALUES (42, 'west', 'Model A', 'ENC-W', 5, 1, 3);
)");
  // Perf_Status is 1 for east and 3 for north and west. Key 3 with direction 0 puts the highest
  // value first, unlike the name key, and equal values stay in name order both ways, north before
  // west. Filter 1 takes Log_Statistics 1, filter 2 takes 0.
  const struct {
    const char* name;
    int filter, key, direction;
    std::vector<std::string> want;
  } cases[] = {
      {"logged", 1, 1, 0, {"ENC-E", "ENC-W"}},
      {"not logged", 2, 1, 0, {"ENC-N"}},
      {"worst first", 0, 3, 0, {"ENC-N", "ENC-W", "ENC-E"}},
      {"best first", 0, 3, 1, {"ENC-E", "ENC-N", "ENC-W"}},
      {"model, then name", 0, 4, 0, {"ENC-N", "ENC-W", "ENC-E"}},
      {"name descending", 0, 1, 1, {"ENC-W", "ENC-N", "ENC-E"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StorageRow> rows;
    int page = 1;
    EXPECT_EQ(static_cast<int>(c.want.size()), QueryStorageList(page, c.filter, c.key, c.direction, rows));
    EXPECT_EQ(c.want, Serials(rows));
  }
  std::vector<StorageRow> rows;
  int page = 1;
  QueryStorageList(page, 2, 1, 0, rows);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("north", rows[0].sName);
  EXPECT_EQ(41, rows[0].iDeviceKey);
  EXPECT_EQ(0, rows[0].iLogStatistics);
  EXPECT_EQ(8, rows[0].iAnalysisSamples);
  EXPECT_EQ("Model A", rows[0].sModel);
}

// The marks around the text are part of the result, and the ampersand stays a plain character. The
// numbers 4 and -1 have no text and give an empty string.
TEST(ModeDisplayName, MarkedTextsAndNothingElse) {
  EXPECT_EQ("<!=DVCT_Monitor=RUXMSG>Monitor<!/DVCT_Monitor>", GetModeDisplayName(0));
  EXPECT_EQ("<!=DVCT_Monitor_Log_Alert=RUXMSG>Monitor, Log & Alert<!/DVCT_Monitor_Log_Alert>", GetModeDisplayName(3));
  EXPECT_EQ("", GetModeDisplayName(4));
  EXPECT_EQ("", GetModeDisplayName(-1));
}

}  // namespace

// The logged-device lists over the logged-history fixture: 23 listed servers and 4 enclosures
// have metrics rows; server 130 is monitored but never logged, server 152 is on no list.
#include "tools/service/logged_device_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fakes/test_installation.h"
#include "tests/tools/service/logged_history_support.h"

namespace {

class LoggedDeviceListsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(toolstest::LoadLoggedHistory()) << m_install.LogText(); }

  static std::vector<std::string> Names(const std::vector<LoggedServerRow>& rows) {
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.Server_Name);
    return names;
  }

  tavtest::TestInstallation m_install;
};

TEST_F(LoggedDeviceListsTest, PagesOfTenWithTheWholeCount) {
  struct Case { int page; size_t rows; };
  const Case cases[] = {{1, 10}, {2, 10}, {3, 7}, {9, 0}, {0, 10}, {-4, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    std::vector<LoggedServerRow> rows;
    EXPECT_EQ(27, TAVTools::ListLoggedDevices(c.page, 1, 0, rows));
    EXPECT_EQ(c.rows, rows.size());
  }
  std::vector<LoggedServerRow> servers;
  EXPECT_EQ(23, TAVTools::ListLoggedServers(2, 1, 0, servers));
  EXPECT_EQ(10u, servers.size());
}

TEST_F(LoggedDeviceListsTest, RowsCarryTheSampleSpanAndTheStorageRowHasNoAddress) {
  std::vector<LoggedServerRow> rows;
  ASSERT_EQ(27, TAVTools::ListLoggedDevices(1, 2, 0, rows));
  // Enclosures have the IP number 1: first in ascending order of address.
  // (The four share the IP number, so their own order is the database's.)
  std::vector<std::string> names = Names(rows);
  std::sort(names.begin(), names.begin() + 4);
  ASSERT_EQ((std::vector<std::string>{"Shelf-A", "Shelf-Aux", "Shelf-B", "Shelf-C", "kestrel"}),
            std::vector<std::string>(names.begin(), names.begin() + 5));
  const LoggedServerRow& shelf = *std::find_if(rows.begin(), rows.end(), [](const LoggedServerRow& r) { return r.TAV_Device_Key == 201; });
  EXPECT_EQ(201, shelf.TAV_Device_Key);
  EXPECT_EQ("ENC0201X", shelf.Server_Serial);
  EXPECT_EQ("", shelf.Server_IP);
  EXPECT_EQ(1, shelf.Is_Monitored);
  EXPECT_EQ("2021-03-04 11:00:00", shelf.Start_Date);
  EXPECT_EQ("2021-03-08 11:00:00", shelf.End_Date);
  const LoggedServerRow& kestrel = rows[4];
  EXPECT_EQ(101, kestrel.TAV_Device_Key);
  EXPECT_EQ("10.20.0.10", kestrel.Server_IP);
  EXPECT_EQ(0, kestrel.Is_Monitored);
  EXPECT_EQ("2021-03-05 10:00:00", kestrel.Start_Date);
  EXPECT_EQ("2021-03-10 10:00:00", kestrel.End_Date);
}

TEST_F(LoggedDeviceListsTest, SortsOnlyByAKnownColumnAndOrder) {
  auto all = [](int column, int order) {
    std::vector<LoggedServerRow> rows;
    for (int page = 1; page <= 3; ++page) TAVTools::ListLoggedDevices(page, column, order, rows);
    return rows;
  };
  std::vector<std::string> descending = Names(all(1, 1));
  ASSERT_EQ(27u, descending.size());
  // Names compare without regard to case, as the database's text columns do.
  EXPECT_EQ("Shelf-C", descending.front());
  EXPECT_EQ("avocet", descending.back());
  for (size_t i = 1; i < descending.size(); ++i) EXPECT_GE(strcasecmp(descending[i - 1].c_str(), descending[i].c_str()), 0);
  std::vector<std::string> ascendingAddress = Names(all(2, 0));
  EXPECT_EQ("dipper", ascendingAddress.back());

  // Any other pair leaves the database's order, the same for each.
  const std::vector<std::string> unsorted = Names(all(0, 0));
  EXPECT_EQ(unsorted, Names(all(3, 0)));
  EXPECT_EQ(unsorted, Names(all(1, 2)));
  for (const auto& name : unsorted) EXPECT_NE("quail", name) << "a monitored server that never logged";
}

TEST_F(LoggedDeviceListsTest, AFailedStatementGivesMinusOneAndNoRows) {
  ASSERT_TRUE(tavtest::RunProductStatements({"DROP TABLE NS_Enclosure_Metrics"}));
  std::vector<LoggedServerRow> rows;
  EXPECT_EQ(-1, TAVTools::ListLoggedDevices(1, 1, 0, rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(23, TAVTools::ListLoggedServers(1, 1, 0, rows));
}

}  // namespace

/*
 * Sends GET and POST requests to the three list page tags and compares the script text they answer
 * with, then checks the product's rows and the live engine objects behind them. The fixture plants
 * servers and enclosures, and its web member carries the requests. A posted function is carried
 * out first, and the list in the same answer already shows its effect. Apply puts a done line
 * before the list, success or failed, so those tests look for it at position 0. The last test
 * removes the database and expects the error text alone.
 */
#include "engine/web/list_page_tags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/web/device_lookup.h"
#include "engine/web/monitored_list_maintenance.h"
#include "tests/engine/web/web_test_support.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::BusyWorker;
using tavtest::LiveServers;
using tavtest::ProductRows;
using tavtest::Rows;
using tavtest::RunProductSql;
using tavtest::WithoutTimeLine;

// Names are picked for the searches: 100%_load and 100x-load differ just where % and _ would act
// as wildcards, and O'Brien </script> needs escaping in script text. S2 is the one monitored-list
// row with its last column, Is_Monitored, at 0, so it falls in the other view. S4 and S5 have no
// monitored row at all.
constexpr const char* kRows = R"(
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name) VALUES (11, 'S1', 'bravo', '10.0.0.30', 30, 'Model B');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name) VALUES (12, 'S2', 'alpha', '10.0.0.20', 20, 'Model C');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name) VALUES (13, 'S3', 'O''Brien </script>', '10.0.0.10', 10, 'Model A');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name) VALUES (14, 'S4', '100%_load', '10.0.0.40', 40, 'Model A');
INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name) VALUES (15, 'S5', '100x-load', '10.0.0.50', 50, 'Model A');
INSERT INTO TAV_Monitored_Servers VALUES (1, 'S1', 2, 5, 120, 1, 1);
INSERT INTO TAV_Monitored_Servers VALUES (2, 'S2', 0, 5, 0, 1, 0);
INSERT INTO TAV_Monitored_Servers VALUES (3, 'S3', 1, 6, 60, 1, 1);
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Model_Name, Serial_Number, Analysis_Samples, Log_Statistics, Perf_Status) VALUES (40, 'delta', 'Model Z', 'ENC-TAG-1', 5, 0, 2);
INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Model_Name, Serial_Number, Analysis_Samples, Log_Statistics, Perf_Status) VALUES (41, 'echo', 'Model Y', 'ENC-TAG-2', 8, 1, 0);
)";

class ListPages : public ::testing::Test {
 protected:
  void SetUp() override {
    RunProductSql(kRows);
    tavtest::QuickRetries(3);
  }
  // The retry policy is set outside the fixture and would outlast it, so each test puts the
  // default back.
  void TearDown() override { SetLookupRetryPolicy(LookupRetryPolicy()); }

  // Declared first and therefore destroyed last, so the live servers and the web member go before
  // the installation they were used with.
  tavtest::TestInstallation m_install;
  LiveServers m_live;
  tavtest::EngineWeb m_web;
};

// Column 4 sorts by model, and the three Model A rows follow in name order. Enclosures share the
// list with an empty address, which gives 5 + 2 = 7 in total. The < is written as \x3C so that a
// name holding </script> cannot end the script block, and the quote gets a backslash.
TEST_F(ListPages, DiscoveredListAnswersRowsPagingSearchAndTime) {
  std::string answer = m_web.Get("GetDiscoveredServerList", "view_mode=2&sort_column=4&sort_order=0&page_no=1");
  EXPECT_EQ(
      "Server[0] = new DiscoveredServer('S4', '100%_load', '10.0.0.40', 'Model A' )\n"
      "Server[1] = new DiscoveredServer('S5', '100x-load', '10.0.0.50', 'Model A' )\n"
      "Server[2] = new DiscoveredServer('S3', 'O\\'Brien \\x3C/script>', '10.0.0.10', 'Model A' )\n"
      "Server[3] = new DiscoveredServer('S1', 'bravo', '10.0.0.30', 'Model B' )\n"
      "Server[4] = new DiscoveredServer('S2', 'alpha', '10.0.0.20', 'Model C' )\n"
      "Server[5] = new DiscoveredServer('ENC-TAG-2', 'echo', '', 'Model Y' )\n"
      "Server[6] = new DiscoveredServer('ENC-TAG-1', 'delta', '', 'Model Z' )\n"
      "page_no = 1;view_mode = 2;\n total_servers= 7;\n sort_column = 4;\n sort_order= 0; "
      "searchText = 'Enter the device name you want to search for';\n",
      WithoutTimeLine(answer));
  // The time differs on every run, so it is cut from the comparison above and checked here for its
  // shape alone.
  EXPECT_TRUE(std::regex_search(answer, std::regex("Last_Update = '\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d';\n$")))
      << answer;

  // Search texts are taken literally, by GET or by the search button (trailing blanks go).
  const struct {
    const char* name;
    bool post;
    // Form-encoded, so %25 stands for a percent sign and + for a blank: %25_l+++ arrives as %_l
    // with three blanks behind it.
    const char* request;
    // The serials expected, joined by commas in the order of the answer.
    const char* rows;
    // The search text as the page gives it back, already escaped for script, hence the backslash
    // before the quote in O'B.
    const char* echo;
  } searches[] = {
      {"percent", false, "searchText=100%25&sort_column=4&sort_order=0", "S4", "100%"},
      {"underscore", true, "postfunction=Search&searchText=%25_l+++&sort_column=4", "S4", "%_l"},
      {"quote", false, "searchText=O%27B", "S3", "O\\'B"},
      {"enclosure name", true, "postfunction=Search&searchText=ech", "ENC-TAG-2", "ech"},
      {"placeholder", false, "searchText=Enter+the+device+name+you+want+to+search+for&page_no=1&sort_column=4",
       "S4,S5,S3,S1,S2,ENC-TAG-2,ENC-TAG-1", "Enter the device name you want to search for"},
  };
  // As a wildcard pattern, %_l would also find 100x-load and alpha; taken literally it finds S4
  // alone. The placeholder text counts as no search and lists all seven rows.
  for (const auto& s : searches) {
    SCOPED_TRACE(s.name);
    answer = s.post ? m_web.Post("GetDiscoveredServerList", s.request) : m_web.Get("GetDiscoveredServerList", s.request);
    std::string serials;
    // Captures the first argument, the serial. Stopping at the next quote is enough because no
    // planted serial contains one.
    std::regex row("new DiscoveredServer\\('([^']*)'");
    for (auto it = std::sregex_iterator(answer.begin(), answer.end(), row); it != std::sregex_iterator(); ++it)
      serials += (serials.empty() ? "" : ",") + (*it)[1].str();
    EXPECT_EQ(s.rows, serials);
    EXPECT_NE(std::string::npos, answer.find(std::string("searchText = '") + s.echo + "';\n")) << answer;
  }
}

// View 1 lists the rows being monitored and view 2 those that are not. Page 7 does not exist for
// two rows, and the answer falls back to page 1.
TEST_F(ListPages, MonitoredListViewsSortingAndPaging) {
  std::string answer = m_web.Get("GetLicensedServerList", "view_filter=1&sort_column=2&sort_order=1&page_no=7");
  // The first argument is the key from the discovered list, 11, not the monitored list's own key
  // 1. Mode 2 becomes the Monitor & Alert text and mode 1 Monitor & Log, followed by the sample
  // seconds and the analysis samples.
  EXPECT_EQ(
      "Server[0] = new LicensedServer(11, 'S1', 'bravo', '10.0.0.30', 1, "
      "'\\x3C!=DVCT_Monitor_Alert=RUXMSG>Monitor & Alert\\x3C!/DVCT_Monitor_Alert>', 120, 5, 'Model B', 0 )\n"
      "Server[1] = new LicensedServer(13, 'S3', 'O\\'Brien \\x3C/script>', '10.0.0.10', 1, "
      "'\\x3C!=DVCT_Monitor_Log=RUXMSG>Monitor & Log\\x3C!/DVCT_Monitor_Log>', 60, 6, 'Model A', 0 )\n"
      "page_no = 1;\n view_filter = 1;\n total_servers= 2; sort_column = 2;\n sort_order= 1; ",
      WithoutTimeLine(answer));
  answer = m_web.Get("GetLicensedServerList", "view_filter=2");
  EXPECT_NE(std::string::npos, answer.find("Server[0] = new LicensedServer(12, 'S2', 'alpha'")) << answer;
  EXPECT_EQ(std::string::npos, answer.find("Server[1]"));
  EXPECT_NE(std::string::npos, answer.find("page_no = 1;\n view_filter = 2;\n total_servers= 1; ")) << answer;
}

TEST_F(ListPages, StopSelectedAndApplyChangeTheLiveEngineAndTheRows) {
  // S1 and S3 get live servers up front and S2 gets none, so the Apply below has one server to
  // update and one to start.
  ManagedServer* one = m_live.Add("S1");
  ManagedServer* three = m_live.Add("S3");
  std::string answer =
      m_web.Post("GetLicensedServerList", "postfunction=Stop+Selected&monitor=S1&view_filter=0&sort_column=2&sort_order=0");
  // Stopping must reach the live server as well as the row, and leave S3, which was not posted,
  // running.
  EXPECT_FALSE(one->IsKeepMonitoring());
  EXPECT_TRUE(three->IsKeepMonitoring());
  EXPECT_EQ(0u, answer.find("Server[0] = new LicensedServer(13, 'S3'")) << answer;  // no done line
  EXPECT_NE(std::string::npos, answer.find("Server[2] = new LicensedServer(11, 'S1', 'bravo', '10.0.0.30', 0,"));

  answer = m_web.Post("GetLicensedServerList",
                      "postfunction=Apply&monitor=S2&monitor=S3&mode_of_operation=3&analysis_samples=9&bringonline=1"
                      "&view_filter=1&sort_column=2&sort_order=1");
  EXPECT_EQ(0u, answer.find("done = 'success';Server[0] = new LicensedServer(12, 'S2', 'alpha', '10.0.0.20', 1, "
                            "'\\x3C!=DVCT_Monitor_Log_Alert=RUXMSG>Monitor, Log & Alert\\x3C!/DVCT_Monitor_Log_Alert>', 0, 9,"))
      << answer;
  std::vector<ManagedServer*> two = LiveServers::Find("S2");
  // Bringing S2 online must start exactly one live server. This is an assertion that ends the test
  // because the next lines read the first element.
  ASSERT_EQ(1u, two.size());
  EXPECT_EQ(3, two[0]->GetMode());
  EXPECT_EQ(9, two[0]->GetAnalysisSamplesSetting());
  // S3 was already live, so it is flagged to pick up the new settings instead of being started
  // again.
  EXPECT_TRUE(three->IsSettingsChanged());
  // S1 keeps mode 2 and its 5 samples from before the stop; only its monitored flag went to 0.
  EXPECT_EQ((Rows{{"S1", "2", "5", "0"}, {"S2", "3", "9", "1"}, {"S3", "3", "9", "1"}}),
            ProductRows("SELECT Server_Serial, Mode_Of_Operation, Analysis_Samples, Is_Monitored "
                        "FROM TAV_Monitored_Servers ORDER BY 1"));

  // A server in the middle of its cycle takes the settings at its next one; nothing waits.
  {
    BusyWorker busy(three);
    // The earlier Apply left the flag raised. Clearing it makes the check below prove that this
    // post raised it, and it is read while the server is still busy.
    three->SetSettingsChanged(false);
    answer = m_web.Post("GetLicensedServerList", "postfunction=Apply&monitor=S3&mode_of_operation=0&analysis_samples=5");
    EXPECT_TRUE(three->IsSettingsChanged());
  }
  EXPECT_EQ(0u, answer.find("done = 'success';Server[0] = ")) << answer;
}

// The posts carry negative samples, a mode of 7, an unknown serial, and a known serial beside an
// unknown one. In the last, S1 must stay monitored: one bad serial refuses the whole request. The
// list still follows the failed line.
TEST_F(ListPages, RefusedSettingsAndUnknownSerialsAnswerFailedAndChangeNoRow) {
  const std::string rows = "SELECT Server_Serial, Mode_Of_Operation, Analysis_Samples, Is_Monitored "
                           "FROM TAV_Monitored_Servers ORDER BY 1";
  const Rows before = ProductRows(rows);
  for (const char* posted : {"postfunction=Apply&monitor=S2&mode_of_operation=1&analysis_samples=-5&bringonline=1",
                             "postfunction=Apply&monitor=S2&mode_of_operation=7&analysis_samples=5&bringonline=1",
                             "postfunction=Apply&monitor=NOPE&mode_of_operation=1&analysis_samples=5&bringonline=1",
                             "postfunction=Stop+Selected&monitor=S1&monitor=NOPE"}) {
    SCOPED_TRACE(posted);
    std::string answer = m_web.Post("GetLicensedServerList", posted);
    EXPECT_EQ(0u, answer.find("done = 'failed';Server[0] = ")) << answer;
    // Compared with the rows read before the first post, so a change made by an earlier one would
    // show as well.
    EXPECT_EQ(before, ProductRows(rows));
  }
  std::string answer = m_web.Post("GetLicensedStorageList",
                                  "postfunction=Apply&monitor=ENC-TAG-1&mode_of_operation=1&analysis_samples=99");
  // The storage list checks its range too: 99 samples are refused, and the row keeps its 5.
  EXPECT_EQ(0u, answer.find("done = 'failed';Storage[0] = ")) << answer;
  EXPECT_EQ((Rows{{"ENC-TAG-1", "0", "5"}}),
            ProductRows("SELECT Serial_Number, Log_Statistics, Analysis_Samples FROM TAV_Licensed_Storage "
                        "WHERE Serial_Number = 'ENC-TAG-1'"));
}

TEST_F(ListPages, StorageListAndItsApply) {
  NSEncl* live = new NSEncl("ENC-TAG-1");
  // Registered so that the Apply below finds a live enclosure to change along with the row.
  GetNSEnclosureRegistry().Add(live);
  std::string answer = m_web.Get("GetLicensedStorageList", "view_mode=0&sort_column=3&sort_order=0");
  // No page number: the first page.
  EXPECT_EQ(
      "Storage[0] = new LicensedStorage(40, 'ENC-TAG-1', 'delta', 0, 5, 'Model Z', 0 )\n"
      "Storage[1] = new LicensedStorage(41, 'ENC-TAG-2', 'echo', 1, 8, 'Model Y', 0 )\n"
      "page_no = 1;\n view_mode = 0;\n total_servers= 2; sort_column = 3;\n sort_order= 0; ",
      WithoutTimeLine(answer));

  answer = m_web.Post("GetLicensedStorageList",
                      "postfunction=Apply&monitor=ENC-TAG-1&mode_of_operation=2&analysis_samples=7&sort_column=1");
  // Mode 2 and 7 samples show at once for the posted enclosure, while ENC-TAG-2 is unchanged.
  // Fields the post leaves out come back as page 1 and view 0.
  EXPECT_EQ(
      "done = 'success';"
      "Storage[0] = new LicensedStorage(40, 'ENC-TAG-1', 'delta', 2, 7, 'Model Z', 0 )\n"
      "Storage[1] = new LicensedStorage(41, 'ENC-TAG-2', 'echo', 1, 8, 'Model Y', 0 )\n"
      "page_no = 1;\n view_mode = 0;\n total_servers= 2; sort_column = 1;\n sort_order= 0; ",
      WithoutTimeLine(answer));
  // The enclosure's fields are read under its own lock. The checks in between do not leave the
  // test on failure, so the unlock is reached.
  live->GetLock().Lock();
  EXPECT_TRUE(live->IsLogStatistics());
  EXPECT_EQ(7, live->GetAnalysisSamples());
  live->GetLock().Unlock();
}

TEST_F(ListPages, UpdateServerListCopiesAndStartsMonitoredServers) {
  tavtest::RunManagementSql(tavtest::FixtureText("database/discovered_devices.sql"));
  // SER-A starts as monitored but not currently discovered, so it depends on the copy to become
  // current before a live server is started for it.
  RunProductSql(
      "INSERT INTO Supported_Software VALUES ('Linux');"
      "INSERT INTO TAV_Monitored_Servers VALUES (9, 'SER-A', 1, 5, 0, 0, 1);");
  std::string answer = m_web.Post("GetDiscoveredServerList", "postfunction=Update+Server+List&sort_column=1");
  EXPECT_NE(std::string::npos, answer.find("new DiscoveredServer('SER-A', 'alpha', '10.0.0.1', 'QZ 410' )")) << answer;
  EXPECT_NE(std::string::npos, answer.find("total_servers= 7;")) << answer;  // 5 servers, 2 enclosures
  // SER-A, monitored and reported by two devices, gets one live server.
  EXPECT_EQ(1u, LiveServers::Find("SER-A").size());
  // S1 and S3 are still marked as monitored, but the copied devices do not include them, so no
  // live server is started for either.
  EXPECT_EQ(1, LiveServers::Count());
}

TEST(ListPagesWithoutDatabase, AnswerOnlyTheErrorAndReleaseTheLock) {
  tavtest::TestInstallation install;
  // The installation is built first and then loses its product database file, so the requests
  // below find no lists to read.
  std::remove((install.CatalogFolder() + "/TAV_v3_0.sqlite").c_str());
  tavtest::EngineWeb web;
  for (const char* tag : {"GetDiscoveredServerList", "GetLicensedServerList", "GetLicensedStorageList"}) {
    SCOPED_TRACE(tag);
    // The whole answer is compared: no row and no done line, even for a posted Apply. Six requests
    // follow one another, so a page that kept the lock after its error could leave the next one
    // waiting.
    EXPECT_EQ("errno=0;\n ", web.Get(tag, "page_no=1"));
    EXPECT_EQ("errno=0;\n ", web.Post(tag, "postfunction=Apply&monitor=S1&mode_of_operation=1"));
  }
}

}  // namespace

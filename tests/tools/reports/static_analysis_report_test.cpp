// The static-analysis report and its device list on the report history, in both dialect
// forms: golden report files of the latest mode and of the range mode, the entries of the
// Part's example, the answers without a report folder and without a database, two requests at
// once, and the device list's pages, sorting and first configuration times.
#include "tools/reports/static_analysis_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/rux_database_interface.h"
#include "tests/fakes/text_count.h"
#include "tests/tools/reports/report_fixture.h"
#include "tools/playback/item_list_text.h"
#include "tools/reports/static_analysis_device_list.h"
#include "tools/service/tools_folder.h"

namespace {

namespace fs = std::filesystem;
using reporttest::ReportInstallation;

TEST(StaticAnalysisEntries, ThePartsExample) {
  tavtest::TestInstallation install("MSSQL", false);
  std::vector<std::string> entries = SplitItemListText("$", "$\"Alpha\"|$\"*Beta\"|$\"<br>\"|$\"Gamma\"|");
  EXPECT_EQ((std::vector<std::string>{" \"Alpha\" ", " \"*Beta\" ", " \"<br>\" ", " \"Gamma\" "}), entries);
  FormatStaticAnalysisEntries(entries, "2004-03-05 14:07:09");
  EXPECT_EQ((std::vector<std::string>{
                "<font color = #336699><b>  Static Analysis Report Generation "
                "Date/Time: 03/05/2004 2:07:09 PM</b></font><br> Alpha ",
                "<br><br><font color =#336699><b> Beta </b></font>", "", "<br> Gamma "}),
            entries);
  std::vector<std::string> stars{" \"**Two <b>x</b> & <i>\" "};
  FormatStaticAnalysisEntries(stars, "'2004-03-05 00:10:00");
  EXPECT_NE(std::string::npos, stars[0].find("<b> *Two &lt;b&gt;x&lt;/b&gt; &amp; &lt;i&gt; </b>")) << stars[0];
  EXPECT_EQ((std::vector<std::string>{"  Processor 1  "}), SplitItemList("$", "$\"Processor 1\"|"));
  std::vector<std::string> none;
  FormatStaticAnalysisEntries(none, "2004-03-05 14:07:09");
  EXPECT_TRUE(none.empty());
}

// Items in the shapes the engine stores them: the markup reads as its text with the system's
// bold, line breaks and fixed blanks, and what a device named stays the characters it is.
TEST(StaticAnalysisEntries, MarkupResolvedAndDeviceTextsEscaped) {
  tavtest::TestInstallation install("MSSQL", false);
  struct Case { const char* name; const char* stored; const char* html; };
  const Case cases[] = {
      {"server name", "<!=DVST_Server_Name=RUXMSG>Server Name: <b><!/DVST_Server_Name>fixture-srv1</b>",
       "Server Name: <b>fixture-srv1</b>"},
      {"name like markup", "<!=DVST_Server_Name=RUXMSG>Server Name: <b><!/DVST_Server_Name><b>x</b><script></b>",
       "Server Name: <b>&lt;b&gt;x&lt;/b&gt;&lt;script&gt;</b>"},
      {"bold name heading", "<b>Embedded Array <i>A</i>:</b>", "<b>Embedded Array &lt;i&gt;A&lt;/i&gt;:</b>"},
      {"bold inside markup", "<b>2<!=CSST_Processor_Detected=RUXMSG> processor(s)</b> detected<!/CSST_Processor_Detected>",
       "<b>2 processor(s)</b> detected"},
      {"blanks in markup", "4<!=DVST_Sp_Phy_Pro=RUXMSG>&nbsp;Physical Processor(s)<!/DVST_Sp_Phy_Pro>",
       "4&nbsp;Physical Processor(s)"},
      {"bold after a marker", "<!=OSDSST_Disk=RUXMSG>Disk <!/OSDSST_Disk> <b>Disk 0 & 1</b>", "Disk  <b>Disk 0 &amp; 1</b>"},
      {"bold before markup", "<b>10.0.0.5</b><!=IPAT_Is_Sup_By=RUXMSG> is supported by <!/IPAT_Is_Sup_By>team </b>1",
       "<b>10.0.0.5</b> is supported by team &lt;/b&gt;1"},
      {"device tags mid-text", "Controller <b>x</b><br>y", "Controller &lt;b&gt;x&lt;/b&gt;&lt;br&gt;y"},
      {"marker without its end", "x <!=KEY=RUXMSG text", "x &lt;!=KEY=RUXMSG text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> entries{std::string(" ") + c.stored + " "};
    FormatStaticAnalysisEntries(entries, "2004-03-05 14:07:09");
    const std::string html = entries[0].substr(entries[0].find("</b></font>") + 11);
    EXPECT_EQ(std::string("<br> ") + c.html + " ", html);
  }
}

class StaticAnalysisDialects : public ::testing::TestWithParam<const char*> {};

TEST_P(StaticAnalysisDialects, LatestAnalysisOfEachDevice) {
  ReportInstallation installation(GetParam());
  std::string path;
  // 502 has no latest analysis; 505 has one but is not on the monitored list.
  EXPECT_EQ("'COMPLETED'", WriteLatestStaticAnalysisReport({"501", "502", "505", "601"}, path));
  EXPECT_EQ("'StaticAnalysisReport.frm'", path);
  const std::string report = installation.Report(kStaticAnalysisReportName);
  reporttest::ExpectGolden(std::string("static_analysis_latest_") + GetParam() + ".frm", report);
  EXPECT_EQ(2u, tavtest::CountOf(report, "<HR color"));
  EXPECT_EQ(std::string::npos, report.find("Not monitored"));
}

TEST_P(StaticAnalysisDialects, SectionsPerConfigurationWithinARange) {
  ReportInstallation installation(GetParam());
  std::string path;
  EXPECT_EQ("'COMPLETED'", WriteStaticAnalysisReportForRange({"502", "501", "503", "504"}, "04/05/2021",
                                                             "04/08/2021", path));
  const std::string report = installation.Report(kStaticAnalysisReportName);
  reporttest::ExpectGolden(std::string("static_analysis_range_") + GetParam() + ".frm", report);
  // 502 has nothing in the range: its lines come first. 501: t1 = t2, t3 -> two sections;
  // 503: t2 differs, t3 is t1's again -> three; 504: its latest analysis -> one.
  EXPECT_EQ(0u, report.find("<html>\r\n<Title> Workload Advisor Kit Static Analysis Report </Title>\r\n"));
  EXPECT_LT(report.find("Static Analysis Reportthrush"), report.find("<HR color"));
  EXPECT_EQ(6u, tavtest::CountOf(report, "<HR color"));
  EXPECT_EQ(std::string::npos, report.find("<script>"));
  EXPECT_NE(std::string::npos, report.find("Disk &lt;script&gt;alert(1)&lt;/script&gt; slow"));
  // A bold tag inside a stored text outside the engine's places is a device's text.
  EXPECT_NE(std::string::npos, report.find("for a &lt;b&gt;faster&lt;/b&gt; card"));
  for (const char* markup : {"<!=", "<!/", "RUXMSG", "ApplnLabels"}) EXPECT_EQ(std::string::npos, report.find(markup));
}

INSTANTIATE_TEST_SUITE_P(Dialects, StaticAnalysisDialects, ::testing::Values("MSSQL", "Oracle"));

TEST(StaticAnalysisReport, EmptyListAndFailures) {
  ReportInstallation installation("MSSQL");
  std::string path;
  EXPECT_EQ("'COMPLETED'", WriteLatestStaticAnalysisReport({}, path));
  EXPECT_EQ("", installation.Report(kStaticAnalysisReportName));

  // No database: the answer is error2, and the earlier run's report is gone: the file is
  // left empty, as a run that opened it leaves it.
  EXPECT_EQ("'COMPLETED'", WriteLatestStaticAnalysisReport({"501"}, path));
  const std::string connection = RUXDatabaseInterface::GetGlobalConnectionString();
  RUXDatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=NoSuchCatalog;Integrated Security=SSPI");
  path.clear();
  EXPECT_EQ("'error2'", WriteLatestStaticAnalysisReport({"501"}, path));
  RUXDatabaseInterface::SetGlobalConnectionString(connection);
  EXPECT_EQ("'StaticAnalysisReport.frm'", path);
  EXPECT_TRUE(fs::exists(GetReportFolder() + kStaticAnalysisReportName));
  EXPECT_EQ("", installation.Report(kStaticAnalysisReportName));

  // No report folder.
  fs::remove_all(GetReportFolder());
  path.clear();
  EXPECT_EQ("'error1'", WriteStaticAnalysisReportForRange({"501"}, "04/05/2021", "04/08/2021", path));
  EXPECT_EQ("'StaticAnalysisReport.frm'", path);
}

TEST(StaticAnalysisReport, TwoRequestsWriteTwoCompleteFilesOneAfterTheOther) {
  ReportInstallation installation("MSSQL");
  std::string path;
  ASSERT_EQ("'COMPLETED'", WriteStaticAnalysisReportForRange({"501", "503"}, "04/05/2021", "04/08/2021", path));
  const std::string single = installation.Report(kStaticAnalysisReportName);
  std::string answers[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&answers, i] {
      std::string p;
      answers[i] = WriteStaticAnalysisReportForRange({"501", "503"}, "04/05/2021", "04/08/2021", p);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ("'COMPLETED'", answers[0]);
  EXPECT_EQ("'COMPLETED'", answers[1]);
  EXPECT_EQ(single, installation.Report(kStaticAnalysisReportName));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(GetReportFolder()), fs::directory_iterator()));
}

std::vector<std::string> Names(const std::vector<StaticAnalysisServerRow>& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.sName);
  return names;
}

TEST(StaticAnalysisDeviceList, PagesSortingAndFirstConfigurationTimes) {
  ReportInstallation installation("MSSQL");
  std::vector<StaticAnalysisServerRow> rows;
  EXPECT_EQ(12, ListStaticAnalysisServers(2, 1, 0, rows));
  EXPECT_EQ((std::vector<std::string>{"vault-a", "wren"}), Names(rows));
  EXPECT_EQ("", rows[0].sIp);
  EXPECT_EQ(601, rows[0].iDeviceKey);
  EXPECT_EQ("NSE0601Z", rows[0].sSerial);
  EXPECT_EQ("2021-04-05 07:30:00", rows[0].sLatestCfgTime);
  EXPECT_EQ("2021-03-01 07:30:00", rows[0].sFirstCfgTime);  // from the enclosure table
  EXPECT_EQ("2004-03-05 14:07:09", rows[1].sLatestCfgTime);
  EXPECT_EQ("2021-04-05 08:00:00", rows[1].sFirstCfgTime);  // the earliest of three server rows

  rows.clear();
  EXPECT_EQ(12, ListStaticAnalysisServers(1, 1, 1, rows));
  ASSERT_EQ(10u, rows.size());
  EXPECT_EQ("wren", rows[0].sName);
  // Page 0 reads page 1; by address the enclosure (number 1) comes first.
  rows.clear();
  EXPECT_EQ(12, ListStaticAnalysisServers(0, 2, 0, rows));
  ASSERT_EQ(10u, rows.size());
  EXPECT_EQ("vault-a", rows[0].sName);
  EXPECT_EQ("wren", rows[1].sName);
  for (const auto& r : rows) {
    if (r.sName == "ibis-2") {
      EXPECT_EQ("2021-02-01 08:00:00", r.sFirstCfgTime);  // two server rows
    }
    if (r.sName == "gull") {
      EXPECT_EQ("2021-04-06 10:00:00", r.sFirstCfgTime);  // one: the analysis time
    }
  }
  rows.clear();
  EXPECT_EQ(12, ListStaticAnalysisServers(1, 2, 1, rows));
  EXPECT_EQ("owl", rows[0].sName);
  // Pairs that are not valid sort nothing; a page past the end lists nothing.
  for (auto [column, order] : {std::pair{0, 0}, {3, 0}, {1, 2}, {2, -1}}) {
    rows.clear();
    EXPECT_EQ(12, ListStaticAnalysisServers(1, column, order, rows));
    EXPECT_EQ(10u, rows.size());
  }
  rows.clear();
  EXPECT_EQ(12, ListStaticAnalysisServers(3, 1, 0, rows));
  EXPECT_TRUE(rows.empty());
}

}  // namespace

// The HTM summary report on the report history, in both dialect forms: the golden file of a
// server whose first two configurations form one period and a server without data; periods
// stored out of order; days that are no calendar days; the answers of an existing name, an empty
// device list, a second server losing its database, a failing statement, a name that is no
// plain file name and two requests for one name. No answer but 'COMPLETED' leaves a file.
#include "tools/reports/summary_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/fault_plan.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/text_count.h"
#include "tests/tools/reports/report_fixture.h"
#include "tools/reports/report_files.h"
#include "tools/service/tools_folder.h"

namespace {

namespace fs = std::filesystem;
namespace db = platform::database;
using reporttest::SummaryReportInstallation;

bool Exists(const std::string& name) { return fs::exists(GetReportFolder() + name); }

class SummaryReportDialects : public ::testing::TestWithParam<const char*> {};

TEST_P(SummaryReportDialects, GoldenFileOfMergedPeriodsAndAServerWithoutData) {
  SummaryReportInstallation installation(GetParam());
  EXPECT_EQ("'COMPLETED'", WriteSummaryReport({"501", "502"}, "04/05/2021", "04/08/2021", "summary.htm"));
  const std::string report = installation.Report("summary.htm");
  reporttest::ExpectGolden(std::string("summary_report_") + GetParam() + ".htm", report);

  // t1 and t2 form one period, t3 its own; the page head comes once, for the server with data.
  EXPECT_EQ(1u, tavtest::CountOf(report, "<html>"));
  EXPECT_EQ(2u, tavtest::CountOf(report, "<body>"));
  EXPECT_NE(std::string::npos,
            report.find("Hardware Configuration as on  : 04/05/2021 8:00:00 AM</font></b>\r\n"
                        "</b></font><br><font face = Verdana size=2><b>Reporting from 04/05/2021 9:00:00 AM to "
                        "04/07/2021 0:30:00 AM\r\n"))
      << report;
  EXPECT_NE(std::string::npos,
            report.find("Hardware Configuration as on  : 04/07/2021 8:00:00 AM</font></b>\r\n"
                        "</b></font><br><font face = Verdana size=2><b>Reporting from 04/07/2021 12:00:00 PM to "
                        "04/07/2021 12:00:00 PM\r\n"))
      << report;
  // Shares over both configurations of the first period: 2 normal, 1 minor.
  EXPECT_NE(std::string::npos, report.find("Processors</font></td><td><font face = Verdana size=2> \r\n66.7"))
      << report;
  EXPECT_EQ(std::string::npos, report.find("2021-04-06")) << report;
  // The server without data in the range.
  EXPECT_NE(std::string::npos, report.find("Workload Advisor Kit Summary Report for thrush</font></b><br>")) << report;
  EXPECT_NE(std::string::npos, report.find("No logged data found from ")) << report;
}

INSTANTIATE_TEST_SUITE_P(Dialects, SummaryReportDialects, ::testing::Values("MSSQL", "Oracle"));

// Whatever the settings file says, the literal openings the report makes are removed as they
// were made, so the headings are dates in the display form (no "/2/06/..." of a SQL Server
// opening cut as an Oracle one, no end of day shown as AM).
TEST(SummaryReport, HeadingsAreDatesWhateverTheDatabaseType) {
  const char* const kHeadings[] = {
      "Hardware Configuration as on  : 04/05/2021 8:00:00 AM</font></b>\r\n"
      "</b></font><br><font face = Verdana size=2><b>Reporting from 04/05/2021 9:00:00 AM to 04/07/2021 0:30:00 AM\r\n",
      "Hardware Configuration as on  : 04/07/2021 8:00:00 AM</font></b>\r\n"
      "</b></font><br><font face = Verdana size=2><b>Reporting from 04/07/2021 12:00:00 PM to 04/08/2021 11:30:00 "
      "PM\r\n"};
  for (const char* type : {"MSSQL", "Oracle", "ORACLE", ""}) {
    SCOPED_TRACE(*type ? type : "missing");
    SummaryReportInstallation installation(*type ? type : "MSSQL");
    if (!*type) fs::remove(installation.install.ManagementFolder() + "/config/globalsettings.props");
    // The day's end bounds the range: a sample at 23:30 of the last day is reported.
    ASSERT_TRUE(tavtest::RunProductStatements({"INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, "
                                               "Performance) VALUES (501, '2021-04-08 23:30:00', "
                                               "'2021-04-07 08:00:00', 1)"}));
    ASSERT_EQ("'COMPLETED'", WriteSummaryReport({"501"}, "04/05/2021", "04/08/2021", "types.htm"));
    const std::string report = installation.Report("types.htm");
    EXPECT_NE(std::string::npos, report.find(kHeadings[0])) << report;
    EXPECT_NE(std::string::npos, report.find(kHeadings[1])) << report;
  }
}

TEST(SummaryReport, PeriodsStoredOutOfOrderMergeAgainstEachPeriodsFirstConfiguration) {
  SummaryReportInstallation installation("MSSQL");
  // c1 and c2 one configuration, c3 changed, c4 back to c1's: stored last first.
  struct Cfg {
    const char* time;
    const char* changes;
    const char* sample;
  };
  const Cfg cfgs[] = {{"2021-04-08 06:00:00", "2021-04-05 06:00:00", "2021-04-08 07:00:00"},
                      {"2021-04-07 06:00:00", "2021-04-07 06:00:00", "2021-04-07 07:00:00"},
                      {"2021-04-06 06:00:00", "2021-04-05 06:00:00", "2021-04-06 07:00:00"},
                      {"2021-04-05 06:00:00", "2021-04-05 06:00:00", "2021-04-05 07:00:00"}};
  std::vector<std::string> rows;
  for (const Cfg& c : cfgs) {
    rows.push_back(std::string("INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, Product_Name, "
                               "Server_Serial, Changes_Detected_Time) VALUES (520, '") +
                   c.time + "', 'plover', 'QZ210', 'SRV0520W', '" + c.changes + "')");
    rows.push_back(std::string("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Performance, "
                               "Processor_Performance) VALUES (520, '") +
                   c.sample + "', '" + c.time + "', 1, 1)");
  }
  ASSERT_TRUE(tavtest::RunProductStatements(rows));
  EXPECT_EQ("'COMPLETED'", WriteSummaryReport({"520"}, "04/05/2021", "04/08/2021", "plover.htm"));
  const std::string report = installation.Report("plover.htm");
  EXPECT_EQ(3u, tavtest::CountOf(report, "<body>")) << report;
  const std::string reporting = "</b></font><br><font face = Verdana size=2><b>Reporting from ";
  const size_t first = report.find("as on  : 04/05/2021 6:00:00 AM</font></b>\r\n" + reporting +
                                   "04/05/2021 7:00:00 AM to 04/06/2021 7:00:00 AM\r\n");
  const size_t second = report.find("as on  : 04/07/2021 6:00:00 AM");
  const size_t third = report.find("as on  : 04/08/2021 6:00:00 AM");
  ASSERT_NE(std::string::npos, first) << report;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_NE(std::string::npos, third) << report;
}

TEST(SummaryReport, AnExistingFileIsLeftAsItWasAlsoWithNoDeviceSelected) {
  SummaryReportInstallation installation("MSSQL");
  { std::ofstream(GetReportFolder() + "week.htm") << "earlier report"; }
  for (const std::vector<std::string>& keys : {std::vector<std::string>{"501"}, std::vector<std::string>{}}) {
    EXPECT_EQ("'error4'", WriteSummaryReport(keys, "04/05/2021", "04/08/2021", "week.htm"));
    EXPECT_EQ("earlier report", installation.Report("week.htm"));
  }
}

TEST(SummaryReport, NoDeviceWritesAnEmptyFile) {
  SummaryReportInstallation installation("MSSQL");
  EXPECT_EQ("'COMPLETED'", WriteSummaryReport({}, "04/05/2021", "04/08/2021", "none.htm"));
  EXPECT_EQ("'COMPLETED'", WriteSummaryReport({"", ""}, "04/05/2021", "04/08/2021", "blank.htm"));
  EXPECT_TRUE(Exists("none.htm"));
  EXPECT_EQ("", installation.Report("none.htm"));
  EXPECT_EQ("", installation.Report("blank.htm"));
}

TEST(SummaryReport, DaysThatAreNoCalendarDaysGiveNoData) {
  SummaryReportInstallation installation("MSSQL");
  EXPECT_EQ("'COMPLETED'", WriteSummaryReport({"501"}, "02/30/2021", "04/08/2021", "bad.htm"));
  const std::string report = installation.Report("bad.htm");
  EXPECT_EQ(0u, report.find("<font face = Verdana size=3><b>\r\nWorkload Advisor Kit Summary Report for wren</font>"))
      << report;
  EXPECT_EQ(std::string::npos, report.find("<body>")) << report;
}

TEST(SummaryReport, FailuresLeaveNoFile) {
  SummaryReportInstallation installation("MSSQL");
  {
    // A server without data opens two connections (its periods and its name): the third
    // open is the second server's.
    db::ScopedFaultPlan plan;
    db::FaultPlan::Fail(db::FaultPoint::Open, 3);
    EXPECT_EQ("'COMPLETED'", WriteSummaryReport({"502"}, "04/05/2021", "04/08/2021", "alone.htm"));
    db::FaultPlan::Fail(db::FaultPoint::Open, 3);
    EXPECT_EQ("'error2'", WriteSummaryReport({"502", "501"}, "04/05/2021", "04/08/2021", "lost.htm"));
    EXPECT_FALSE(Exists("lost.htm"));
  }
  // A name that is no plain file name: nothing is read or written.
  EXPECT_EQ("'error1'", WriteSummaryReport({"501"}, "04/05/2021", "04/08/2021", "../outside.htm"));
  EXPECT_FALSE(fs::exists(fs::path(GetReportFolder()).parent_path() / "outside.htm"));
  // A component's share row that cannot be counted fails the report.
  ASSERT_TRUE(tavtest::RunProductStatements({"DROP TABLE SCSI_Bus_Metrics"}));
  EXPECT_EQ("'error2'", WriteSummaryReport({"501"}, "04/05/2021", "04/08/2021", "broken.htm"));
  EXPECT_FALSE(Exists("broken.htm"));
}

// Records that cannot be read part-way through any of the report's statements fail it as
// a failing statement does: "'error2'" and no file.
TEST(SummaryReport, ARecordThatCannotBeReadFailsTheReport) {
  SummaryReportInstallation installation("MSSQL");
  ASSERT_EQ("'COMPLETED'", WriteSummaryReport({"501", "502"}, "04/05/2021", "04/08/2021", "whole.htm"));
  const std::string whole = installation.Report("whole.htm");
  const int failures = reporttest::EveryReadFailure(
      [] {
        const std::string answer = WriteSummaryReport({"501", "502"}, "04/05/2021", "04/08/2021", "part.htm");
        if (answer == "'COMPLETED'") fs::remove(GetReportFolder() + "part.htm");
        return answer;
      },
      [](const std::string& answer) {
        EXPECT_EQ("'error2'", answer);
        EXPECT_FALSE(Exists("part.htm"));
      });
  EXPECT_LT(10, failures);
  EXPECT_EQ("'COMPLETED'", WriteSummaryReport({"501", "502"}, "04/05/2021", "04/08/2021", "again.htm"));
  EXPECT_EQ(whole, installation.Report("again.htm"));
}

TEST(SummaryReport, TwoRequestsForOneNameWriteItOnce) {
  SummaryReportInstallation installation("MSSQL");
  std::string answers[2];
  std::thread first([&] { answers[0] = WriteSummaryReport({"501"}, "04/05/2021", "04/08/2021", "same.htm"); });
  std::thread second([&] { answers[1] = WriteSummaryReport({"501"}, "04/05/2021", "04/08/2021", "same.htm"); });
  first.join();
  second.join();
  EXPECT_EQ(1, (answers[0] == "'COMPLETED'") + (answers[1] == "'COMPLETED'")) << answers[0] << answers[1];
  EXPECT_EQ(1, (answers[0] == "'error4'") + (answers[1] == "'error4'")) << answers[0] << answers[1];
}

TEST(SummaryReport, TheGeneratorAnswersTheFileNameInQuotes) {
  SummaryReportInstallation installation("MSSQL");
  std::string name = "gen.htm";
  EXPECT_EQ("'COMPLETED'", ReportFiles::Instance().WriteSummaryReport({501}, "04/05/2021", "04/08/2021", name));
  EXPECT_EQ("'gen.htm'", name);
  EXPECT_NE(std::string::npos, installation.Report("gen.htm").find("Summary Report for wren"));
}

}  // namespace

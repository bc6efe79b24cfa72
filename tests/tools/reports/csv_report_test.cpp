// The CSV extraction on the report history, in both dialect forms: the golden file of a
// server with three configurations, an enclosure and a server without data; the answers of
// an existing name, a missing folder, two requests for one name, a renamed server, a failing
// statement and days that are no calendar days.
#include "tools/reports/csv_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/product_rows.h"
#include "tests/tools/reports/report_fixture.h"
#include "tools/service/tools_folder.h"

namespace {

namespace fs = std::filesystem;
using reporttest::ReportInstallation;

class CsvReportDialects : public ::testing::TestWithParam<const char*> {};

TEST_P(CsvReportDialects, GoldenFileOfAServerAnEnclosureAndAServerWithoutData) {
  ReportInstallation installation(GetParam());
  std::string name = "week.csv";
  EXPECT_EQ("'COMPLETED'", WriteCsvReport({"501", "601", "502"}, "04/05/2021", "04/08/2021", name));
  EXPECT_EQ("'week.csv'", name);
  reporttest::ExpectGolden(std::string("csv_report_") + GetParam() + ".csv", installation.Report("week.csv"));
}

TEST_P(CsvReportDialects, DaysThatAreNoCalendarDaysGiveNoData) {
  ReportInstallation installation(GetParam());
  std::string name = "bad.csv";
  EXPECT_EQ("'COMPLETED'", WriteCsvReport({"501", "601"}, "02/30/2021", "04/08/2021", name));
  const std::string report = installation.Report("bad.csv");
  EXPECT_NE(std::string::npos, report.find("Server Name : wren<br>\r\nNo logged data found from ")) << report;
  EXPECT_NE(std::string::npos, report.find("Network Storage Enclosure Name: vault-a<br>\r\n")) << report;
  EXPECT_EQ(std::string::npos, report.find("Data Starting")) << report;
}

INSTANTIATE_TEST_SUITE_P(Dialects, CsvReportDialects, ::testing::Values("MSSQL", "Oracle"));

TEST(CsvReport, AnExistingFileIsNeverOverwritten) {
  ReportInstallation installation("MSSQL");
  const std::string path = GetReportFolder() + "week.csv";
  { std::ofstream(path) << "earlier report"; }
  std::string name = "week.csv";
  EXPECT_EQ("'error4'", WriteCsvReport({"501"}, "04/05/2021", "04/08/2021", name));
  EXPECT_EQ("'week.csv'", name);
  EXPECT_EQ("earlier report", installation.Report("week.csv"));
}

TEST(CsvReport, EmptyDeviceListWritesAnEmptyFile) {
  ReportInstallation installation("MSSQL");
  std::string name = "none.csv";
  EXPECT_EQ("'COMPLETED'", WriteCsvReport({}, "04/05/2021", "04/08/2021", name));
  EXPECT_TRUE(fs::exists(GetReportFolder() + "none.csv"));
  EXPECT_EQ("", installation.Report("none.csv"));
}

TEST(CsvReport, TwoRequestsForOneNameWriteItOnce) {
  ReportInstallation installation("MSSQL");
  std::string answers[2];
  std::thread first([&] {
    std::string name = "same.csv";
    answers[0] = WriteCsvReport({"501", "601"}, "04/05/2021", "04/08/2021", name);
  });
  std::thread second([&] {
    std::string name = "same.csv";
    answers[1] = WriteCsvReport({"501", "601"}, "04/05/2021", "04/08/2021", name);
  });
  first.join();
  second.join();
  EXPECT_EQ(1, (answers[0] == "'COMPLETED'") + (answers[1] == "'COMPLETED'")) << answers[0] << answers[1];
  EXPECT_EQ(1, (answers[0] == "'error4'") + (answers[1] == "'error4'")) << answers[0] << answers[1];
  EXPECT_NE(std::string::npos, installation.Report("same.csv").find("vault-a"));
}

TEST(CsvReport, ARenamedServerKeepsEveryConfigurationOfTheRange) {
  ReportInstallation installation("MSSQL");
  ASSERT_TRUE(reporttest::RenameServer501());
  ASSERT_TRUE(tavtest::RunProductStatements(
      {"INSERT INTO NIC_Cfg (TAV_Device_Key, Cfg_Time, NIC_Id, PCI_Slot, Model_Name) VALUES (501, "
       "'2021-04-08 06:00:00', 4, 6, 'Renamed Card')"}));
  std::string name = "renamed.csv";
  EXPECT_EQ("'COMPLETED'", WriteCsvReport({"501"}, "04/05/2021", "04/08/2021", name));
  const std::string report = installation.Report("renamed.csv");
  EXPECT_EQ(0u, report.find("Server Name : wren\r\nServer Model: QZ610 Gen2 \r\n"
                            "Configuration From : 04/05/2021 8:00:00 AM\r\n"
                            "Configuration To : 04/08/2021 6:00:00 AM\r\n"
                            "Data Starting : 04/05/2021 9:00:00 AM\r\nData Ending : 04/08/2021 7:00:00 AM\r\n"))
      << report;
  EXPECT_NE(std::string::npos, report.find("4,6,Renamed Card \r\n")) << report;
}

// Records that cannot be read part-way through any statement fail the report as a failing
// statement does: "'error2'". A device whose period rows cannot all be read writes nothing.
TEST(CsvReport, ARecordThatCannotBeReadAnswersError2) {
  ReportInstallation installation("MSSQL");
  ASSERT_TRUE(reporttest::RenameServer501());  // two names in the range: two period rows
  int run = 0;
  const int failures = reporttest::EveryReadFailure(
      [&] {
        std::string name = "part" + std::to_string(++run) + ".csv";
        return WriteCsvReport({"501"}, "04/05/2021", "04/08/2021", name);
      },
      [](const std::string& answer) { EXPECT_EQ("'error2'", answer); });
  EXPECT_LT(10, failures);
  // The first read of the report is the second period row's.
  EXPECT_EQ("", installation.Report("part1.csv"));
}

TEST(CsvReport, AFailingStatementAnswersError2AndTheOtherDevicesAreWritten) {
  ReportInstallation installation("MSSQL");
  ASSERT_TRUE(tavtest::RunProductStatements({"DROP TABLE NIC_Port_Metrics"}));
  std::string name = "broken.csv";
  EXPECT_EQ("'error2'", WriteCsvReport({"501", "601"}, "04/05/2021", "04/08/2021", name));
  const std::string report = installation.Report("broken.csv");
  // The server's block ends at the failing section; the enclosure after it is whole.
  EXPECT_NE(std::string::npos, report.find("NIC Ports\r\nPort Id, NIC Id,Model Name \r\n1,1,Port 1 \r\n")) << report;
  EXPECT_EQ(std::string::npos, report.find("Send Utilization")) << report;
  EXPECT_NE(std::string::npos, report.find("Network Storage SCSI Bus\r\n")) << report;
}

}  // namespace

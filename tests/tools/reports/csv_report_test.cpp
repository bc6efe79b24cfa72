// The CSV extraction on the report history, in both dialect forms: the golden file of a
// server with three configurations, an enclosure and a server without data; names and models
// that must be quoted, read back by strict readers; the answers of an existing name, a
// missing folder, two requests for one name, a renamed server, a failing statement and days
// that are no calendar days.
#include "tools/reports/csv_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/product_rows.h"
#include "tests/fakes/text_count.h"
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

// Names and models holding a comma, quotes and a blank at the end, on the name and model
// lines of a server with data, the model line of an enclosure and the heading of a server
// without data: both strict readers take every line of the file, and each of these lines is
// one cell holding its label and the stored text (without the trailing blank that every text
// read for a report loses).
TEST_P(CsvReportDialects, StrictReadersTakeNamesAndModelsThatNeedQuotes) {
  ReportInstallation installation(GetParam());
  ASSERT_TRUE(reporttest::LoadFixture("report_quoted_names.sql"));
  std::string name = "quoted.csv";
  ASSERT_EQ("'COMPLETED'", WriteCsvReport({"501", "601", "502"}, "04/05/2021", "04/08/2021", name));
  const std::string path = GetReportFolder() + "quoted.csv";
  const std::string report = installation.Report("quoted.csv");
  const size_t lines = tavtest::CountOf(report, "\r\n");

  std::string error;
  const std::vector<std::vector<std::string>> records = reporttest::StrictCsvRecords(path, &error);
  ASSERT_EQ(lines, records.size()) << error << report;
  const std::vector<std::string> imported = reporttest::SqliteImportedFirstCells(path);
  ASSERT_FALSE(imported.empty());
  EXPECT_EQ(std::to_string(lines), imported[0]) << report;

  const std::vector<std::string> wanted = {
      "Server Name : Lyra, \"03\"",
      "Server Model: Corvid, \"H\" 48",
      "Network Storage Enclosure Model: Vault \"X\", 2",
      "Server Name : Pavo, \"b\"<br>",
  };
  for (const std::string& cell : wanted) {
    SCOPED_TRACE(cell);
    bool read = false;
    for (const auto& record : records) read = read || (record.size() == 1 && record[0] == cell);
    EXPECT_TRUE(read) << report;
    EXPECT_NE(imported.end(), std::find(imported.begin() + 1, imported.end(), cell)) << report;
  }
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

// A section whose statement fails fails the report: no file, and the name stays free.
TEST(CsvReport, AFailingStatementAnswersError2AndLeavesNoFile) {
  ReportInstallation installation("MSSQL");
  ASSERT_TRUE(tavtest::RunProductStatements({"ALTER TABLE NIC_Port_Metrics RENAME TO Kept_Port_Metrics"}));
  std::string name = "broken.csv";
  EXPECT_EQ("'error2'", WriteCsvReport({"501", "601"}, "04/05/2021", "04/08/2021", name));
  EXPECT_EQ("'broken.csv'", name);
  EXPECT_FALSE(fs::exists(GetReportFolder() + "broken.csv"));
  const std::string log = installation.install.LogText();
  EXPECT_NE(std::string::npos, log.find("From NIC_Port_Metrics")) << log;
  ASSERT_TRUE(tavtest::RunProductStatements({"ALTER TABLE Kept_Port_Metrics RENAME TO NIC_Port_Metrics"}));
  name = "broken.csv";
  EXPECT_EQ("'COMPLETED'", WriteCsvReport({"501", "601"}, "04/05/2021", "04/08/2021", name));
  EXPECT_NE(std::string::npos, installation.Report("broken.csv").find("Network Storage SCSI Bus\r\n"));
}

}  // namespace

// The report files on rows the engine itself wrote: the fixture server loaded and sampled
// through the managed server's own writers, then its CSV file and summary. Stored texts carry
// the engine's message markup and every column it fills, which a hand fixture forgets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/server/server_fixture.h"
#include "tests/tools/reports/report_fixture.h"
#include "tools/reports/csv_report.h"
#include "tools/reports/summary_report.h"

namespace {

// The lines of the section whose column line begins with `heading`, up to the next blank or
// heading line.
std::vector<std::string> SectionRows(const std::string& report, const std::string& heading) {
  std::vector<std::string> rows;
  size_t at = report.find("\r\n" + heading);
  if (at == std::string::npos) return rows;
  at = report.find("\r\n", at + 2) + 2;
  for (size_t end = report.find("\r\n", at); end != std::string::npos; end = report.find("\r\n", at)) {
    const std::string line = report.substr(at, end - at);
    if (line.empty() || line[0] < '0' || line[0] > '9') break;
    rows.push_back(line);
    at = end + 2;
  }
  return rows;
}

TEST(ReportsOfEngineRows, CsvAndSummaryHoldEverySampleTheEngineLoggedWithoutMarkup) {
  servertest::ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  for (int i = 0; i < 3; ++i) s.SampleNow();
  ASSERT_EQ(3, servertest::Count("Server_Metrics"));
  ASSERT_TRUE(reporttest::MakeReportFolder());

  std::string name = "engine.csv";
  ASSERT_EQ("'COMPLETED'", WriteCsvReport({"7"}, "10/03/2005", "10/03/2005", name));
  const std::string csv = reporttest::ReadAll(GetReportFolder() + "engine.csv");
  EXPECT_EQ(0u, csv.find("Server Name : fixture-srv1\r\n")) << csv;
  // Each logged sample once, in time order, from its metrics row; each NIC port's too.
  const std::vector<std::string> samples = SectionRows(csv, "Sample Time, Server Performance");
  const std::vector<std::string> times =
      servertest::Column("SELECT Sample_Time FROM Server_Metrics ORDER BY Sample_Time", "Sample_Time");
  ASSERT_EQ(times.size(), samples.size()) << csv;
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(0u, samples[i].find(times[i] + ",")) << samples[i];
  const int ports = servertest::Count("NIC_Port_Metrics");
  EXPECT_LT(0, ports);
  EXPECT_EQ(static_cast<size_t>(ports), SectionRows(csv, "Port Id, NIC Id, Sample").size()) << csv;
  // Disk types hold commas: quoted, and as the last value of their line without a blank after
  // the quote, so that a strict CSV reader takes the line.
  EXPECT_NE(std::string::npos, csv.find("Hard Drive\"\r\n")) << csv;
  EXPECT_EQ(std::string::npos, csv.find("\" \r\n")) << csv;
  for (const char* markup : {"<!=", "<!/", "RUXMSG"}) EXPECT_EQ(std::string::npos, csv.find(markup)) << markup << csv;

  ASSERT_EQ("'COMPLETED'", WriteSummaryReport({"7"}, "10/03/2005", "10/03/2005", "engine.htm"));
  const std::string summary = reporttest::ReadAll(GetReportFolder() + "engine.htm");
  EXPECT_NE(std::string::npos, summary.find("Summary Report for fixture-srv1")) << summary;
  EXPECT_NE(std::string::npos, summary.find("Processors</font></td><td><font face = Verdana size=2>")) << summary;
  for (const char* markup : {"<!=", "<!/", "RUXMSG"})
    EXPECT_EQ(std::string::npos, summary.find(markup)) << markup << summary;
}

}  // namespace

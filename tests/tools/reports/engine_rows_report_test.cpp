// The report files on rows the engine itself wrote: the fixture server loaded and sampled
// through the managed server's own writers, then its CSV file and summary. Stored texts carry
// the engine's message markup and every column it fills, which a hand fixture forgets.
#include <gtest/gtest.h>

#include <cstdio>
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

// Python's csv module in strict mode over a whole file: "heading <cells of the first row>",
// then "rows <n>" when every row it reads gives back its line of the file (cells quoted only
// where they hold a comma, a quote or a line end, joined by commas), else the rows that do
// not or the reader's error. A bell is shown as "\a".
std::string StrictCsvReading(const std::string& path) {
  const std::string script =
      "import csv, sys\n"
      "text = open(sys.argv[1], newline='', encoding='utf-8').read()\n"
      "lines = text.split('\\r\\n')[:-1]\n"
      "try:\n"
      "    rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), strict=True))\n"
      "except csv.Error as e:\n"
      "    sys.exit('csv.Error: %s' % e)\n"
      "q = lambda c: '\"' + c.replace('\"', '\"\"') + '\"' if any(x in c for x in ',\"\\r\\n') else c\n"
      "print('heading ' + '|'.join(rows[0]).replace(chr(7), '\\\\a'))\n"
      "wrong = [(r, l) for r, l in zip(rows, lines) if ','.join(q(c) for c in r) != l]\n"
      "print('rows %d' % len(rows) if not wrong and len(rows) == len(lines) else\n"
      "      'lines %d, rows %d, not given back: %r' % (len(lines), len(rows), wrong[:5]))\n";
  const std::string scriptPath = path + ".py";
  FILE* f = std::fopen(scriptPath.c_str(), "w");
  if (f == nullptr) return "<no script>";
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* pipe = ::popen(("python3 '" + scriptPath + "' '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return "<no python3>";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The CSV of a server the engine logged under a name holding a bell, a comma and quotes, read
// by a strict CSV reader: the heading gives the name line as one cell, and every line gives
// the cells written into it.
TEST(ReportsOfEngineRows, AStrictCsvReaderTakesEveryLineOfAServerNamedWithCommaAndQuotes) {
  servertest::ServerScenario s;
  s.server->SetServerName("Vela\a,\"db\"");
  ASSERT_TRUE(s.Load()) << s.Log();
  for (int i = 0; i < 3; ++i) s.SampleNow();
  ASSERT_TRUE(reporttest::MakeReportFolder());
  std::string file = "vela.csv";
  ASSERT_EQ("'COMPLETED'", WriteCsvReport({"7"}, "10/03/2005", "10/03/2005", file));
  const std::string csv = reporttest::ReadAll(GetReportFolder() + "vela.csv");
  EXPECT_EQ(0u, csv.find("\"Server Name : Vela\a,\"\"db\"\"\"\r\n")) << csv;

  const std::string reading = StrictCsvReading(GetReportFolder() + "vela.csv");
  EXPECT_EQ(0u, reading.find("heading Server Name : Vela\\a,\"db\"\nrows ")) << reading;
  const size_t rows = reading.find("\nrows ") == std::string::npos ? 0 : std::stoul(reading.substr(reading.find("\nrows ") + 6));
  EXPECT_LT(40u, rows) << reading;
}

}  // namespace

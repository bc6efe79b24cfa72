// The report files when the database fails part-way: each read of a run failing in turn
// (the forward-only records of the CSV and summary files; the whole-result statements of the
// static-analysis file, whose records are read at their statement). A run that fails answers
// the failure, leaves nothing under the asked name (the static-analysis file, which every run
// writes again under one name, is left empty, as a run that opened it leaves it), and logs the statement that failed; the
// same request afterwards completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/database/fault_plan.h"
#include "tests/tools/reports/report_fixture.h"
#include "tools/reports/csv_report.h"
#include "tools/reports/static_analysis_report.h"
#include "tools/reports/summary_report.h"
#include "tools/service/tools_folder.h"

namespace {

namespace db = platform::database;
namespace fs = std::filesystem;

struct FailedReportCase {
  const char* name;
  db::FaultPoint point;
  const char* file;
  std::function<std::string()> run;
  int fewestFailures;  // runs that must answer a failure: the fault point is really met
  bool leftEmpty;      // a failed run leaves an empty file, not none
};

bool FileStandsUnder(const std::string& name) { return fs::exists(GetReportFolder() + name); }

TEST(FailedReport, AFailedReadLeavesNoFileIsLoggedAndTheSameRequestCompletesAfterwards) {
  const FailedReportCase cases[] = {
      {"csv of two servers and an enclosure", db::FaultPoint::Fetch, "failed.csv",
       [] {
         std::string name = "failed.csv";
         return WriteCsvReport({"501", "503", "601"}, "04/05/2021", "04/08/2021", name);
       },
       10, false},
      {"summary of two servers", db::FaultPoint::Fetch, "failed.htm",
       [] { return WriteSummaryReport({"501", "503"}, "04/05/2021", "04/08/2021", "failed.htm"); }, 5, false},
      {"static analysis of a range", db::FaultPoint::Statement, kStaticAnalysisReportName,
       [] {
         std::string path;
         return WriteStaticAnalysisReportForRange({"501", "601"}, "04/05/2021", "04/08/2021", path);
       },
       2, true},
  };
  for (const FailedReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportInstallation installation("MSSQL");
    ASSERT_TRUE(reporttest::RenameServer501());  // two period records: the period read can fail too
    int failures = 0;
    db::ScopedFaultPlan plan;
    for (int n = 1; n <= 500; ++n) {
      SCOPED_TRACE("read " + std::to_string(n) + " failed");
      fs::remove(GetReportFolder() + c.file);
      const size_t logged = installation.install.LogText().size();
      db::FaultPlan::Fail(c.point, n);
      const std::string answer = c.run();
      const bool met = !db::FaultPlan::IsPending(c.point);
      db::FaultPlan::Clear();
      if (!met) {
        EXPECT_EQ("'COMPLETED'", answer);
        break;
      }
      // A statement that fails may read as no rows (a device's kind or name): the run then
      // completes on what it found.
      if (answer == "'COMPLETED'") continue;
      ++failures;
      EXPECT_EQ("'error2'", answer);
      if (c.leftEmpty) EXPECT_EQ("", reporttest::ReadAll(GetReportFolder() + c.file));
      else EXPECT_FALSE(FileStandsUnder(c.file));
      const std::string log = installation.install.LogText().substr(logged);
      EXPECT_NE(std::string::npos, log.find("ExeGetRecordSet failed.")) << log;
      EXPECT_NE(std::string::npos, log.find(": Query = Select ")) << log;
      EXPECT_EQ("'COMPLETED'", c.run());
      EXPECT_TRUE(FileStandsUnder(c.file));
    }
    EXPECT_LE(c.fewestFailures, failures);
  }
}

}  // namespace

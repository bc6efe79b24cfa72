// The query reports on a catalog whose statements fail: the server configuration table gone,
// as a damaged catalog page makes it unreadable. Every kind answers the failure, never the
// no-data lines of a server that has data, and the failing statement is logged; with the
// table back the same request completes.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/fakes/product_rows.h"
#include "tests/tools/queryreports/query_report_fixture.h"
#include "tools/queryreports/query_report_frame.h"

namespace {

using querytest::Joined;
using querytest::QueryInstallation;

TEST(FailedQueryReport, FailingStatementsAnswerTheFailureNotNoData) {
  // The static-analysis report over a range, which reads the configuration times.
  for (const char* kind : {"CSV", "SUMMARY", "STATIC ANALYSIS"}) {
    SCOPED_TRACE(kind);
    QueryInstallation installation("MSSQL");
    ASSERT_TRUE(tavtest::RunProductStatements({"ALTER TABLE Server_Cfg RENAME TO Kept_Server_Cfg"}));
    std::vector<std::string> lines;
    EXPECT_EQ("'error2'", WriteQueryReport(kind, lines, {"501"}, "04/05/2021", "04/08/2021"));
    EXPECT_EQ(std::string::npos, Joined(lines).find("No logged data found")) << Joined(lines);
    std::string log = installation.reports.install.LogText();
    EXPECT_NE(std::string::npos, log.find("ExeGetRecordSet failed.")) << log;
    for (char& ch : log) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(std::string::npos, log.find("from server_cfg")) << log;

    ASSERT_TRUE(tavtest::RunProductStatements({"ALTER TABLE Kept_Server_Cfg RENAME TO Server_Cfg"}));
    lines.clear();
    EXPECT_EQ("'COMPLETEDQRY'", WriteQueryReport(kind, lines, {"501"}, "04/05/2021", "04/08/2021"));
    EXPECT_NE(std::string::npos, Joined(lines).find("TAV_Device_Key = 501")) << Joined(lines);
  }
}

}  // namespace

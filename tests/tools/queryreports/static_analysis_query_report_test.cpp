// The static-analysis query report in both dialect forms on the report history: the latest
// mode and the range mode with its configuration periods, the latest analysis in the range
// and the no-data lines; every listed and executed statement run through the database
// stand-in; a database that cannot be opened.
#include "tools/queryreports/static_analysis_query_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/rux_database_interface.h"
#include "platform/database/statement_recorder.h"
#include "tests/tools/queryreports/query_report_fixture.h"
#include "tools/queryreports/query_report_frame.h"

namespace {

using querytest::Joined;
using querytest::QueryInstallation;

std::vector<std::string> AnalysisReport(const std::vector<std::string>& keys, const std::string& start,
                                const std::string& end, const std::string& expected = "'COMPLETEDQRY'") {
  std::vector<std::string> lines;
  EXPECT_EQ(expected, WriteQueryReport("STATIC ANALYSIS", lines, keys, start, end));
  return lines;
}

class StaticAnalysisQueryDialects : public ::testing::TestWithParam<const char*> {
 protected:
  bool Oracle() const { return std::string(GetParam()) == "Oracle"; }
  std::string DateText(const std::string& column) const {
    return Oracle() ? "to_char ( " + column + ",'YYYY-MM-DD HH24:MI:SS' )" : "convert (char(20) , " + column + " , 120)";
  }
  // The range as the statements list it.
  std::string Range(const std::string& start, const std::string& end) const {
    return Oracle() ? "TIMESTAMP'" + start + "' And TIMESTAMP'" + end + "'" : "'" + start + "' And '" + end + "'";
  }
  std::string CfgTimeLiteral(const std::string& stored, const std::string& shown) const {
    return Oracle() ? "TIMESTAMP'" + stored + "'" : "'" + shown + "'";
  }
};

// Latest mode over a server, a server without a latest analysis and an enclosure.
TEST_P(StaticAnalysisQueryDialects, LatestMode) {
  QueryInstallation installation(GetParam());
  const std::vector<std::string> lines = AnalysisReport({"501", "502", "601"}, "", "");
  querytest::ExpectGolden(std::string("sa_query_latest_") + GetParam() + ".txt", lines);
  EXPECT_EQ("SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:\n"
            "Server Name : wren    (Note: Following Queries use TAV_Device_Key = 501 to refer to this server)\n"
            "Hardware Configuration as on  : 03/05/2004 2:07:09 PM\n"
            "Select Server_Name, MS.Server_Serial SerialNo, " + DateText("SA.Cfg_Time") +
                "CfgTime, SA.Static_Analysis StaticAnalysis from TAV_Monitored_Servers MS, TAV_Discovered_Servers DS, "
                "Latest_Static_Analysis SA where MS.TAV_Device_Key = 501 And MS.Server_Serial = DS.Server_Serial and "
                "MS.Server_Serial = SA.Server_Serial\n"
                " \n" +
                kDeviceSeparator + "\n" + kDeviceSeparator + "\n" +
                "SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:\n"
                "Network Storage Enclosure Name: vault-a    (Note: Following Queries use TAV_Device_Key = 601 to "
                "refer to this network storage)\n"
                "Hardware Configuration as on  : 04/05/2021 7:30:00 AM\n"
                "Select Name Server_Name, MS.Serial_Number SerialNo, " + DateText("SA.Cfg_Time") +
                "CfgTime, SA.Static_Analysis StaticAnalysis from TAV_Licensed_Storage MS, Latest_Static_Analysis SA "
                "where MS.TAV_Device_Key = 601 And MS.Serial_Number = SA.Server_Serial\n"
                " \n",
            Joined(lines));
  // An end day without a start day is ignored.
  EXPECT_EQ(lines, AnalysisReport({"501", "502", "601"}, "", "04/08/2021"));
  EXPECT_EQ("", installation.QueryErrors());
}

TEST_P(StaticAnalysisQueryDialects, RangeMode) {
  QueryInstallation installation(GetParam());
  const std::vector<std::string> lines = AnalysisReport({"501", "503", "504", "502", "601"}, "04/05/2021", "04/08/2021");
  querytest::ExpectGolden(std::string("sa_query_range_") + GetParam() + ".txt", lines);
  const std::string range = Oracle() ? Range("2021-04-05 00:00:00", "2021-04-08 23:59:59")
                                     : Range("04/05/2021 00:00:00 AM", "04/08/2021 11:59:59 PM");
  // 501: t1 and t2 one configuration, t3 another: two findings statements.
  EXPECT_EQ("SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:\n"
            "Server Name : wren    (Note: Following Queries use TAV_Device_Key = 501 to refer to this server)\n"
            "Hardware Configuration as on  : 04/05/2021 8:00:00 AM\n"
            "Select distinct(" + DateText("Cfg_Time") +
                ") Cfg_Time, Server_Name, Server_Serial From Server_Cfg where TAV_Device_Key =501 And Cfg_Time "
                "between " + range + " Order By Cfg_Time Asc\n"
                " \n"
                "Select Static_Analysis from Server_Cfg Where TAV_Device_Key =501 And Cfg_Time = " +
                CfgTimeLiteral("2021-04-05 08:00:00", "04/05/2021 8:00:00 AM") + "\n \n" +
                "Select Static_Analysis from Server_Cfg Where TAV_Device_Key =501 And Cfg_Time = " +
                CfgTimeLiteral("2021-04-07 08:00:00", "04/07/2021 8:00:00 AM") + "\n \n" + kDeviceSeparator + "\n",
            Joined(lines, 0, 10));
  // 503: every time another configuration than the one before: three statements.
  EXPECT_EQ(kDeviceSeparator, lines[10 + 5 + 6]);
  // 504: no configuration in the range, its latest analysis inside it.
  EXPECT_EQ("SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:\n"
            "Server Name : gull    (Note: Following Queries use TAV_Device_Key = 504 to refer to this server)\n"
            "Hardware Configuration as on  : 04/06/2021 10:00:00 AM\n"
            "Select Server_Name, MS.Server_Serial SerialNo, " + DateText("SA.Cfg_Time") +
                "CfgTime, SA.Static_Analysis StaticAnalysis from TAV_Monitored_Servers MS, TAV_Discovered_Servers DS, "
                "Latest_Static_Analysis SA where MS.TAV_Device_Key = 504 And SA.Cfg_Time between " + range +
                " And MS.Server_Serial = DS.Server_Serial and MS.Server_Serial = SA.Server_Serial\n"
                " \n" + kDeviceSeparator + "\n",
            Joined(lines, 22, 6));
  // 502: nothing in the range, the five no-data lines with the days as the page sent them.
  EXPECT_EQ("SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:\n"
            "Server Name : thrush\n"
            "No configuration data found from 04/05/2021 00:00:00 AM to 04/08/2021 11:59:59 PM to generate Report\n"
            "No SQL Query generated.\n \n" + std::string(kDeviceSeparator) + "\n",
            Joined(lines, 28, 6));
  // 601: the enclosure's name line and its one configuration in the range.
  EXPECT_EQ("Network Storage Enclosure Name: vault-a    (Note: Following Queries use TAV_Device_Key = 601 to refer "
            "to this network storage)",
            lines[35]);
  EXPECT_EQ("Select Static_Analysis from NS_Enclosure_Cfg Where TAV_Device_Key =601 And Cfg_Time = " +
                CfgTimeLiteral("2021-04-05 07:30:00", "04/05/2021 7:30:00 AM"),
            lines[39]);
  EXPECT_EQ(41u, lines.size()) << Joined(lines);
  EXPECT_EQ("", installation.QueryErrors());
}

// Days that narrow the range: one shared change time gives one statement; a start day
// without an end day lists the end as the bare time of day, which finds nothing.
TEST_P(StaticAnalysisQueryDialects, NarrowAndHalfOpenRanges) {
  QueryInstallation installation(GetParam());
  const std::vector<std::string> shared = AnalysisReport({"501"}, "04/05/2021", "04/06/2021");
  ASSERT_EQ(7u, shared.size()) << Joined(shared);
  EXPECT_NE(std::string::npos, shared[5].find("TAV_Device_Key =501 And Cfg_Time = " +
                                              CfgTimeLiteral("2021-04-05 08:00:00", "04/05/2021 8:00:00 AM")));

  const std::vector<std::string> halfOpen = AnalysisReport({"501", "601"}, "04/05/2021", "");
  EXPECT_EQ("SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:\n"
            "Server Name : wren\n"
            "No configuration data found from 04/05/2021 00:00:00 AM to  11:59:59 PM to generate Report\n"
            "No SQL Query generated.\n \n" + std::string(kDeviceSeparator) + "\n" +
                "SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:\n"
                "Network Storage Enclosure Name: vault-a\n"
                "No configuration data found from 04/05/2021 00:00:00 AM to  11:59:59 PM to generate Report\n"
                "No SQL Query generated.\n \n",
            Joined(halfOpen));

  // Days that are no dates are bound as empty and listed so, never as the request sent them.
  const std::vector<std::string> refused = AnalysisReport({"501"}, "04/05/2021'<b>", "x OR 1=1");
  EXPECT_EQ("SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:\n"
            "Server Name : wren\n"
            "No configuration data found from  to  to generate Report\n"
            "No SQL Query generated.\n \n",
            Joined(refused));
  EXPECT_EQ("", installation.QueryErrors());
}

// Every listed statement runs as listed; the executed ones run with the key and the dates
// bound, none of them written into the statement.
TEST_P(StaticAnalysisQueryDialects, EveryStatementRunsInItsDialect) {
  QueryInstallation installation(GetParam());
  std::vector<std::string> lines;
  std::vector<platform::database::RecordedStatement> executed;
  {
    platform::database::StatementRecorder recorder;
    lines = AnalysisReport({"501", "503", "504", "502", "601"}, "04/05/2021", "04/08/2021");
    for (const std::string& line : AnalysisReport({"501", "502", "601"}, "", "")) lines.push_back(line);
    for (const std::string& line : AnalysisReport({"501"}, "04/05/2021", "")) lines.push_back(line);
    executed = recorder.Take();
  }
  EXPECT_EQ("", installation.QueryErrors());
  size_t listed = 0;
  size_t rows = 0;
  for (const std::string& line : lines) {
    if (line.rfind("Select ", 0) != 0) continue;
    ++listed;
    const int32_t count = querytest::RunListedStatement(line);
    EXPECT_GE(count, 1) << line;
    rows += count > 0 ? 1 : 0;
  }
  EXPECT_EQ(4u + 3 + 1 + 2 + 2, listed);
  EXPECT_EQ(listed, rows);
  EXPECT_EQ("", installation.QueryErrors());
  ASSERT_FALSE(executed.empty());
  for (const auto& statement : executed) {
    if (statement.kind != platform::database::RecordedStatement::Kind::Statement) continue;
    EXPECT_FALSE(statement.params.empty()) << statement.sql;
    for (const char* inline_ : {"'20", "'04/", "501", "601", " 11:59:59"})
      EXPECT_EQ(std::string::npos, statement.sql.find(inline_)) << statement.sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, StaticAnalysisQueryDialects, ::testing::Values("MSSQL", "Oracle"));

TEST(StaticAnalysisQueryReport, NoDevicesAndTheDatabaseCannotBeOpened) {
  QueryInstallation installation("MSSQL");
  EXPECT_TRUE(AnalysisReport({}, "04/05/2021", "04/08/2021").empty());
  const std::string kept = RUXDatabaseInterface::GetGlobalConnectionString();
  RUXDatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=Gone_DB;Integrated Security=SSPI");
  EXPECT_TRUE(AnalysisReport({"501", "601"}, "", "", "'error2'").empty());
  RUXDatabaseInterface::SetGlobalConnectionString(kept);
  // The lock was released on the failing way out: the next request is served.
  EXPECT_EQ(5u, AnalysisReport({"501"}, "", "").size());
}

}  // namespace

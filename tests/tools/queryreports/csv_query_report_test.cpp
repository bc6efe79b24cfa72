// The CSV query report in both dialect forms: the worked listings of a server, an
// enclosure and a device without data; every listed and executed statement run through
// the database stand-in; the listed component statements reading the rows the CSV report
// file wrote; a server renamed within the range.
#include "tools/queryreports/csv_query_report.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "platform/database/fault_plan.h"
#include "platform/database/statement_recorder.h"
#include "tests/fakes/product_rows.h"
#include "tests/tools/queryreports/query_report_fixture.h"
#include "tools/queryreports/query_report_frame.h"

namespace {

using querytest::Joined;
using querytest::QueryInstallation;

std::vector<std::string> Report(const std::vector<std::string>& keys, const std::string& start,
                                const std::string& end, std::string expected = "'COMPLETEDQRY'") {
  std::vector<std::string> lines;
  EXPECT_EQ(expected, WriteQueryReport("CSV", lines, keys, start, end));
  return lines;
}

// Runs a listed statement as it stands; the record count, -1 when it failed.
int32_t RunListed(const std::string& statement, AdoRecordSet* pRecords = nullptr) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return -1;
  AdoRecordSet records = database.ExeGetRecordSet(statement);
  const int32_t count = records.GetRecordCount();
  if (pRecords != nullptr) *pRecords = records;
  database.CloseConnection();
  return count;
}

class CsvQueryDialects : public ::testing::TestWithParam<const char*> {
 protected:
  bool Oracle() const { return std::string(GetParam()) == "Oracle"; }
};

TEST_P(CsvQueryDialects, WorkedListings) {
  QueryInstallation installation(GetParam());
  const std::vector<std::string> lines = Report({"5678", "12", "1234"}, "10/01/2005", "10/31/2005");
  querytest::ExpectGolden(std::string("csv_query_worked_") + GetParam() + ".txt", lines);
  ASSERT_EQ(5u + 1 + 8 + 62 + 1 + 26, lines.size()) << Joined(lines);

  const std::string open = Oracle() ? "TIMESTAMP'" : "'";
  const std::string from = Oracle() ? "TIMESTAMP'2005-10-01 00:00:00" : "'10/01/2005 00:00:00 AM";
  const std::string to = Oracle() ? "TIMESTAMP'2005-10-31 23:59:59" : "'10/31/2005 11:59:59 PM";
  const std::string cfgTime = Oracle() ? "to_char ( sc.Cfg_Time,'YYYY-MM-DD HH24:MI:SS' )"
                                       : "convert (char(20) , sc.Cfg_Time , 120)";
  // The device logged nowhere: five lines.
  EXPECT_EQ("SQL QUERY USED TO GENERATE CSV REPORT:\nServer Name :  \nNo logged data found from " + from + " to " +
                to + " to generate Report\nNo SQL Query generated.\n \n" + kDeviceSeparator + "\n",
            Joined(lines, 0, 6));
  // The server's eight heading lines.
  EXPECT_EQ("SQL QUERY USED TO GENERATE CSV REPORT:\n"
            "Server Name : SRV1    (Note: Following Queries use TAV_Device_Key = 12 to refer to this server)\n"
            "Server Model: Model 500\n"
            "Configuration Time: 10/03/2005 9:15:00 AM\n"
            "Data Starting : 10/03/2005 9:15:12 AM\n"
            "Data Ending : 10/31/2005 11:58:40 PM\n"
            "Select Min(" + cfgTime + ") First_Cfg_Time, Max(" + cfgTime + ") Last_Cfg_Time, Server_Name, "
            "Product_Name from server_cfg sc, server_metrics sm where sm.TAV_Device_Key =12 And Sample_Time between " +
                from + "' And " + to +
                "' And sc.cfg_time = sm.cfg_time And sc.TAV_Device_Key = sm.TAV_Device_Key Group by Server_Name, "
                "Product_Name Order by Server_Name, Product_Name\n \n",
            Joined(lines, 6, 8));
  // Statements 2, 5 and 27, each followed by a blank line; 31 statements in all.
  const size_t first = 14;
  for (size_t i = 0; i < 31; ++i) EXPECT_EQ(" ", lines[first + 2 * i + 1]) << i + 1;
  const std::string cfgRange = open + (Oracle() ? "2005-10-03 09:15:00' And TIMESTAMP'2005-10-28 17:45:00'"
                                                : "2005-10-03 09:15:00' And '2005-10-28 17:45:00'");
  const std::string sampleRange = Oracle() ? "TIMESTAMP'2005-10-03 09:15:12' And TIMESTAMP'2005-10-31 23:58:40'"
                                           : "'10/03/2005 9:15:12 AM' And '10/31/2005 11:58:40 PM'";
  const std::string st = Oracle() ? "to_char(Sample_Time)" : "Sample_Time";
  EXPECT_EQ("Select distinct(Cntlr_Id) Cntlr_Id, Model_Name, PCI_Slot From Tessel_Array_Cfg  Where TAV_Device_Key = "
            "12 And Cfg_Time between " + cfgRange + " Order By Cntlr_Id",
            lines[first + 2 * 1]);
  EXPECT_EQ("Select Cntlr_Id, Logical_Drive_Id, " + st +
                ", Reads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, Millisec_Per_Read, "
                "Millisec_Per_Write, Queue_Length From TS_Logical_Drive_Metrics Where TAV_Device_Key = 12 And "
                "sample_time between " + sampleRange + " Order By Cntlr_Id, Logical_Drive_Id, Sample_Time",
            lines[first + 2 * 4]);
  EXPECT_EQ("Select Bus_Number, " + st +
                ", Performance, MBytes_Per_Sec, Bus_Utilization_Pct From PCI_Bus_Metrics  Where TAV_Device_Key = 12 "
                "And sample_time between " + sampleRange + " Order By Bus_Number, Sample_Time",
            lines[first + 2 * 26]);
  EXPECT_EQ(kDeviceSeparator, lines[76]);
  // The enclosure: 26 lines.
  const std::string encRange = Oracle() ? "TIMESTAMP'2005-10-03 08:20:00' And TIMESTAMP'2005-10-31 23:55:00'"
                                        : "'10/03/2005 8:20:00 AM' And '10/31/2005 11:55:00 PM'";
  EXPECT_EQ("SQL QUERY USED TO GENERATE CSV REPORT:\n"
            "Network Storage Enclosure Name: Enclosure A    (Note: Following Queries use TAV_Device_Key = 1234 to "
            "refer to this network storage)\n"
            "Network Storage Enclosure Model: Model 1\n"
            "Configuration Time: 10/03/2005 8:15:00 AM\n"
            "Data Starting : 10/03/2005 8:20:00 AM\n"
            "Data Ending : 10/31/2005 11:55:00 PM\n"
            "Select Min(" + cfgTime + ") First_Cfg_Time, Max(" + cfgTime + ") Last_Cfg_Time, Enclosure_Name, "
            "Product_Name from NS_Enclosure_Cfg sc, NS_Enclosure_Metrics sm where sm.TAV_Device_Key =1234 And "
            "Sample_Time between " + from + "' And " + to +
                "' And sc.cfg_time = sm.cfg_time And sc.TAV_Device_Key = sm.TAV_Device_Key Group by Enclosure_Name, "
                "Product_Name Order by Enclosure_Name, Product_Name\n \n"
                "Select " + (Oracle() ? "to_char(Sample_Time)" : "Sample_Time") +
                ",Performance,Transfers_Per_Sec,MBytes_Per_Sec,Millisec_Per_Transfer,Queue_Length From "
                "NS_Enclosure_Metrics  Where TAV_Device_Key = 1234 And sample_time between " + encRange +
                " Order By Sample_Time\n \n",
            Joined(lines, 77, 10));
  EXPECT_EQ("Select distinct(Cntlr_Slot) Cntlr_Slot,Model_Id,Model_Name From NS_Controller_Cfg  Where TAV_Device_Key = "
            "1234 And Cfg_Time between " + open + "2005-10-03 08:15:00' And " + open +
                "2005-10-20 17:40:00' Order By Cntlr_Slot",
            lines[87]);
  EXPECT_EQ("", installation.QueryErrors());
}

// Two servers, the first without data in the range, and an enclosure, on the report history.
TEST_P(CsvQueryDialects, ReportHistoryListing) {
  QueryInstallation installation(GetParam());
  const std::vector<std::string> lines = Report({"502", "501", "601"}, "04/05/2021", "04/08/2021");
  querytest::ExpectGolden(std::string("csv_query_history_") + GetParam() + ".txt", lines);
  ASSERT_EQ(5u + 1 + 70 + 1 + 26, lines.size());
  EXPECT_EQ("Server Name : thrush", lines[1]);
  EXPECT_EQ("Server Name : wren    (Note: Following Queries use TAV_Device_Key = 501 to refer to this server)",
            lines[7]);
}

// Every listed statement runs as listed; the executed ones run with their values bound.
TEST_P(CsvQueryDialects, EveryStatementRunsInItsDialect) {
  QueryInstallation installation(GetParam());
  std::vector<std::string> lines;
  std::vector<platform::database::RecordedStatement> executed;
  {
    platform::database::StatementRecorder recorder;
    lines = Report({"502", "501", "601"}, "04/05/2021", "04/08/2021");
    for (const std::string& line : Report({"12", "1234", "5678"}, "10/01/2005", "10/31/2005")) lines.push_back(line);
    executed = recorder.Take();
  }
  EXPECT_EQ("", installation.QueryErrors());
  size_t listed = 0;
  for (const std::string& line : lines) {
    if (line.rfind("Select ", 0) != 0) continue;
    ++listed;
    EXPECT_GE(RunListed(line), 0) << line;
  }
  EXPECT_EQ(2u * (32 + 10), listed);
  EXPECT_EQ("", installation.QueryErrors());
  ASSERT_FALSE(executed.empty());
  for (const auto& statement : executed) {
    if (statement.kind != platform::database::RecordedStatement::Kind::Statement) continue;
    EXPECT_FALSE(statement.params.empty()) << statement.sql;
    EXPECT_EQ(std::string::npos, statement.sql.find("'20")) << statement.sql;
    EXPECT_EQ(std::string::npos, statement.sql.find("'04/")) << statement.sql;
    EXPECT_EQ(std::string::npos, statement.sql.find("501")) << statement.sql;
    EXPECT_EQ(std::string::npos, statement.sql.find("1234")) << statement.sql;
  }
}

// The data lines of the CSV report file's server block, section by section: a section is an
// optional title (no trailing blank), its column line and its rows; sections without rows
// are left out of the file.
std::vector<std::string> CsvServerBlock(const std::string& dbType) {
  std::istringstream in(reporttest::ReadAll(std::string(TAV_FIXTURES_DIR) + "/reports/csv_report_" + dbType + ".csv"));
  std::vector<std::string> block;
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Network Storage Enclosure Name:", 0) == 0) break;
    if (line == " ") {
      data = true;
      continue;
    }
    if (data) block.push_back(line);
  }
  return block;
}

std::string FirstField(const std::string& csvLine) {
  if (!csvLine.empty() && csvLine[0] == '"') return csvLine.substr(1, csvLine.find('"', 1) - 1);
  return csvLine.substr(0, csvLine.find(','));
}

// The listed component statements of a server read the rows that the CSV report file wrote
// for the same device and range: the same number of rows per statement, with the same first
// column, in the same order.
TEST_P(CsvQueryDialects, ListedStatementsReadTheRowsOfTheCsvReport) {
  QueryInstallation installation(GetParam());
  const std::vector<std::string> lines = Report({"501"}, "04/05/2021", "04/08/2021");
  ASSERT_EQ(70u, lines.size());
  const std::vector<std::string> csv = CsvServerBlock(GetParam());
  ASSERT_FALSE(csv.empty());
  size_t at = 0;
  for (size_t i = 8; i < lines.size(); i += 2) {
    SCOPED_TRACE(lines[i]);
    AdoRecordSet records;
    const int32_t count = RunListed(lines[i], &records);
    ASSERT_GE(count, 0);
    if (count == 0) continue;
    // Title (unless the section has none) and column line.
    if (at < csv.size() && !csv[at].empty() && csv[at].back() != ' ') ++at;
    ++at;
    const std::string firstColumn = lines[i].substr(7, lines[i].find_first_of(", ", 7) - 7);
    std::string column = firstColumn.rfind("distinct(", 0) == 0 ? firstColumn.substr(9, firstColumn.size() - 10)
                                                                 : firstColumn;
    if (column.find("Sample_Time") != std::string::npos) column = "";
    for (int32_t row = 0; row < count; ++row, ++at, records.MoveNext()) {
      ASSERT_LT(at, csv.size());
      std::string value = column.empty() ? FirstField(csv[at]) : records.GetFieldValue(column);
      EXPECT_EQ(FirstField(csv[at]), value) << csv[at];
    }
  }
  EXPECT_EQ(csv.size(), at);
}

INSTANTIATE_TEST_SUITE_P(Dialects, CsvQueryDialects, ::testing::Values("MSSQL", "Oracle"));

// A server renamed within the range is listed under its first name with the configuration
// range of all its rows, as the CSV report file reads it.
TEST(CsvQueryReport, ARenamedServerKeepsEveryConfigurationOfTheRange) {
  QueryInstallation installation("MSSQL");
  ASSERT_TRUE(reporttest::RenameServer501());
  const std::vector<std::string> lines = Report({"501"}, "04/05/2021", "04/08/2021");
  ASSERT_EQ(70u, lines.size());
  EXPECT_EQ(0u, lines[1].find("Server Name : wren    ("));
  EXPECT_EQ("Data Ending : 04/08/2021 7:00:00 AM", lines[5]);
  EXPECT_NE(std::string::npos,
            lines[10].find("Cfg_Time between '2021-04-05 08:00:00' And '2021-04-08 06:00:00' Order By Cntlr_Id"))
      << lines[10];
}

// A renamed server's period is read from two records: when the second cannot be read the
// report answers its failure rather than a period cut short.
TEST(CsvQueryReport, ARecordThatCannotBeReadFailsTheReport) {
  QueryInstallation installation("MSSQL");
  ASSERT_TRUE(reporttest::RenameServer501());
  const std::vector<std::string> complete = Report({"501"}, "04/05/2021", "04/08/2021");
  std::vector<std::string> lines;
  const int failures = reporttest::EveryReadFailure(
      [&] {
        lines.clear();
        return WriteQueryReport("CSV", lines, {"501"}, "04/05/2021", "04/08/2021");
      },
      [&](const std::string& answer) {
        EXPECT_EQ("'error2'", answer);
        EXPECT_GT(complete.size(), lines.size());
      });
  EXPECT_LE(1, failures);
}

}  // namespace

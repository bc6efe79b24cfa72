// The summary query report in both dialect forms on the report history and more hardware of
// its server: the worked listing of a server with two configuration periods, the block
// orders, the mended statements; every listed and executed statement run through the
// database stand-in; a failure part-way; the kind's own lock.
#include "tools/queryreports/summary_query_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/gate_lock_guard.h"
#include "platform/database/fault_plan.h"
#include "platform/database/statement_recorder.h"
#include "tests/fakes/text_count.h"
#include "tests/tools/queryreports/query_report_fixture.h"
#include "tools/queryreports/query_report_frame.h"

namespace {

using querytest::Joined;

struct SummaryInstallation : querytest::QueryInstallation {
  explicit SummaryInstallation(const std::string& dbType) : QueryInstallation(dbType) {
    EXPECT_TRUE(reporttest::LoadFixture("summary_query_hardware.sql"));
  }
};

std::vector<std::string> Summary(const std::vector<std::string>& keys, const std::string& expected = "COMPLETED") {
  std::vector<std::string> lines;
  EXPECT_EQ(expected, WriteSummaryQueryReport(lines, keys, "04/05/2021", "04/08/2021"));
  return lines;
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& start, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind(start, 0) == 0) return i;
  return lines.size();
}

class SummaryQueryDialects : public ::testing::TestWithParam<const char*> {
 protected:
  bool Oracle() const { return std::string(GetParam()) == "Oracle"; }
  // A configuration or sample time as the statements list it.
  std::string Time(const std::string& stored, const std::string& shown) const {
    return Oracle() ? "TIMESTAMP'" + stored + "'" : "'" + shown + "'";
  }
};

TEST_P(SummaryQueryDialects, WorkedListing) {
  SummaryInstallation installation(GetParam());
  const std::vector<std::string> lines = Summary({"501", "", "502"});
  querytest::ExpectGolden(std::string("summary_query_worked_") + GetParam() + ".txt", lines);
  const std::string t1 = Time("2021-04-05 08:00:00", "04/05/2021 8:00:00 AM");
  const std::string from = Oracle() ? "TIMESTAMP'2021-04-05 00:00:00" : "'04/05/2021 00:00:00 AM";
  const std::string to = Oracle() ? "TIMESTAMP'2021-04-08 23:59:59" : "'04/08/2021 11:59:59 PM";
  const std::string periods =
      std::string("Select distinct(") +
      (Oracle() ? "to_char ( sc.Cfg_Time,'YYYY-MM-DD HH24:MI:SS' )" : "convert (char(20) , sc.Cfg_Time , 120)") +
      ") Cfg_Time, Server_Name, Product_Name from server_cfg sc, server_metrics sm where sm.TAV_Device_Key =501 And "
      "Sample_Time between " + from + "' And " + to +
      "' And sc.cfg_time = sm.cfg_time And sm.TAV_Device_key = sc.TAV_Device_key order by " +
      (Oracle() ? "cfg_time asc" : "Cfg_Time asc");
  // t1 and t2 one period (data from t1's first sample to t2's last), t3 another; the three
  // header lines once.
  EXPECT_EQ("SQL QUERY USED TO GENERATE SUMMARY REPORT:\n"
            "Server Name: wren    (Note: Following Queries use TAV_Device_Key = 501 to refer to this server)\n"
            "Server Model: QZ610 Gen2\n"
            "Hardware Configuration as on  :" + std::string(Oracle() ? "2021-04-05 08:00:00" : "04/05/2021 8:00:00 AM") +
                "\nData Starting : " + (Oracle() ? "2021-04-05 09:00:00" : "04/05/2021 9:00:00 AM") +
                "\nData Ending : " + (Oracle() ? "2021-04-07 00:30:00" : "04/07/2021 0:30:00 AM") + "\n" + periods +
                "\n \n",
            Joined(lines, 0, 8));
  const size_t separator = IndexOf(lines, kDeviceSeparator);
  EXPECT_EQ(1, std::count(lines.begin(), lines.begin() + separator, lines[0]));
  const size_t second = IndexOf(lines, "Hardware Configuration as on  :", 4);
  ASSERT_LT(second, lines.size());
  EXPECT_EQ("Hardware Configuration as on  :" + std::string(Oracle() ? "2021-04-07 08:00:00" : "04/07/2021 8:00:00 AM"),
            lines[second]);
  EXPECT_EQ(periods, lines[second + 3]);
  EXPECT_EQ(lines.size(), IndexOf(lines, "Hardware Configuration as on  :", second + 1));
  // The first processor count of the first period.
  EXPECT_EQ("Select count(*) Ct from Server_Metrics Where TAV_Device_Key = 501 And Cfg_Time between " + t1 + " And " +
                Time("2021-04-06 08:00:00", "04/06/2021 8:00:00 AM") + " And sample_time between " +
                Time("2021-04-05 09:00:00", "04/05/2021 9:00:00 AM") + " And " +
                Time("2021-04-07 00:30:00", "04/07/2021 0:30:00 AM") + " and Processor_Performance = 1",
            lines[8]);
  const std::string C = " Where TAV_Device_Key = 501 And Cfg_Time = " + t1;
  // Network adapters: NIC 1 with two ports, NIC 2 without.
  const size_t nic = IndexOf(lines, "Select NIC_Id");
  EXPECT_EQ(8u + 4 * 3, nic);
  EXPECT_EQ("Select NIC_Id, PCI_Slot, Model_Name from NIC_Cfg " + C + " Order by NIC_Id", lines[nic]);
  EXPECT_EQ("Select Port_Id, Model_Name from Nic_Port_Cfg " + C + " and NIC_Id = 1 order by Port_id", lines[nic + 2]);
  EXPECT_EQ(0u, lines[nic + 6].find("Select count(*) Ct from  NIC_Metrics  Where TAV_Device_Key = 501 And Cfg_Time between"));
  EXPECT_NE(std::string::npos, lines[nic + 6].find("and NIC_Id = 1 and Performance = 1"));
  EXPECT_NE(std::string::npos, lines[nic + 10].find(" NIC_Port_Metrics ") );
  EXPECT_NE(std::string::npos, lines[nic + 10].find("and NIC_Id = 1 and Port_Id = 1 and Performance = 1"));
  EXPECT_NE(std::string::npos, lines[nic + 14].find("and NIC_Id = 1 and Port_Id = 2 and Performance = 1"));
  EXPECT_NE(std::string::npos, lines[nic + 18].find(" NIC_Metrics ") );
  EXPECT_NE(std::string::npos, lines[nic + 18].find("and NIC_Id = 2 and Performance = 1"));
  EXPECT_NE(std::string::npos, lines[nic + 22].find("and Storage_Performance = 1"));
  // Array controllers 0 and 1: the drive arrays of both before their SCSI buses; the array
  // named by a quote bound when run, quoted when listed.
  const size_t arrays = IndexOf(lines, "Select Cntlr_Id, PCI_Slot, Model_Name from Tessel_Array_Cfg");
  EXPECT_EQ(nic + 26, arrays);
  EXPECT_EQ("Select Drive_Array from TS_Drive_Array_Cfg " + C + " and Cntlr_Id = 0 order by Drive_Array", lines[arrays + 2]);
  EXPECT_EQ("Select Drive_Array from TS_Drive_Array_Cfg " + C + " and Cntlr_Id = 1 order by Drive_Array", lines[arrays + 4]);
  EXPECT_EQ(0u, lines[arrays + 6].find("Select SCSI_Bus, Model_Name from TS_SCSI_Bus_Cfg "));
  const size_t quoted = IndexOf(lines, "Select Logical_Drive_Id, OS_Physical_Disk, Disk_Qty from TS_Logical_Drive_Cfg " + C +
                                           " and Cntlr_Id = 1 and Drive_Array = '''' order by Logical_Drive_Id");
  ASSERT_LT(quoted, lines.size());
  EXPECT_EQ(1, querytest::RunListedStatement(lines[quoted]));
  EXPECT_NE(lines.size(), IndexOf(lines, "Select count(*) Ct from  TS_Drive_Array_Metrics "));
  EXPECT_NE(std::string::npos,
            lines[IndexOf(lines, "Select count(*) Ct from  TS_Drive_Array_Metrics ")].find("and Cntlr_Id = 0 and Drive_Array = 'B' and Performance = 1"));
  // SCSI adapters 1 and 2: both adapter groups before the first bus group.
  const size_t scsiCounts = IndexOf(lines, "Select count(*) Ct from  SCSI_Adapter_Metrics ");
  EXPECT_NE(std::string::npos, lines[scsiCounts].find("and Cntlr_Id = 1 and Performance = 1"));
  EXPECT_NE(std::string::npos, lines[scsiCounts + 4].find("and Cntlr_Id = 2 and Performance = 1"));
  EXPECT_NE(std::string::npos, lines[scsiCounts + 8].find("SCSI_Bus_Metrics  Where"));
  EXPECT_NE(std::string::npos, lines[scsiCounts + 8].find("and Cntlr_Id = 1 and SCSI_Bus = 0 and Performance = 1"));
  EXPECT_NE(std::string::npos, lines[scsiCounts + 16].find("and Cntlr_Id = 2 and SCSI_Bus = 1 and Performance = 1"));
  // The IDE controller: its array statement, the node names of both arrays, then channels.
  const size_t ide = IndexOf(lines, "Select Drive_Array, Node_Seq, TAV_Device_Key, Cfg_Time from ATA_Array_Cfg ");
  EXPECT_EQ(scsiCounts + 20, ide - 2);
  const std::string nodeTime = Oracle() ? "TIMESTAMP'2021-04-05 08:00:00'" : "'2021-04-05 08:00:00'";
  EXPECT_EQ("Select Node_Name From Node_Cfg Where TAV_Device_Key = 501 And Cfg_Time = " + nodeTime + " And Node_Seq = 41",
            lines[ide + 2]);
  EXPECT_EQ(" ", lines[ide + 3]);
  EXPECT_EQ("Select Node_Name From Node_Cfg Where TAV_Device_Key = 501 And Cfg_Time = " + nodeTime + " And Node_Seq = 42",
            lines[ide + 4]);
  EXPECT_EQ(0u, lines[ide + 6].find("Select Channel_Id, Node_Seq, TAV_Device_Key, Cfg_Time from IDE_Channel_cfg "));
  // Fibre channel without adapters: four lines, then the host-bus counts of the subsystem.
  const size_t fc = IndexOf(lines, "Select Cntlr_Id, PCI_Slot, Model_Name from FC_HBA_Cfg ");
  EXPECT_EQ("Select Storage_Id, Name from FC_Enclosure_Cfg " + C + " Order by Storage_id", lines[fc + 2]);
  EXPECT_NE(std::string::npos, lines[fc + 4].find("and Host_Bus_Performance = 1"));
  // Processors, then memory without an ordering clause, end the period.
  EXPECT_EQ("Select Phy_Memory_MBytes from Server_cfg " + C, lines[second - 2]);
  EXPECT_EQ("Select Processor_Id, Description from Processor_Cfg " + C + " Order by Processor_Id", lines[second - 4]);
  // The empty key keeps its separator; the server without data in the range.
  EXPECT_EQ(std::string(kDeviceSeparator) + "\n" + kDeviceSeparator + "\n" +
                "SQL QUERY USED TO GENERATE SUMMARY REPORT:\nServer Name : thrush\nNo logged data found from " + from +
                " to " + to + " to generate Report\nNo SQL Query generated.\n",
            Joined(lines, separator));
  EXPECT_EQ("", installation.QueryErrors());
}

// Every listed statement runs as listed; the executed ones run with the key, the dates and the
// drive-array names bound.
TEST_P(SummaryQueryDialects, EveryStatementRunsInItsDialect) {
  SummaryInstallation installation(GetParam());
  std::vector<std::string> lines;
  std::vector<platform::database::RecordedStatement> executed;
  {
    platform::database::StatementRecorder recorder;
    lines = Summary({"501", "502", "12"});
    executed = recorder.Take();
  }
  EXPECT_EQ("", installation.QueryErrors());
  size_t listed = 0;
  for (const std::string& line : lines) {
    if (line.rfind("Select ", 0) != 0) continue;
    ++listed;
    EXPECT_GE(querytest::RunListedStatement(line), 0) << line;
  }
  EXPECT_GT(listed, 150u);
  EXPECT_EQ("", installation.QueryErrors());
  ASSERT_FALSE(executed.empty());
  for (const auto& statement : executed) {
    if (statement.kind != platform::database::RecordedStatement::Kind::Statement) continue;
    for (const char* inline_ : {"'20", "'04/", "501", "''"})
      EXPECT_EQ(std::string::npos, statement.sql.find(inline_)) << statement.sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, SummaryQueryDialects, ::testing::Values("MSSQL", "Oracle"));

TEST(SummaryQueryReport, StateCountsAndNodeNames) {
  SummaryInstallation installation("MSSQL");
  std::vector<std::string> lines;
  EXPECT_EQ("COMPLETED", WriteStateCountStatements(" X  Where a = 1 and Performance = ", lines));
  EXPECT_EQ("COMPLETED", WriteSubsystemStateStatements(9, QueryStatement(" Where b = 2"), lines));
  EXPECT_EQ("COMPLETED", WriteNodeNameStatement(7, "04/05/2021 8:00:00 AM", 3, lines));
  EXPECT_EQ("Select count(*) Ct from  X  Where a = 1 and Performance = 1\n"
            "Select count(*) Ct from  X  Where a = 1 and Performance = 2\n"
            "Select count(*) Ct from  X  Where a = 1 and Performance = 3\n \n"
            "Select count(*) Ct from Server_Metrics Where b = 21\n"
            "Select count(*) Ct from Server_Metrics Where b = 22\n"
            "Select count(*) Ct from Server_Metrics Where b = 23\n \n"
            "Select Node_Name From Node_Cfg Where TAV_Device_Key = 7 And Cfg_Time = '04/05/2021 8:00:00 AM' And "
            "Node_Seq = 3\n \n",
            Joined(lines));
}

// Records that cannot be read part-way through any statement end the report with
// "'error2'" as a connection that cannot be opened does: the lines listed before stay, as
// the complete listing begins. The processor and memory rows list nothing, and the answers
// of their blocks are not examined: the listing is then whole.
TEST(SummaryQueryReport, ARecordThatCannotBeReadEndsTheListing) {
  SummaryInstallation installation("MSSQL");
  const std::vector<std::string> keys = {"502", "501", "12"};
  const std::vector<std::string> complete = Summary(keys);
  std::vector<std::string> lines;
  int whole = 0;
  const int failures = reporttest::EveryReadFailure(
      [&] {
        lines.clear();
        return WriteQueryReport("SUMMARY", lines, keys, "04/05/2021", "04/08/2021");
      },
      [&](const std::string& answer) {
        if (answer == "'COMPLETEDQRY'") {
          ++whole;
          EXPECT_EQ(complete, lines);
          return;
        }
        EXPECT_EQ("'error2'", answer);
        ASSERT_LE(lines.size(), complete.size());
        EXPECT_EQ(std::vector<std::string>(complete.begin(), complete.begin() + lines.size()), lines);
      });
  EXPECT_LT(10, failures - whole);
}

// The listing reads the same each time: the statements' bound values stay theirs while
// their records are read, also where the IDE block's disk statements read them at every
// record (Oracle's form, whose statements bind the configuration times).
TEST(SummaryQueryReport, TheListingIsTheSameEveryTime) {
  SummaryInstallation installation("Oracle");
  ASSERT_TRUE(reporttest::LoadFixture("summary_query_ide_channels.sql"));
  const std::string listed = Joined(Summary({"501", "502"}));
  // Both periods' second channel lists its own disks' node names, and only those.
  const auto nodeStatements = [&](const std::string& time) {
    return tavtest::CountOf(listed, "From Node_Cfg Where TAV_Device_Key = 501 And Cfg_Time = TIMESTAMP'" + time);
  };
  EXPECT_EQ(8u, nodeStatements("2021-04-05 08:00:00")) << listed;  // two arrays, two channels, four disks
  EXPECT_EQ(3u, nodeStatements("2021-04-07 08:00:00")) << listed;
  for (int i = 1; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(listed, Joined(Summary({"501", "502"})));
  }
}

// A connection that cannot be opened part-way ends the report with "'error2'": the lines
// listed before stay, exactly as the complete listing begins, and no later device is listed.
TEST(SummaryQueryReport, AFailurePartWayKeepsTheLinesBefore) {
  SummaryInstallation installation("MSSQL");
  const std::vector<std::string> keys = {"502", "501", "12"};
  const std::vector<std::string> complete = Summary(keys);
  const size_t third = IndexOf(complete, kDeviceSeparator, IndexOf(complete, kDeviceSeparator) + 1);
  ASSERT_LT(third, complete.size());
  bool partialSecond = false;
  bool requestDays = false;
  platform::database::ScopedFaultPlan plan;
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    platform::database::FaultPlan::Fail(platform::database::FaultPoint::Open, n);
    std::vector<std::string> lines;
    const std::string answer = WriteQueryReport("SUMMARY", lines, keys, "04/05/2021", "04/08/2021");
    platform::database::FaultPlan::Clear();
    // A new period whose samples cannot be read is listed over the request's days.
    if (IndexOf(lines, "Data Starting : 04/05/2021 00:00:00 AM") < lines.size()) {
      requestDays = true;
      const std::string listed = Joined(lines);
      EXPECT_NE(std::string::npos, listed.find(" And sample_time between '04/05/2021 00:00:00 AM' And '04/0"));
      EXPECT_EQ(std::string::npos, listed.find("between ' And "));
    }
    if (answer != "'error2'") continue;
    // The failing device's separator stays.
    ASSERT_LE(lines.size(), third + 1);
    EXPECT_EQ(std::vector<std::string>(complete.begin(), complete.begin() + lines.size()), lines);
    // Failing within the second device, after its headings.
    if (lines.size() > 4 + 1 + 8) partialSecond = true;
  }
  EXPECT_TRUE(partialSecond);
  EXPECT_TRUE(requestDays);
}

// A held summary lock keeps a second summary request waiting, while a CSV request is
// answered meanwhile.
TEST(SummaryQueryReport, WaitsOnlyForItsOwnLock) {
  SummaryInstallation installation("MSSQL");
  std::atomic<bool> done{false};
  std::string answer;
  std::vector<std::string> lines;
  GateLockGuard hold(SummaryQueryLock());
  std::thread summary([&] {
    answer = WriteQueryReport("SUMMARY", lines, {"502"}, "04/05/2021", "04/08/2021");
    done = true;
  });
  const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SummaryQueryLock().WaiterCount() == 0 && std::chrono::steady_clock::now() < ceiling)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(1, SummaryQueryLock().WaiterCount());
  // The CSV request runs on a thread of its own, as a page request would: this thread holds
  // the summary lock, and the frame test already takes the locks the other way round.
  std::vector<std::string> csv;
  std::string csvAnswer;
  std::thread([&] { csvAnswer = WriteQueryReport("CSV", csv, {"502"}, "04/05/2021", "04/08/2021"); }).join();
  EXPECT_EQ("'COMPLETEDQRY'", csvAnswer);
  EXPECT_EQ(5u, csv.size());
  EXPECT_FALSE(done);
  hold.Unlock();
  summary.join();
  EXPECT_EQ("'COMPLETEDQRY'", answer);
  EXPECT_EQ(4u, lines.size());
}

}  // namespace

/*
 * Checks how a bus adds up its drives' samples, rates the load, reports failed drives and writes
 * the rows for itself and its drives. Most tests fill an NSSubtree, where AddDrive links drive and
 * bus both ways. The bus is then taken through CheckValid, SampleMetrics and AnalyzePerformance in
 * that order, since each step builds on the state the one before it left. The row test goes
 * further: it runs the generated INSERT statements against the test installation and compares what
 * the tables return.
 */
#include "engine/storage/fibre/ns_scsi_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/storage/fibre/ns_test_drives.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::NSSubtree;

// Follows the heading and one blank on the same line when the bus has no issue to report.
const std::string kNoIssues = "<!=STO_No_Cfg_Issues=RUXMSG>No configuration issues identified<!/STO_No_Cfg_Issues>";

TEST(NSScsiBus, ValiditySamplingAndAnalysis) {
  struct Case {
    const char* name;
    int drives;          // on the bus, all members of one array
    int32_t firstStatus;  // of the first drive
    double mbytesPerDrive;  // Fast SCSI-2: 10 MBytes/s is 100 %
    int samples;
    bool valid;
    int status, message, action;
  };
  // The load limits include their own value: two drives at 3 MBytes/s make 6 of 10, which is 60 %
  // and already status 2, while 2 x 2.995 = 5.99 stays at status 1. An invalid bus keeps status 0
  // with a full window too; only its message moves from 4301 to 4302. Only the 70 % row expects an
  // action.
  const Case cases[] = {
      {"no drives", 0, 2, 0, 1, true, 0, 4300, 0},
      {"no drives, window full", 0, 2, 0, 2, true, 1, 4310, 0},
      {"a failed member, too few samples", 2, 6, 3, 1, false, 0, 4301, 0},
      {"a failed member", 2, 6, 3, 2, false, 0, 4302, 0},
      {"59.9 %", 2, 2, 2.995, 2, true, 1, 4310, 0},
      {"60 %", 2, 2, 3, 2, true, 2, 4320, 0},
      {"70 %", 2, 2, 3.5, 2, true, 3, 4330, 4330},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NSSubtree t;
    // The number has to be set before drives are added, because AddDrive copies it into each
    // drive.
    t.bus.SetBusNumber(2);
    DriveArray* array = t.AddArray(1);
    for (int i = 0; i < c.drives; ++i) {
      NSPhyDrive* d = t.AddDrive(i, i == 0 ? c.firstStatus : 2);
      NSSubtree::Join(array, d);
      d->SetCurrentProtocol(3, 2);
      // 50 reads and 50 writes make 100 transfers a second for each drive. The megabytes are all
      // on the read side, so the bus total is simply drives times mbytesPerDrive.
      d->GetSample().SetReadWrite(50, 50, c.mbytesPerDrive, 0, 4, 6);
    }
    // The array finds itself unsound when a member has failed and tells every member.
    const bool arraySound = c.firstStatus != 6;
    for (auto& d : t.drives) d->SetValid(arraySound);
    EXPECT_EQ(c.valid, t.bus.CheckValid());
    EXPECT_EQ(c.valid, t.bus.IsValid());
    // With a window of two, the rows that take one sample stay at the message for too few samples.
    t.bus.SetAnalysisSamples(2);
    for (int i = 0; i < c.samples; ++i) EXPECT_TRUE(t.bus.SampleMetrics());
    EXPECT_TRUE(t.bus.AnalyzePerformance());
    EXPECT_EQ(c.status, t.bus.GetPerformance());
    EXPECT_EQ(c.message, t.bus.GetMessageId());
    EXPECT_EQ(c.action, t.bus.GetActionId());
    // An invalid bus still takes its samples but records zeros, although its drives carry figures:
    // the two drives at 3 MBytes/s beside a failed member must not show up as 6.
    const bool measured = c.valid && c.drives > 0;
    EXPECT_DOUBLE_EQ(measured ? c.drives * c.mbytesPerDrive : 0, t.bus.GetMBytesMetric().GetCurrent());
    EXPECT_DOUBLE_EQ(measured ? c.drives * 100.0 : 0, t.bus.GetTransfersMetric().GetCurrent());
    // Percent of 10 MBytes/s is ten times the total, so 2 x 3.5 gives 70. The tolerance absorbs
    // the rounding of the division.
    EXPECT_NEAR(measured ? 10 * c.drives * c.mbytesPerDrive : 0, t.bus.GetUtilizationMetric().GetCurrent(), 1e-9);
  }

  // Before any sampling or analysis a bus reads the same as one whose window is not full yet.
  NSScsiBus fresh;
  EXPECT_EQ(0, fresh.GetPerformance());
  EXPECT_EQ(4300, fresh.GetMessageId());
  EXPECT_EQ("SCSIBUS", fresh.GetTypeName());
}

TEST(NSScsiBus, StaticAnalysisAndIssues) {
  tavtest::TestInstallation install;
  const std::string heading =
      "<b><!=PABT_Port=RUXMSG>Port <!/PABT_Port>2: TVE 14-Bay Ultra320 Storage Shelf:</b>";
  NSSubtree t;
  t.bus.SetBusNumber(2);
  t.bus.LookupEnclosure("TVE-SHELF-14U320");
  t.AddDrive(0);
  t.AddDrive(1);
  TextLines clean;
  // The result says whether an issue was found, not whether text was written: a bus without issues
  // returns false and still adds its line.
  EXPECT_FALSE(t.bus.WriteStaticAnalysis(clean));
  EXPECT_EQ(TextLines{heading + " " + kNoIssues}, clean);
  TextLines none;
  // Unlike the analysis, the issue list adds nothing at all for a bus without issues.
  EXPECT_FALSE(t.bus.ListConfigIssues(none));
  EXPECT_TRUE(none.empty());

  NSSubtree f;
  f.bus.SetBusNumber(2);
  f.bus.LookupEnclosure("TVE-SHELF-14U320");
  f.AddDrive(0);
  f.AddDrive(1, 6);
  f.AddDrive(4, 3);  // failed elsewhere, not in an enclosure
  // One flag covers any number of failed drives, so it cannot show which ones counted. The
  // sentences below do: only ID 1 with status 6 is named, not ID 4 with status 3.
  EXPECT_EQ(SCSIBUS::kIssueFailedDrive, f.bus.GetConfigIssueFlags());
  const std::string failed =
      "The drive at SCSI ID 1<!=PABT_On_SCSI_Port=RUXMSG> on SCSI Port <!/PABT_On_SCSI_Port>2 has failed";
  TextLines analysis;
  // With an issue the heading stands alone on its line, and the sentence about the failed drive
  // follows on its own.
  EXPECT_TRUE(f.bus.WriteStaticAnalysis(analysis));
  EXPECT_EQ((TextLines{heading, failed}), analysis);
  TextLines issues;
  EXPECT_TRUE(f.bus.ListConfigIssues(issues));
  EXPECT_EQ(TextLines{failed}, issues);
}

TEST(NSScsiBus, RowsOfABusAndItsDrivesOnTheProductCatalog) {
  tavtest::TestInstallation install;
  NSSubtree t;
  t.bus.SetBusNumber(2);
  t.bus.SetNodeSeq(10);
  // Agents pad some texts with zero bytes (which the shelf table does not know); the row
  // keeps the text before them.
  t.bus.LookupEnclosure(std::string("TVE-SHELF-14U320\0\0", 18));
  DriveArray* b = t.AddArray(2);
  b->SetAnalysisSamples(2);
  b->SetPerformance(2);
  b->SetSubtreeStatus(3);
  // Seven different values in the order of the metric columns, from reads per second to queue
  // length, so that two swapped columns would show in the member's row.
  const double figures[] = {12.5, 7.25, 0.75, 0.5, 4.5, 6.125, 2.5};
  const ReadWriteMetricSet::Series series = b->GetReadWriteMetrics().All();
  for (int i = 0; i < 7; ++i) series[i]->AddSample(figures[i]);
  b->CountSample();
  NSPhyDrive* member = t.AddDrive(3);
  NSSubtree::Join(b, member);
  member->SetNodeSeq(11);
  // The size is set before LookupModel, which finds no row for this model and builds the name from
  // the size: 36400 becomes 36.4-GB. The apostrophe in the model text checks the quoting in the
  // INSERT statement.
  member->SetMBytes(36400);
  member->SetRPM(15000);
  member->LookupModel("TVE Odd'Drive X9");
  member->SetValid(true);
  member->AnalyzePerformance();  // 8500: the array's window is not full
  // This drive joins no array and looks up no model, so its row shows "-" as the array, Configured
  // 0, an unknown model and an empty name.
  NSPhyDrive* unassigned = t.AddDrive(5);
  unassigned->SetNodeSeq(12);
  unassigned->SetAnalysisSamples(2);
  unassigned->CountSample();
  unassigned->AnalyzeMembership();
  t.bus.SetAnalysisSamples(2);
  t.bus.CheckValid();
  t.bus.SampleMetrics();
  t.bus.AnalyzePerformance();
  // Only the bus number is set here, which leaves the fallback texts and zeros for its rows.
  NSSubtree empty;
  empty.bus.SetBusNumber(3);

  StatementList statements;
  for (NSSubtree* s : {&t, &empty}) {
    EXPECT_TRUE(s->bus.WriteConfigRow(42, "2006-01-31 10:20:30", statements));
    EXPECT_TRUE(s->bus.WriteMetricsRow(42, "2006-01-31 10:20:30", "2006-01-31 10:25:30", statements));
  }
  // The first bus gives one bus row and two drive rows for each of the two writes, six in all; the
  // bus without drives gives one row for each.
  ASSERT_EQ(8u, statements.size());
  // Each bus's row first, then its drives' in the bus's order.
  const char* tables[] = {"NS_SCSI_Bus_Cfg", "NS_Phy_Drive_Cfg", "NS_Phy_Drive_Cfg", "NS_SCSI_Bus_Metrics",
                          "NS_Phy_Drive_Metrics", "NS_Phy_Drive_Metrics", "NS_SCSI_Bus_Cfg", "NS_SCSI_Bus_Metrics"};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(0u, statements[i].find(std::string("INSERT INTO ") + tables[i])) << i;
  ASSERT_TRUE(tavtest::RunProductStatements(statements)) << install.LogText();

  // The padded shelf id matches no shelf, hence this name, while the Model_Id column still gets
  // the text in front of the zero bytes.
  const std::string unknownShelf =
      "<!=PABT_Unidentified_Scsi_Enclosure=RUXMSG>Unidentified SCSI Enclosure<!/PABT_Unidentified_Scsi_Enclosure>";
  EXPECT_EQ((std::vector<std::string>{"42|2006-01-31 10:20:30|10|2|TVE-SHELF-14U320|" + unknownShelf,
                                      "42|2006-01-31 10:20:30|0|3|<!=STO_Unknown=RUXMSG>Unknown<!/STO_Unknown>|"
                                      "<!=PABT_Unknown_Model_Name=RUXMSG>Unknown<!/PABT_Unknown_Model_Name>"}),
            tavtest::ProductRows("SELECT * FROM NS_SCSI_Bus_Cfg ORDER BY SCSI_Bus",
                                 {"TAV_Device_Key", "Cfg_Time", "Node_Seq", "SCSI_Bus", "Model_Id", "Model_Name"}));
  EXPECT_EQ((std::vector<std::string>{"42|2006-01-31 10:25:30|2|2006-01-31 10:20:30|10|1|0|0|4300|0|0|0|0",
                                      "42|2006-01-31 10:25:30|3|2006-01-31 10:20:30|0|0|0|0|4300|0|0|0|0"}),
            tavtest::ProductRows("SELECT * FROM NS_SCSI_Bus_Metrics ORDER BY SCSI_Bus",
                                 {"TAV_Device_Key", "Sample_Time", "SCSI_Bus", "Cfg_Time", "Node_Seq",
                                  "Analyzed_Samples", "Performance", "Subtree_Status", "Message", "Action",
                                  "Transfers_Per_Sec", "MBytes_Per_Sec", "SCSI_Bus_Pct"}));
  // Drive_Id is 103 for SCSI ID 3 because the test drives use their SCSI ID plus 100 as index. The
  // letter B comes from AddArray(2).
  EXPECT_EQ((std::vector<std::string>{"42|2006-01-31 10:20:30|11|103|B|2|3|1|TVE Odd'Drive X9|36400|15000|"
                                      "36.4-GB SCSI Hard Drive",
                                      "42|2006-01-31 10:20:30|12|105|-|2|5|0|<!=PDT_UNKNOWN=RUXMSG>Unknown<!/PDT_UNKNOWN>|"
                                      "0|0|"}),
            tavtest::ProductRows("SELECT * FROM NS_Phy_Drive_Cfg ORDER BY Node_Seq",
                                 {"TAV_Device_Key", "Cfg_Time", "Node_Seq", "Drive_Id", "Drive_Array", "SCSI_Bus",
                                  "SCSI_Id", "Configured", "Model_Id", "Drive_MBytes", "RPM", "Model_Name"}));
  // The member shows its array's figures and standing with its own message; the unassigned
  // drive its own status and zeros.
  EXPECT_EQ((std::vector<std::string>{
                "42|2006-01-31 10:25:30|2|103|2006-01-31 10:20:30|11|1|2|3|8500|0|12.5|7.25|0.75|0.5|4.5|6.125|2.5",
                "42|2006-01-31 10:25:30|2|105|2006-01-31 10:20:30|12|1|0|0|4412|0|0|0|0|0|0|0|0"}),
            tavtest::ProductRows("SELECT * FROM NS_Phy_Drive_Metrics ORDER BY Node_Seq",
                                 {"TAV_Device_Key", "Sample_Time", "SCSI_Bus", "Drive_Id", "Cfg_Time", "Node_Seq",
                                  "Analyzed_Samples", "Performance", "Subtree_Status", "Message", "Action",
                                  "Reads_Per_Sec", "Writes_Per_Sec", "Read_MBytes_Per_Sec", "Write_MBytes_Per_Sec",
                                  "Millisec_Per_Read", "Millisec_Per_Write", "Queue_Length"}));
}

}  // namespace

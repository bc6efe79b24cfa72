/*
 * Exercises a drive array together with its member drives, logical drives and server shares, from
 * validity through sampling and analysis to database rows. A fixture wires the objects up; a test
 * then typically links the geometry, checks validity, feeds server samples into the shares, and
 * lets the array sum them and pass the load on to its members. Order matters: members and shares
 * must be in place before linking, and the validity check comes before sampling because an invalid
 * array reports no disk load. The last test runs the generated statements on a test catalog and
 * reads the rows back.
 */
#include "engine/storage/fibre/ns_array.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/storage/fibre/ns_test_drives.h"
#include "tests/engine/storage/fibre/ns_test_shares.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::NamedNSPhyDrive;
using tavtest::NSShares;
using tavtest::Reads;

// The letter A in both expected lines comes from the array letter 1 that the fixture sets.
const std::string kFailedLine =
    "<!=RUXT_Failed_Drive=RUXMSG>At least one failed drive has been <!/RUXT_Failed_Drive>"
    "<!=RUXT_Detected_In_Array=RUXMSG> detected in Array <!/RUXT_Detected_In_Array>A<!=RUXT_Period=RUXMSG>.<!/RUXT_Period>";
const std::string kCapacityLine =
    "<!=RUXT_Drv_Diff_Capacities=RUXMSG>Drives with different capacities<!/RUXT_Drv_Diff_Capacities>"
    "<!=RUXT_Detected_In_Array=RUXMSG> detected in Array <!/RUXT_Detected_In_Array>A<!=RUXT_Period=RUXMSG>.<!/RUXT_Period>";

// Array A of an enclosure: its member drives and logical drives, each drive with shares.
struct ArrayFixture {
  // Destruction runs in reverse order of declaration: the drives go first, then the array, then
  // this helper.
  NSShares shares;
  NSArray array;
  // Owns the member drives, while the array and the tests get plain pointers. Each drive is its
  // own heap object, so those pointers stay good when the vector grows.
  std::vector<std::unique_ptr<NamedNSPhyDrive>> drives;

  ArrayFixture() { array.SetArrayLetter(1); }
  // Adds a drive that is sound by default; the tests pass status 6 for a failed one. Its index is
  // the number of drives added so far, so the first gets 0. Members go on bus 1, which the bus
  // utilization check relies on.
  NamedNSPhyDrive* Member(int32_t status = 2, int32_t mbytes = 36400, int32_t rpm = 10000) {
    drives.push_back(std::make_unique<NamedNSPhyDrive>(static_cast<int32_t>(drives.size()), "M", status));
    NamedNSPhyDrive* d = drives.back().get();
    d->SetMBytes(mbytes);
    d->SetRPM(rpm);
    d->SetBusNumber(1);
    d->SetCurrentProtocol(3, 2);
    array.AddPhysicalDrive(d);
    d->SetMembershipState(ArrayPhysicalDrive::kMember);
    return d;
  }
  // Joins both directions: the array lists the logical drive, and the drive points back to the
  // array. The letter is passed on as it is at this moment, so a test that wants another letter
  // must set it before calling this.
  NSLgclDrive* Logical(int32_t index, int32_t status = 2) {
    NSLgclDrive* ld = shares.AddDrive(index, 0, status);
    array.AddLogicalDrive(ld);
    ld->SetDriveArray(&array);
    ld->SetArrayLetter(array.GetArrayLetter());
    return ld;
  }
  // Sets the disk count of every logical drive to the members' and refreshes the shares'
  // geometry, as the enclosure's linking step does.
  void Link() {
    // Call this after the last member and share are added: it uses the member count and the share
    // lists as they stand now, and does not follow later additions. A failed member still counts
    // as a disk.
    for (int i = 0; i < array.GetLogicalDriveCount(); ++i) {
      LogicalDrive* ld = array.GetLogicalDrive(i);
      ld->SetDiskCount(array.GetPhysicalDriveCount());
      // The downcast holds because Logical() is what fills the array here, and it adds NSLgclDrive
      // objects.
      for (NSServerShare* s : static_cast<NSLgclDrive*>(ld)->GetShares()) s->CopyLogicalDriveGeometry();
    }
  }
};

// The fault sits on the first member, the first logical drive or both, and the checks look at how
// it spreads to the sound ones. The reasons add up as bits: 1 for a failed member, 2 for a logical
// drive that is not OK, 3 for both. Differing capacities raise an issue flag but leave the array
// valid, as the sound case shows.
TEST(NSArray, ValidityAndIssues) {
  struct Case {
    const char* name;
    int32_t firstDriveStatus;
    int32_t logicalStatus;
    // With a failed first drive this value becomes the reference capacity, so 18200 matches the
    // third drive and 36400 does not.
    int32_t secondMBytes;  // of the second (sound) member
    int reasons;
    uint32_t flags;
    int message;
    int otherDriveMessage;
  };
  const Case cases[] = {
      {"sound", 2, 2, 36400, 0, 0, 8200, 8500},
      {"failed member, others alike", 6, 2, 18200, 1, 8, 8201, 8502},
      {"logical drive not OK, capacities differ", 2, 3, 18200, 2, 16 | 1, 8202, 8502},
      {"both", 6, 4, 36400, 3, 8 | 16, 8201, 8502},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayFixture f;
    // The failed drive has a capacity and speed of its own, which must not count.
    NamedNSPhyDrive* first = f.Member(c.firstDriveStatus, c.firstDriveStatus == 6 ? 9100 : 36400,
                                      c.firstDriveStatus == 6 ? 7200 : 10000);
    NamedNSPhyDrive* second = f.Member(2, c.secondMBytes);
    NamedNSPhyDrive* third = f.Member(2, 18200);
    NSLgclDrive* ld = f.Logical(1, c.logicalStatus);
    NSLgclDrive* other = f.Logical(2);
    f.Link();
    const bool valid = c.reasons == 0;
    EXPECT_EQ(valid, f.array.CheckValid());
    EXPECT_EQ(c.reasons, f.array.GetInvalidReasons());
    // One bad part makes the whole array invalid, so the untouched logical drive and the sound
    // second member must follow the array's verdict.
    EXPECT_EQ(valid, other->IsValid());
    EXPECT_EQ(valid, second->IsValid());
    // A logical drive with a bad status of its own reports reason 1, even when a member has failed
    // too. One that is OK but sits in an invalid array reports 2.
    EXPECT_EQ(c.logicalStatus == 2 ? (valid ? 0 : 2) : 1, ld->GetInvalidReason());
    // One sample against a window of 2 gives no performance verdict, so the status stays 0 and the
    // message tells the validity result. With both faults present, the failed member's 8201 wins
    // over 8202.
    f.array.SetAnalysisSamples(2);
    f.array.SampleMetrics();
    f.array.AnalyzePerformance();
    EXPECT_EQ(0, f.array.GetPerformance());
    EXPECT_EQ(c.message, f.array.GetMessageId());
    EXPECT_EQ(c.otherDriveMessage, second->GetMessageId());
    if (c.firstDriveStatus == 6) EXPECT_EQ(8501, first->GetMessageId());
    (void)third;
    // The third drive differs in capacity from a sound first drive in every case but the
    // failed one, where the second sets the reference.
    const uint32_t capacity = c.firstDriveStatus == 6 && c.secondMBytes == 18200 ? 0 : 1;
    EXPECT_EQ(c.flags | capacity, f.array.GetConfigIssueFlags());
    TextLines issues;
    // True means that at least one issue was listed, which holds for the sound case as well
    // because of its capacity flag.
    EXPECT_TRUE(f.array.WriteStaticAnalysis(issues));
    ASSERT_GE(issues.size(), 2u);
    EXPECT_EQ("<b><!=RUXT_Array=RUXMSG>Array <!/RUXT_Array>A<!=RUXT_Space_Bracket=RUXMSG> (<!/RUXT_Space_Bracket>3"
              "<!=RUXT_Drives=RUXMSG> drives)<!/RUXT_Drives>:</b>",
              issues[0]);
    // The heading counts all three drives, the failed one included. The failed drive line comes
    // ahead of the capacity line, which the last case shows since it has both issues.
    EXPECT_EQ(c.firstDriveStatus == 6 ? kFailedLine : kCapacityLine, issues[1]);
  }
}

// A capacity of 0 is neither a reference nor a difference, so 0, 36400 and 36400 raise no flag.
TEST(NSArray, ReferenceCapacityAndAnArrayWithoutIssues) {
  ArrayFixture f;
  f.Member(2, 0);  // capacity not known: sets no reference
  f.Member(2, 36400);
  f.Member(2, 36400);
  f.array.CheckValid();
  EXPECT_EQ(0u, f.array.GetConfigIssueFlags());
  TextLines lines;
  EXPECT_FALSE(f.array.WriteStaticAnalysis(lines));
  // Without issues the heading and the closing text share a single line, and the return value is
  // false.
  EXPECT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(":</b> <!=STO_No_Cfg_Issues=RUXMSG>No configuration issues identified"));
  // Flags are kept until cleared.
  f.drives[1]->SetRPM(15000);
  // The stored result holds even when it is 0, so the new speed goes unnoticed here. After
  // clearing, the next read compares 15000 with the 10000 of the others and gives 2.
  EXPECT_EQ(0u, f.array.GetConfigIssueFlags());
  f.array.ClearConfigIssueFlags();
  EXPECT_EQ(2u, f.array.GetConfigIssueFlags());
}

// The server side figures are summed whether or not the array is valid; the disk side figures stay
// 0 in an invalid array. Both runs use the same load, and a failed third member is the sole
// difference.
TEST(NSArray, SamplingSumsTheLogicalDrivesAndLendsThePerDiskLoad) {
  for (bool valid : {true, false}) {
    SCOPED_TRACE(valid ? "valid" : "invalid");
    ArrayFixture f;
    NamedNSPhyDrive* a = f.Member();
    NamedNSPhyDrive* b = f.Member();
    NamedNSPhyDrive* c = f.Member(valid ? 2 : 6);
    NSLgclDrive* one = f.Logical(1);
    NSLgclDrive* two = f.Logical(2);
    NSServerShare* s1 = f.shares.Share(one, "SRV-1");
    NSServerShare* s2 = f.shares.Share(two, "SRV-2");
    f.Link();
    f.array.CheckValid();
    f.array.InitializeDisplayMetrics();
    f.array.SetAnalysisSamples(2);
    s1->AddServerSample(Reads(100, 4));
    s2->AddServerSample(Reads(60, 2));
    EXPECT_TRUE(f.array.SampleMetrics());
    // Transfers and megabytes add up, 100 + 60 and 4 + 2, while the response time stays at 4 ms
    // instead of being summed.
    EXPECT_DOUBLE_EQ(160, f.array.GetServerTransfersMetric().GetCurrent());
    EXPECT_DOUBLE_EQ(6, f.array.GetServerMBytesMetric().GetCurrent());
    EXPECT_DOUBLE_EQ(4, f.array.GetServerMillisecMetric().GetCurrent());
    const double perDiskQueue = s1->GetDiskSample().GetQueueLength() + s2->GetDiskSample().GetQueueLength();
    // Without this guard the valid case could pass by comparing zero with zero.
    ASSERT_GT(perDiskQueue, 0);
    EXPECT_DOUBLE_EQ(valid ? perDiskQueue : 0, f.array.GetReadWriteMetrics().QueueLength().GetCurrent());
    EXPECT_DOUBLE_EQ(valid ? perDiskQueue : 0, f.array.GetDiskQueueMetric().GetCurrent());
    const double arrayMBytes = s1->GetBackEndSample().GetMBytes() + s2->GetBackEndSample().GetMBytes();
    EXPECT_DOUBLE_EQ(valid ? arrayMBytes : 0, f.array.GetArrayMBytesMetric().GetCurrent());
    for (NamedNSPhyDrive* d : {a, b, c}) {
      // Each member carries the full per-disk queue, not a third of it, because the shares' disk
      // samples are already figures for one disk.
      EXPECT_DOUBLE_EQ(valid ? perDiskQueue : 0, d->GetSample().GetQueueLength());
      ASSERT_EQ(7u, d->GetDisplayMetrics().size());
      // The seventh metric of a drive is the array's own queue object, compared by address. The
      // array must therefore stay alive as long as a drive's display list is used.
      EXPECT_EQ(&f.array.GetReadWriteMetrics().QueueLength(), d->GetDisplayMetrics()[6]);
    }
    EXPECT_EQ(6u, f.array.GetDisplayMetrics().size());
    EXPECT_EQ(7u, one->GetDisplayMetrics().size());
    // No member is on bus 5, so it shows 0. Bus 1 has three equally loaded members, hence three
    // times the figure of one.
    EXPECT_DOUBLE_EQ(0, f.array.GetBusUtilization(5, 10));
    EXPECT_DOUBLE_EQ(3 * a->GetUtilizationPercentOf(10), f.array.GetBusUtilization(1, 10));
  }
}

// The queue limits are inclusive: 1.99 gives status 1, 2.0 gives 2 and 4.0 gives 3. From status 2
// on, the shares with the largest parts of the queue are marked with the array's status. A part of
// 0.25 is marked beside 0.5 but not beside two parts of 0.625, so the size of a part alone does
// not decide.
TEST(NSArray, QueueAnalysisAndAttribution) {
  struct Case {
    const char* name;
    double queue;
    std::vector<double> parts;  // of the array's queue, one share each on two logical drives
    int status, message, action;
    std::vector<bool> marked;
  };
  const Case cases[] = {
      {"1.99", 1.99, {0.5, 0.5}, 1, 8210, 0, {false, false}},
      {"2.0, parts 0.5/0.125/0.375", 2.0, {0.5, 0.125, 0.375}, 2, 8220, 0, {true, false, true}},
      {"4.0, parts 0.5/0.25", 4.0, {0.5, 0.25}, 3, 8230, 4430, {true, true}},
      {"equal parts", 2.0, {0.25, 0.625, 0.625}, 2, 8220, 0, {false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayFixture f;
    f.Member();
    NSLgclDrive* drives[2] = {f.Logical(1), f.Logical(2)};
    std::vector<NSServerShare*> shares;
    for (size_t i = 0; i < c.parts.size(); ++i)
      shares.push_back(f.shares.Share(drives[i % 2], "SRV-" + std::to_string(i)));
    f.Link();
    f.array.CheckValid();
    f.array.SetAnalysisSamples(2);
    for (int i = 0; i < 2; ++i) {
      // The queue goes straight into the metric, with the sample count raised by hand, so that a
      // limit such as 2.0 is hit exactly and the window of 2 is full.
      f.array.GetReadWriteMetrics().QueueLength().AddSample(c.queue);
      f.array.CountSample();
    }
    for (size_t i = 0; i < shares.size(); ++i) {
      // Starting at 1 lets an unmarked share be told from a marked one, which takes 2 or 3.
      shares[i]->SetArrayLevel(1);
      // Parts become absolute queues, 0.375 of 2.0 being 0.75. The analysis divides them by the
      // array's queue again, so the first share's value must come back as its part.
      shares[i]->GetDiskQueueSeries().AddSample(c.parts[i] * c.queue);
    }
    EXPECT_TRUE(f.array.AnalyzePerformance());
    EXPECT_EQ(c.status, f.array.GetPerformance());
    EXPECT_EQ(c.message, f.array.GetMessageId());
    EXPECT_EQ(c.action, f.array.GetActionId());
    // Members echo the array's result with a number 300 higher, for example 8520 for 8220.
    EXPECT_EQ(c.message + 300, f.drives[0]->GetMessageId());
    for (size_t i = 0; i < shares.size(); ++i)
      EXPECT_EQ(c.marked[i] ? c.status : 1, shares[i]->GetArrayLevel()) << i;
    if (c.queue >= 2) EXPECT_DOUBLE_EQ(c.parts[0], shares[0]->GetShareValue());
  }

  // Two equal parts: the later share heads the chain.
  ArrayFixture f;
  NSLgclDrive* ld = f.Logical(1);
  NSServerShare* first = f.shares.Share(ld, "SRV-A");
  NSServerShare* later = f.shares.Share(ld, "SRV-B");
  f.array.SetAnalysisSamples(2);
  for (NSServerShare* s : {first, later}) s->GetDiskQueueSeries().AddSample(1);
  // The array's queue of 2 is passed in directly, so no array samples are needed, and the two
  // shares tie with a queue of 1 each.
  EXPECT_DOUBLE_EQ(1.0, ld->AttributeArrayLoad(2));
  NSServerShare* head = f.array.ChainLoadOrder(nullptr);
  EXPECT_EQ(later, head);
  EXPECT_EQ(first, head->GetNextRanked());
}

TEST(NSArray, RowsOfAnArrayItsLogicalDrivesAndSharesOnTheProductCatalog) {
  tavtest::TestInstallation install;
  ArrayFixture f;
  // Set before the logical drives are made, because Logical() hands them the letter at that time.
  // Letter 3 appears as C in the rows.
  f.array.SetArrayLetter(3);
  f.Member();
  f.Member();
  f.Member();
  NSLgclDrive* one = f.Logical(4);
  NSLgclDrive* two = f.Logical(9);
  // The second logical drive is left without these two values, so its row shows the defaults 64
  // and -1.
  one->SetStripeFactor(128);
  one->SetReportedSize(34332);
  NSServerShare* s1 = f.shares.Share(one, "SRV-1");
  NSServerShare* s2 = f.shares.Share(one, "SRV-2");
  NSServerShare* s3 = f.shares.Share(two, "SRV-3");
  // The apostrophe must survive the trip through an SQL string literal. The other two shares keep
  // the default name.
  s2->SetDisplayName("Disk 1 on O'Hare-web");
  f.Link();
  f.array.CheckValid();
  f.array.SetAnalysisSamples(2);
  s1->AddServerSample(Reads(100, 4));
  s2->AddServerSample(Reads(20, 1));
  s3->AddServerSample(Reads(8, 0.5));
  f.array.SampleMetrics();
  f.array.AnalyzePerformance();
  one->AnalyzePerformance();
  two->AnalyzePerformance();
  // Numbers run depth first: array 20, first logical drive 21 with shares 22 and 23, second drive
  // 24 with share 25. The expected rows below depend on this order.
  int seq = 20;
  f.array.SetNodeSeq(seq++);
  for (NSLgclDrive* ld : {one, two}) {
    ld->SetNodeSeq(seq++);
    for (NSServerShare* s : ld->GetShares()) s->SetNodeSeq(seq++);
  }
  // A drive the enclosure made for a server's share, in no array.
  NSLgclDrive* loose = f.shares.AddDrive(12, 0);
  loose->SetNodeSeq(40);

  const std::string cfg = "2006-02-01 08:00:00";
  const std::string sample = "2006-02-01 08:02:00";
  StatementList statements;
  EXPECT_TRUE(f.array.AppendConfigRows(77, cfg, statements));
  EXPECT_TRUE(loose->AppendConfigRows(77, cfg, statements));
  EXPECT_TRUE(f.array.AppendMetricsRows(77, cfg, sample, statements));
  EXPECT_TRUE(loose->AppendMetricsRows(77, cfg, sample, statements));
  // A parent's statement comes before those of its children, and each logical drive is followed
  // directly by its shares. The loose drive closes both the configuration and the metrics half.
  const char* tables[] = {"NS_Array_Cfg",         "NS_Lgcl_Drive_Cfg",       "NS_Server_Share_Cfg",
                          "NS_Server_Share_Cfg",  "NS_Lgcl_Drive_Cfg",       "NS_Server_Share_Cfg",
                          "NS_Lgcl_Drive_Cfg",    "NS_Array_Metrics",        "NS_Lgcl_Drive_Metrics",
                          "NS_Server_Share_Metrics", "NS_Server_Share_Metrics", "NS_Lgcl_Drive_Metrics",
                          "NS_Server_Share_Metrics", "NS_Lgcl_Drive_Metrics"};
  ASSERT_EQ(std::size(tables), statements.size());
  for (size_t i = 0; i < statements.size(); ++i)
    EXPECT_EQ(0u, statements[i].find(std::string("INSERT INTO ") + tables[i])) << i;
  ASSERT_TRUE(tavtest::RunProductStatements(statements)) << install.LogText();

  EXPECT_EQ(std::vector<std::string>{"77|2006-02-01 08:00:00|20|C"},
            tavtest::ProductRows("SELECT * FROM NS_Array_Cfg", {"TAV_Device_Key", "Cfg_Time", "Node_Seq", "Drive_Array"}));
  EXPECT_EQ((std::vector<std::string>{"77|2006-02-01 08:00:00|21|4|C|3|5|128|34332",
                                      "77|2006-02-01 08:00:00|24|9|C|3|5|64|-1",
                                      "77|2006-02-01 08:00:00|40|12|-|0|5|64|-1"}),
            tavtest::ProductRows("SELECT * FROM NS_Lgcl_Drive_Cfg ORDER BY Node_Seq",
                                 {"TAV_Device_Key", "Cfg_Time", "Node_Seq", "Logical_Drive_Id", "Drive_Array",
                                  "Disk_Qty", "RAID_Level", "Stripe_KB", "MBytes"}));
  EXPECT_EQ((std::vector<std::string>{"77|2006-02-01 08:00:00|22|4|temp", "77|2006-02-01 08:00:00|23|4|Disk 1 on O'Hare-web",
                                      "77|2006-02-01 08:00:00|25|9|temp"}),
            tavtest::ProductRows("SELECT * FROM NS_Server_Share_Cfg ORDER BY Node_Seq",
                                 {"TAV_Device_Key", "Cfg_Time", "Node_Seq", "Logical_Drive_Id", "Server_Share"}));
  const std::string header[] = {"TAV_Device_Key", "Sample_Time", "", "Cfg_Time", "Node_Seq", "Analyzed_Samples",
                                "Performance", "Subtree_Status", "Message", "Action"};
  auto columns = [&](const std::string& id, std::vector<std::string> figures) {
    // The empty third entry of the header is replaced by the table's own id column; the rest of
    // the header is common to the three metrics tables.
    std::vector<std::string> all(std::begin(header), std::end(header));
    all[2] = id;
    all.insert(all.end(), figures.begin(), figures.end());
    return all;
  };
  const std::vector<std::string> rw = {"Reads_Per_Sec",     "Writes_Per_Sec",     "Read_MBytes_Per_Sec", "Write_MBytes_Per_Sec",
                                       "Millisec_Per_Read", "Millisec_Per_Write", "Queue_Length"};
  const std::vector<std::string> arrayRows = tavtest::ProductRows(
      "SELECT * FROM NS_Array_Metrics",
      columns("Drive_Array", {"Server_Transfers_Per_Sec", "Server_MBytes_Per_Sec", "Server_Millisec_Per_Transfer",
                              "Server_Queue_Length", "Array_MBytes_Per_Sec", "Disk_Queue_Length"}));
  ASSERT_EQ(1u, arrayRows.size());
  // Compares the start of the row and leaves the last two figures open. The sums are 100 + 20 + 8
  // transfers, 4 + 1 + 0.5 megabytes and queues of 0.4 + 0.08 + 0.032; the closing bar makes sure
  // 0.512 is the complete value.
  EXPECT_EQ(0u, arrayRows[0].find("77|2006-02-01 08:02:00|C|2006-02-01 08:00:00|20|1|0|0|8200|0|128|5.5|4|0.512|"))
      << arrayRows[0];
  // The first drive adds its two shares, 100 + 20 reads and a queue of 0.4 + 0.08. The loose drive
  // has zero samples and a message of its own, 5305.
  EXPECT_EQ((std::vector<std::string>{"77|2006-02-01 08:02:00|4|2006-02-01 08:00:00|21|1|0|0|8300|0|120|0|5|0|4|0|0.48",
                                      "77|2006-02-01 08:02:00|9|2006-02-01 08:00:00|24|1|0|0|8300|0|8|0|0.5|0|4|0|0.032",
                                      "77|2006-02-01 08:02:00|12|2006-02-01 08:00:00|40|0|0|0|5305|0|0|0|0|0|0|0|0"}),
            tavtest::ProductRows("SELECT * FROM NS_Lgcl_Drive_Metrics ORDER BY Node_Seq", columns("Logical_Drive_Id", rw)));
  // A share's id column holds its node number, which is why 22, 23 and 25 appear twice in their
  // rows.
  EXPECT_EQ((std::vector<std::string>{"77|2006-02-01 08:02:00|22|2006-02-01 08:00:00|22|1|0|0|8400|0|100|0|4|0|4|0|0.4",
                                      "77|2006-02-01 08:02:00|23|2006-02-01 08:00:00|23|1|0|0|8400|0|20|0|1|0|4|0|0.08",
                                      "77|2006-02-01 08:02:00|25|2006-02-01 08:00:00|25|1|0|0|8400|0|8|0|0.5|0|4|0|0.032"}),
            tavtest::ProductRows("SELECT * FROM NS_Server_Share_Metrics ORDER BY Node_Seq", columns("Server_Share_Id", rw)));
}

}  // namespace

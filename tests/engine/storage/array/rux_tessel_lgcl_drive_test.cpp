/*
 * Checks how a Tessel logical drive judges, describes and watches its own configuration. The Drive
 * helper builds one from a status, a fault tolerance code and a disk mapping; the tests then
 * follow these into issue flags, issue lines, validity, the analysis message, the configuration
 * page and the geometry. Validity has to be worked out before the analysis, because the analysis
 * reads that result. The last test plays a recorded agent, changes one value at a time and expects
 * the drive to report that its loaded configuration no longer holds, while still keeping its old
 * values.
 */
#include "engine/storage/array/rux_tessel_lgcl_drive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/array/rux_tessel_cntlr.h"
#include "engine/storage/os_physical_disk.h"
#include "tests/engine/storage/array/tessel_test_family.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/test_installation.h"

namespace {

// Holds the text after the node name only; the tests put GetNodeName() of the drive at hand in
// front of it.
const std::string kNotTraced =
    "<!=QTLDT_SP_Not_Traced=RUXMSG> cannot be traced to the Operating System.<!/QTLDT_SP_Not_Traced>";
const std::string kRaid4 = "<!=QTLDT_RAID4=RUXMSG>TAV cannot analyze RAID 4 Logical Drives.<!/QTLDT_RAID4>";
const std::string kLoss =
    "<!=QTLDT_Fail_With_Loss=RUXMSG>A failed drive has caused the data on this logical drive to be "
    "lost.<!/QTLDT_Fail_With_Loss>";
const std::string kNoLoss =
    "<!=QTLDT_Fail_No_Loss=RUXMSG>At least one drive in the array has failed, but no data has been "
    "lost.<!/QTLDT_Fail_No_Loss>";
// The visible sentence is the same as in kCfgError, so the tag name alone tells which group of
// status codes wrote the line. Comparing whole strings keeps the two groups apart.
const std::string kRecover =
    "<!=QTLDT_Recover_Or_Expand=RUXMSG>A configuration error has occurred on this Logical Drive.<!/QTLDT_Recover_Or_Expand>";
const std::string kCfgError =
    "<!=QTLDT_Cfg_Error=RUXMSG>A configuration error has occurred on this Logical Drive.<!/QTLDT_Cfg_Error>";

// A logical drive of a Windows server, mapped to an operating-system disk when asked.
struct Drive {
  // The drive is given the addresses of windows and disk, so both are declared before ld and
  // destroyed after it. Copying a Drive would leave the copy pointing into the first object.
  AgentVersionInfo windows;
  OsPhysicalDisk disk{1, "1", "1"};
  RUXTesselLgclDrive ld;

  // Status 2, fault tolerance 5 and a mapped disk together make a drive without issues. The tests
  // start from that and spoil one or more of the three.
  Drive(int32_t status, int32_t faultTolerance, bool mapped) {
    windows.SetOsType(AgentVersionInfo::kOsWindows);
    ld.SetAgentInfo(&windows);
    ld.SetNumber(2);
    ld.SetDriveStatus(status);
    // The argument is the agent's fault tolerance code, converted here to a RAID level. Code 5
    // becomes RaidLevel::kRaid5, as the geometry test checks, and code 4 is the one reported as
    // RAID 4.
    ld.GetRaidLevelValue().SetFromFaultTolerance(faultTolerance);
    if (mapped) ld.SetOsDisk(&disk);
  }
};

TEST(RUXTesselLgclDrive, StatusIssueTexts) {
  struct Case {
    int32_t status;
    std::string line;  // empty for a usable status
  };
  // Codes 2, 4, 10, 13 and 14 are usable and give no line. The others fall into four texts, and 1,
  // 15 and -1 share the one of 8, 9 and 11, so even a negative code is reported rather than passed
  // over.
  const Case cases[] = {
      {2, ""},         {4, ""},         {10, ""},        {13, ""},       {14, ""},
      {3, kLoss},      {5, kNoLoss},    {6, kRecover},   {7, kRecover},  {12, kRecover},
      {8, kCfgError},  {9, kCfgError},  {11, kCfgError}, {1, kCfgError}, {15, kCfgError},
      {-1, kCfgError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // RAID 5 and a mapped disk keep the other two issues out, so the flags are either 0 or the
    // status bit alone.
    Drive d(c.status, 5, true);
    EXPECT_EQ(c.line.empty(), d.ld.IsStatusUsable());
    const uint32_t flags = d.ld.GetConfigIssueFlags();
    EXPECT_EQ(c.line.empty() ? 0u : RUXTesselLgclDrive::kIssueStatusNotUsable, flags);
    TextLines lines;
    // The return value tells whether a line was written: false goes with flags of 0 and an
    // untouched list.
    EXPECT_EQ(!c.line.empty(), d.ld.WriteConfigIssues(lines, flags));
    EXPECT_EQ(c.line.empty() ? TextLines{} : TextLines{c.line}, lines);
  }
}

TEST(RUXTesselLgclDrive, ValidityAndAnalysis) {
  struct Case {
    const char* name;
    int32_t status, faultTolerance;
    bool mapped;
    // One bit for each issue: 1 for a drive without an operating-system disk, 2 for RAID 4, 4 for
    // an unusable status. The first case has all three, 1 + 2 + 4 = 7.
    uint32_t flags;
    int messageId;
    // A function rather than a list, because the untraced line starts with the node name, which is
    // known only once the case's drive exists.
    TextLines (*issues)(RUXTesselLgclDrive&);
  };
  // With several issues the lines come in the order untraced, RAID 4, status, but there is one
  // message id, and RAID 4 decides it: flags 7 give 4602, not the 4601 of an unmapped drive or the
  // 4603 of a failed one.
  const Case cases[] = {
      {"RAID 4, also unmapped and failed", 3, 4, false, 7, 4602,
       [](RUXTesselLgclDrive& ld) { return TextLines{ld.GetNodeName() + kNotTraced, kRaid4, kLoss}; }},
      {"RAID 4 alone", 2, 4, true, 2, 4602, [](RUXTesselLgclDrive&) { return TextLines{kRaid4}; }},
      {"unmapped", 2, 5, false, 1, 4601,
       [](RUXTesselLgclDrive& ld) { return TextLines{ld.GetNodeName() + kNotTraced}; }},
      {"failed drive, no loss", 5, 5, true, 4, 4603, [](RUXTesselLgclDrive&) { return TextLines{kNoLoss}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d(c.status, c.faultTolerance, c.mapped);
    // This call also stores the result that AnalyzePerformance uses below. Without it the drive
    // would keep its initial message, as the unchecked drive at the end of the test does.
    EXPECT_FALSE(d.ld.CheckValid());
    EXPECT_EQ(c.flags, d.ld.GetConfigIssueFlags());
    TextLines lines;
    EXPECT_TRUE(d.ld.WriteConfigIssues(lines, c.flags));
    EXPECT_EQ(c.issues(d.ld), lines);
    for (int i = 0; i < 6; ++i) d.ld.CountSample();  // a full window changes nothing
    // True comes back for an invalid drive too, so the outcome has to be read from the performance
    // status and the message id.
    EXPECT_TRUE(d.ld.AnalyzePerformance());
    EXPECT_EQ(0, d.ld.GetPerformance());
    EXPECT_EQ(c.messageId, d.ld.GetMessageId());
  }

  // Valid: 4600, status 0 until the window is full and 1 from then on.
  Drive valid(2, 5, true);
  EXPECT_TRUE(valid.ld.CheckValid());
  // Shortens the window to three samples: after samples 1 and 2 the status is still 0, and with
  // the third it becomes 1. The message is 4600 all along, so it does not tell whether the window
  // is full.
  valid.ld.SetAnalysisSamples(3);
  for (int sample = 1; sample <= 3; ++sample) {
    SCOPED_TRACE(sample);
    valid.ld.CountSample();
    valid.ld.AnalyzePerformance();
    EXPECT_EQ(sample < 3 ? 0 : 1, valid.ld.GetPerformance());
    EXPECT_EQ(4600, valid.ld.GetMessageId());
  }

  // Validity never worked out: the drive keeps the status it was made with.
  Drive unchecked(2, 5, true);
  for (int i = 0; i < 6; ++i) unchecked.ld.CountSample();
  unchecked.ld.AnalyzePerformance();
  EXPECT_EQ(0, unchecked.ld.GetPerformance());
  EXPECT_EQ(LogicalDrive::kMsgNotAnalyzed, unchecked.ld.GetMessageId());
}

TEST(RUXTesselLgclDrive, PageAndGeometry) {
  // Declared outside the loop because the drives of the cases keep a pointer to it.
  RUXTesselCntlr controller;
  controller.SetShortModelName("Tessel T880");
  controller.SetPciSlot(3);
  controller.SetWriteCache(192);
  struct Case {
    const char* name;
    int32_t size, reportedSize, disks, cacheStatus;
    bool withController;
    TextLines varying;  // capacity, defined-on, array and cache lines
  };
  const std::string capacity = "<!=QTLDT_Capacity=RUXMSG>Capacity: <!/QTLDT_Capacity>";
  const std::string definedOn = "<!=QTLDT_Defined_On=RUXMSG>Defined On <!/QTLDT_Defined_On>";
  const std::string partOf = "<!=QTLDT_Part_Of_Array=RUXMSG>Part of Array <!/QTLDT_Part_Of_Array>B"
                             "<!=QTLDT_Space_Bracket=RUXMSG> (<!/QTLDT_Space_Bracket>";
  const std::string enabled =
      "<!=QTLDT_Controller_Caching_Enabled=RUXMSG>Controller Caching Enabled<!/QTLDT_Controller_Caching_Enabled>";
  const std::string disabled =
      "<!=QTLDT_Controller_Caching_Disabled=RUXMSG>Controller Caching Disabled<!/QTLDT_Controller_Caching_Disabled>";
  // The first capacity is in units of 1000000 bytes, the second in units of 1048576: 100 * 1048576
  // = 104857600 bytes, which rounds to 105. A size of -1 makes the whole capacity unknown, even
  // though a reported size of 100 is there. Cache status 3 prints as enabled and 2 as disabled.
  const Case cases[] = {
      {"three disks, cache on", 105, 100, 3, 3, true,
       {capacity + "105<!=DVUT_MB_1000000=RUXMSG> MBytes @ 1000000 Bytes/MByte, <!/DVUT_MB_1000000>100"
                   "<!=DVUT_MB_1048576=RUXMSG> MBytes @ 1048576 Bytes/MByte<!/DVUT_MB_1048576>",
        definedOn + "Tessel T880<!=QTCT_In_Slot=RUXMSG> in Slot <!/QTCT_In_Slot>3",
        partOf + "3<!=QTLDT_Hard_Drive=RUXMSG>&nbsp;Hard Drives)<!/QTLDT_Hard_Drive>", enabled}},
      {"one disk, cache off, size unknown, no controller", -1, 100, 1, 2, false,
       {capacity + "<!=DVUT_Unknown=RUXMSG>Unknown<!/DVUT_Unknown>", definedOn,
        partOf + "<!=QTLDT_1_Hard_Drive=RUXMSG>1 Hard Drive)<!/QTLDT_1_Hard_Drive>", disabled}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d(2, 5, true);
    d.ld.SetSize(c.size);
    d.ld.SetReportedSize(c.reportedSize);
    d.ld.SetDiskCount(c.disks);
    d.ld.SetCacheStatus(c.cacheStatus);
    d.ld.SetArrayLetter('B');
    d.ld.SetStripeFactor(16);
    // Without a controller the "Defined On" line ends after its label, and the geometry has no
    // write cache to take over.
    if (c.withController) {
      d.ld.SetController(&controller);
      d.ld.SetTesselController(&controller);
    }
    TextLines page;
    d.ld.WriteConfigText(page);
    const TextLines expected{
        "<!=QTLDT_Logical_Drive_Configuration=RUXMSG>*Logical Drive Configuration<!/QTLDT_Logical_Drive_Configuration>",
        c.varying[0], c.varying[1], c.varying[2],
        d.ld.DescribeRaidLevel() + "<!=QTLDT_With=RUXMSG>&nbsp;with&nbsp;<!/QTLDT_With>16"
                                   "<!=QTLDT_KB_Striping_Factor=RUXMSG>&nbsp;KB Striping Factor<!/QTLDT_KB_Striping_Factor>",
        c.varying[3]};
    EXPECT_EQ(expected, page);

    // The geometry takes the disks, level, stripe and the write cache the controller gives;
    // RAID 5 over one disk is no layout.
    ASSERT_EQ(c.disks > 1, d.ld.SetGeometry());
    // SetGeometry has just failed for the single disk, so there is no layout to compare.
    if (c.disks < 2) continue;
    EXPECT_EQ(c.disks, d.ld.GetGeometry().GetDisks());
    EXPECT_EQ(RaidLevel::kRaid5, d.ld.GetGeometry().GetLevel());
    EXPECT_EQ(16, d.ld.GetGeometry().GetStripeKB());
    // Takes both the controller with its 192 MBytes of write cache and a cache status of 3.
    EXPECT_EQ(c.withController && c.cacheStatus == 3, d.ld.GetGeometry().HasWriteCache());
  }
}

TEST(RUXTesselLgclDrive, ChangeTestOverItsFiveValues) {
  tavtest::TestInstallation install;
  const std::string kAgent = "10.0.29.2";
  // Prefix of the logical drive table. A column number and the row ".0.1" complete it, so column 4
  // gives the status of this drive.
  const std::string column = ".1.3.6.1.4.1.32473.3.2.3.1.1.";
  struct Case {
    const char* name;
    int32_t column, value;
    std::string logged;  // the changed value's line; empty when none is written
  };
  // A changed fault tolerance is noticed like the others but has no line of its own, so that case
  // checks just the Begin and End lines.
  const Case cases[] = {
      {"status", 4, 3, "new status = 3 - old status = 2"},
      {"fault tolerance", 3, 7, ""},
      {"stripe", 13, 64, "new StripFactor = 64 - old StripFactor = 16"},
      {"size", 9, 200, "new size = 200 - old size = 100"},
      {"cache status", 7, 2, "new cache status = 2 - old cache status = 3"},
  };
  // Where the log ends before a case. It has to be at the end again when the next case starts,
  // since the unchanged drive is checked against it; LogSince is the one call in the loop that can
  // move it.
  size_t mark = install.LogText().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each case, so a value changed in one does not show up as a second change
    // in the next.
    tavtest::FakeSnmpManager fake;
    tavtest::ScopedSnmpManager use(fake);
    tavtest::StorageTestAgent agent;
    ASSERT_TRUE(agent.Play(fake, kAgent, "tessel-base.snmprec", AgentVersionInfo::kOsWindows));
    // These values have to equal the ones in the recording: status 2, fault tolerance 5, stripe
    // 16, size 100 and cache status 3. Any difference would make the first InValidateConfig return
    // true and stop the test before the change is made.
    Drive d(2, 5, true);
    d.ld.SetStripeFactor(16);
    d.ld.SetReportedSize(100);
    d.ld.SetCacheStatus(3);
    // InValidateConfig asks the agent for the five values again, so the drive needs the full OID
    // of each.
    d.ld.SetFaultToleranceOid(column + "3.0.1");
    d.ld.SetStatusOid(column + "4.0.1");
    d.ld.SetCacheStatusOid(column + "7.0.1");
    d.ld.SetSizeOid(column + "9.0.1");
    d.ld.SetStripeOid(column + "13.0.1");
    ASSERT_FALSE(d.ld.InValidateConfig(agent.session));
    ASSERT_EQ(mark, install.LogText().size()) << "nothing is logged for an unchanged drive";

    fake.SetInteger(kAgent, "public", column + std::to_string(c.column) + ".0.1", c.value);
    EXPECT_TRUE(d.ld.InValidateConfig(agent.session));
    const std::string log = tavtest::LogSince(install, mark);
    EXPECT_NE(std::string::npos, log.find("RUXTesselLgclDrive invalidate config - Begin"));
    EXPECT_NE(std::string::npos, log.find("RUXTesselLgclDrive invalidate config - End"));
    if (!c.logged.empty()) {
      EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    }
    EXPECT_EQ(2, d.ld.GetDriveStatus()) << "kept until the configuration is loaded again";
  }
}

}  // namespace

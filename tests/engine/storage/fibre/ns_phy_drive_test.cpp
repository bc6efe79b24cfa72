/*
 * Checks what a physical drive says of itself: its name in the tree, whether it is failed or
 * valid, its performance status and its configuration text. NSSubtree supplies the arrays, the bus
 * and the drives, and a drive's place there as member, spare or neither shapes most of the
 * answers. The drive is judged by the queue of the array it belongs to, so the array must be
 * sampled and the drive joined to it before the analysis runs.
 */
#include "engine/storage/fibre/ns_phy_drive.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/storage/fibre/ns_test_drives.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::NSSubtree;

// Array 2 is shown as letter B.
const std::string kMembership = "<!=PAPDT_Part_Of_Array=RUXMSG> Part of Array <!/PAPDT_Part_Of_Array>B";
const std::string kNotAssigned =
    "<!=PAPDT_Not_Assigned_Array=RUXMSG>This drive is not assigned to any array, either as a Primary drive or "
    "Online Spare.<!/PAPDT_Not_Assigned_Array>";

// The three drives share one ID and model, so their names differ only in the bracket at the end. A
// member names its array, while a spare does not say which array it serves.
TEST(NSPhyDrive, NodeNameByMembership) {
  const std::string id = "<!=PDT_ID_Space=RUXMSG>ID <!/PDT_ID_Space>3: M";
  NSSubtree t;
  DriveArray* a = t.AddArray(1);
  DriveArray* b = t.AddArray(2);
  NSPhyDrive* member = t.AddDrive(3);
  NSSubtree::Join(b, member);
  NSPhyDrive* spare = t.AddDrive(3);
  spare->AddSpareFor(a);
  NSPhyDrive* unused = t.AddDrive(3);
  EXPECT_EQ(id + "<!=QTPDT_Bracket_Array=RUXMSG> (Array <!/QTPDT_Bracket_Array>B<!=QTPDT_Bracket=RUXMSG>)<!/QTPDT_Bracket>",
            member->GetNodeName());
  EXPECT_EQ(id + "<!=QTPDT_Bracket_Spare=RUXMSG> (spare)<!/QTPDT_Bracket_Spare>", spare->GetNodeName());
  EXPECT_EQ(id + "<!=QTPDT_Bracket_Unused=RUXMSG> (unused)<!/QTPDT_Bracket_Unused>", unused->GetNodeName());

  // A drive nobody has analysed yet starts at status 0 with a message of its own, distinct from
  // those the analysis sets.
  NSPhyDrive fresh;
  EXPECT_EQ(0, fresh.GetPerformance());
  EXPECT_EQ(4400, fresh.GetMessageId());
}

TEST(NSPhyDrive, FailureAndValidity) {
  struct Case {
    const char* name;
    int32_t status;
    bool arraySound;
    bool failed, valid;
    int reason;
    uint32_t issueFlags;
  };
  // A drive is valid only if it has not failed and its array is sound. Its own failure is reported
  // before the array's: status 6 gives reason 1 even with an unsound array. Only a failure raises
  // an issue flag; an unsound array alone leaves the flags at 0.
  const Case cases[] = {
      {"sound drive, sound array", 2, true, false, true, 0, 0},
      {"status 3 is not failed here", 3, true, false, true, 0, 0},
      {"sound drive, unsound array", 2, false, false, false, 2, 0},
      {"status 6, sound array", 6, true, true, false, 1, HardDrive::kIssueFailed},
      {"status 6, unsound array", 6, false, true, false, 1, HardDrive::kIssueFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::NamedNSPhyDrive d(0, "M", c.status);
    d.SetValid(c.arraySound);
    EXPECT_EQ(c.failed, d.IsFailed());
    EXPECT_EQ(c.valid, d.IsValid());
    EXPECT_EQ(c.reason, d.GetInvalidReason());
    EXPECT_EQ(c.issueFlags, d.GetConfigIssueFlags());
    // Reason 2 is cleared by a sound array, but a failed drive stays invalid because its own
    // status is looked at again.
    d.SetValid(true);  // a later cycle starts afresh
    EXPECT_EQ(!c.failed, d.IsValid());
  }
  tavtest::NamedNSPhyDrive failed(0, "M", 6);
  TextLines issues;
  EXPECT_TRUE(failed.ListConfigIssues(issues));
  EXPECT_EQ(TextLines{"This SCSI drive has failed."}, issues);
}

TEST(NSPhyDrive, AnalysisFromTheArrayQueue) {
  struct Case {
    const char* name;
    int32_t status;
    bool inArray, arraySound;
    int arraySamples;
    double queue;
    // The trailing underscore keeps the expected performance status apart from `status`, the
    // condition the drive is given.
    int status_, message, action;
  };
  // The first three cases have enough samples and a low queue, so only the named obstacle explains
  // status 0. The queue limits are inclusive at the lower end: 1.99 is still status 1, 2 up to
  // 3.99 is status 2, and 4 is status 3, the only one with an action.
  const Case cases[] = {
      {"failed", 6, true, true, 2, 1, 0, 8501, 0},
      {"array unsound", 2, true, false, 2, 1, 0, 8502, 0},
      {"in no array", 2, false, true, 2, 1, 0, 8503, 0},
      {"array has too few samples", 2, true, true, 1, 1, 0, 8500, 0},
      {"queue 1.99", 2, true, true, 2, 1.99, 1, 8510, 0},
      {"queue 2", 2, true, true, 2, 2, 2, 8520, 0},
      {"queue 3.99", 2, true, true, 2, 3.99, 2, 8520, 0},
      {"queue 4", 2, true, true, 2, 4, 3, 8530, 4430},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NSSubtree t;
    DriveArray* array = t.AddArray(1);
    array->SetAnalysisSamples(2);
    for (int i = 0; i < c.arraySamples; ++i) {
      // The same value goes in each time, so the queue judged is the case's own figure however the
      // samples are combined. The value and the array's count of samples are recorded by separate
      // calls, and both are needed here.
      array->GetReadWriteMetrics().QueueLength().AddSample(c.queue);
      array->CountSample();
    }
    NSPhyDrive* d = t.AddDrive(0, c.status);
    // The drive outside the array still has a well-sampled array beside it in the subtree, so
    // message 8503 comes from the missing membership and not from missing samples.
    if (c.inArray) NSSubtree::Join(array, d);
    d->SetValid(c.arraySound);
    // The drive itself is never sampled; the figures come from its array alone.
    EXPECT_TRUE(d->AnalyzePerformance());
    EXPECT_EQ(c.status_, d->GetPerformance());
    EXPECT_EQ(c.message, d->GetMessageId());
    EXPECT_EQ(c.action, d->GetActionId());
  }
}

TEST(NSPhyDrive, ConfigText) {
  tavtest::TestInstallation install;
  struct Case {
    const char* name;
    int32_t mbytes;
    bool onBus, inArray;
    std::string size;
    TextLines location;
  };
  const std::string bay =
      "<!=PABT_Located_In_Drv_Bay=RUXMSG>Located in Drive Bay <!/PABT_Located_In_Drv_Bay>1<!=PABT_Of_3=RUXMSG> of "
      "<!/PABT_Of_3>";
  // A size of 0 is written as unknown instead of two zero figures. A drive on no bus has no bay
  // line, and one in no array says so in place of the membership line.
  const Case cases[] = {
      {"size 0, on a bus, in an array", 0, true, true,
       "<!=QTPDT_Drive_Size_Unknown=RUXMSG>Drive Size:  Unknown<!/QTPDT_Drive_Size_Unknown>",
       {bay + "TVE 14-Bay Ultra320 Storage Shelf", kMembership}},
      {"sized, on no bus, in no array", 36400, false, false,
       "36400<!=DVUT_MB_1000000=RUXMSG> MBytes @ 1000000 Bytes/MByte, <!/DVUT_MB_1000000>34714"
       "<!=DVUT_MB_1048576=RUXMSG> MBytes @ 1048576 Bytes/MByte<!/DVUT_MB_1048576>",
       {kNotAssigned}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NSSubtree t;
    t.bus.SetBusNumber(1);
    t.bus.LookupEnclosure("TVE-SHELF-14U320");
    DriveArray* b = t.AddArray(2);
    NSPhyDrive* d = t.AddDrive(0, 2, c.onBus);
    if (c.inArray) NSSubtree::Join(b, d);
    d->SetMBytes(c.mbytes);
    // Both sizes are set by hand, one in units of 1000000 bytes and one in units of 1048576; the
    // text prints them side by side.
    d->SetMiBSize(c.mbytes == 0 ? 0 : 34714);
    d->LookupModel("TVE Odd'Drive X9");
    d->SetCurrentProtocol(3, 2);
    TextLines lines;
    d->WriteConfigText(lines);
    // The model name and part number are taken from the drive, so for these two lines the test
    // checks their place and label, not their values.
    TextLines expected{
        "<!=QTPDT_Drive_Information=RUXMSG>*Drive Information<!/QTPDT_Drive_Information>",
        d->GetModelName(),
        "<!=QTPDT_Part_Number=RUXMSG>Part Number: <!/QTPDT_Part_Number>" + d->GetPartNumber(),
        "<!=QTPDT_Drive_Model=RUXMSG>Drive Model: <!/QTPDT_Drive_Model>TVE Odd'Drive X9",
        c.size,
        "<br>",
        "<!=QTPDT_Configuration_Issues=RUXMSG>*Configuration Information<!/QTPDT_Configuration_Issues>"};
    expected.insert(expected.end(), c.location.begin(), c.location.end());
    // The protocol line is appended by the drive's own method, which makes it the last one
    // expected, after the location lines. The next check, a match at position 0, makes sure it
    // really is the operating speed text, since the same method feeds both sides of the
    // comparison.
    ASSERT_TRUE(d->DescribeProtocol(expected));
    EXPECT_EQ(0u, expected.back().find("<!=PDT_Drv_Is_Operating_At=RUXMSG>"));
    EXPECT_EQ(expected, lines);
  }
}

}  // namespace

/*
 * Checks what a hard drive makes of its model text, status and SCSI speed: names and sizes from
 * the drive tables, validity, configuration issues and utilization. LookupModel uses the size
 * already set, so SetMBytes goes first. The issue flags combine status and protocol and are kept
 * after their first use, which is why both must be set before the flags are read. Only the lookup
 * tests need the test installation.
 */
#include "engine/storage/hard_drive.h"

#include <gtest/gtest.h>

#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"

namespace {

const std::string kUnknown = HardDrive::kUnknownText;

TEST(HardDrive, LookupModelOnTheDriveTables) {
  tavtest::TestInstallation install;
  struct Case {
    const char* name;
    std::string modelText;
    int32_t knownMBytes;
    std::string modelNumber, partNumber, shortName, modelName;
    int32_t mbytes, mib, rpm, protocol;
  };
  // The search uses the last word of the text, without the padding. A single matching row supplies
  // the model and part number. With several rows only what they agree on is used: the part number
  // stays unknown, the speed stays 0 and the text is kept whole. Without a row the name comes from
  // the size, cut and not rounded, so 36499 gives 36.4-GB. The MiB figures equal the size x
  // 1,000,000 / 1,048,576 to the nearest whole, 36400 giving 34714, but stay 0 where the size was
  // known beforehand.
  const Case cases[] = {
      {"one row, by the last word", "TVDATA   KTX036U3LP   ", 0, "KTX036U3LP", "TVD-036-U3", "36G U3 10K",
       "36.4-GB Pluggable Wide Ultra3 SCSI 10,000-rpm Hard Drive", 36400, 34714, 10000, 63},
      {"one row, size already known", "KTX036U3LP", 36000, "KTX036U3LP", "TVD-036-U3", "36G U3 10K",
       "36.4-GB Pluggable Wide Ultra3 SCSI 10,000-rpm Hard Drive", 36000, 0, 10000, 63},
      {"apostrophe in the model", "TVDATA KTX'146U320", 0, "KTX'146U320", "TVD-146-U320", "146G U320 15K",
       "146.8-GB Pluggable Wide Ultra320 SCSI 15,000-rpm Hard Drive", 146800, 139999, 15000, 73},
      {"two part numbers that agree", "TVDATA KTX072U3LP", 0, "TVDATA KTX072U3LP", kUnknown, "72G U3 10K",
       "72.9-GB Pluggable Wide Ultra3 SCSI 10,000-rpm Hard Drive", 72900, 69523, 0, 63},
      {"agreeing on size and speed, not pluggable", "KTX018W", 0, "KTX018W", kUnknown, "18G 13K",
       "18.2-GB 12500-rpm Hard Drive", 18200, 17357, 0, 1},
      {"agreeing on the plug type only", "KTXMIXED", 0, "KTXMIXED", kUnknown, "SCSI Drive", "SCSI Hard Drive", 0, 0,
       0, 1},
      {"no row, size unknown", "TVDATA NOSUCH1", 0, "TVDATA NOSUCH1", kUnknown, "SCSI Drive", "SCSI Hard Drive", 0, 0,
       0, 1},
      {"no row, tenths cut", "NOSUCH1", 36499, "NOSUCH1", kUnknown, "36G SCSI", "36.4-GB SCSI Hard Drive", 36499, 0, 0,
       1},
      {"no row, below a GB", "NOSUCH1", 999, "NOSUCH1", kUnknown, "0G SCSI", "0.9-GB SCSI Hard Drive", 999, 0, 0, 1},
      {"blanks only", "    ", 0, "    ", kUnknown, "SCSI Drive", "SCSI Hard Drive", 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HardDrive d;
    EXPECT_EQ(kUnknown, d.GetModelNumber());
    // Has to come before the lookup, which keeps a known size and fills in only a missing one: the
    // second case stays at 36000 although its row says 36400.
    d.SetMBytes(c.knownMBytes);
    d.LookupModel(c.modelText);
    EXPECT_EQ(c.modelNumber, d.GetModelNumber());
    EXPECT_EQ(c.partNumber, d.GetPartNumber());
    EXPECT_EQ(c.shortName, d.GetShortModelName());
    EXPECT_EQ(c.modelName, d.GetModelName());
    EXPECT_EQ(c.mbytes, d.GetMBytes());
    EXPECT_EQ(c.mib, d.GetMiBSize());
    EXPECT_EQ(c.rpm, d.GetRPM());
    EXPECT_EQ(c.protocol, d.GetSupportedProtocol().GetCode());
  }
}

TEST(HardDrive, FailedQueryGivesFallbackAndBlankTextQueriesNothing) {
  tavtest::TestInstallation install;
  // Without this table the lookup's query fails, which must look to the caller like a model that
  // is not listed.
  ASSERT_TRUE(tavtest::RunProductStatements({"DROP TABLE Supported_SCSI_Drive_Models"}));
  // Taken after the table is dropped, so a later change in the log can only come from a lookup.
  const std::string before = install.LogText();

  HardDrive blank;
  blank.LookupModel("   ");
  EXPECT_EQ(before, install.LogText());  // no statement was run, so none failed
  EXPECT_EQ("SCSI Drive", blank.GetShortModelName());

  HardDrive d;
  d.SetMBytes(36500);
  d.LookupModel("TVDATA KTX036U3LP");
  // The failed query leaves a trace in the log, but the drive still gets its names from the size:
  // 36500 gives 36G and 36.5-GB.
  EXPECT_NE(before, install.LogText());
  EXPECT_EQ("36G SCSI", d.GetShortModelName());
  EXPECT_EQ("36.5-GB SCSI Hard Drive", d.GetModelName());
  EXPECT_EQ(kUnknown, d.GetPartNumber());
  EXPECT_EQ("TVDATA KTX036U3LP", d.GetModelNumber());
}

TEST(HardDrive, NameValidityAndIssues) {
  HardDrive d;
  d.SetBusNumber(2);
  d.SetScsiId(5);
  EXPECT_EQ("<!=PDT_Bus=RUXMSG>Bus <!/PDT_Bus>2, ID 5: ", d.GetNodeName());
  EXPECT_EQ("HardDrive", d.GetTypeName());

  struct Case {
    int32_t status;
    bool valid, failed;
  };
  // The status limits what SetValid(true) can do: -1 and 3 stay invalid, and only 3 counts as
  // failed.
  for (const Case& c : {Case{-1, false, false}, Case{2, true, false}, Case{3, false, true}, Case{4, true, false}}) {
    SCOPED_TRACE(c.status);
    d.SetDriveStatus(c.status);
    d.SetValid(true);
    EXPECT_EQ(c.valid, d.IsValid());
    EXPECT_EQ(c.failed, d.IsFailed());
  }
  d.SetValid(false);
  d.SetDriveStatus(2);
  // A good status does not make a drive valid by itself.
  d.SetValid(false);
  EXPECT_FALSE(d.IsValid());
}

TEST(HardDrive, ProtocolSentenceAndIssues) {
  const std::string max =
      "<!=PDT_Max_Supported_SCSI_Speed=RUXMSG>Drive is operating at its maximum supported SCSI speed."
      "<!/PDT_Max_Supported_SCSI_Speed>";
  const std::string reduced =
      "<!=PDT_Reduced_SCSI_Speed=RUXMSG>Drive is operating at a reduced SCSI speed: <!/PDT_Reduced_SCSI_Speed>";
  struct Case {
    const char* name;
    int32_t supported, rate, width, status;
    // Bit 1 stands for a reduced speed and bit 2 for a failed drive, so 3 means both.
    uint32_t flags;
    std::vector<std::string> sentence, issues;
  };
  // A reduced speed is reported among the issues and never as a sentence, and a failed drive gets
  // no sentence even at its full speed. Running faster than the supported protocol counts as the
  // maximum. When both issues apply, the speed comes before the failure.
  const Case cases[] = {
      {"at its maximum", 63, 6, 3, 2, 0, {max}, {}},
      {"faster than supported", 53, 7, 3, 2, 0, {max}, {}},
      {"reduced", 73, 80000000, 3, 2, 1, {}, {reduced + "Wide Ultra3 SCSI"}},
      {"unknown supported protocol describes the current one", 1, 3, 2, 2, 0,
       {"<!=PDT_Drv_Is_Operating_At=RUXMSG>Drive is operating at <!/PDT_Drv_Is_Operating_At>Fast SCSI-2"
        "<!=PDT_Period_2=RUXMSG>.<!/PDT_Period_2>"},
       {}},
      {"unknown current protocol is never reduced", 73, 99, 3, 2, 0, {max}, {}},
      {"failed", 63, 6, 3, 3, 2, {}, {"This SCSI drive has failed."}},
      {"failed and reduced", 73, 4, 3, 3, 3, {}, {reduced + "Wide-Ultra SCSI-3", "This SCSI drive has failed."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HardDrive d;
    d.SetSupportedProtocol(ScsiProtocol(c.supported));
    d.SetCurrentProtocol(c.rate, c.width);
    d.SetDriveStatus(c.status);
    TextLines sentence;
    // Both functions return whether they added a line, so each result must match whether its list
    // is empty.
    EXPECT_EQ(!c.sentence.empty(), d.DescribeProtocol(sentence));
    EXPECT_EQ(c.sentence, sentence);
    EXPECT_EQ(c.flags, d.GetConfigIssueFlags());
    TextLines issues;
    EXPECT_EQ(!c.issues.empty(), d.ListConfigIssues(issues));
    EXPECT_EQ(c.issues, issues);
  }
}

TEST(HardDrive, IssueFlagsAreWorkedOutOnceUntilCleared) {
  HardDrive d;
  d.SetDriveStatus(2);
  EXPECT_EQ(0u, d.GetConfigIssueFlags());
  d.SetDriveStatus(3);
  // The drive has failed by now, but the flags worked out by the first call still stand.
  EXPECT_EQ(0u, d.GetConfigIssueFlags());
  d.Reset();
  // Reset drops the stored flags but not the status, so the failure shows at the next call.
  EXPECT_EQ(HardDrive::kIssueFailed, d.GetConfigIssueFlags());
}

TEST(HardDrive, UtilizationOfTheCurrentProtocol) {
  HardDrive d;
  d.SetCurrentProtocol(3, 2);  // Fast SCSI-2, 10 MBytes/s
  d.GetSample().SetReadWrite(100, 100, 2, 2, 5, 5);
  // Reads and writes add up: 2 + 2 = 4 of 10 MBytes/s is 40 %.
  EXPECT_DOUBLE_EQ(40.0, d.GetUtilizationPercent());
  // The argument is a load and not a capacity: 8 of 10 MBytes/s is 80 %, whatever the drive's own
  // sample holds.
  EXPECT_DOUBLE_EQ(80.0, d.GetUtilizationPercentOf(8));
  HardDrive other;
  other.SetBusNumber(d.GetBusNumber());
  other.SetScsiId(d.GetScsiId());
  // Bus and ID alone decide the match, so two separate objects with nothing else in common are
  // equal here.
  EXPECT_TRUE(d.IsSameBusAndId(&other));
  other.SetScsiId(4);
  EXPECT_FALSE(d.IsSameBusAndId(&other));
}

}  // namespace

/*
 * Exercises a SCSI bus as the link between a controller, an enclosure and its drives. Drives are
 * registered by plain pointer, and from them the bus derives its validity, load, configuration
 * issues, report text and tree nodes. LookupEnclosure sets the names and bay numbering that the
 * later text and location calls print, so it comes before them wherever a known enclosure is
 * expected. Tests that look up an enclosure keep a TestInstallation alive throughout. Expected
 * strings include the message markup, so a changed key fails a test as surely as a changed word.
 */
#include "engine/storage/scsi_bus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/storage/disk_controller.h"
#include "engine/storage/hard_drive.h"
#include "tests/fakes/test_installation.h"

namespace {

const std::string kInternalCage = "<!=PABT_Internal_Drive_Cage=RUXMSG>Internal Drive Cage<!/PABT_Internal_Drive_Cage>";
const std::string kExternal =
    "<!=PABT_External_Drive_Enclosure=RUXMSG>External Drive Enclosure<!/PABT_External_Drive_Enclosure>";
const std::string kUnidentified =
    "<!=PABT_Unidentified_Scsi_Enclosure=RUXMSG>Unidentified SCSI Enclosure<!/PABT_Unidentified_Scsi_Enclosure>";
const std::string kOnPort = "<!=PABT_On_SCSI_Port=RUXMSG> on SCSI Port <!/PABT_On_SCSI_Port>";
// Has to agree with the model name and PCI slot given to the controller in
// ConfigTextAndDriveLocation.
const std::string kController = "Array 5i<!=PPACT_In_Slot=RUXMSG> in Slot <!/PPACT_In_Slot>3";

// The defaults give a working drive on bus 1; `supported` is what the drive can do, while the
// protocol it currently runs at is set separately by the tests that need it.
std::unique_ptr<HardDrive> Drive(int32_t scsiId, int32_t supported, int32_t status = HardDrive::kStatusOk,
                                 int32_t busNumber = 1) {
  auto d = std::make_unique<HardDrive>();
  d->SetScsiId(scsiId);
  d->SetBusNumber(busNumber);
  d->SetDriveStatus(status);
  d->SetSupportedProtocol(ScsiProtocol(supported));
  return d;
}

// A bus with drives it does not own, as its controller would hold them.
struct BusWithDrives {
  // Declared before the drives and therefore destroyed after them, so the bus's destructor must
  // not follow its drive pointers.
  SCSIBUS bus;
  std::vector<std::unique_ptr<HardDrive>> drives;
  // The vector may grow and move its unique_ptrs, but the drives themselves stay where they are,
  // so both the bus's pointer and the returned one remain valid.
  HardDrive* Add(std::unique_ptr<HardDrive> d) {
    drives.push_back(std::move(d));
    bus.AddDrive(drives.back().get());
    return drives.back().get();
  }
};

TEST(SCSIBUS, LookupEnclosure) {
  tavtest::TestInstallation install;
  struct Case {
    const char* name;
    std::string text, modelString, modelName;
    int32_t firstBay, protocol;
  };
  const Case cases[] = {
      {"table row", "TVE-SHELF-14U320  ", "TVE-SHELF-14U320", "TVE 14-Bay Ultra320 Storage Shelf", 1, 73},
      {"no row, 13th character I", "NoSuchCage  I-6", "NoSuchCage  I-6", kInternalCage, 0, 1},
      {"no row, 13th character E", "NoSuchShelf E", "NoSuchShelf E", kExternal, 0, 1},
      {"no row, other 13th character", "NoSuchShelf X", "NoSuchShelf X", kUnidentified, 0, 1},
      {"12 characters", "NoSuchShelfE", "NoSuchShelfE", kUnidentified, 0, 1},
      {"one character", "E", "E", kUnidentified, 0, 1},
      {"blanks only", "   ", "", kUnidentified, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCSIBUS bus;
    // Starts as non-pluggable to show that a lookup makes the bus pluggable, whether or not a row
    // is found.
    bus.SetNonPluggable();
    bus.LookupEnclosure(c.text);
    EXPECT_TRUE(bus.IsPluggable());
    EXPECT_EQ(c.modelString, bus.GetEnclosureModelString());
    EXPECT_EQ(c.modelName, bus.GetEnclosureModelName());
    EXPECT_EQ(c.firstBay, bus.GetFirstBayNumber());
    EXPECT_EQ(c.protocol, bus.GetProtocol().GetCode());
  }

  // A lookup without a row replaces the name but leaves first bay and protocol alone. The 0 and 1
  // in the table above are thus just the values of a bus that never had a row.
  SCSIBUS relooked;
  relooked.LookupEnclosure("TVE-SHELF-14U320");
  relooked.LookupEnclosure("NoSuchShelf E");
  EXPECT_EQ(kExternal, relooked.GetEnclosureModelName());
  EXPECT_EQ(1, relooked.GetFirstBayNumber());  // kept from the earlier row
  EXPECT_EQ(73, relooked.GetProtocol().GetCode());
}

TEST(SCSIBUS, BaysOfScsiIds) {
  tavtest::TestInstallation install;
  SCSIBUS numbered, plain;
  numbered.LookupEnclosure("TVE-SHELF-14U320");
  plain.LookupEnclosure("TVE-CAGE-6U3");
  ASSERT_TRUE(numbered.HasBayNumbering());
  ASSERT_FALSE(plain.HasBayNumbering());
  // With bay numbering from 1, IDs 0 to 5 are bays 1 to 6. IDs 6 and 7 get no bay, so ID 8 follows
  // as 8 - 2 + 1 = 7 and ID 13 as 12. Without numbering the ID itself is returned.
  const int32_t ids[] = {0, 5, 8, 13};
  const int32_t bays[] = {1, 6, 7, 12};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(bays[i], numbered.GetBayOfScsiId(ids[i]));
    EXPECT_EQ(ids[i], plain.GetBayOfScsiId(ids[i]));
  }
}

// Counts the questions about its validity, to show that a bus asks every drive.
class CountingDrive : public HardDrive {
 public:
  // Still returns the base class's answer, so counting does not change the outcome.
  bool IsValid() override {
    ++asked;
    return HardDrive::IsValid();
  }
  int asked = 0;
};

TEST(SCSIBUS, CheckDrivesValid) {
  struct Case {
    const char* name;
    std::vector<bool> drives;
    bool valid;
  };
  const Case cases[] = {
      {"no drives", {}, true},
      {"all valid", {true, true}, true},
      {"first invalid", {false, true, true}, false},
      {"last invalid", {true, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCSIBUS bus;
    // Starts from the opposite of the expected result, so the check has to store its answer and
    // not merely return it.
    bus.SetValid(!c.valid);
    std::vector<std::unique_ptr<CountingDrive>> drives;
    for (bool v : c.drives) {
      drives.push_back(std::make_unique<CountingDrive>());
      drives.back()->SetDriveStatus(HardDrive::kStatusOk);
      drives.back()->SetValid(v);
      bus.AddDrive(drives.back().get());
    }
    EXPECT_EQ(c.valid, bus.CheckDrivesValid());
    EXPECT_EQ(c.valid, bus.IsValid());
    // Exactly one question per drive, also after an invalid one: in the row "first invalid" a loop
    // that stopped early would leave two counts at 0.
    for (const auto& d : drives) EXPECT_EQ(1, d->asked);
  }
}

TEST(SCSIBUS, AnalysisOfTheUtilization) {
  struct Case {
    const char* name;
    bool valid;
    int samples;
    double mbytesPerDrive;  // two Fast SCSI-2 drives: 10 MBytes/s is 100 %
    int status, message, action;
  };
  // The sample count is tested first: below the 2 required the message is 4300 or 4301 depending
  // on validity, and only then does an invalid bus give 4302. The limits belong to the higher
  // status: 2 x 3 MBytes/s of 10 is 60 % and already status 2, and 70 % is status 3, the only one
  // here with an action.
  const Case cases[] = {
      {"too few samples", true, 1, 1, 0, 4300, 0},
      {"too few samples, not valid", false, 1, 1, 0, 4301, 0},
      {"not valid", false, 2, 1, 0, 4302, 0},
      {"59.9 %", true, 2, 2.995, 1, 4310, 0},
      {"60 %", true, 2, 3, 2, 4320, 0},
      {"70 %", true, 2, 3.5, 3, 4330, 4330},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BusWithDrives b;
    for (int32_t id : {0, 1}) {
      HardDrive* d = b.Add(Drive(id, 63));
      d->SetCurrentProtocol(3, 2);
      d->GetSample().SetReadWrite(50, 50, c.mbytesPerDrive, 0, 4, 6);
    }
    b.bus.SetAnalysisSamples(2);
    b.bus.SetValid(c.valid);
    // Sampling succeeds on an invalid bus too. It is counted as a sample, but the metrics stay at
    // 0, as checked below.
    for (int i = 0; i < c.samples; ++i) EXPECT_TRUE(b.bus.SampleMetrics());
    EXPECT_TRUE(b.bus.AnalyzePerformance());
    EXPECT_EQ(c.status, b.bus.GetPerformance());
    EXPECT_EQ(c.message, b.bus.GetMessageId());
    EXPECT_EQ(c.action, b.bus.GetActionId());
    EXPECT_DOUBLE_EQ(c.valid ? 2 * c.mbytesPerDrive : 0, b.bus.GetMBytesMetric().GetCurrent());
    // Each drive has 50 reads and 50 writes, so two drives give 200 transfers.
    EXPECT_DOUBLE_EQ(c.valid ? 200 : 0, b.bus.GetTransfersMetric().GetCurrent());
    EXPECT_NEAR(c.valid ? 20 * c.mbytesPerDrive : 0, b.bus.GetUtilizationMetric().GetCurrent(), 1e-9);
    EXPECT_EQ(c.samples, b.bus.GetSamplesCollected());
  }
}

TEST(SCSIBUS, ConfigIssues) {
  struct Case {
    const char* name;
    std::vector<int32_t> protocols;  // supported protocol of each drive
    int failedIndex;                 // -1: none
    bool reduced;                    // the first drive runs at Fast SCSI-2
    uint32_t flags;
  };
  // The flags are bits: 1 for differing protocols, 2 for reduced speed, 4 for a failed drive, so
  // all three give 7. A drive of unknown protocol (1) is skipped in the comparison, yet drives on
  // either side of it are still compared: 63, 1, 73 counts as different.
  const Case cases[] = {
      {"one protocol", {63, 63}, -1, false, 0},
      {"63 and 73", {63, 73}, -1, false, 1},
      {"unknown first, then one protocol", {1, 63, 63}, -1, false, 0},
      {"unknown in between", {63, 1, 63}, -1, false, 0},
      {"unknown in between, then another", {63, 1, 73}, -1, false, 1},
      {"reduced speed", {63, 63}, -1, true, 2},
      {"failed drive", {63, 63}, 1, false, 4},
      {"all three", {73, 63}, 0, true, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BusWithDrives b;
    b.bus.SetBusNumber(2);
    for (size_t i = 0; i < c.protocols.size(); ++i) {
      HardDrive* d = b.Add(Drive(static_cast<int32_t>(i) + 8, c.protocols[i],
                                 static_cast<int>(i) == c.failedIndex ? HardDrive::kStatusFailed : HardDrive::kStatusOk));
      // Only the current protocol is lowered; the supported one stays, and the gap between them is
      // what makes the speed reduced.
      d->SetCurrentProtocol(c.reduced && i == 0 ? 3 : 7, 3);
    }
    EXPECT_EQ(c.flags, b.bus.GetConfigIssueFlags());
  }

  BusWithDrives b;
  // The drives from Drive were given bus number 1, but the expected lines name port 2, the number
  // of the bus.
  b.bus.SetBusNumber(2);
  b.Add(Drive(3, 63, HardDrive::kStatusFailed));
  b.Add(Drive(4, 73));
  b.Add(Drive(9, 63, HardDrive::kStatusFailed));
  TextLines lines;
  EXPECT_TRUE(b.bus.WriteConfigIssues(lines, 7));
  const std::string period = "2<!=PABT_Period_1=RUXMSG>.<!/PABT_Period_1>";
  // Differing protocols and reduced speed get one line for the whole bus, failed drives one line
  // each in the order they were added. The working drive at ID 4 gets none.
  const TextLines want = {
      "<!=PABT_Diff_SCSI_Protocols=RUXMSG>Drives supporting different SCSI protocols detected."
      "<!/PABT_Diff_SCSI_Protocols>" + kOnPort + period,
      "<!=PABT_Reduced_SCSI_Speed=RUXMSG>At least one drive is running at a reduced SCSI speed"
      "<!/PABT_Reduced_SCSI_Speed>" + kOnPort + period,
      "The drive at SCSI ID 3" + kOnPort + "2 has failed",
      "The drive at SCSI ID 9" + kOnPort + "2 has failed",
  };
  EXPECT_EQ(want, lines);
  // One working drive, here the one at ID 4, is enough.
  EXPECT_TRUE(b.bus.HasWorkingDrive());
  BusWithDrives allFailed;
  allFailed.Add(Drive(0, 63, HardDrive::kStatusFailed));
  EXPECT_FALSE(allFailed.bus.HasWorkingDrive());
}

TEST(SCSIBUS, ConfigTextAndDriveLocation) {
  tavtest::TestInstallation install;
  // Declared outside the blocks below because the buses keep a pointer to it; it has to outlive
  // them.
  DiskController controller("TestController");
  controller.SetModelName("Array 5i");
  controller.SetPciSlot(3);
  const std::string configured = "<!=PABT_Phy_Drive_Configured=RUXMSG> Physical Drives configured<!/PABT_Phy_Drive_Configured>";
  const std::string period3 = "<!=PABT_Period_3=RUXMSG>.<!/PABT_Period_3>";
  const std::string attachedToBus = "<!=PABT_Attached_To_Bus=RUXMSG>Attached to Bus <!/PABT_Attached_To_Bus>1";
  const std::string ofController =
      "<!=PABT_Of_1=RUXMSG> of <!/PABT_Of_1>" + kController + "<!=PABT_Period_2=RUXMSG>.<!/PABT_Period_2>";
  const std::string header = "<!=PABT_Enclosure_Configuration=RUXMSG>*Enclosure Configuration<!/PABT_Enclosure_Configuration>";

  {
    SCOPED_TRACE("6 bays, 4 drives, with controller");
    BusWithDrives b;
    b.bus.SetBusNumber(1);
    b.bus.SetDriveBays(6);
    b.bus.SetController(&controller);
    b.bus.LookupEnclosure("TVE-CAGE-6U3");
    for (int32_t id : {0, 1, 2, 3}) b.Add(Drive(id, 63));
    TextLines lines;
    b.bus.WriteConfigText(lines);
    // Six bays less four drives leaves the 2 available. The model string follows the name in
    // brackets because the two differ.
    const TextLines want = {
        header, attachedToBus + ofController, "TVE 6-Bay Internal Drive Cage (TVE-CAGE-6U3)",
        "<!=PABT_This_Enclosure_Supports=RUXMSG>This enclosure supports <!/PABT_This_Enclosure_Supports>6"
        "<!=PABT_Drive_Bays_Period=RUXMSG> Drive Bays.<!/PABT_Drive_Bays_Period>",
        "4" + configured + "<!=PABT_Sp_Bracket=RUXMSG> (<!/PABT_Sp_Bracket>2"
        "<!=PABT_Drive_Bay_Available=RUXMSG> drive bay(s) available)<!/PABT_Drive_Bay_Available>" + period3};
    EXPECT_EQ(want, lines);
    EXPECT_EQ("<!=PABT_Port=RUXMSG>Port <!/PABT_Port>1: TVE 6-Bay Internal Drive Cage", b.bus.GetNodeName());

    TextLines location;
    b.bus.DescribeDriveLocation(location, 2);
    const TextLines wantLocation = {
        "<!=PABT_Attached_To_Port=RUXMSG>Attached to Port <!/PABT_Attached_To_Port>1<!=PABT_Of_1=RUXMSG> of "
        "<!/PABT_Of_1>" + kController + "<!=PABT_Period_5=RUXMSG>.<!/PABT_Period_5>",
        "<!=PABT_Located_In=RUXMSG>Located in <!/PABT_Located_In>TVE 6-Bay Internal Drive Cage"};
    EXPECT_EQ(wantLocation, location);
  }
  {
    SCOPED_TRACE("bays unknown, no controller, name equals the string");
    BusWithDrives b;
    b.bus.SetBusNumber(1);
    b.Add(Drive(0, 63));
    b.Add(Drive(1, 63));
    TextLines lines;
    // Without a bay count, both the line of supported bays and the number of free ones are left
    // out.
    b.bus.WriteConfigText(lines);
    // The initial names differ; an unidentified enclosure shows its text in brackets.
    EXPECT_EQ((TextLines{header, attachedToBus,
                         "<!=PABT_Unknown_Model_Name=RUXMSG>Unknown<!/PABT_Unknown_Model_Name>"
                         " (<!=STO_Unknown=RUXMSG>Unknown<!/STO_Unknown>)",
                         "2" + configured + period3}),
              lines);
    b.bus.LookupEnclosure("   ");
    // Cleared so that lines[2] is taken from the second call.
    lines.clear();
    b.bus.WriteConfigText(lines);
    EXPECT_EQ(kUnidentified, lines[2]);
  }
  {
    SCOPED_TRACE("bay numbering");
    SCSIBUS bus;
    bus.LookupEnclosure("TVE-SHELF-14U320");
    TextLines location;
    // The argument is a SCSI ID, not a bay: ID 8 is printed as bay 7. With neither bus number nor
    // controller set, there is no line for the port.
    bus.DescribeDriveLocation(location, 8);
    EXPECT_EQ((TextLines{"<!=PABT_Located_In_Drv_Bay=RUXMSG>Located in Drive Bay <!/PABT_Located_In_Drv_Bay>7"
                         "<!=PABT_Of_3=RUXMSG> of <!/PABT_Of_3>TVE 14-Bay Ultra320 Storage Shelf"}),
              location);
  }
  {
    SCOPED_TRACE("non-pluggable");
    BusWithDrives b;
    b.bus.SetBusNumber(0);
    // The bay count is set on purpose: a non-pluggable bus prints neither bays nor an enclosure
    // name. Port 0 is an ordinary number and is printed.
    b.bus.SetDriveBays(6);
    b.bus.SetNonPluggable();
    b.bus.SetController(&controller);
    b.Add(Drive(0, 63));
    TextLines lines;
    b.bus.WriteConfigText(lines);
    const TextLines want = {
        "<!=PABT_Internal_Non_Plug_Drv=RUXMSG>*Internal Non-Pluggable Drives<!/PABT_Internal_Non_Plug_Drv>",
        "<!=PABT_Attached_To_Port=RUXMSG>Attached to Port <!/PABT_Attached_To_Port>0<!=PABT_Of_2=RUXMSG> of "
        "<!/PABT_Of_2>" + kController + "<!=PABT_Period_2=RUXMSG>.<!/PABT_Period_2>",
        "1<!=PABT_Phy_Drive_Configured_Period=RUXMSG> Physical Drives configured.<!/PABT_Phy_Drive_Configured_Period>"};
    EXPECT_EQ(want, lines);
    TextLines location;
    // Without a controller the location shrinks to the single line for the drive, although the bus
    // still has its number.
    b.bus.SetController(nullptr);
    b.bus.DescribeDriveLocation(location, 0);
    EXPECT_EQ((TextLines{"<!=PABT_Internal_Non_Plug_Drv_2=RUXMSG>Internal non-pluggable drive<!/PABT_Internal_Non_Plug_Drv_2>"}),
              location);
  }
}

TEST(SCSIBUS, TreeOfDrives) {
  BusWithDrives b;
  b.bus.SetBusNumber(1);
  b.bus.SetNodeKey("S-C-0-B-1");
  b.bus.SetDepth(3);
  HardDrive* first = b.Add(Drive(0, 63));
  HardDrive* second = b.Add(Drive(4, 63));
  // A null drive is ignored and takes no index, so the count stays 2; GetDrive answers an index
  // outside 0 to 1 with null.
  b.bus.AddDrive(nullptr);
  EXPECT_EQ(2, b.bus.GetDriveCount());
  EXPECT_EQ(nullptr, b.bus.GetDrive(-1));
  EXPECT_EQ(nullptr, b.bus.GetDrive(2));

  EXPECT_FALSE(b.bus.WriteConfigTree(nullptr));
  std::FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  EXPECT_TRUE(b.bus.WriteConfigTree(f));
  // The stream was just written to, so it must be repositioned before it can be read.
  std::rewind(f);
  char buffer[1024] = {};
  size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
  std::fclose(f);
  const std::string text(buffer, n);
  EXPECT_NE(std::string::npos, text.find("\"S-C-0-B-1\", 4, \"S-C-0-B-1-HD-0\""));
  EXPECT_NE(std::string::npos, text.find("\"S-C-0-B-1\", 4, \"S-C-0-B-1-HD-1\""));
  // The key ends in the drive's position on the bus, not its SCSI ID: the second drive has ID 4
  // but key HD-1. Its depth is one more than the bus's, 3 + 1 = 4.
  EXPECT_EQ("S-C-0-B-1-HD-1", second->GetNodeKey());
  EXPECT_EQ(4, first->GetDepth());

  // The first drive is already a child when the tree is built, which must not make it appear
  // twice.
  b.bus.AddChild(first);
  b.bus.BuildTree();
  ASSERT_EQ(2, b.bus.GetChildCount());
  EXPECT_EQ(second, b.bus.GetChild(1));

  // The setting is passed on to the drives and to the bus's own metrics, so they share one sample
  // count.
  b.bus.SetAnalysisSamples(7);
  EXPECT_EQ(7, second->GetAnalysisSamples());
  EXPECT_EQ(7, b.bus.GetUtilizationMetric().GetAnalysisSamples());

  b.bus.InitializeDisplayMetrics();
  // Called twice to show that the list is not doubled. Its entries point at the bus's own metrics,
  // so they are valid only as long as the bus, and their order is part of what is checked.
  b.bus.InitializeDisplayMetrics();
  const auto& shown = b.bus.GetDisplayMetrics();
  ASSERT_EQ(3u, shown.size());
  EXPECT_EQ(&b.bus.GetTransfersMetric(), shown[0]);
  EXPECT_EQ(&b.bus.GetMBytesMetric(), shown[1]);
  EXPECT_EQ(&b.bus.GetUtilizationMetric(), shown[2]);
}

}  // namespace

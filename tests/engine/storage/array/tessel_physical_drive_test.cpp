/*
 * Checks the name and the configuration page of a Tessel physical drive. The name ends in the
 * drive's role: member of an array, spare or unused. The page test links a drive and its bus
 * through a controller, because the location lines come from the bus and name the controller. A
 * drive with no bus must still produce a page, just without those lines.
 */
#include "engine/storage/array/tessel_physical_drive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/storage/array/rux_tessel_cntlr.h"
#include "engine/storage/drive_array.h"
#include "tests/engine/storage/array/tessel_test_family.h"
#include "tests/fakes/test_installation.h"

namespace {

TEST(TesselPhysicalDrive, NameWithoutTheBus) {
  DriveArray array;
  // The array takes a number here, and 2 comes out as the letter B in the member's name.
  array.SetArrayLetter(2);
  struct Case {
    const char* name;
    // Membership is set from either side: the array adds a member, while a spare is told which
    // array it serves. The unused drive is left alone.
    void (*place)(TesselPhysicalDrive&, DriveArray&);
    std::string suffix;
  };
  const Case cases[] = {
      {"member", [](TesselPhysicalDrive& d, DriveArray& a) { a.AddPhysicalDrive(&d); },
       "<!=QTPDT_Bracket_Array=RUXMSG> (Array <!/QTPDT_Bracket_Array>B<!=QTPDT_Bracket=RUXMSG>)<!/QTPDT_Bracket>"},
      {"spare", [](TesselPhysicalDrive& d, DriveArray& a) { d.AddSpareFor(&a); },
       "<!=QTPDT_Bracket_Spare=RUXMSG> (spare)<!/QTPDT_Bracket_Spare>"},
      {"unused", [](TesselPhysicalDrive&, DriveArray&) {}, "<!=QTPDT_Bracket_Unused=RUXMSG> (unused)<!/QTPDT_Bracket_Unused>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new drive for each case, so a role given in one does not carry over. The second argument,
    // 5, is the ID shown in the name.
    auto d = tavtest::TesselDrive(0, 5, 2);
    c.place(*d, array);
    EXPECT_EQ("ID 5: " + d->GetShortModelName() + c.suffix, d->GetNodeName());
  }
}

TEST(TesselPhysicalDrive, DrivePage) {
  tavtest::TestInstallation install;
  RUXTesselCntlr controller;
  controller.SetModelId(24);
  controller.SetPciSlot(3);
  controller.SetControllerIndex(0);
  // The controller's attach calls take lists of raw pointers, so the helper's smart pointers give
  // up the bus and the drive here.
  std::vector<TesselScsiBus*> buses{tavtest::TesselBus(0, 1).release()};
  buses[0]->LookupEnclosure("TVE-SHELF-14U320");
  std::vector<TesselPhysicalDrive*> drives{tavtest::TesselDrive(0, 1, 1).release()};
  TesselPhysicalDrive* d = drives[0];
  d->LookupModel("KTX036U3LP");
  d->SetSupportedProtocol(ScsiProtocol(63));
  d->SetCurrentProtocol(160, 16);
  controller.AttachBuses(buses);
  controller.AttachDrives(drives);

  // A size of 0 prints as unknown although the MiB size is still set. The description keeps its
  // 36.4-GB, so it does not depend on SetMBytes.
  for (int32_t mbytes : {36400, 0}) {
    SCOPED_TRACE(mbytes);
    d->SetMBytes(mbytes);
    d->SetMiBSize(34715);
    TextLines page;
    d->WriteConfigText(page);
    TextLines expected{"<!=QTPDT_Drive_Information=RUXMSG>*Drive Information<!/QTPDT_Drive_Information>",
                       "36.4-GB Pluggable Wide Ultra3 SCSI 10,000-rpm Hard Drive",
                       "<!=QTPDT_Part_Number=RUXMSG>Part Number: <!/QTPDT_Part_Number>TVD-036-U3",
                       "<!=QTPDT_Drive_Model=RUXMSG>Drive Model: <!/QTPDT_Drive_Model>KTX036U3LP",
                       mbytes > 0 ? "<!=QTPDT_Drive_Size=RUXMSG>Drive Size:  <!/QTPDT_Drive_Size>36400"
                                    "<!=DVUT_MB_1000000=RUXMSG> MBytes @ 1000000 Bytes/MByte, <!/DVUT_MB_1000000>34715"
                                    "<!=DVUT_MB_1048576=RUXMSG> MBytes @ 1048576 Bytes/MByte<!/DVUT_MB_1048576>"
                                  : "<!=QTPDT_Drive_Size_Unknown=RUXMSG>Drive Size:  Unknown<!/QTPDT_Drive_Size_Unknown>",
                       "<br>",
                       "<!=QTPDT_Configuration_Issues=RUXMSG>*Configuration Information<!/QTPDT_Configuration_Issues>"};
    // From here the expected lines come from the drive's and the bus's own methods, so the test
    // fixes their order on the page and not their wording. GetBus() is used unchecked: the drive
    // must have found its bus when the controller was given both.
    d->GetBus()->DescribeDriveLocation(expected, 1);
    expected.push_back(d->DescribeMembership());
    ASSERT_TRUE(d->DescribeProtocol(expected));
    EXPECT_EQ(expected, page);
    // Seven fixed lines take the indexes 0 to 6, so index 7 is the first line the bus has written.
    EXPECT_NE(std::string::npos, expected[7].find(controller.GetNodeName())) << "the port line names the controller";
  }

  // Without a bus the page goes straight on to the membership line.
  TesselPhysicalDrive loose;
  TextLines page;
  loose.WriteConfigText(page);
  // Seven fixed lines plus the membership line make eight; fewer would put page[7] out of range.
  ASSERT_GE(page.size(), 8u);
  EXPECT_EQ(loose.DescribeMembership(), page[7]);
}

}  // namespace

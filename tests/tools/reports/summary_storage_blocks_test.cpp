// The summary report's SCSI, IDE, fibre-channel and host-bus blocks: the writers from lists
// made here (nesting, the forms of slots, sizes and failed drives, headings), and the loaders
// on the report history (parent keys, statement orders, node names, share rows and their
// order, a failing node-name lookup).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/product_rows.h"
#include "tests/tools/reports/report_fixture.h"
#include "tools/reports/summary_hardware_blocks.h"
#include "tools/reports/summary_page_helpers.h"

namespace {

using reporttest::SummaryReportInstallation;

// Closes one table cell and opens the next. StorageCells sets it between its three figures, so the
// first cell has to be opened by the label line that comes before.
const std::string kStorageCell = "</font></td><td><font face = Verdana size=2>";
const std::string i4 = Indent4, i8 = Indent8, i12 = Indent12;
// Takes the place of a node name that was not found. It is shown like any other name and the load
// still completes, unlike 'error2' in the last test, which ends the loader.
const std::string kMissing = "ERROR to obtain Node_Name from Node_Cfg table!";

// The figures are passed as text because their form differs: a share of nothing or of everything
// reads 0 or 100, a part reads 50.0.
std::string StorageCells(const std::string& normal, const std::string& minor, const std::string& major) {
  return normal + kStorageCell + minor + kStorageCell + major + "</font></td></tr>\n";
}

// Period t1-t2 of server 501 over its data of 04/05 and 04/06.
SummaryConfigFilter StorageCfg() { return {"501", "'2021-04-05 08:00:00"}; }
// Each date opens with a quote that is not closed, the form the loaders are given; LookupNodeName
// in the last test gets its date without one. StorageCfg names the same moment as the start of
// this period.
SummaryPeriodFilter StoragePeriod() {
  return {"501", "'2021-04-05 08:00:00", "'2021-04-06 08:00:00", "'04/05/2021 00:00:00 AM", "'04/06/2021 11:59:59 PM"};
}

TEST(SummaryStorageBlocks, EmptyListsWriteNothing) {
  tavtest::TestInstallation install("MSSQL", false);
  EXPECT_EQ("", WriteScsiBlock({}));
  EXPECT_EQ("", WriteIdeBlock({}));
  EXPECT_EQ("", WriteFibreChannelBlock({}));
  EXPECT_EQ("", WriteHostBusBlock({}));
}

TEST(SummaryStorageBlocks, ScsiBusesAndDrivesNestUnderTheirAdapter) {
  tavtest::TestInstallation install("MSSQL", false);
  SummaryScsiLists scsi;
  scsi.adapters = {SummaryScsiAdapterRow(1), SummaryScsiAdapterRow(2)};
  // Only the first adapter gets a slot. The second keeps the row's default and prints its name
  // with no slot part and no space before the break.
  scsi.adapters[0].PCI_Slot = 4;
  scsi.adapters[0].Model_Name = "SC-290";
  scsi.adapters[1].Model_Name = "SC-10 <E>";
  // The number given to the row maker ties a bus to its adapter. Listed as 1, 2, 1, the buses must
  // come out grouped: both of adapter 1 before the line of adapter 2.
  scsi.buses = {SummaryScsiBusRow(1), SummaryScsiBusRow(2), SummaryScsiBusRow(1)};
  scsi.buses[0].Model_Name = "Primary Bus";
  scsi.buses[1].Model_Name = "Other Bus";
  // The first bus keeps the default number, which prints as Bus:0, so the drive with ID 3 lands
  // there and the one with ID 5 lands here.
  scsi.buses[2].SCSI_Bus = 1;
  scsi.buses[2].Model_Name = "Secondary Bus";
  // Listed out of bus order: each drive still lands under its own bus.
  scsi.drives = {SummaryScsiDriveRow(1), SummaryScsiDriveRow(1)};
  scsi.drives[0].SCSI_Bus = 1;
  scsi.drives[0].Drive_Id = 5;
  scsi.drives[0].Drive_MBytes = 35999.9;  // cut, not rounded
  scsi.drives[0].Model_Name = "QS36";
  scsi.drives[1].Drive_Id = 3;
  scsi.drives[1].Drive_MBytes = 18000;
  scsi.drives[1].Model_Name = "QS18 & co";
  // Other Bus has no drives and still gets its line. Angle brackets and ampersands in model names
  // come out as entities.
  EXPECT_EQ(i4 + "SC-290 (PCI Slot #  : 4) <br>\n" + i8 + "Primary Bus <br>\n" + i12 +
                "Bus:0,ID:3,&nbsp;18000MB &nbsp;&nbsp;Model Name:&nbsp;QS18 &amp; co<br>\n" + i8 +
                "Secondary Bus <br>\n" + i12 + "Bus:1,ID:5,&nbsp;35999MB &nbsp;&nbsp;Model Name:&nbsp;QS36<br>\n" + i4 +
                "SC-10 &lt;E&gt;<br>\n" + i8 + "Other Bus <br>\n",
            WriteScsiBlock(scsi));
}

// Within a controller the order is arrays, disks, channels, all at one indent, so nothing on the
// page shows which channel a disk hangs on.
TEST(SummaryStorageBlocks, IdeDisksStandBeforeTheirChannel) {
  tavtest::TestInstallation install("MSSQL", false);
  SummaryIdeLists ide;
  ide.controllers = {SummaryIdeControllerRow(0), SummaryIdeControllerRow(1)};
  ide.controllers[0].Model_Name = "ATA-66";
  ide.controllers[1].Model_Name = "ATA-100";
  ide.ataArrays = {SummaryAtaArrayRow(0)};
  ide.ataArrays[0].Node_Name = "Array <1>";
  ide.channels = {SummaryIdeChannelRow(0), SummaryIdeChannelRow(0), SummaryIdeChannelRow(1)};
  ide.channels[0].Node_Name = "Channel 0";
  ide.channels[1].Channel_Id = 1;
  ide.channels[1].Node_Name = kMissing;
  ide.channels[2].Node_Name = "Other Channel";
  // Two disks go to controller 0 and one to controller 1, which has no array and therefore starts
  // straight with its disk.
  ide.disks = {SummaryAtaDiskRow(0), SummaryAtaDiskRow(0), SummaryAtaDiskRow(1)};
  ide.disks[0].Node_Name = "Master";
  ide.disks[1].Node_Name = "Slave";
  ide.disks[2].Node_Name = "Other Disk";
  EXPECT_EQ(i4 + "ATA-66<br>\n" + i8 + "Array &lt;1&gt;<br>\n" + i8 + "Master<br>\n" + i8 + "Slave<br>\n" + i8 +
                "Channel 0<br>\n" + i8 + kMissing + "<br>\n" + i4 + "ATA-100<br>\n" + i8 + "Other Disk<br>\n" + i8 +
                "Other Channel<br>\n",
            WriteIdeBlock(ide));
}

TEST(SummaryStorageBlocks, FibreChannelAdaptersThenEnclosuresWithTheirDrives) {
  tavtest::TestInstallation install("MSSQL", false);
  SummaryFibreChannelLists fibre;
  fibre.adapters = {SummaryFcHbaRow(1), SummaryFcHbaRow(3)};
  fibre.adapters[0].PCI_Slot = 6;
  fibre.adapters[0].Model_Name = "FC-2G";
  fibre.adapters[1].Model_Name = "FC-1";
  // Enclosures print in list order, 2 before 1. Drives are matched by enclosure number, so the
  // drive of enclosure 1, though listed first, comes out last.
  fibre.enclosures = {SummaryFcEnclosureRow(2), SummaryFcEnclosureRow(1)};
  fibre.enclosures[0].Name = "alpha";
  fibre.enclosures[1].Name = "zeta";
  fibre.logicalDrives = {SummaryFcLogicalDriveRow(1), SummaryFcLogicalDriveRow(2), SummaryFcLogicalDriveRow(2)};
  fibre.logicalDrives[0].Drive_Label = "G: <data>";
  fibre.logicalDrives[1].OS_Physical_Disk = 3;
  fibre.logicalDrives[1].Drive_Label = "F:";
  // A physical disk of -1 marks a failed drive: the fixed failure text replaces the whole entry
  // and the label H: does not appear.
  fibre.logicalDrives[2].OS_Physical_Disk = -1;
  fibre.logicalDrives[2].Drive_Label = "H:";
  // An enclosure's line has a break but no newline, so its first drive follows on the same line of
  // the source.
  EXPECT_EQ(i4 + "FC-2G (PCI Slot #  : 6) <br>\n" + i4 + "FC-1<br>\n" + i4 + "alpha <br>" + i8 + "Disk F:<br>\n" + i8 +
                "(***Failed Logical Drive***)<br>\n" + i4 + "zeta <br>" + i8 + "Disk G: &lt;data&gt;<br>\n",
            WriteFibreChannelBlock(fibre));
}

TEST(SummaryStorageBlocks, HostBusHeadingAlwaysAndABusLineOnlyBeforeItsFirstDevice) {
  tavtest::TestInstallation install("MSSQL", false);
  SummaryHostBusLists hostBuses;
  // Bus 1 has no device, so its name must not reach the page; the name of bus 3 is written once
  // although two devices sit on it.
  hostBuses.buses = {SummaryHostBusRow(1), SummaryHostBusRow(3)};
  hostBuses.buses[0].Bus_Name = "Empty Bus";
  hostBuses.buses[1].Bus_Name = "Bus <3>";
  hostBuses.devices = {SummaryPciDeviceRow(3), SummaryPciDeviceRow(3)};
  // Video keeps the default slot and is shown as integrated; the next device, with slot 4, gets
  // the slot text after its name instead.
  hostBuses.devices[0].Device_Name = "Video";
  hostBuses.devices[1].PCI_Slot_Number = 4;
  hostBuses.devices[1].Device_Name = "SC-290";
  EXPECT_EQ("<b>Host Buses</b><br>" + i4 + "Bus &lt;3&gt;<br>\n" + i8 + "Integrated: Video<br>\n" + i8 +
                "SC-290\n&nbsp;(Slot # :&nbsp;4\n)\n <br>\n",
            WriteHostBusBlock(hostBuses));
  // Buses without devices still give the heading, whereas two empty lists give nothing at all, as
  // the first test checks.
  hostBuses.devices.clear();
  EXPECT_EQ("<b>Host Buses</b><br>", WriteHostBusBlock(hostBuses));
}

// The loaded lists hold names raw while the share rows hold them escaped. The writers escape list
// names themselves, so a loader that did it too would make entities show up as text on the page.
TEST(SummaryStorageBlocks, LoadersOnTheReportHistory) {
  SummaryReportInstallation installation("MSSQL");
  ReportLines lines;
  SummaryScsiLists scsi;
  EXPECT_EQ("COMPLETED", LoadSummaryScsi(StorageCfg(), StoragePeriod(), lines, scsi));
  ASSERT_EQ(2u, scsi.adapters.size());
  EXPECT_EQ("Corvix SC-290 Ultra", scsi.adapters[0].Model_Name);
  EXPECT_EQ(4, scsi.adapters[0].PCI_Slot);
  EXPECT_EQ(2, scsi.adapters[1].Cntlr_Id);
  ASSERT_EQ(2u, scsi.buses.size());  // adapter 9's bus belongs to t3
  EXPECT_EQ("Primary Bus", scsi.buses[0].Model_Name);
  EXPECT_EQ(1, scsi.buses[1].SCSI_Bus);
  ASSERT_EQ(2u, scsi.drives.size());
  EXPECT_EQ(3, scsi.drives[0].Drive_Id);
  // The fraction survives loading; it is cut to 35999 only when WriteScsiBlock prints the size.
  EXPECT_EQ(35999.9, scsi.drives[0].Drive_MBytes);
  EXPECT_EQ(1, scsi.drives[1].SCSI_Bus);
  EXPECT_EQ("QS18 <Wide>", scsi.drives[1].Model_Name);
  // Every adapter's share row, then every bus's.
  EXPECT_EQ((ReportLines{ShareRowLabel(i4, "Corvix SC-290 Ultra"), StorageCells("50.0", "50.0", "0"),
                         ShareRowLabel(i4, "Corvix SC-10 &lt;Embedded&gt;"), StorageCells("0", "0", "0"),
                         ShareRowLabel(i8, "Primary Bus"), StorageCells("0", "0", "0"),
                         ShareRowLabel(i8, "Secondary Bus"), StorageCells("0", "0", "100")}),
            lines);

  // All four loaders write to the same lines, so they are emptied before each one to compare only
  // its own rows.
  lines.clear();
  SummaryIdeLists ide;
  EXPECT_EQ("COMPLETED", LoadSummaryIde(StorageCfg(), StoragePeriod(), lines, ide));
  ASSERT_EQ(1u, ide.controllers.size());
  EXPECT_EQ("Pemberly ATA-66 & Co", ide.controllers[0].Model_Name);
  ASSERT_EQ(1u, ide.ataArrays.size());
  EXPECT_EQ(1, ide.ataArrays[0].Drive_Array);
  EXPECT_EQ("ATA Array 1", ide.ataArrays[0].Node_Name);
  ASSERT_EQ(2u, ide.channels.size());
  EXPECT_EQ("IDE Channel 0", ide.channels[0].Node_Name);
  EXPECT_EQ(kMissing, ide.channels[1].Node_Name);
  ASSERT_EQ(2u, ide.disks.size());
  EXPECT_EQ(0, ide.disks[0].Channel_Id);
  EXPECT_EQ(0, ide.disks[1].Channel_Id);
  // The sum, 60000, holds whichever disk comes first; the joined names in the next check are what
  // pin the master before the slave.
  EXPECT_EQ(20000.0 + 40000.0, ide.disks[0].Drive_MBytes + ide.disks[1].Drive_MBytes);
  EXPECT_EQ("Master Disk <20 GB>Slave Disk", ide.disks[0].Node_Name + ide.disks[1].Node_Name);
  // Only the controller has a share row; arrays, channels and disks add none.
  EXPECT_EQ((ReportLines{ShareRowLabel(i4, "Pemberly ATA-66 &amp; Co"), StorageCells("100", "0", "0")}), lines);

  lines.clear();
  SummaryFibreChannelLists fibre;
  EXPECT_EQ("COMPLETED", LoadSummaryFibreChannel(StorageCfg(), StoragePeriod(), lines, fibre));
  ASSERT_EQ(2u, fibre.adapters.size());
  EXPECT_EQ(1, fibre.adapters[0].Cntlr_Id);
  EXPECT_EQ(6, fibre.adapters[0].PCI_Slot);
  ASSERT_EQ(2u, fibre.enclosures.size());
  // The shelf with number 2 comes first, so enclosures are not in number order. The logical drives
  // follow the enclosures: 2, 2, 1.
  EXPECT_EQ("alpha-shelf", fibre.enclosures[0].Name);
  EXPECT_EQ(2, fibre.enclosures[0].Storage_Id);
  ASSERT_EQ(3u, fibre.logicalDrives.size());
  EXPECT_EQ(2, fibre.logicalDrives[0].Storage_Id);
  EXPECT_EQ("F:", fibre.logicalDrives[0].Drive_Label);
  EXPECT_EQ(-1, fibre.logicalDrives[1].OS_Physical_Disk);
  EXPECT_EQ(1, fibre.logicalDrives[2].Storage_Id);
  EXPECT_EQ((ReportLines{ShareRowLabel(i4, "Lumen FC-2G HBA"), StorageCells("100", "0", "0"),
                         ShareRowLabel(i4, "Lumen FC-1 Onboard"), StorageCells("0", "0", "0"),
                         ShareRowLabel(i4, "alpha-shelf"), StorageCells("50.0", "50.0", "0"),
                         ShareRowLabel(i4, "zeta-shelf"), StorageCells("0", "0", "0")}),
            lines);

  lines.clear();
  SummaryHostBusLists hostBuses;
  EXPECT_EQ("COMPLETED", LoadSummaryHostBuses(StorageCfg(), StoragePeriod(), lines, hostBuses));
  ASSERT_EQ(2u, hostBuses.buses.size());
  EXPECT_EQ("Slots 3-4", hostBuses.buses[0].Bus_Name);
  EXPECT_EQ("Primary Bus (Bus 0)", hostBuses.buses[1].Bus_Name);
  ASSERT_EQ(2u, hostBuses.devices.size());  // bus 0's device has no host bus at t1
  EXPECT_EQ(0, hostBuses.devices[0].PCI_Slot_Number);
  EXPECT_EQ("Corvix SC-290 Ultra", hostBuses.devices[1].Device_Name);
  EXPECT_EQ((ReportLines{ShareRowLabel(i4, "Slots 3-4"), StorageCells("0", "100", "0"),
                         ShareRowLabel(i4, "Primary Bus (Bus 0)"), StorageCells("0", "0", "0")}),
            lines);
}

TEST(SummaryStorageBlocks, ANodeNameTheDatabaseCannotGiveEndsTheIdeLoaderWithError2) {
  SummaryReportInstallation installation("MSSQL");
  // Without the table the lookup itself fails, which is a different outcome from finding no name
  // for a node.
  ASSERT_TRUE(tavtest::RunProductStatements({"DROP TABLE Node_Cfg"}));
  EXPECT_EQ("'error2'", LookupNodeName(501, "2021-04-05 08:00:00", 12));
  ReportLines lines;
  SummaryIdeLists ide;
  // The same history gives one controller share row in the test above; here the loader passes the
  // lookup's error on and leaves no row behind.
  EXPECT_EQ("'error2'", LoadSummaryIde(StorageCfg(), StoragePeriod(), lines, ide));
  EXPECT_TRUE(lines.empty());
}

}  // namespace

// The summary report's share rows, node names and the processor, memory, network and array
// blocks: the share arithmetic as one table, the writers from lists made here, and the
// loaders on the report history.
#include "tools/reports/summary_hardware_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/product_rows.h"
#include "tests/tools/reports/report_fixture.h"
#include "tools/reports/summary_page_helpers.h"

namespace {

using reporttest::ReportInstallation;

// Moves from one share to the next within a table row: it closes the font and cell of the value
// before it and opens those of the value after it.
const std::string kCell = "</font></td><td><font face = Verdana size=2>";
// The expected share part of a row. It starts with the bare number for the normal state because
// the label line before it has already opened that cell, and it ends by closing the table row. A
// label and its cells are therefore two entries of ReportLines that make valid markup only when
// written one after the other.
std::string Cells(const std::string& normal, const std::string& minor, const std::string& major) {
  return normal + kCell + minor + kCell + major + "</font></td></tr>\n";
}

// Period t1-t2 of server 501 (both configurations equal) over its data of 04/05 and 04/06.
SummaryConfigFilter Cfg() { return {"501", "'2021-04-05 08:00:00"}; }
// The four times carry an opening quote and no closing one, as the time in Cfg() does. The first
// pair bounds the configuration times, the second the sample times in the display form.
SummaryPeriodFilter Period() {
  return {"501", "'2021-04-05 08:00:00", "'2021-04-06 08:00:00", "'04/05/2021 00:00:00 AM", "'04/06/2021 11:59:59 PM"};
}

TEST(SummaryShareRow, SharesOfTheThreeStates) {
  ReportInstallation installation("MSSQL");
  // A state that has the whole count prints "100" and one with no count prints "0", both without
  // decimals; other shares get one decimal. One of three is 33.3, so a row need not add up to 100.
  // The decimal also tells a rounded share from an exact one: in the ShareCells check below, 2499
  // of 2500 is 99.96 and prints "100.0", while the single minor sample is 0.04 and prints "0.0".
  const struct {
    const char* name;
    int normal, minor, major;
    std::string want;
  } cases[] = {
      {"all normal", 4, 0, 0, Cells("100", "0", "0")},
      {"one each", 1, 1, 1, Cells("33.3", "33.3", "33.3")},
      {"two and one", 2, 1, 0, Cells("66.7", "33.3", "0")},
      {"none counted", 0, 0, 0, Cells("0", "0", "0")},
  };
  // Each case stores its samples under a device key of its own, 901 to 904, because the rows of
  // earlier cases stay in the table and would otherwise be counted again.
  int key = 900;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++key;
    std::vector<std::string> rows;
    // Gives each row of a case a different Sample_Time. Adding 10 keeps the seconds at two digits
    // without padding: "all normal" stores six rows, at seconds 10 to 15.
    int second = 0;
    // States 0 and 4 are stored too, and never counted.
    for (int state : {0, 4}) {
      // In "none counted" these two are the only rows stored, so the counted total is zero
      // although the device has samples; the shares must then read "0" and not come from a
      // division by zero.
      rows.push_back("INSERT INTO NIC_Metrics (TAV_Device_Key, Sample_Time, NIC_Id, Cfg_Time, Performance) VALUES (" +
                     std::to_string(key) + ", '2021-04-05 10:00:" + std::to_string(10 + second++) +
                     "', 1, '2021-04-05 08:00:00', " + std::to_string(state) + ")");
    }
    // States 1, 2 and 3 are normal, minor and major, in the order in which Cells() takes its
    // shares.
    for (auto [state, count] : {std::pair{1, c.normal}, {2, c.minor}, {3, c.major}})
      for (int i = 0; i < count; ++i)
        rows.push_back("INSERT INTO NIC_Metrics (TAV_Device_Key, Sample_Time, NIC_Id, Cfg_Time, Performance) VALUES (" +
                       std::to_string(key) + ", '2021-04-05 10:00:" + std::to_string(10 + second++) +
                       "', 1, '2021-04-05 08:00:00', " + std::to_string(state) + ")");
    ASSERT_TRUE(tavtest::RunProductStatements(rows));
    // Only the device key is replaced. The stored configuration time and the 10:00 samples of
    // 04/05 lie inside the bounds of Period(), so the condition selects them.
    SummaryPeriodFilter period = Period();
    period.deviceKey = std::to_string(key);
    ReportLines lines;
    EXPECT_EQ("COMPLETED", WriteStateShareRow({"NIC_Metrics", period.Condition(), "Performance"}, "label", lines));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("label", lines[0]);
    EXPECT_EQ(c.want, lines[1]);
  }
  // Shares that round to the whole of one state, and to nothing.
  EXPECT_EQ(Cells("100.0", "0.0", "0"), ShareCells(2499, 1, 0));
  // A count that cannot be made answers error2 and appends nothing.
  ReportLines lines{"before"};
  // Not even the label may stay behind, since a label without its cells would leave a table row
  // open. The failure answer carries quotes of its own, while "COMPLETED" above has none.
  EXPECT_EQ("'error2'", WriteStateShareRow({"No_Such_Metrics", Period().Condition(), "Performance"}, "x", lines));
  EXPECT_EQ(ReportLines{"before"}, lines);
}

// The constructor argument is the card's id, and it ties a port to its card. Ports 1 and 2 are
// stored with card 2's port between them, yet both must come out under card 1, in list order. A
// card whose PCI_Slot was not set is shown as "Integrated:". The third card has no port, so its
// line ends at the break without a newline, which otherwise comes from the port lines.
TEST(SummaryBlocks, NetworkLinesFromLists) {
  tavtest::TestInstallation install("MSSQL", false);
  std::vector<SummaryNicRow> nics{SummaryNicRow(1), SummaryNicRow(2), SummaryNicRow(3)};
  nics[0].Model_Name = "Dual Port GbE";
  nics[1].PCI_Slot = 3;
  nics[1].Model_Name = "Fast <script>x</script> Card";
  nics[2].PCI_Slot = 5;
  nics[2].Model_Name = "Portless";
  std::vector<SummaryNicPortRow> ports{SummaryNicPortRow(1), SummaryNicPortRow(2), SummaryNicPortRow(1)};
  ports[0].Port_Id = 1;
  ports[0].Model_Name = "Port A";
  ports[1].Port_Id = 7;
  ports[1].Model_Name = "Port B";
  ports[2].Port_Id = 2;
  ports[2].Model_Name = "Port C";
  const std::string i4 = Indent4, i8 = Indent8;
  EXPECT_EQ("<b>Network Connections</b> <br> \n" + i4 + "Integrated: Dual Port GbE <br>" + i8 +
                " (Port Id #  : 1) &nbsp;&nbsp;Port A <br>\n" + i8 + " (Port Id #  : 2) &nbsp;&nbsp;Port C <br>\n" +
                i4 + "Fast &lt;script&gt;x&lt;/script&gt; Card (PCI Slot #  : 3 ) <br>" + i8 +
                " (Port Id #  : 7) &nbsp;&nbsp;Port B <br>\n" + i4 + "Portless (PCI Slot #  : 5 ) <br>",
            WriteNetworkBlock(nics, ports));
  EXPECT_EQ("<b>Network Connections</b> <br> \n", WriteNetworkBlock({}, {}));
}

// Both controllers have an array "A", so a logical drive finds its place by controller id and
// array name together: drive 3 belongs to controller 0, drives 1 and 2 to controller 2. The drive
// arrays are listed in the opposite order to the controllers, and the output must follow the
// controllers.
TEST(SummaryBlocks, ArrayLinesFromLists) {
  tavtest::TestInstallation install("MSSQL", false);
  SummaryArrayLists arrays;
  arrays.controllers = {SummaryArrayControllerRow(0), SummaryArrayControllerRow(2)};
  arrays.controllers[0].Model_Name = "Tessel E-100";
  arrays.controllers[1].PCI_Slot = 2;
  arrays.controllers[1].Model_Name = "Tessel RX-240";
  arrays.driveArrays = {SummaryDriveArrayRow(2), SummaryDriveArrayRow(0)};
  arrays.driveArrays[0].Drive_Array = "A";
  arrays.driveArrays[1].Drive_Array = "A";
  arrays.logicalDrives = {SummaryArrayLogicalDriveRow(2), SummaryArrayLogicalDriveRow(2), SummaryArrayLogicalDriveRow(0)};
  arrays.logicalDrives[0].Drive_Array = "A";
  arrays.logicalDrives[0].Logical_Drive_Id = 1;
  // A disk number of -1 marks a failed logical drive, whereas 0, used for drive 3 below, is an
  // ordinary Windows disk and must not be taken for "none".
  arrays.logicalDrives[0].OS_Physical_Disk = -1;
  arrays.logicalDrives[1].Drive_Array = "A";
  arrays.logicalDrives[1].Logical_Drive_Id = 2;
  arrays.logicalDrives[1].OS_Physical_Disk = 2;
  arrays.logicalDrives[2].Drive_Array = "A";
  arrays.logicalDrives[2].Logical_Drive_Id = 3;
  arrays.logicalDrives[2].OS_Physical_Disk = 0;
  arrays.buses = {SummaryArrayScsiBusRow(2)};
  arrays.buses[0].Model_Name = "Internal Drive Cage";
  arrays.physicalDrives = {SummaryArrayPhysicalDriveRow(2), SummaryArrayPhysicalDriveRow(2)};
  arrays.physicalDrives[0].SCSI_Id = 4;
  arrays.physicalDrives[0].Model_Name = "QD36 <b>";
  // "-" stands for a drive that is in no array and is shown as "(Unused)". Physical drives are
  // printed under their bus, not under their array, so the array appears only as a remark at the
  // end of the line.
  arrays.physicalDrives[0].Drive_Array = "-";
  arrays.physicalDrives[1].SCSI_Id = 5;
  arrays.physicalDrives[1].Model_Name = "QD36";
  arrays.physicalDrives[1].Drive_Array = "A";
  const std::string i4 = Indent4, i8 = Indent8, i12 = Indent12;
  EXPECT_EQ("<b>Storage</b><br>\n" + i4 + "Tessel E-100<br>" + i8 + "Array A<br>\n" + i12 +
                "Logical Drive 3( Windows Physical Disk : 0)<br>\n" + i4 + "Tessel RX-240 (PCI Slot #  : 2) <br>\n" +
                i8 + "Array A<br>\n" + i12 + "Logical Drive 1(***Failed Logical Drive***)<br>\n" + i12 +
                "Logical Drive 2( Windows Physical Disk : 2)<br>\n" + i8 + "Internal Drive Cage<br>\n" + i12 +
                "Bus:0,ID:4&nbsp;QD36 &lt;b&gt;&nbsp; (Unused) <br>\n" + i12 +
                "Bus:0,ID:5&nbsp;QD36&nbsp; (Part of Array : A)<br>\n",
            WriteArrayBlock(arrays));
  EXPECT_EQ("<b>Storage</b><br>\n", WriteArrayBlock(SummaryArrayLists{}));
  // A row the loader never filled shows its defaults.
  SummaryArrayPhysicalDriveRow fresh(7);
  EXPECT_EQ(0, fresh.SCSI_Id);
  EXPECT_EQ(0.0, fresh.Drive_MBytes);
  EXPECT_EQ("undefined", fresh.Model_Name);
}

TEST(SummaryBlocks, LoadersOnTheReportHistory) {
  ReportInstallation installation("MSSQL");
  std::vector<SummaryProcessorRow> processors;
  EXPECT_EQ("COMPLETED", LoadSummaryProcessors(Cfg(), processors));
  ASSERT_EQ(2u, processors.size());
  EXPECT_EQ(0, processors[0].Processor_Id);
  EXPECT_EQ("Processor 1: 2800 MHz", processors[0].Description);
  EXPECT_EQ("Processor 2: 2800 MHz", processors[1].Description);
  std::vector<SummaryMemoryRow> memory;
  EXPECT_EQ("COMPLETED", LoadSummaryMemory(Cfg(), memory));
  ASSERT_EQ(1u, memory.size());
  EXPECT_EQ(4096.0, memory[0].Phy_Memory_MBytes);

  ReportLines lines;
  std::vector<SummaryNicRow> nics;
  std::vector<SummaryNicPortRow> ports;
  // This loader does two jobs in one call: it fills the lists for the hardware block and appends
  // the share rows, each card followed by its ports. The lists keep names as stored, while the
  // share rows hold them escaped, as the quotes around LX show.
  EXPECT_EQ("COMPLETED", LoadSummaryNetwork(Cfg(), Period(), lines, nics, ports));
  ASSERT_EQ(2u, nics.size());
  EXPECT_EQ("Dual Port GbE, Server Adapter", nics[0].Model_Name);
  EXPECT_EQ(3, nics[1].PCI_Slot);
  ASSERT_EQ(1u, ports.size());
  EXPECT_EQ(1, ports[0].NIC_Id);
  const std::string i4 = Indent4, i8 = Indent8, i12 = Indent12;
  EXPECT_EQ((ReportLines{ShareRowLabel(i4, "Dual Port GbE, Server Adapter"), Cells("100", "0", "0"),
                         ShareRowLabel(i8, "Port ID :&nbsp;1"), Cells("100", "0", "0"),
                         ShareRowLabel(i4, "Fast Ethernet &quot;LX&quot; Card"), Cells("0", "0", "0")}),
            lines);

  // The loaders append to lines, so the network rows must go before the array rows can be compared
  // as a whole.
  lines.clear();
  SummaryArrayLists arrays;
  EXPECT_EQ("COMPLETED", LoadSummaryArrays(Cfg(), Period(), lines, arrays));
  ASSERT_EQ(2u, arrays.controllers.size());
  EXPECT_EQ("Tessel E-100 <Embedded>", arrays.controllers[0].Model_Name);
  ASSERT_EQ(3u, arrays.driveArrays.size());
  EXPECT_EQ("B", arrays.driveArrays[0].Drive_Array);
  EXPECT_EQ(0, arrays.driveArrays[0].Cntlr_Id);
  // An array whose name is a single quote. The name would end an SQL literal early if it were put
  // into a statement as it stands; its logical drive and its share row below show that the lookups
  // by name still find it.
  EXPECT_EQ("'", arrays.driveArrays[1].Drive_Array);
  EXPECT_EQ("A", arrays.driveArrays[2].Drive_Array);
  ASSERT_EQ(3u, arrays.logicalDrives.size());
  EXPECT_EQ(3, arrays.logicalDrives[0].Logical_Drive_Id);
  EXPECT_EQ(0, arrays.logicalDrives[0].Cntlr_Id);
  EXPECT_EQ(2, arrays.logicalDrives[1].Logical_Drive_Id);  // the array named by a quote
  EXPECT_EQ("'", arrays.logicalDrives[1].Drive_Array);
  EXPECT_EQ(-1, arrays.logicalDrives[1].OS_Physical_Disk);
  EXPECT_EQ(1, arrays.logicalDrives[2].Logical_Drive_Id);
  ASSERT_EQ(3u, arrays.buses.size());
  EXPECT_EQ("Primary Bus", arrays.buses[0].Model_Name);
  EXPECT_EQ("Internal Drive Cage", arrays.buses[1].Model_Name);
  EXPECT_EQ("(Empty)", arrays.buses[2].Model_Name);
  ASSERT_EQ(3u, arrays.physicalDrives.size());
  EXPECT_EQ(2, arrays.physicalDrives[0].SCSI_Id);
  EXPECT_EQ(0, arrays.physicalDrives[0].Cntlr_Id);
  EXPECT_EQ(18000.0, arrays.physicalDrives[0].Drive_MBytes);
  EXPECT_EQ("A", arrays.physicalDrives[1].Drive_Array);
  EXPECT_EQ("-", arrays.physicalDrives[2].Drive_Array);
  const std::string array = "<tr><td>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<font face = Verdana size=2> "
                            "Array : </font><font face = Verdana size=2>";
  // The order is controller, its arrays, its buses, then the next controller. Logical and physical
  // drives get no share row. Components without counted samples keep their row with three zeros,
  // and array A's even split prints as 50.0 and 50.0.
  EXPECT_EQ((ReportLines{ShareRowLabel(i4, "Tessel E-100 &lt;Embedded&gt;"), Cells("0", "0", "0"),
                         array + "B" + kCell, Cells("0", "0", "0"),
                         ShareRowLabel(i12, "Primary Bus"), Cells("0", "0", "0"),
                         ShareRowLabel(i4, "Tessel RX-240"), Cells("100", "0", "0"),
                         array + "&#39;" + kCell, Cells("0", "0", "100"),
                         array + "A" + kCell, Cells("50.0", "50.0", "0"),
                         ShareRowLabel(i12, "Internal Drive Cage"), Cells("0", "0", "100"),
                         ShareRowLabel(i12, "(Empty)"), Cells("0", "0", "0")}),
            lines);

  // Takes the device key as a number and the time without the leading quote that Cfg() has. An
  // unknown node is answered with a sentence in place of the name, so a caller cannot tell it from
  // a real name except by its text.
  EXPECT_EQ("IDE Channel 0", LookupNodeName(501, "2021-04-05 08:00:00", 12));
  EXPECT_EQ("ERROR to obtain Node_Name from Node_Cfg table!", LookupNodeName(501, "2021-04-05 08:00:00", 99));
}

// Each dropped table breaks one loader. The card table is still there, so the network load fails
// at the ports; even then no share row may be left in lines. What the card and port lists hold
// after a failure is not checked, so callers should not rely on it.
TEST(SummaryBlocks, AFailingStatementEndsTheLoaderWithError2) {
  ReportInstallation installation("MSSQL");
  ASSERT_TRUE(tavtest::RunProductStatements({"DROP TABLE NIC_Port_Cfg", "DROP TABLE Processor_Cfg"}));
  ReportLines lines;
  std::vector<SummaryNicRow> nics;
  std::vector<SummaryNicPortRow> ports;
  EXPECT_EQ("'error2'", LoadSummaryNetwork(Cfg(), Period(), lines, nics, ports));
  EXPECT_TRUE(lines.empty());
  std::vector<SummaryProcessorRow> processors;
  EXPECT_EQ("'error2'", LoadSummaryProcessors(Cfg(), processors));
}

}  // namespace

/*
 * Checks the texts and default values of a controller node and how a remote management board is
 * built from a PCI record. The tests set slots, names and speed codes directly on the objects,
 * with no agent or database. Expected texts are written out in full, message tags included, so a
 * change to a tag or to a space inside one fails here.
 */
#include "engine/components/controller.h"

#include <gtest/gtest.h>

#include "engine/components/pci_device.h"
#include "engine/components/remote_management_board.h"

namespace {

const std::string kOperatingAt = "<!=PPACT_Operating_At=RUXMSG>Operating at <!/PPACT_Operating_At>";
const std::string kNotDetermined =
    "<!=PPACT_PCI_Info_Not_Determined=RUXMSG>PCI information cannot be determined.<!/PPACT_PCI_Info_Not_Determined>";
const std::string kPeriod = "<!=PPACT_Period=RUXMSG>.<!/PPACT_Period>";

// A new controller has slot -1, which is printed as it is. Slot 0 drops the slot text altogether,
// and a positive slot is appended to it.
TEST(Controller, NodeNameBySlot) {
  Controller c;
  c.SetModelName("NC9677");
  EXPECT_EQ("NC9677<!=PPACT_In_Slot=RUXMSG> in Slot <!/PPACT_In_Slot>-1", c.GetNodeName());  // slot unknown
  c.SetPciSlot(0);
  EXPECT_EQ("NC9677", c.GetNodeName());
  c.SetPciSlot(4);
  EXPECT_EQ("NC9677<!=PPACT_In_Slot=RUXMSG> in Slot <!/PPACT_In_Slot>4", c.GetNodeName());
  // GetHostName both returns the name and stores it in its argument.
  std::string host;
  EXPECT_EQ(c.GetNodeName(), c.GetHostName(host));
  EXPECT_EQ(c.GetNodeName(), host);
  EXPECT_EQ("Controller", c.GetTypeName());
  // Code 1 is the unknown speed, and both speeds start with it.
  EXPECT_EQ(1, c.GetSupportedSpeed().GetCode());
  EXPECT_EQ(1, c.GetOperatingSpeed().GetCode());
}

TEST(Controller, DescribePciProtocol) {
  struct Case {
    const char* name;
    int32_t supported, operating;
    std::string want;
  };
  // The text depends on the pair of codes: 64 with 32 names both speeds, while 2048 with 2048 is
  // reported as the maximum. A supported code of 4 leaves only the operating speed to report. The
  // row with supported code 1 expects no closing period.
  const Case cases[] = {
      {"slower than supported", 64, 32,
       kOperatingAt + "64-Bit/33-MHz PCI<!=PPACT_Space_Bracket=RUXMSG> (<!/PPACT_Space_Bracket>64-Bit/66-MHz PCI"
                      "<!=PPACT_Supported_Brancket_Period=RUXMSG> supported).<!/PPACT_Supported_Brancket_Period>"},
      {"at its maximum", 2048, 2048,
       kOperatingAt + "133-MHz PCI-X<!=PPACT_Bracket_Maximum=RUXMSG> (maximum).<!/PPACT_Bracket_Maximum>"},
      {"supported unknown", 1, 16, kOperatingAt + "32-Bit/33-MHz PCI"},
      {"set by the bus, PCI-X unknown clock", 4, 2, kNotDetermined},
      {"set by the bus, unknown", 4, 1, kNotDetermined},
      {"set by the bus, known", 4, 512, kOperatingAt + "66-MHz PCI-X" + kPeriod},
      {"both unknown", 2, 1, kNotDetermined},
      {"operating unknown", 64, 1,
       "<!=PPACT_This_Controller_Supports=RUXMSG>This controller supports <!/PPACT_This_Controller_Supports>"
       "64-Bit/66-MHz PCI<!=PPACT_PCI_Not_Determined=RUXMSG>, but the current PCI protocol cannot be "
       "determined.<!/PPACT_PCI_Not_Determined>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Controller ctl;
    ctl.GetSupportedSpeed().SetCode(c.supported);
    ctl.GetOperatingSpeed().SetCode(c.operating);
    EXPECT_EQ(c.want, ctl.DescribePciProtocol());
  }
}

TEST(Controller, AnalysisWindowReachesThroughput) {
  Controller c;
  c.SetAnalysisSamples(3);
  EXPECT_EQ(3, c.GetThroughput().GetAnalysisSamples());
  c.SetAnalysisSamples(0);  // kept at the component's lowest window
  EXPECT_EQ(2, c.GetThroughput().GetAnalysisSamples());
  // Both writers succeed for a plain controller yet add no lines, even with all eight low flag
  // bits set.
  TextLines lines;
  EXPECT_TRUE(c.WriteStaticAnalysis(lines));
  EXPECT_TRUE(c.WriteConfigIssues(lines, 0xFF));
  EXPECT_TRUE(lines.empty());
}

TEST(RemoteManagementBoard, RecognisedByExactName) {
  struct Case {
    const char* name;
    bool board;
    int32_t code;
  };
  // A trailing space or a different case is enough to reject a name. A rejected record leaves the
  // board at its defaults: speed code 1, slot -1 and an empty model name, although the record has
  // slot 6.
  const Case cases[] = {
      {"Torvex Remote Lumerak Dusk-Guard Edition II", true, 32},
      {"Torvex Remote Lumerak Board", true, 16},
      {"Torvex Remote Lumerak Board ", false, 1},
      {"torvex remote lumerak board", false, 1},
      {"(Empty)", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.board, RemoteManagementBoard::IsRemoteBoardName(c.name));
    PCIDevice record(2, 3);
    record.SetSlot(6);
    record.SetName(c.name);
    RemoteManagementBoard board(record);
    EXPECT_EQ(c.code, board.GetSupportedSpeed().GetCode());
    EXPECT_EQ(c.board ? 6 : -1, board.GetPciSlot());
    EXPECT_EQ(c.board ? std::string(c.name) : std::string(), board.GetModelName());
    // The kind is 8 even for a board whose record was rejected.
    EXPECT_EQ(8, board.GetControllerKind());
    board.SetModelId(12);
    EXPECT_EQ(-1, board.GetModelId());  // the board has no model table
  }
}

}  // namespace

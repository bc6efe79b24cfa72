/*
 * Tests how an adapter turns its ports into a node name, inventory text, issue flags, an analysis
 * result and database rows, and how a board name is resolved to a model. The Ports helper owns the
 * ports while the adapter works on pointers to them, so a later change to a port shows in the next
 * analysis. Port counts are computed before the inventory text is written, and samples are taken
 * before analysis. The model lookup and the row test run against the database of a test
 * installation.
 */
#include "engine/components/nic_adapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/components/nic_model.h"
#include "engine/components/nic_port.h"
#include "engine/components/nic_team.h"
#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tests/fakes/test_installation.h"

namespace {

const char kInSlot[] = "<!=PNCT_In_Slot=RUXMSG> in Slot <!/PNCT_In_Slot>";

// The name is the model, then a plus sign and the upgrade module if there is one, then the slot
// for a card that is not embedded. Instance number 0 adds nothing, while 2 adds " (2)" to tell
// equal embedded boards apart.
TEST(NICAdapter, NodeNames) {
  struct Case {
    const char* name;
    std::string modelId;
    int slot;
    bool embedded;
    int instance;
    std::string daughter;
    std::string want;
  };
  const Case cases[] = {
      {"card", "NC9562", 3, false, 0, "", "NC9562" + std::string(kInSlot) + "3"},
      {"card with upgrade module", "NC9341", 5, false, 0, "NC9342", "NC9341+NC9342" + std::string(kInSlot) + "5"},
      {"upgrade module alone", "", 5, false, 0, "NC9342", "+NC9342" + std::string(kInSlot) + "5"},
      {"single embedded", "EmbeddedNC9685", 0, true, 0, "", "EmbeddedNC9685"},
      {"second embedded of a model", "EmbeddedNC9685", 0, true, 2, "", "EmbeddedNC9685 (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NICAdapter adapter;
    adapter.SetModelIdText(c.modelId);
    adapter.SetPciSlot(c.slot);
    adapter.SetEmbedded(c.embedded);
    adapter.SetInstanceNumber(c.instance);
    if (!c.daughter.empty()) adapter.SetDaughterCard(c.daughter, "module", false);
    EXPECT_EQ(c.want, adapter.GetNodeName());
  }
}

// Ports owned by the test, linked to an adapter as the network subsystem would.
struct Ports {
  // Each port has its own allocation, so the pointers held by the adapter and the references
  // returned by Add stay valid when the vector grows.
  std::vector<std::unique_ptr<NICPort>> list;
  NICPort& Add(NICAdapter& adapter, int number, int link, int duplex = NICPort::kFullDuplex,
               uint32_t bps = 1000000000, int mbit = 1000, int role = NICPort::kRolePrimary, int teamType = 2) {
    list.push_back(std::make_unique<NICPort>());
    NICPort& p = *list.back();
    p.GetModel().SetForTest("M", "Model", 0, 0, 0, 0, mbit, 16);
    p.SetPortNumber(number);
    p.SetRoleValue(role);
    p.SetDuplexState(duplex);
    p.SetLinkStatus(link);
    // SetRole combines the role value set above with the team type. ComputeConnectionState depends
    // on role, duplex and link, so it comes after all of them.
    p.SetRole(teamType);
    if (link == NICPort::kLinkUp) p.SetOperatingSpeed(bps);
    p.ComputeConnectionState();
    adapter.AddPort(&p);
    return p;
  }
};

TEST(NICAdapter, PortCountsAndInventory) {
  NICAdapter adapter;
  adapter.SetModelIdText("NC9562");
  adapter.SetModelName("NC9562 Dual Port Gigabit Server Adapter");
  adapter.SetPciSlot(2);
  // The multi-port flag makes two ports expected. Only one is added, so one is missing; it still
  // counts as a physical port and is shown as disabled.
  adapter.SetMultiPortFlag(true);
  adapter.GetSupportedSpeed().SetCode(1024);
  Ports ports;
  ports.Add(adapter, 1, 3);
  adapter.ComputePortCounts();
  EXPECT_EQ(2, adapter.GetExpectedPorts());
  EXPECT_EQ(1, adapter.GetMissingPorts());
  EXPECT_EQ(2, adapter.GetPortCount());
  TextLines lines;
  adapter.WriteConfigText(lines);
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ("NC9562 Dual Port Gigabit Server Adapter", lines[1]);
  EXPECT_EQ("<!=PPACT_This_Controller_Supports=RUXMSG>This controller supports <!/PPACT_This_Controller_Supports>"
            "100-MHz PCI-X<!=PPACT_PCI_Not_Determined=RUXMSG>, but the current PCI protocol cannot be "
            "determined.<!/PPACT_PCI_Not_Determined>",
            lines[2]);
  EXPECT_EQ("2<!=PNCT_Physical_Ports=RUXMSG> Physical Ports<!/PNCT_Physical_Ports>"
            "<!=PNCT_1_Disabled=RUXMSG>&nbsp;(1 disabled)<!/PNCT_1_Disabled>",
            lines[3]);
  EXPECT_EQ("<!=PNCT_NIC_Ports=RUXMSG>*NIC Ports<!/PNCT_NIC_Ports>", lines[5]);
  EXPECT_EQ(NICAdapter::kIssueNoPortConnected, adapter.GetConfigIssueFlags());

  NICAdapter base;
  base.SetModelName("NC9341 Fast Ethernet Server Adapter");
  base.SetBaseCardFlag(true);
  // With no port added, the base card flag and the upgrade module give three expected ports, all
  // shown as disabled. The module's name takes a line of its own, which moves the port count from
  // index 3 to 4. One missing port has a fixed text; three are written with the number between two
  // text pieces.
  base.SetDaughterCard("NC9342", "NC9342 Fast Ethernet Upgrade Module", true);
  base.ComputePortCounts();
  EXPECT_EQ(3, base.GetExpectedPorts());
  lines.clear();
  base.WriteConfigText(lines);
  ASSERT_EQ(5u, lines.size()) << "no port list without ports";
  EXPECT_EQ("NC9342 Fast Ethernet Upgrade Module", lines[2]);
  EXPECT_EQ("3<!=PNCT_Physical_Ports=RUXMSG> Physical Ports<!/PNCT_Physical_Ports>"
            "<!=PNCT_Parenthesis_First=RUXMSG>&nbsp;(<!/PNCT_Parenthesis_First>3"
            "<!=PNCT_Disabled=RUXMSG>&nbsp;disabled)<!/PNCT_Disabled>",
            lines[4]);
}

TEST(NICAdapter, IssueFlags) {
  struct PortSpec {
    int link, duplex;
    uint32_t bps;
    int role, teamType;
  };
  struct Case {
    const char* name;
    int slot;
    std::vector<PortSpec> ports;
    uint32_t want;
  };
  // The fields are link, duplex, speed, role and team type. Link 2 is up, 3 and 4 are down, 0 is
  // unknown; duplex 3 is full, 2 half, 1 unknown.
  const PortSpec fast{2, 3, 1000000000, 2, 2}, slowHalf{2, 2, 100000000, 2, 2}, down{3, 3, 0, 2, 2},
      memberDown{4, 3, 0, 4, 9}, unknownLink{0, 3, 0, 2, 2}, upUnknownDuplex{2, 1, 1000000000, 2, 2};
  // Slot 0 stands for embedded, which raises neither 0x01 nor 0x02. The port slowHalf runs at 100
  // Mbit/s on a 1000 Mbit/s model and sets two bits, 0x08 and 0x10. The low bits differ from those
  // of a port: with duplex unknown the adapter has no connected port and gives 0x02, while NICPort
  // gives 0x04 for the same state.
  const Case cases[] = {
      {"slotted card without ports", 4, {}, 0x01},
      {"embedded without ports", 0, {}, 0x00},
      {"slotted, nothing connected", 4, {down}, 0x02},
      {"embedded, nothing connected", 0, {down}, 0x00},
      {"connected, all well", 4, {fast, down}, 0x00},
      {"half duplex at reduced speed", 4, {slowHalf}, 0x18},
      {"link unknown", 4, {unknownLink, fast}, 0x04},
      {"linked with duplex unknown", 4, {upUnknownDuplex}, 0x02},
      {"team member down", 4, {memberDown, fast}, 0x20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NICAdapter adapter;
    adapter.SetPciSlot(c.slot);
    adapter.SetEmbedded(c.slot == 0);
    Ports ports;
    int n = 1;
    for (const auto& p : c.ports) ports.Add(adapter, n++, p.link, p.duplex, p.bps, 1000, p.role, p.teamType);
    EXPECT_EQ(c.want, adapter.GetConfigIssueFlags());
    TextLines lines;
    EXPECT_EQ(c.want != 0, adapter.WriteStaticAnalysis(lines));
    // One line is written in either case, and one more for each set flag: 0x18 has two bits set
    // and gives three lines, 0x00 gives one.
    EXPECT_EQ(c.want != 0 ? 1u + __builtin_popcount(c.want) : 1u, lines.size());
  }
}

TEST(NICAdapter, Analysis) {
  NICAdapter adapter;
  adapter.SetPciSlot(1);
  Ports ports;
  NICPort& busy = ports.Add(adapter, 1, 2);
  ports.Add(adapter, 2, 3);
  // Two samples are required, so the analysis after the first one stays at performance 0 with
  // message 3100.
  adapter.SetAnalysisSamples(2);
  adapter.SampleMetrics();
  adapter.AnalyzePerformance();
  EXPECT_EQ(0, adapter.GetPerformance());
  EXPECT_EQ(3100, adapter.GetMessageId());
  adapter.SampleMetrics();
  adapter.AnalyzePerformance();
  EXPECT_EQ(1, adapter.GetPerformance());
  EXPECT_EQ(3114, adapter.GetMessageId()) << "connected ports normal, one port not connected";
  EXPECT_TRUE(adapter.IsValid());

  // The adapter looks at the port again in each analysis. With both links down it still rates 1
  // but changes its message; an unknown link makes the adapter invalid.
  busy.SetLinkStatus(3);
  busy.ComputeConnectionState();
  adapter.AnalyzePerformance();
  EXPECT_EQ(1, adapter.GetPerformance());
  EXPECT_EQ(3113, adapter.GetMessageId());

  busy.SetLinkStatus(0);
  busy.ComputeConnectionState();
  adapter.AnalyzePerformance();
  EXPECT_FALSE(adapter.IsValid()) << "a port of unknown connection";
}

TEST(NICModel, FallbackNumber) {
  // A number is taken from names that start with one of two known makers and have " NC" followed
  // by at least four characters: " NC9341" is 7 characters long and passes, " NC934" is 6 and
  // fails. The result 0 means no number, which is also what letters after NC give.
  const std::pair<const char*, int> cases[] = {
      {"Torvex NC9562 Dual Port Gigabit Server Adapter", 9562},
      {"DV NC9341 Fast Ethernet", 9341},
      {"DV NC9341", 9341},   // 7 characters from " NC" on
      {"DV NC934", 0},       // 6
      {"Torvex NCabcdef", 0},
      {"Other NC9562 Dual Port", 0},
      {"TorvexNC9562 Dual Port", 0},
      {"Torvex Gigabit NC", 0},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(want, NICModel::FallbackNumber(name)) << name;
}

// A board is found by its whole name or else by the number from FallbackNumber, where 9562 leads
// to model id NC9562. A miss returns false and leaves generic defaults rather than empty texts.
TEST(NICModel, LooksBoardNamesUpInSupportedNICs) {
  tavtest::TestInstallation install;
  ASSERT_TRUE(install.ProductOpened()) << install.LogText();
  struct Case {
    const char* name;
    std::string board;
    bool found;
    std::string id, modelName;
    int embedded, multiPort, mbit, pci;
  };
  const Case cases[] = {
      {"whole name", "Embedded NC9685 Gigabit Server Adapter", true, "EmbeddedNC9685GigabitServerAdapter",
       "Embedded NC9685 Gigabit Server Adapter", 1, 1, 1000, 4},
      {"maker's NC number", "Torvex NC9562 Dual Port Gigabit Server Adapter", true, "NC9562",
       "NC9562 Dual Port Gigabit Server Adapter", 0, 1, 1000, 1024},
      {"too short after NC", "DV NC934", false, "Unknown", "Network Adapter", 0, 0, 0, 1},
      {"unknown board", "Ethernet Controller", false, "Unknown", "Network Adapter", 0, 0, 0, 1},
      {"quote in the name", "Torvex' NC9562' OR ''='", false, "Unknown", "Network Adapter", 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NICModel model;
    EXPECT_EQ(c.found, model.Load(c.board));
    EXPECT_EQ(c.found, model.IsFound());
    EXPECT_EQ(c.id, model.GetModelId());
    EXPECT_EQ(c.modelName, model.GetModelName());
    EXPECT_EQ(c.embedded, model.GetEmbedded());
    EXPECT_EQ(c.multiPort, model.GetMultiPort());
    EXPECT_EQ(c.mbit, model.GetSupportedMbit());
    EXPECT_EQ(c.pci, model.GetSupportedPci().GetCode());
  }
  // The table must still hold its five rows after the board name with quotes was looked up.
  EXPECT_EQ(5, RUXDatabaseInterface().ExecuteForIntValue("SELECT COUNT(*) AS n FROM Supported_NICs", "n"));
}

TEST(NICAdapter, RowsRunOnTheProductDatabase) {
  for (const char* dialect : {"MSSQL", "Oracle"}) {
    SCOPED_TRACE(dialect);
    tavtest::TestInstallation install(dialect);
    ASSERT_TRUE(install.ProductOpened()) << install.LogText();
    NICAdapter adapter;
    adapter.SetNicId(2);
    adapter.SetPciSlot(3);
    // The apostrophe has to survive quoting in the generated SQL; a query below reads the name
    // back unchanged.
    adapter.SetModelName("Card of O'Neill");
    adapter.SetNodeSeq(7);
    Ports ports;
    NICPort& first = ports.Add(adapter, 1, 2);
    first.SetBoardName("Torvex NC9562 Dual Port Gigabit Server Adapter");
    first.SetNodeSeq(8);
    NICPort& second = ports.Add(adapter, 2, 3);
    second.SetNodeSeq(9);
    adapter.SetAnalysisSamples(2);
    adapter.SampleMetrics();
    adapter.AnalyzePerformance();

    StatementList statements;
    ASSERT_TRUE(adapter.WriteConfig("1042", "2006-03-04 05:06:07", statements));
    ASSERT_TRUE(adapter.WriteMetrics("1042", "2006-03-04 05:06:07", "2006-03-04 05:16:07", statements));
    // Configuration and metrics each give one row for the adapter and one for each of its two
    // ports: 2 * (1 + 2) = 6.
    ASSERT_EQ(6u, statements.size());
    RUXDatabaseInterface db;
    ASSERT_TRUE(db.OpenConnection());
    ASSERT_TRUE(db.ExecuteSQLQuery(statements)) << install.LogText();
    db.CloseConnection();

    auto text = [](const std::string& query, const std::string& column) {
      std::string value;
      RUXDatabaseInterface().ExecuteForFieldValue(query, column, value);
      return value;
    };
    EXPECT_EQ("Card of O'Neill", text("SELECT Model_Name FROM NIC_Cfg WHERE NIC_Id = 2 AND PCI_Slot = 3 AND Node_Seq = 7 "
                                      "AND TAV_Device_Key = 1042 AND Cfg_Time = '2006-03-04 05:06:07'",
                                      "Model_Name"));
    // The configuration row of port 1 is found under the adapter's node sequence 7, not the port's
    // own 8. The metrics row of port 2 below carries that port's own 9.
    EXPECT_EQ("Torvex NC9562 Dual Port Gigabit Server Adapter",
              text("SELECT Model_Name FROM NIC_Port_Cfg WHERE Port_Id = 1 AND Node_Seq = 7 AND NIC_Id = 2", "Model_Name"));
    EXPECT_EQ("", text("SELECT Model_Name FROM NIC_Port_Cfg WHERE Port_Id = 2", "Model_Name"));
    // Only one of the two required samples was taken, hence performance 0 and message 3100. The
    // row is stamped with the second time passed to WriteMetrics.
    EXPECT_EQ("0", text("SELECT Performance FROM NIC_Metrics WHERE NIC_Id = 2 AND Node_Seq = 7 AND Analyzed_Samples = 1 "
                        "AND Sample_Time = '2006-03-04 05:16:07' AND Message = 3100",
                        "Performance"));
    EXPECT_EQ("9", text("SELECT Node_Seq FROM NIC_Port_Metrics WHERE NIC_Id = 2 AND Port_Id = 2", "Node_Seq"));
    EXPECT_EQ("3213", text("SELECT Message FROM NIC_Port_Metrics WHERE Port_Id = 2", "Message"));
    // The ports have no team to take rates from, so both rows hold zeros.
    EXPECT_EQ(2, RUXDatabaseInterface().ExecuteForIntValue("SELECT COUNT(*) AS n FROM NIC_Port_Metrics "
                                                           "WHERE MBytes_Per_Sec = 0 AND Port_Utilization = 0",
                                                           "n"));
  }
}

}  // namespace

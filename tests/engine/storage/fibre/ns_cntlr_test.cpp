/*
 * Checks how an array controller identifies its model, measures its port load and writes its texts
 * and rows. The model id is looked up in a catalog table, which yields names and a link speed; the
 * speed then decides whether port utilization can be computed, displayed and stored. Traffic comes
 * from the total sample of the enclosure the controller points to, so a test fills that total
 * before it samples the controller. The test installation and any added models must exist before a
 * model id is set, since setting it does the lookup.
 */
#include "engine/storage/fibre/ns_cntlr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/fibre/ns_encl.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"

namespace {

const std::string kUnidentifiedModel = NSCntlr::kUnidentifiedText;
const std::string kInSlot = "<!=FCAT_In_Slot=RUXMSG> in Slot <!/FCAT_In_Slot>";
const std::string kPortUtilization = "<!=STO_Port_Utilization=RUXMSG>Port Utilization%<!/STO_Port_Utilization>";

// Model rows beside the reference data: one without a readable link speed, one id on two
// rows and a name with a quote.
bool AddTestModels() {
  // Callers assert the result, because a failed insert would make the lookups below come out as
  // unidentified for the wrong reason. The NULL speed is later read as -1, and the doubled quote
  // stands for one quote in the stored name.
  return tavtest::RunProductStatements(
      {"INSERT INTO Supported_FCA_Controllers VALUES (91, 'TVE Test Controller', 'TVE TC', NULL)",
       "INSERT INTO Supported_FCA_Controllers VALUES (92, 'TVE Twin A', 'TVE TA', 2)",
       "INSERT INTO Supported_FCA_Controllers VALUES (92, 'TVE Twin B', 'TVE TB', 1)",
       "INSERT INTO Supported_FCA_Controllers VALUES (93, 'TVE Array''s Controller', 'TVE AC', 2)"});
}

// A controller of an enclosure whose total sample the test sets.
struct Rig {
  // Declared ahead of the controller, so it is built first and destroyed last while the controller
  // points to it. That pointer leads into the same object, so a copied Rig would still refer to
  // the original's enclosure.
  NSEncl enclosure{"SER-NS-1"};
  NSCntlr controller;
  // The default window of 2 means two samples are needed before the analysis gives a verdict.
  explicit Rig(int32_t modelId, int window = 2) {
    enclosure.SetModelNames("", "Shelf East");  // its node name
    controller.SetEnclosure(&enclosure);
    controller.SetSlot(3);
    controller.SetModelId(modelId);
    controller.SetAnalysisSamples(window);
  }
  // Sets 100 reads at 4 ms and 50 writes at 8 ms once, then samples the same total the given
  // number of times. A failing assertion leaves this helper but does not stop the calling test.
  void Sample(double readMBytes, double writeMBytes, int times = 1) {
    enclosure.GetTotalSample().SetReadWrite(100, 50, readMBytes, writeMBytes, 4, 8);
    for (int i = 0; i < times; ++i) ASSERT_TRUE(controller.SampleMetrics());
  }
};

// A lookup counts when exactly one row has the id; two rows end the same way as none. The port's
// megabytes are the link speed times 100, so 2 gives 200 and the unreadable speed -1 gives -100.
TEST(NSCntlr, ModelLookup) {
  tavtest::TestInstallation install;
  ASSERT_TRUE(AddTestModels());
  struct Case {
    const char* name;
    int32_t modelId;
    std::string modelName, shortName;
    int32_t gbit, portMBytes;
  };
  const Case cases[] = {
      {"2 Gbit", 21, "TVE Fabric Array Controller 2G", "TVE FAC-2G", 2, 200},
      {"Gbit 0", 23, "TVE Shelf Array Controller", "TVE SAC", 0, 0},
      {"unreadable Gbit", 91, "TVE Test Controller", "TVE TC", -1, -100},
      {"id on two rows", 92, kUnidentifiedModel, "", 0, 0},
      {"no row", 99, kUnidentifiedModel, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NSCntlr controller;
    controller.SetModelId(c.modelId);
    EXPECT_EQ(c.modelId, controller.GetModelId());
    EXPECT_EQ(c.modelName, controller.GetModelName());
    EXPECT_EQ(c.shortName, controller.GetShortModelName());
    EXPECT_EQ(c.gbit, controller.GetSupportedGbit());
    EXPECT_EQ(c.portMBytes, controller.GetPortMBytesPerSec());
  }

  // A model that loses its row keeps the short name and speed found before.
  NSCntlr changed;
  changed.SetModelId(21);
  changed.SetModelId(92);
  EXPECT_EQ(kUnidentifiedModel, changed.GetModelName());
  EXPECT_EQ("TVE FAC-2G", changed.GetShortModelName());
  EXPECT_EQ(2, changed.GetSupportedGbit());
}

TEST(NSCntlr, WithoutADatabaseTheControllerIsUnidentified) {
  tavtest::TestInstallation install;
  // The catalog stays reachable but the query itself fails, which must end like a lookup that
  // finds no row.
  ASSERT_TRUE(tavtest::RunProductStatements({"DROP TABLE Supported_FCA_Controllers"}));
  NSCntlr controller;
  controller.SetModelId(21);
  EXPECT_EQ(kUnidentifiedModel, controller.GetModelName());
  EXPECT_EQ(0, controller.GetSupportedGbit());
}

// Utilization is the larger of the read and write rates against the port's rate, not their sum: 40
// and 40 on a 200 megabyte port give 20 %, and 150 beside 30 gives 75 %. The limits are inclusive,
// with status 2 from 60 % and 3 from 70 %, and an action is set for status 3. Without a usable
// speed the utilization is 0 and the status 1, once the window is full.
TEST(NSCntlr, PortUtilizationAndAnalysis) {
  tavtest::TestInstallation install;
  ASSERT_TRUE(AddTestModels());
  struct Case {
    const char* name;
    int32_t modelId;
    double readMBytes, writeMBytes;
    int samples;
    double utilization;
    int status, message, action;
  };
  const Case cases[] = {
      {"the busier side: reads", 21, 150, 30, 2, 75.0, 3, 8130, 8130},
      {"the busier side: writes", 21, 30, 150, 2, 75.0, 3, 8130, 8130},
      {"reads and writes equal", 21, 40, 40, 2, 20.0, 1, 8110, 0},
      {"59.9 %", 21, 119.8, 0, 2, 59.9, 1, 8110, 0},
      {"60 %", 21, 120, 0, 2, 60.0, 2, 8120, 0},
      {"70 %", 21, 140, 0, 2, 70.0, 3, 8130, 8130},
      {"too few samples", 21, 140, 0, 1, 70.0, 0, 8100, 0},
      {"Gbit 0, too few samples", 23, 190, 0, 1, 0.0, 0, 8100, 0},
      {"Gbit 0", 23, 190, 0, 2, 0.0, 1, 8110, 0},
      {"unreadable Gbit, too few samples", 91, 190, 0, 1, 0.0, 0, 8100, 0},
      {"unreadable Gbit", 91, 190, 0, 2, 0.0, 1, 8110, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.modelId);
    rig.Sample(c.readMBytes, c.writeMBytes, c.samples);
    NSCntlr& ctl = rig.controller;
    EXPECT_NEAR(c.utilization, ctl.GetPortUtilizationMetric().GetCurrent(), 1e-9);
    EXPECT_EQ(c.samples, ctl.GetSamplesCollected());
    // Analysis reports success even when too few samples leave it without a verdict.
    EXPECT_TRUE(ctl.AnalyzePerformance());
    EXPECT_EQ(c.status, ctl.GetPerformance());
    EXPECT_EQ(c.message, ctl.GetMessageId());
    EXPECT_EQ(c.action, ctl.GetActionId());
  }
}

TEST(NSCntlr, CarriesTheEnclosuresWholeTraffic) {
  tavtest::TestInstallation install;
  Rig rig(21);
  rig.Sample(6, 2);  // 100 reads at 4 ms and 50 writes at 8 ms
  NSCntlr& ctl = rig.controller;
  EXPECT_DOUBLE_EQ(150, ctl.GetTransfersMetric().GetCurrent());
  EXPECT_DOUBLE_EQ(8, ctl.GetThroughput().GetCurrent());
  // The mean is weighted by transfers: 100 * 4 + 50 * 8 is 800 ms over 150 transfers, about 5.33
  // ms. The same 800 ms of work per second make the queue length of 0.8.
  EXPECT_NEAR(800.0 / 150, ctl.GetMillisecPerTransferMetric().GetCurrent(), 1e-9);
  EXPECT_NEAR(0.8, ctl.GetQueueLengthMetric().GetCurrent(), 1e-9);
  EXPECT_DOUBLE_EQ(150, ctl.GetControllerSample().GetTransfers());

  // The enclosure's next total replaces the last one, it does not add to it.
  rig.enclosure.GetTotalSample().Reset();
  // An idle enclosure still counts as a successful sample, with zero transfers and no division by
  // them showing up in the results.
  ASSERT_TRUE(ctl.SampleMetrics());
  EXPECT_DOUBLE_EQ(0, ctl.GetTransfersMetric().GetCurrent());
  EXPECT_DOUBLE_EQ(0, ctl.GetPortUtilizationMetric().GetCurrent());
}

// Port utilization is listed for the model with a known link speed and left out for speeds 0 and
// -1.
TEST(NSCntlr, DisplayMetricsAndWindows) {
  tavtest::TestInstallation install;
  ASSERT_TRUE(AddTestModels());
  for (int32_t modelId : {21, 23, 91}) {
    SCOPED_TRACE(modelId);
    Rig rig(modelId, 30);
    NSCntlr& ctl = rig.controller;
    ASSERT_TRUE(ctl.BuildDisplayMetrics());
    ASSERT_TRUE(ctl.BuildDisplayMetrics());  // built again, not appended
    const auto& shown = ctl.GetDisplayMetrics();
    const bool port = modelId == 21;
    ASSERT_EQ(port ? 5u : 4u, shown.size());
    // Addresses are compared, so the list must point to the controller's own metrics and not to
    // copies.
    EXPECT_EQ(&ctl.GetTransfersMetric(), shown[0]);
    EXPECT_EQ(&ctl.GetThroughput(), shown[1]);
    EXPECT_EQ(&ctl.GetMillisecPerTransferMetric(), shown[2]);
    EXPECT_EQ(&ctl.GetQueueLengthMetric(), shown[3]);
    if (port) {
      EXPECT_EQ(kPortUtilization, shown[4]->GetName());
    }
    // The requested window of 30 is cut to 25, and the metrics must share that length, including
    // the port metric when it is not displayed.
    EXPECT_EQ(25, ctl.GetAnalysisSamples());
    for (SnmpMetric* m : {&ctl.GetTransfersMetric(), &ctl.GetThroughput(), &ctl.GetMillisecPerTransferMetric(),
                          &ctl.GetQueueLengthMetric(), &ctl.GetPortUtilizationMetric()})
      EXPECT_EQ(25, m->GetAnalysisSamples());
  }
}

TEST(NSCntlr, NamesAndTexts) {
  tavtest::TestInstallation install;
  Rig rig(21);
  NSCntlr& ctl = rig.controller;
  // The node name uses the short model name, while the configuration text further down uses the
  // long one.
  EXPECT_EQ("TVE FAC-2G" + kInSlot + "3", ctl.GetNodeName());
  std::string host;
  // The host name is the enclosure's node name; it is both returned and written to the argument.
  EXPECT_EQ("Shelf East", ctl.GetHostName(host));
  EXPECT_EQ("Shelf East", host);
  EXPECT_EQ(NSCntlr::kControllerKind, ctl.GetControllerKind());
  EXPECT_EQ("TESSELCntlr", ctl.GetTypeName());

  const std::string full = "TVE Fabric Array Controller 2G" + kInSlot + "3";
  struct Case {
    int32_t role;
    std::string line;
  };
  // Roles 3 and 4 put a label before the name. Other values, such as -1 and 5, give the bare name
  // without an error.
  const Case cases[] = {
      {3, "<!=FCAT_Active_Ctrl=RUXMSG><b>Active controller:</b> <!/FCAT_Active_Ctrl>" + full},
      {4, "<!=FCAT_Standby_Ctrl=RUXMSG><b>Standby controller:</b> <!/FCAT_Standby_Ctrl>" + full},
      {-1, full},
      {5, full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    ctl.SetControllerRole(c.role);
    TextLines lines;
    ctl.WriteConfigText(lines);
    EXPECT_EQ((TextLines{"<!=STO_Controller_Cfg_Hdr=RUXMSG>*Controller Configuration<!/STO_Controller_Cfg_Hdr>",
                         c.line}),
              lines);
  }

  TextLines analysis;
  // The return value is true here although no issue is found; ListConfigIssues below is the call
  // that answers false.
  EXPECT_TRUE(ctl.WriteStaticAnalysis(analysis));
  EXPECT_EQ((TextLines{"<b>TVE FAC-2G" + kInSlot +
                       "3:</b> <!=STO_No_Cfg_Issues=RUXMSG>No configuration issues identified<!/STO_No_Cfg_Issues>"}),
            analysis);
  TextLines issues;
  EXPECT_FALSE(ctl.ListConfigIssues(issues));
  EXPECT_TRUE(issues.empty());

  // A controller with no enclosure, model or samples must still answer: no verdict, message 8100
  // and an empty host name.
  NSCntlr fresh;
  EXPECT_EQ(0, fresh.GetPerformance());
  EXPECT_EQ(8100, fresh.GetMessageId());
  std::string none = "x";
  EXPECT_EQ("", fresh.GetHostName(none));
}

TEST(NSCntlr, RowsOnTheProductCatalog) {
  tavtest::TestInstallation install;
  ASSERT_TRUE(AddTestModels());
  // The four controllers cover a known port speed, speed 0, an id without a row and an unreadable
  // speed. They take slots 3 to 6, which keeps the rows apart and gives the sort order of the
  // queries.
  Rig withPort(93);
  withPort.controller.SetNodeSeq(7);
  withPort.Sample(150, 30, 2);
  withPort.controller.AnalyzePerformance();
  // Set after the analysis, so the value 3 in the subtree column is the one given here.
  withPort.controller.SetSubtreeStatus(3);
  Rig withoutPort(23);
  withoutPort.controller.SetSlot(4);
  withoutPort.controller.SetNodeSeq(8);
  withoutPort.Sample(10, 0);
  withoutPort.controller.AnalyzePerformance();
  Rig unknown(99);
  unknown.controller.SetSlot(5);
  Rig unreadable(91);
  unreadable.controller.SetSlot(6);
  unreadable.Sample(190, 0);

  StatementList statements;
  for (Rig* r : {&withPort, &withoutPort, &unknown, &unreadable}) {
    EXPECT_TRUE(r->controller.AppendConfigRows(42, "2006-01-31 10:20:30", statements));
    EXPECT_TRUE(r->controller.AppendMetricsRows(42, "2006-01-31 10:20:30", "2006-01-31 10:25:30", statements));
  }
  ASSERT_EQ(8u, statements.size());
  // Each controller appends its configuration and then its metrics, so 3 and 7 are the metrics of
  // the second and fourth. The port column is left out of the statement altogether instead of
  // being written as 0.
  EXPECT_EQ(std::string::npos, statements[3].find("Port_Utilization"));
  EXPECT_EQ(std::string::npos, statements[7].find("Port_Utilization"));
  ASSERT_TRUE(tavtest::RunProductStatements(statements)) << install.LogText();

  // The unknown id is stored as 99 with the unidentified text, and node number 0 appears where
  // none was set.
  EXPECT_EQ((std::vector<std::string>{"42|2006-01-31 10:20:30|7|3|93|TVE Array's Controller",
                                      "42|2006-01-31 10:20:30|8|4|23|TVE Shelf Array Controller",
                                      "42|2006-01-31 10:20:30|0|5|99|" + kUnidentifiedModel,
                                      "42|2006-01-31 10:20:30|0|6|91|TVE Test Controller"}),
            tavtest::ProductRows("SELECT * FROM NS_Controller_Cfg ORDER BY Cntlr_Slot",
                                 {"TAV_Device_Key", "Cfg_Time", "Node_Seq", "Cntlr_Slot", "Model_Id", "Model_Name"}));
  // 150 reads/s at 4 ms and 50 writes/s at 8 ms; a missing Port_Utilization reads as " ".
  EXPECT_EQ((std::vector<std::string>{
                "42|3|2006-01-31 10:25:30|2006-01-31 10:20:30|7|2|3|3|8130|8130|150|180|5.333|0.8|75",
                "42|4|2006-01-31 10:25:30|2006-01-31 10:20:30|8|1|0|0|8100|0|150|10|5.333|0.8| ",
                "42|5|2006-01-31 10:25:30|2006-01-31 10:20:30|0|0|0|0|8100|0|0|0|0|0| ",
                "42|6|2006-01-31 10:25:30|2006-01-31 10:20:30|0|1|0|0|8100|0|150|190|5.333|0.8| "}),
            tavtest::ProductRows("SELECT * FROM NS_Controller_Metrics ORDER BY Controller_Slot",
                                 {"TAV_Device_Key", "Controller_Slot", "Sample_Time", "Cfg_Time", "Node_Seq",
                                  "Analyzed_Samples", "Performance", "Subtree_Status", "Message", "Action",
                                  "Transfers_Per_Sec", "MBytes_Per_Sec", "Millisec_Per_Transfer", "Queue_Length",
                                  "Port_Utilization"}));
}

}  // namespace

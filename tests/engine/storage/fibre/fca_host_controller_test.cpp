// Fibre-channel host bus adapters: the factory over the fixture server's PCI records and
// in-test records against the reference rows, the model lookup, port utilisation and its
// analysis, and the adapter's texts.
#include "engine/storage/fibre/fca_host_controller.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/components/pci_device.h"
#include "engine/components/pci_subsystem.h"
#include "engine/framework/agent_version_info.h"
#include "engine/storage/fibre/fibre_array.h"
#include "engine/storage/fibre/storage_attachment.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"

namespace {

// The expected texts include the message tags around the words, since the adapter hands out its
// texts with the tags in place.
constexpr const char* kUnidentified =
    "<!=FCAHCT_Un_Fibre_Ch_HBA=RUXMSG>Unidentified Fibre Channel HBA<!/FCAHCT_Un_Fibre_Ch_HBA>";
constexpr const char* kNoEnclosures = "<!=FCAHCT_No_Enclosures=RUXMSG>No enclosures detected.<!/FCAHCT_No_Enclosures>";
constexpr const char* kDisksHeading =
    "<!=FCAHCT_Windows_Physical_Disks=RUXMSG>*Windows Physical Disks<!/FCAHCT_Windows_Physical_Disks>";

// Two rows for one name with different models make that name ambiguous, which the factory test
// uses for the dual port adapter.
std::string NameRow(const std::string& pciName, int model) {
  return "INSERT INTO Supported_FC_HBA_Names (PCI_Name, Model_Id) VALUES ('" + pciName + "', " + std::to_string(model) +
         ")";
}

// Runs the factory over the PCI records of a served Windows agent plus three made here. A board is
// recognised when its name has exactly one row; a name with two rows and the generic names are
// left unclaimed, even where a generic name has a row.
TEST(FCAHostControllerFactory, RecognisesOnlyBoardNamesOfExactlyOneRow) {
  tavtest::TestInstallation install;
  // Rows for fixture names too, so that a generic name that were looked up would be found.
  ASSERT_TRUE(tavtest::RunProductStatements({
      NameRow("Fibre Channel Port", 2),
      NameRow("ISA Bridge", 1),  // differs from the generic "ISA bridge" in case only
      NameRow("Dual Port Fibre Channel Adapter", 1),
      NameRow("Dual Port Fibre Channel Adapter", 2),
      NameRow("RAM", 1),
      NameRow("PCI-to-PCI bridge", 1),
  }));
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Serve("server-win", AgentVersionInfo::kOsWindows));
  PCISubsystem pci;
  ASSERT_TRUE(pci.LoadConfig(agent.session, nullptr));

  PCIDevice ram, bridge, quoted;
  ram.SetName("RAM");
  bridge.SetName("PCI-to-PCI bridge");
  quoted.SetName("TVE Host's Fibre Channel Adapter 4000");  // a row of the reference data
  quoted.SetSlot(4);
  // This is the test's own list of pointers; the records stay with the subsystem or on the stack,
  // and both outlive the adapters made below.
  std::vector<PCIDevice*> records = pci.GetDevices();
  // Without this check an agent that delivered no records would leave just the three local ones to
  // test.
  ASSERT_FALSE(records.empty());
  records.insert(records.end(), {&ram, &bridge, &quoted});

  // Keeps the adapters alive to the end of the test, because the records point to them as their
  // claimants.
  std::vector<std::unique_ptr<FCAHostController>> made;
  std::vector<std::string> found;
  for (PCIDevice* d : records) {
    // Records that are empty or already have a claimant are passed over, so the null claimant of
    // the others is a known starting point.
    if (d->IsEmpty() || d->GetClaimant() != nullptr) continue;
    // Copied before the factory runs, because a successful claim replaces the record's name with
    // the model name.
    const std::string board = d->GetName();
    std::unique_ptr<FCAHostController> hba = FCAHostController::CreateFromPciDevice(*d);
    if (!hba) {
      EXPECT_EQ(board, d->GetName()) << "an unrecognised record keeps its name";
      continue;
    }
    SCOPED_TRACE(board);
    EXPECT_EQ(hba.get(), d->GetClaimant());
    EXPECT_EQ(hba->GetModelName(), d->GetName());  // the claimed record shows the model name
    EXPECT_FALSE(hba->IsAgentReported());
    EXPECT_TRUE(hba->IsPerformanceUnknown());
    // The factory looks at one record at a time, so every adapter leaves it with the same first
    // index.
    EXPECT_EQ(FCAHostController::kFirstPciHbaIndex, hba->GetHbaIndex());
    EXPECT_EQ(d->GetSlot(), hba->GetPciSlot());
    found.push_back(board + " -> " + hba->GetShortModelName() + " " + std::to_string(hba->GetHbaMBytesPerSec()));
    made.push_back(std::move(hba));
  }
  // Sorting makes the comparison independent of the order in which the records were delivered.
  std::sort(found.begin(), found.end());
  // The list is exact: the dual port name with its two rows is absent, and so is anything matched
  // by a generic name. The speeds follow the models, 100, 200 and 400 MBytes per second.
  EXPECT_EQ((std::vector<std::string>{"Fibre Channel Port -> TVE FHA-2000 200", "ISA Bridge -> TVE FHA-1000 100",
                                      "TVE Host's Fibre Channel Adapter 4000 -> TVE FHA-4000 400"}),
            found);
  EXPECT_EQ(nullptr, ram.GetClaimant());
  EXPECT_EQ(nullptr, bridge.GetClaimant());
  // The record takes the full model name, while the list above was built with the short one.
  EXPECT_EQ("TVE Fabric Host Adapter 4000", quoted.GetName());
}

// No test installation is set up here. The same card name does give an adapter in the fixture test
// further down, so the missing database is what makes the factory return null and leave the record
// unclaimed.
TEST(FCAHostControllerFactory, WithoutADatabaseNothingIsMade) {
  PCIDevice card;
  card.SetName("TVE FHA-2000 Fibre Channel Adapter");
  EXPECT_EQ(nullptr, FCAHostController::CreateFromPciDevice(card));
  EXPECT_EQ(nullptr, card.GetClaimant());
}

// An array whose I/O the test sets; the adapter reads it through its attachment records.
struct StubArray : FibreArray {
  // Handed out by reference, so a change made by the test is seen at the adapter's next sample.
  ReadWriteSample sample;
  const ReadWriteSample& GetReadWriteSample() override { return sample; }
};

// The adapter reaches the array through plain pointers to the fixture's attachment and array.
// Adapters are locals of the tests, so they are gone before those members are destroyed.
class FCAHostControllerTest : public ::testing::Test {
 protected:
  // An agent-reported adapter of the model with its port reaching the stub array.
  std::unique_ptr<FCAHostController> Attached(int model) {
    auto hba = std::make_unique<FCAHostController>();
    hba->SetModelId(model);
    m_attachment.SetFibreArray(&m_array);
    hba->AddAttachment(&m_attachment);
    hba->InitializeDisplayMetrics();
    // A window of two samples matches the two rounds of Run, after which the analysis has enough
    // to give a status.
    hba->SetAnalysisSamples(2);
    return hba;
  }
  void Run(FCAHostController& hba, double readMBytes, double writeMBytes) {
    // Both operation counts must be above zero, as a sample drops the MBytes of a side without
    // operations. The load is the same in both rounds, so the averages equal the values passed in.
    m_array.sample.SetReadWrite(10, 10, readMBytes, writeMBytes, 2, 2);
    for (int i = 0; i < 2; ++i) {
      hba.SampleMetrics();
      hba.AnalyzePerformance();
    }
  }

  tavtest::TestInstallation m_install;
  StubArray m_array;
  StorageAttachment m_attachment;
};

// Utilisation is the busier direction as a percentage of the adapter's speed. At 1 Gbit, which is
// 100 MBytes per second, 30 read and 80 written give 80 percent; at 2 Gbit the same load gives 80
// / 200 = 40 percent. Both limits belong to the higher level: 60 is high and 70 very high.
TEST_F(FCAHostControllerTest, PortUtilizationAndItsThresholds) {
  struct Case {
    const char* name;
    int model;  // 99 has no row: 1 Gbit
    double read, write, utilization;
    // The status is 1, 2 or 3 from normal to very high, and an action accompanies just the
    // highest.
    int status, message, action;
  };
  const Case cases[] = {
      {"just below 60", 99, 59.99, 0, 59.99, 1, 5110, 0},
      {"60 is already high", 99, 60.0, 0, 60.0, 2, 5120, 0},
      {"70 is already very high", 99, 0, 70.0, 70.0, 3, 5130, 5130},
      {"the busier direction counts", 99, 30, 80, 80.0, 3, 5130, 5130},
      {"a model without a speed is idle", 5, 30, 80, 0.0, 1, 5110, 0},
      {"2 Gbit", 2, 30, 80, 40.0, 1, 5110, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FCAHostController> hba = Attached(c.model);
    Run(*hba, c.read, c.write);
    EXPECT_NEAR(c.utilization, hba->GetPortUtilizationMetric().GetCurrent(), 1e-9);
    // Throughput adds both directions, unlike utilisation: 30 and 80 give 110 here but count as 80
    // there.
    EXPECT_DOUBLE_EQ(c.read + c.write, hba->GetThroughput().GetCurrent());
    EXPECT_EQ(c.status, hba->GetPerformance());
    EXPECT_EQ(c.message, hba->GetMessageId());
    EXPECT_EQ(c.action, hba->GetActionId());
  }
}

TEST_F(FCAHostControllerTest, ModelLookupAndTheUnidentifiedAdapter) {
  FCAHostController known;
  known.SetModelId(13);
  EXPECT_EQ("TVE Fabric Host Adapter 2002 Dual Channel", known.GetModelName());
  EXPECT_EQ("TVE FHA-2002", known.GetShortModelName());
  EXPECT_EQ(2, known.GetHbaGbit());
  EXPECT_EQ(200, known.GetHbaMBytesPerSec());
  EXPECT_EQ(2048, known.GetSupportedSpeed().GetCode());

  FCAHostController unknown;
  // A model without a row falls back to 1 Gbit, which the utilisation cases with model 99 rely on.
  unknown.SetModelId(77);
  EXPECT_EQ(kUnidentified, unknown.GetModelName());
  EXPECT_EQ(1, unknown.GetHbaGbit());
  EXPECT_EQ(100, unknown.GetHbaMBytesPerSec());
}

TEST_F(FCAHostControllerTest, TooFewSamplesAndAdaptersOfUnknownPerformance) {
  std::unique_ptr<FCAHostController> reported = Attached(2);
  // One sample of the two needed: the status stays 0 and the message reports this instead of a
  // load.
  reported->SampleMetrics();
  reported->AnalyzePerformance();
  EXPECT_EQ(0, reported->GetPerformance());
  EXPECT_EQ(5100, reported->GetMessageId());

  PCIDevice card;
  card.SetName("TVE FHA-2000 Fibre Channel Adapter");
  std::unique_ptr<FCAHostController> factory = FCAHostController::CreateFromPciDevice(card);
  ASSERT_NE(nullptr, factory);
  factory->SetAnalysisSamples(2);
  std::vector<int> seen;
  // The factory's adapter has no attachments to measure, so its message is the same in both
  // rounds. The status still waits for the window: 0 after the first sample, 1 after the second.
  for (int i = 0; i < 2; ++i) {
    factory->SampleMetrics();
    factory->AnalyzePerformance();
    seen.push_back(factory->GetPerformance());
    EXPECT_EQ(5111, factory->GetMessageId());
  }
  EXPECT_EQ((std::vector<int>{0, 1}), seen);
  EXPECT_DOUBLE_EQ(0, factory->GetPortUtilizationMetric().GetCurrent());  // no records: zeros
}

TEST_F(FCAHostControllerTest, NavigationNameAndStaticAnalysis) {
  FCAHostController hba;
  hba.SetModelId(2);
  // Slot 0 is left out of the name, and so is a port that was not set.
  hba.SetPciSlot(0);
  EXPECT_EQ("TVE FHA-2000", hba.GetNodeName());
  hba.SetHbaPort(2);
  hba.SetPciSlot(4);
  const std::string name =
      "TVE FHA-2000<!=STO_Port_in_Nav=RUXMSG>: Port <!/STO_Port_in_Nav>2<!=RUXCT_In_Slot=RUXMSG> in Slot <!/RUXCT_In_Slot>4";
  EXPECT_EQ(name, hba.GetNodeName());
  TextLines lines;
  EXPECT_TRUE(hba.WriteStaticAnalysis(lines));
  EXPECT_EQ(TextLines{"<b>" + name + ":</b>"}, lines);
  EXPECT_EQ(0u, hba.GetConfigIssueFlags());
}

TEST_F(FCAHostControllerTest, InventoryWithAndWithoutEnclosures) {
  FCAHostController alone;
  alone.SetModelId(2);
  alone.SetWorldWidePortName("50:01:43:80:00:0a:bc:01");
  TextLines lines;
  alone.WriteConfigText(lines);
  // Guards the fixed index below, so that a text cut short fails the test instead of reading past
  // the end.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ("TVE Fabric Host Adapter 2000", lines[1]);
  EXPECT_EQ(kNoEnclosures, lines.back());
  EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), kDisksHeading));

  std::unique_ptr<FCAHostController> hba = Attached(2);
  hba->SetHbaPort(1);
  m_array.SetArrayName("E1");
  // The two ports differ on purpose: the attachment line must show the attachment's port 2, while
  // the adapter's own port 1 appears near the top.
  m_attachment.SetPort(2);
  lines.clear();
  hba->WriteConfigText(lines);
  const auto attached = std::find(lines.begin(), lines.end(),
                                  "E1<!=SAT_Is_Attached_Port=RUXMSG> is attached to Port <!/SAT_Is_Attached_Port>2"
                                  "<!=SAT_Period=RUXMSG>.<!/SAT_Period>");
  ASSERT_NE(lines.end(), attached);
  EXPECT_EQ("<!=STO_Port_Space=RUXMSG>Port <!/STO_Port_Space>1", lines[2]);
  EXPECT_EQ((TextLines{"<br>", kDisksHeading}), TextLines(attached + 1, lines.end()));  // the stub holds no disks
}

}  // namespace

#include "engine/storage/storage_subsystem.h"

#include "engine/storage/array/rux_tessel_cntlr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/temp_dir.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kStorageAgent = "10.0.0.43";
const std::string kWinDisks = ".1.3.6.1.4.1.32473.19.2.7.2.1.";
const int kStorageWindowsServer = 17;

std::unique_ptr<Controller> MakeController(const char* typeName, int slot, int model) {
  auto c = std::make_unique<Controller>(typeName);
  c->SetPciSlot(slot);
  c->SetModelId(model);
  c->SetModelName(std::string(typeName) + " " + std::to_string(slot) + "/" + std::to_string(model));
  return c;
}

std::unique_ptr<FCAHostController> MakeHba(int slot, int model) {
  auto c = std::make_unique<FCAHostController>();
  c->SetPciSlot(slot);
  c->SetModelId(model);
  c->SetModelName("HBA " + std::to_string(slot) + "/" + std::to_string(model));
  return c;
}

// A scripted agent with a Windows disk table of the given names (index values 0, 1, ...)
// and nothing else of storage.
class StorageRoot : public ::testing::Test {
 protected:
  StorageRoot() : m_use(m_fake) {}
  void Serve(const std::vector<std::string>& diskNames, int osType = kStorageWindowsServer) {
    m_fake.SetInteger(kStorageAgent, "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);  // the open's probe
    for (size_t i = 0; i < diskNames.size(); ++i) {
      const std::string index = std::to_string(i);
      m_fake.SetInteger(kStorageAgent, "public", kWinDisks + "1." + index, static_cast<int>(i));
      m_fake.SetText(kStorageAgent, "public", kWinDisks + "2." + index, diskNames[i]);
      for (int column = 8; column <= 13; ++column)
        m_fake.SetGauge(kStorageAgent, "public", kWinDisks + std::to_string(column) + "." + index, 1000 * (i + 1));
    }
    m_agent.session.SetAgent(kStorageAgent);
    m_agent.session.SetCommunity("public");
    ASSERT_TRUE(m_agent.session.OpenSession());
    m_agent.info.SetOsType(osType);
  }
  bool Load() { return m_storage.LoadConfig(m_agent.session, &m_agent.info); }
  // The tree file's lines of the storage node.
  std::vector<std::string> TreeLines() {
    tavtest::TempDir dir;
    const std::string path = dir.File("tree.txt");
    FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_TRUE(m_storage.WriteConfigTree(file));
    std::fclose(file);
    std::vector<std::string> lines;
    file = std::fopen(path.c_str(), "r");
    for (char buffer[1024]; std::fgets(buffer, sizeof buffer, file);) lines.push_back(buffer);
    std::fclose(file);
    return lines;
  }
  std::vector<std::string> ChildKeys() {
    std::vector<std::string> keys;
    for (int i = 0; i < m_storage.GetChildCount(); ++i) keys.push_back(m_storage.GetChild(i)->GetNodeKey());
    return keys;
  }
  std::vector<std::string> ControllerNames() {
    std::vector<std::string> names;
    for (Controller* c : m_storage.GetControllers()) names.push_back(c->GetModelName());
    return names;
  }

  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  tavtest::StorageTestAgent m_agent;
  StorageSubsystem m_storage;
};

TEST_F(StorageRoot, ServerWithoutStorage) {
  Serve({});
  EXPECT_EQ("<!=STOSST_Storage_Tree=RUXMSG>Storage<!/STOSST_Storage_Tree>", m_storage.GetNodeName());
  TextLines lines;
  EXPECT_FALSE(m_storage.WriteStaticAnalysis(lines));  // not loaded yet
  EXPECT_EQ((TextLines{"<!=STOSST_Storage=RUXMSG>*Storage<!/STOSST_Storage>",
                       "<!=STOSST_Not_Collected_LMA=RUXMSG>Storage information could not be collected from the "
                       "Lumerak Management agent.<!/STOSST_Not_Collected_LMA>"}),
            lines);
  EXPECT_FALSE(m_storage.AnalyzePerformance());
  EXPECT_EQ(4001, m_storage.GetMessageId());

  m_agent.info.SetVersionForTest("6.40.0.0");  // recent enough: no agent issue
  ASSERT_TRUE(Load());
  EXPECT_FALSE(Load());  // loaded: nothing to do until the next reset
  m_storage.BuildTree();
  EXPECT_EQ(0, m_storage.GetChildCount());
  EXPECT_EQ((std::vector<std::string>{
                "\"Server\", 1, \"Storage\", \"<!=STOSST_Storage_Tree=RUXMSG>Storage<!/STOSST_Storage_Tree>\", "
                "0, Storage \n"}),
            TreeLines());
  lines.clear();
  EXPECT_TRUE(m_storage.WriteStaticAnalysis(lines));
  EXPECT_EQ((TextLines{"<!=STOSST_Storage=RUXMSG>*Storage<!/STOSST_Storage>", "<br>"}), lines);

  // Nothing to read is a complete collection, so the server's samples are good.
  m_storage.SetAnalysisSamples(2);
  for (int sample = 1; sample <= 2; ++sample) {
    SCOPED_TRACE(sample);
    EXPECT_TRUE(m_storage.CollectMetrics(m_agent.session));
    EXPECT_TRUE(m_storage.CollectedAll());
    EXPECT_TRUE(m_storage.SampleMetrics());
    EXPECT_TRUE(m_storage.AnalyzePerformance());
  }
  EXPECT_EQ(1, m_storage.GetPerformance());
  EXPECT_EQ(4011, m_storage.GetMessageId());
  EXPECT_EQ(0, m_storage.GetBytesPerSample());
}

TEST_F(StorageRoot, DisksThatAnswerNothingAreNothingCollected) {
  Serve({"0 C:"});
  ASSERT_TRUE(Load());
  m_fake.FailRequests(kStorageAgent, "", 100);
  EXPECT_TRUE(m_storage.CollectMetrics(m_agent.session));
  EXPECT_TRUE(m_storage.CollectedNone());
}

TEST_F(StorageRoot, UntracedDiskKeysCountAcrossKinds) {
  Serve({"0 C:"});
  ASSERT_TRUE(Load());
  m_storage.GetAta().AddController(MakeController("IDECntlr", 2, 1));
  auto array = std::make_unique<RUXTesselCntlr>();
  array->SetPciSlot(0);  // embedded: no issue for having no drives
  m_storage.GetArrays().AddController(std::move(array));
  m_storage.BuildTree();
  const std::vector<std::string> lines = TreeLines();
  EXPECT_EQ((std::vector<std::string>{"Storage-UD-0", "Storage-AC-1", "Storage-IC-2"}), ChildKeys());
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("\"Storage\", 2, \"Storage-UD-0\", \"<!=STO_Disk_SP=RUXMSG>Disk <!/STO_Disk_SP>0 C:\", 0, HardDrive \n",
            lines[1]);
  EXPECT_EQ(88 + 82, m_storage.GetBytesPerSample());  // the disk and the array controller

  // One untraced disk: issue bit 2 with the text of the server's system.
  EXPECT_EQ(2u, m_storage.GetConfigIssueFlags() & 2);
  TextLines issues;
  m_storage.WriteConfigIssues(issues, 2);
  EXPECT_EQ((TextLines{"<!=STOSST_Not_Traced_Support_Storage=RUXMSG>One or more Windows Physical Disks cannot be "
                       "traced to the supporting storage.<!/STOSST_Not_Traced_Support_Storage>"}),
            issues);
  m_agent.info.SetOsType(AgentVersionInfo::kOsLinux);
  issues.clear();
  m_storage.WriteConfigIssues(issues, 2);
  EXPECT_EQ((TextLines{"<!=STOSST_Not_Traced_Support_Storage1=RUXMSG>One or more Linux Physical Disks cannot be "
                       "traced to the supporting storage.<!/STOSST_Not_Traced_Support_Storage1>"}),
            issues);

  EXPECT_TRUE(m_storage.CollectMetrics(m_agent.session));
  m_storage.SampleMetrics();
  EXPECT_TRUE(m_storage.AnalyzePerformance());
  EXPECT_EQ(0, m_storage.GetPerformance());
  EXPECT_EQ(4001, m_storage.GetMessageId());  // few samples, a disk not traced
  EXPECT_FALSE(m_storage.IsValid());
  // The node's metrics are the disks' totals: 1 + 1 per second, 0.001 + 0.001 MBytes.
  EXPECT_DOUBLE_EQ(2.0, m_storage.GetTransfersMetric().GetCurrent());
  EXPECT_DOUBLE_EQ(0.002, m_storage.GetMBytesMetric().GetCurrent());
}

TEST_F(StorageRoot, ControllerOrder) {
  Serve({});
  struct Case {
    const char* name;
    int hbaModel;  // of an adapter in slot 2 added behind the three SCSI controllers; -1: none
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // X (slot 2), X' (slot 2, same model), Y (slot 1): the exchange sort moves X behind X'.
      {"equal keys", -1, {"SCSICntlr 1/4", "SCSICntlr 2/4 X'", "SCSICntlr 2/4 X"}},
      // The lower model goes first in its slot, and the swaps turn X and X' round again.
      {"same slot by model", 3, {"SCSICntlr 1/4", "HBA 2/3", "SCSICntlr 2/4 X", "SCSICntlr 2/4 X'"}},
      {"model-5 adapter left out", 5, {"SCSICntlr 1/4", "SCSICntlr 2/4 X'", "SCSICntlr 2/4 X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StorageSubsystem storage;
    ASSERT_TRUE(storage.LoadConfig(m_agent.session, nullptr));
    storage.GetScsi().AddController(MakeController("SCSICntlr", 2, 4))->SetModelName("SCSICntlr 2/4 X");
    storage.GetScsi().AddController(MakeController("SCSICntlr", 2, 4))->SetModelName("SCSICntlr 2/4 X'");
    storage.GetScsi().AddController(MakeController("SCSICntlr", 1, 4));
    if (c.hbaModel >= 0) storage.GetFibreChannel().AddHba(MakeHba(2, c.hbaModel));
    storage.BuildTree();
    std::vector<std::string> names;
    for (Controller* k : storage.GetControllers()) names.push_back(k->GetModelName());
    EXPECT_EQ(c.want, names);
    EXPECT_EQ(static_cast<int>(c.want.size()), storage.GetChildCount());
  }
}

TEST_F(StorageRoot, TwentyControllersStayInDiscoveryOrder) {
  Serve({});
  ASSERT_TRUE(Load());
  std::vector<std::string> want;
  for (int slot = 19; slot >= 1; --slot)
    want.push_back(m_storage.GetScsi().AddController(MakeController("SCSICntlr", slot, 1))->GetModelName());
  want.push_back(m_storage.GetFibreChannel().AddHba(MakeHba(0, 5))->GetModelName());  // model 5 stays
  m_storage.BuildTree();
  EXPECT_EQ(want, ControllerNames());
  EXPECT_EQ(20, m_storage.GetChildCount());
}

TEST_F(StorageRoot, FibreArrayLines) {
  Serve({});
  ASSERT_TRUE(Load());
  struct Array { const char* name; const char* serial; int model; };
  for (const Array& a : {Array{"Zephyr \"B\"", "ZB01", 2}, Array{"Array A", "AA7", 7}}) {
    auto array = std::make_unique<FibreArray>();
    array->SetArrayName(a.name);
    array->SetArraySerial(a.serial);
    array->LookupModel(a.model);
    m_storage.GetFibreChannel().AddFibreArray(std::move(array));
  }
  m_storage.BuildTree();
  const std::vector<std::string> lines = TreeLines();
  ASSERT_EQ(3u, lines.size());
  // Sorted by name; the shared-enclosure model carries its serial.
  EXPECT_EQ("\"Storage\",  2, \"Storage-FCSB-0\",  \"Array A\", 0, FIBREARRAY, \"AA7\"\n", lines[1]);
  EXPECT_EQ("\"Storage\",  2, \"Storage-FCSB-1\",  \"Zephyr \\\"B\\\"\", 0, FIBREARRAY\n", lines[2]);
  // Each line is a list of script arguments (the page defines the type words).
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    auto run = platform::process::Run(
        "node", {"-e", "const FIBREARRAY = 'FIBREARRAY'; console.log(JSON.stringify([" + lines[i] + "]))"});
    ASSERT_TRUE(run.Succeeded()) << run.output;
    EXPECT_EQ(i == 1 ? "[\"Storage\",2,\"Storage-FCSB-0\",\"Array A\",0,\"FIBREARRAY\",\"AA7\"]\n"
                     : "[\"Storage\",2,\"Storage-FCSB-1\",\"Zephyr \\\"B\\\"\",0,\"FIBREARRAY\"]\n",
              run.output);
  }
  TextLines inventory;
  m_storage.GetFibreChannel().AddHba(MakeHba(3, 1));
  m_storage.WriteInventorySummary(inventory);
  EXPECT_EQ((TextLines{"2<!=STOSST_NS_Enclosures=RUXMSG> Network Storage Enclosures<!/STOSST_NS_Enclosures>"
                       "<!=STOSST_Accessed_Through=RUXMSG> accessed through <!/STOSST_Accessed_Through>"
                       "<!=STOSST_1_FB_CH_HBA=RUXMSG>1 Fibre Channel HBA<!/STOSST_1_FB_CH_HBA>"}),
            inventory);
}

TEST_F(StorageRoot, OldAgentsNameTheVersionTheyNeed) {
  Serve({});
  // One ATA disk row (controller 1, disk 0).
  const std::string ataDisk = ".1.3.6.1.4.1.32473.14.2.4.1.1.";
  m_fake.SetInteger(kStorageAgent, "public", ataDisk + "2.1.0", 0);
  m_fake.SetText(kStorageAgent, "public", ataDisk + "3.1.0", "QX-40A");
  for (int column : {6, 8, 11, 12, 13, 14}) m_fake.SetInteger(kStorageAgent, "public", ataDisk + std::to_string(column) + ".1.0", 2);
  m_agent.info.SetVersionForTest("6.10.0.0");
  ASSERT_TRUE(Load());
  ASSERT_EQ(1, m_storage.GetAta().GetDiskCount());
  EXPECT_EQ(8u | 16u, m_storage.GetConfigIssueFlags());
  TextLines lines;
  EXPECT_TRUE(m_storage.WriteStaticAnalysis(lines));
  EXPECT_EQ((TextLines{"<!=STOSST_Storage=RUXMSG>*Storage<!/STOSST_Storage>",
                       "<!=STOSST_Up_DV_Mgt_Agnt_Ver=RUXMSG>Upgrade DV Management Agents to higher version "
                       "<!/STOSST_Up_DV_Mgt_Agnt_Ver>6.40.0.0<!=STOSST_Sup_ATA_Storage=RUXMSG> to support ATA "
                       "Storage.<!/STOSST_Sup_ATA_Storage>",
                       "<!=STOSST_Up_DV_Mgt_Agnt_Ver=RUXMSG>Upgrade DV Management Agents to higher version "
                       "<!/STOSST_Up_DV_Mgt_Agnt_Ver>6.40.0.0<!=STOSST_Sup_Storage_Analysis=RUXMSG> to support "
                       "Storage Analysis.<!/STOSST_Sup_Storage_Analysis>",
                       "<br>"}),
            lines);
}


// The fixture servers served by the simulator: the disks that no SCSI disk, logical drive or
// ATA disk claims become the node's untraced children, beside the controllers, and the issue
// names the server's system.
TEST(StorageRootFixture, UntracedDisksOfBothServers) {
  struct Case {
    const char* community;
    int osType;
    int osDisks;
    int untraced;
    int controllers;  // SCSI adapters, array and IDE controllers
    int fibre;        // fibre-channel adapters shown (model 5 is not) and fibre arrays
    int familyBytes;  // the SCSI adapter with its buses and disks, the array storage and the fibre channel
    const char* issue;  // null: every disk traced
  };
  const Case cases[] = {
      {"server-win", kStorageWindowsServer, 8, 1, 1 + 3 + 1, 2 + 1,
       (74 + 3 * 67 + 5 * 97) + (3 * 82 + 2 * 74 + 96 + (5 + 3) * 97) + (2 * 99 + 77 + 3 * 74),
       "<!=STOSST_Not_Traced_Support_Storage=RUXMSG>One or more Windows Physical Disks cannot be traced to the "
       "supporting storage.<!/STOSST_Not_Traced_Support_Storage>"},
      {"server-linux", AgentVersionInfo::kOsLinux, 3, 0, 2, 1, 2 * 99 + 77, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.community);
    tavtest::StorageTestAgent served;
    ASSERT_TRUE(served.Serve(c.community, c.osType));
    StorageSubsystem storage;
    ASSERT_TRUE(storage.LoadConfig(served.session, &served.info));
    storage.BuildTree();
    ASSERT_EQ(c.untraced + c.controllers + c.fibre, storage.GetChildCount());
    EXPECT_EQ(c.issue ? 2u : 0u, storage.GetConfigIssueFlags() & 2);
    if (c.issue) {
      TextLines issues;
      EXPECT_TRUE(storage.WriteConfigIssues(issues, 2));
      ASSERT_FALSE(issues.empty());
      EXPECT_EQ(c.issue, issues[0]);  // the SCSI adapter's failed drive follows on the Windows server
    }
    EXPECT_EQ(88 * c.osDisks + c.familyBytes + storage.GetAta().GetBytesPerSample(), storage.GetBytesPerSample());
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/pci_subsystem.h"
#include "engine/storage/array/scsi_subsystem.h"
#include "engine/storage/storage_subsystem.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"

namespace {

const int kWindowsServer = 17;
const char* kAgent = "10.0.0.27";
const std::string kCntlr = ".1.3.6.1.4.1.32473.5.2.2.1.1.";
const std::string kTarget = ".1.3.6.1.4.1.32473.5.2.5.1.1.";
const std::string kDrive = ".1.3.6.1.4.1.32473.5.2.4.1.1.";

ScsiDisk* DiskAt(ScsiSubsystem& scsi, int cntlr, int bus, int id) {
  for (ScsiDisk* d : scsi.GetDisks())
    if (d->GetControllerIndex() == cntlr && d->GetBusNumber() == bus && d->GetScsiId() == id) return d;
  return nullptr;
}

// The Windows fixture server through the storage root, with the product catalogs in place.
class ScsiFixtureServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_agent.Serve("server-win", kWindowsServer));
    ASSERT_TRUE(m_storage.LoadConfig(m_agent.session, &m_agent.info));
    m_storage.BuildTree();
  }
  ScsiSubsystem& Scsi() { return m_storage.GetScsi(); }

  tavtest::TestInstallation m_install;
  tavtest::StorageTestAgent m_agent;
  StorageSubsystem m_storage;
};

TEST_F(ScsiFixtureServer, DiscoveryLinkingAndMapping) {
  ScsiSubsystem& scsi = Scsi();
  // The second row in slot 0 is skipped: one controller, and its disk has no owner.
  ASSERT_EQ(1, scsi.GetScsiControllerCount());
  ScsiCntlr* c = scsi.GetScsiController(0);
  EXPECT_EQ(1, c->GetControllerIndex());
  EXPECT_EQ("<!=SCT_Integrated=RUXMSG>Integrated <!/SCT_Integrated>TVA-2320 U320 Adapter", c->GetNodeName());
  // The bus row, then the created non-pluggable buses 1 and 7.
  ASSERT_EQ(3, c->GetBusCount());
  std::vector<int> numbers;
  for (int i = 0; i < c->GetBusCount(); ++i) numbers.push_back(c->GetBus(i)->GetBusNumber());
  EXPECT_EQ((std::vector<int>{0, 1, 7}), numbers);
  EXPECT_TRUE(c->GetBus(0)->IsPluggable());
  EXPECT_FALSE(c->GetBus(2)->IsPluggable());
  EXPECT_EQ(4, c->GetDiskCount());
  EXPECT_EQ(5u, scsi.GetDisks().size());  // the other type's target is ignored
  ScsiDisk* orphan = DiskAt(scsi, 2, 0, 0);
  ASSERT_NE(nullptr, orphan);
  EXPECT_EQ(nullptr, orphan->GetController());

  ScsiDisk* mapped = DiskAt(scsi, 1, 0, 0);
  ASSERT_NE(nullptr, mapped->GetOsDisk());
  EXPECT_EQ("3 G:", mapped->GetOsDisk()->GetDiskName());
  EXPECT_TRUE(mapped->IsValid());
  // Disk 3 is also the fibre array's drive, which names it last; disk 2 is the adapter's alone.
  ScsiDisk* second = DiskAt(scsi, 1, 0, 1);
  ASSERT_NE(nullptr, second->GetOsDisk());
  EXPECT_EQ("2 F:", second->GetOsDisk()->GetDiskName());
  EXPECT_EQ(c->GetNodeName(), second->GetOsDisk()->GetMappedTo());
  EXPECT_TRUE(DiskAt(scsi, 1, 7, 2)->IsMapped());  // the disk on bus 7 has its bus and its OS disk
  EXPECT_EQ(c->GetBus(2), DiskAt(scsi, 1, 7, 2)->GetBus());
  EXPECT_FALSE(DiskAt(scsi, 1, 1, 4)->IsMapped());
  EXPECT_FALSE(scsi.AreAllDisksMapped());
  // Untraced: 20480017 H: only (the array and IDE storage claim 0, 4, 5 and 6); then the
  // SCSI adapter, the three array controllers, the IDE controller, two fibre-channel
  // adapters and the fibre array.
  EXPECT_EQ(9, m_storage.GetChildCount());
  EXPECT_EQ(74 + 3 * 67 + 5 * 97 + 88 * 8 + m_storage.GetArrays().GetBytesPerSample() +
                m_storage.GetAta().GetBytesPerSample() + m_storage.GetFibreChannel().GetBytesPerSample(),
            m_storage.GetBytesPerSample());

  PCISubsystem pci;
  ASSERT_TRUE(pci.LoadConfig(m_agent.session, &m_agent.info));
  m_storage.LinkControllersToPciDevices(&pci);
  PCIDevice* embedded = pci.FindEmbeddedDevice(PciKindScsi);
  ASSERT_NE(nullptr, embedded);
  EXPECT_EQ(c, embedded->GetClaimant());
}

TEST_F(ScsiFixtureServer, PagesAndAnalysis) {
  ScsiCntlr* c = Scsi().GetScsiController(0);
  TextLines page;
  c->WriteConfigText(page);
  ASSERT_GE(page.size(), 11u);
  EXPECT_EQ("TVA-2320 Dual Channel Wide Ultra320 SCSI Adapter", page[1]);
  EXPECT_EQ("2 Wide Ultra320 SCSI<!=SCT_Ports=RUXMSG> Ports (<!/SCT_Ports>3<!=SCT_Ports_Assigned_Bracket=RUXMSG> ports "
            "assigned)<!/SCT_Ports_Assigned_Bracket>",
            page[3]);
  EXPECT_EQ("4<!=SCT_SCSI_Drive=RUXMSG> SCSI Drive(s)<!/SCT_SCSI_Drive>", page[4]);
  EXPECT_EQ("<!=SCT_Win_Phy_Disk_B=RUXMSG>Windows Physical Disk <b><!/SCT_Win_Phy_Disk_B>3 G:<!=SCT_B_Is_Disk=RUXMSG></b> "
            "is Disk <!/SCT_B_Is_Disk>0<!=SCT_In=RUXMSG> in <!/SCT_In>" +
                c->GetBus(0)->GetNodeName() + "<!=SCT_Space=RUXMSG> <!/SCT_Space>",
            page[7]);
  EXPECT_NE(std::string::npos, page[9].find("can not be mapped to a Windows Physical Disk"));

  ScsiDisk* mapped = DiskAt(Scsi(), 1, 0, 0);
  EXPECT_EQ("<!=STO_ID_SP=RUXMSG>ID <!/STO_ID_SP>0<!=STO_Colon_SP=RUXMSG>: <!/STO_Colon_SP>" +
                mapped->GetShortModelName() + " (<!=SDT_Disk=RUXMSG>Disk <!/SDT_Disk>3 G:)",
            mapped->GetNodeName());
  TextLines disk;
  mapped->WriteConfigText(disk);
  EXPECT_EQ("<!=SDT_Drive_Model=RUXMSG>Drive Model: <!/SDT_Drive_Model>KTX036U3LP", disk[3]);
  EXPECT_EQ(0u, disk[4].find("<!=SDT_Drive_Size=RUXMSG>Drive Size:  <!/SDT_Drive_Size>"));

  m_storage.SetAnalysisSamples(2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(m_storage.SampleMetrics());
    ASSERT_TRUE(m_storage.AnalyzePerformance());
  }
  EXPECT_EQ(1, mapped->GetPerformance());
  EXPECT_EQ(ScsiDisk::kMsgNormal, mapped->GetMessageId());
  EXPECT_EQ(ScsiDisk::kMsgFailedMapped, DiskAt(Scsi(), 1, 0, 1)->GetMessageId());
  EXPECT_EQ(ScsiDisk::kMsgUnmapped, DiskAt(Scsi(), 1, 1, 4)->GetMessageId());
  EXPECT_EQ(1, c->GetPerformance());
  EXPECT_EQ(ScsiCntlr::kMsgNormal, c->GetMessageId());
}

// The controller's and disks' statuses read again from a data file where one disk's
// status changed: the test answers true and logs, on every call until the reload.
TEST_F(ScsiFixtureServer, ChangedDiskStatusAsksForReload) {
  EXPECT_FALSE(m_storage.InValidateConfig(m_agent.session));
  m_install.WriteBaseFile("TAVLog.txt", "");
  m_agent.session.CloseSession();
  m_agent.session.SetCommunity("server-win-scsi-status");
  ASSERT_TRUE(m_agent.session.OpenSession());
  for (int call = 1; call <= 2; ++call) {
    EXPECT_TRUE(Scsi().InValidateConfig(m_agent.session));
    const std::string log = m_install.LogText();
    size_t found = 0, at = 0;
    while ((at = log.find("ScsiDisk: new status = 3 - old status = 2", at)) != std::string::npos) ++found, ++at;
    EXPECT_EQ(static_cast<size_t>(call), found);
  }
}

TEST_F(ScsiFixtureServer, RowsRunOnTheProductCatalog) {
  StatementList rows;
  EXPECT_TRUE(Scsi().WriteConfig("7", "2024-05-01 10:00:00", rows));
  EXPECT_TRUE(Scsi().WriteMetrics("7", "2024-05-01 10:00:00", "2024-05-01 10:05:00", rows));
  ASSERT_EQ(2u * (1 + 3 + 5), rows.size());
  EXPECT_EQ("INSERT INTO SCSI_Adapter_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, PCI_Slot, Model_Id, "
            "Model_Name) \t\t\t\t\tValues('7','2024-05-01 10:00:00',0,1,0,101,'TVA-2320 Dual Channel Wide Ultra320 SCSI "
            "Adapter')",
            rows[0]);
  EXPECT_EQ("INSERT INTO SCSI_Bus_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, SCSI_Bus, Model_Id, "
            "Model_Name) \t\t\t\t\tValues('7','2024-05-01 10:00:00',0,1,0,'TVE-CAGE-6U3','TVE 6-Bay Internal Drive Cage')",
            rows[1]);
  // The orphan disk (controller index 2) is written too, with Node_Seq 0.
  EXPECT_EQ("INSERT INTO SCSI_Drive_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, SCSI_Bus, SCSI_Id, "
            "Drive_Id, Model_Id, Drive_MBytes, RPM, Model_Name) \t\t\t\t\tValues('7','2024-05-01 10:00:00',0,2,0,0,0,"
            "'KTX036U3LP',34732,10000,'36.4-GB Pluggable Wide Ultra3 SCSI 10,000-rpm Hard Drive')",
            rows[8]);
  EXPECT_EQ("INSERT INTO SCSI_Adapter_Metrics( \t\t\t\t\t\tTAV_Device_Key, Sample_Time, Cntlr_Id, Cfg_Time, Node_Seq, "
            "\t\t\t\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, Action, \t\t\t\t\t\tTransfers_Per_Sec, "
            "MBytes_Per_Sec, MilliSec_Per_Transfer, Queue_Length) \t\t\t\t\tValues('7','2024-05-01 10:05:00',1,"
            "'2024-05-01 10:00:00',0,0,0,0,0,0,0,0,0,0)",
            rows[9]);
  EXPECT_EQ("INSERT INTO SCSI_Drive_Metrics( \t\t\t\t\t\tTAV_Device_Key, Sample_Time, Cntlr_Id, SCSI_Bus, Drive_Id, "
            "Cfg_Time, Node_Seq, \t\t\t\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, Action, "
            "\t\t\t\t\t\tReads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, "
            "\t\t\t\t\t\tMillisec_Per_Read, Millisec_Per_Write, Queue_Length) \t\t\t\t\tValues('7',"
            "'2024-05-01 10:05:00',2,0,0,'2024-05-01 10:00:00',0,0,0,0,0,0,0,0,0,0,0,0,0)",
            rows[17]);
  EXPECT_TRUE(tavtest::RunProductStatements(rows)) << m_install.LogText();
}

// Scripted agents for the cases the fixture does not hold.
class ScsiScripted : public ::testing::Test {
 protected:
  ScsiScripted() : m_use(m_fake) {}
  void Controller(int index, int slot, int model = 101) {
    const std::string row = std::to_string(index) + ".1";
    m_fake.SetInteger(kAgent, "public", kCntlr + "1." + row, index);
    m_fake.SetInteger(kAgent, "public", kCntlr + "3." + row, model);
    m_fake.SetInteger(kAgent, "public", kCntlr + "6." + row, slot);
    m_fake.SetInteger(kAgent, "public", kCntlr + "7." + row, 2);
  }
  void Disk(int cntlr, int bus, int id, const std::string& osText) {
    const std::string row = std::to_string(cntlr) + "." + std::to_string(bus) + "." + std::to_string(id);
    m_fake.SetInteger(kAgent, "public", kTarget + "3." + row, id);
    m_fake.SetInteger(kAgent, "public", kTarget + "4." + row, 2);
    m_fake.SetText(kAgent, "public", kTarget + "5." + row, "KTX018W");
    m_fake.SetInteger(kAgent, "public", kTarget + "16." + row, 3);
    m_fake.SetInteger(kAgent, "public", kTarget + "18." + row, 4);
    m_fake.SetInteger(kAgent, "public", kDrive + "3." + row, id);
    m_fake.SetInteger(kAgent, "public", kDrive + "7." + row, 1000);
    m_fake.SetInteger(kAgent, "public", kDrive + "9." + row, 2);
    m_fake.SetText(kAgent, "public", kDrive + "37." + row, osText);
  }
  bool Load() {
    m_fake.SetInteger(kAgent, "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);  // the open's probe
    m_fake.SetInteger(kAgent, "public", ".1.3.6.1.4.1.32473.9.0", 1);        // something after the group
    m_agent.session.SetAgent(kAgent);
    m_agent.session.SetCommunity("public");
    EXPECT_TRUE(m_agent.session.OpenSession());
    m_agent.info.SetOsType(kWindowsServer);
    return m_scsi.LoadConfig(m_agent.session, &m_agent.info);
  }

  tavtest::TestInstallation m_install;
  tavtest::FakeSnmpManager m_fake;
  tavtest::ScopedSnmpManager m_use;
  tavtest::StorageTestAgent m_agent;
  ScsiSubsystem m_scsi;
};

TEST_F(ScsiScripted, LaterRowOfATakenIndexAdoptsNothing) {
  Controller(1, 3);
  Controller(2, 0);
  Disk(1, 0, 0, "Disk");  // too short for a number: an empty name, mapped to nothing
  Disk(1, 9, 1, "Disk 1");
  ASSERT_TRUE(Load());
  ASSERT_EQ(2, m_scsi.GetScsiControllerCount());
  EXPECT_EQ("", m_scsi.GetDisks()[0]->GetOsDiskName());
  // The disk on bus 9 gets a created bus of its own.
  EXPECT_EQ(2, m_scsi.GetScsiController(0)->GetBusCount());
  EXPECT_EQ(9, m_scsi.GetDisks()[1]->GetBus()->GetBusNumber());
  EXPECT_EQ(0, m_scsi.GetScsiController(1)->GetDiskCount());
  EXPECT_EQ(2 * 74 + 2 * 67 + 2 * 97, m_scsi.GetBytesPerSample());
  // A second controller of the same index, met by a later link, takes nothing already owned.
  ScsiCntlr late;
  late.SetControllerIndex(1);
  std::vector<ScsiBus*> buses = m_scsi.GetBuses();
  late.AttachBuses(buses);
  late.CreateMissingBuses(buses, m_scsi.GetDisks());
  late.AttachDisks(m_scsi.GetDisks());
  EXPECT_EQ(0, late.GetBusCount());
  EXPECT_EQ(0, late.GetDiskCount());
}

TEST_F(ScsiScripted, AgentWithoutScsiGroupLoadsNothing) {
  ASSERT_TRUE(Load());
  EXPECT_EQ(0, m_scsi.GetScsiControllerCount());
  EXPECT_FALSE(m_scsi.IsReloadNeeded());
  EXPECT_TRUE(m_scsi.SampleMetrics());
  StatementList rows;
  EXPECT_TRUE(m_scsi.WriteConfig("1", "2024-05-01 10:00:00", rows));
  EXPECT_TRUE(rows.empty());
}

TEST_F(ScsiScripted, ReadFailingAfterTheFirstAnswerFailsTheLoad) {
  Controller(1, 0);
  Disk(1, 0, 0, "Disk 0");
  m_fake.Remove(kAgent, "public", kDrive + "7.1.0.0");
  EXPECT_FALSE(Load());
  EXPECT_TRUE(m_scsi.IsReloadNeeded());
  EXPECT_EQ(0, m_scsi.GetScsiControllerCount());
}

// The disk's analysis by average queue length, and the controller's level from its children.
TEST(ScsiAnalysis, DiskQueueAndControllerLevels) {
  struct Case {
    double millisecPerRead;  // 100 reads per second: queue = ms / 10
    int state;
    int message;
    int action;
  };
  const Case cases[] = {{20.0, 1, 4510, 0}, {40.0, 2, 4520, 0}, {40.1, 3, 4530, 4530}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.millisecPerRead);
    auto* disk = new ScsiDisk();
    disk->SetControllerIndex(1);
    disk->SetBusNumber(0);
    disk->SetDriveStatus(HardDrive::kStatusOk);
    disk->SetValid(true);
    disk->SetAnalysisSamples(2);
    ScsiCntlr cntlr;
    cntlr.SetControllerIndex(1);
    cntlr.SetAnalysisSamples(2);
    std::vector<ScsiBus*> buses;
    cntlr.CreateMissingBuses(buses, {disk});
    cntlr.AttachDisks({disk});
    for (int i = 0; i < 2; ++i) {
      disk->GetSample().SetReadWrite(100, 0, 1, 0, c.millisecPerRead, 0);
      cntlr.SampleMetrics();
      disk->GetSample().SetReadWrite(100, 0, 1, 0, c.millisecPerRead, 0);
    }
    cntlr.AnalyzePerformance();
    EXPECT_EQ(c.state, disk->GetPerformance());
    EXPECT_EQ(c.message, disk->GetMessageId());
    EXPECT_EQ(c.action, disk->GetActionId());
    EXPECT_EQ(std::max(c.state, 1), cntlr.GetPerformance());
  }
  // Children all at state 0 (a failed disk) are no alarm; neither are no children at all.
  auto* failed = new ScsiDisk();
  failed->SetControllerIndex(1);
  ScsiCntlr cntlr;
  cntlr.SetControllerIndex(1);
  cntlr.SetAnalysisSamples(2);
  cntlr.AttachDisks({failed});
  ScsiCntlr empty;
  empty.SetAnalysisSamples(2);
  for (ScsiCntlr* c : {&cntlr, &empty}) {
    c->SampleMetrics();
    c->SampleMetrics();
    c->AnalyzePerformance();
    EXPECT_EQ(1, c->GetPerformance());
    EXPECT_EQ(ScsiCntlr::kMsgNormal, c->GetMessageId());
    EXPECT_EQ(0, c->GetActionId());
  }
  EXPECT_EQ(ScsiDisk::kMsgUnmapped, failed->GetMessageId());
}

}  // namespace

// Two fixture servers, Windows and Linux, that see one shared network-storage enclosure
// through their fibre arrays, over snmpsim and through the engine's own cycle: the load,
// the enclosure's servers and shares, the samples and rows, revalidation against the
// variant agent files, and clearing one server after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/fibre/fca_enclosure.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "engine/storage/storage_subsystem.h"
#include "foundation/gate_lock_guard.h"
#include "tests/engine/server/server_fixture.h"

namespace servertest {
namespace {

constexpr const char* kEnclosureSerial = "NSE-SER-0001";
constexpr const char* kDisk = "<!=STO_Disk_SP=RUXMSG>Disk <!/STO_Disk_SP>";
constexpr const char* kOn = "<!=STO_On=RUXMSG> on <!/STO_On>";

struct ServerPlan {
  int32_t deviceKey;
  int32_t corvaneKey;
  const char* serial;
  const char* name;
  const char* community;
};
const ServerPlan kWindows = {7, 501, "FX1234SRV1", "fixture-srv1", "server-win"};
const ServerPlan kLinux = {8, 502, "FX1234SRV2", "fixture-srv2", "server-linux"};

// Both servers in one installation, the enclosure on its storage list with logging on.
class SharedEnclosure : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sAgent = tavtest::SnmpsimAgent();
    ASSERT_FALSE(m_sAgent.empty());
    install.WriteBaseFile("htm/TAV.css", "");
    ASSERT_TRUE(RunSql(true, {"INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Serial_Number, "
                              "Analysis_Samples, Log_Statistics, Perf_Status, Model_Name) VALUES "
                              "(50, 'Lab Enclosure A', 'NSE-SER-0001', 3, 1, 0, 'TVE Fabric Storage Enclosure 300')"}));
    windows = Make(kWindows);
    linux = Make(kLinux);
  }
  void TearDown() override {
    windows.reset();
    linux.reset();
  }

  std::unique_ptr<ManagedServer> Make(const ServerPlan& plan) {
    const std::string key = std::to_string(plan.deviceKey), corvane = std::to_string(plan.corvaneKey);
    EXPECT_TRUE(RunSql(false, {"INSERT INTO DEVICES (DeviceKey, Name) VALUES (" + corvane + ", '" + plan.name + "')"}));
    EXPECT_TRUE(RunSql(true, {
        "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, Analysis_Samples, "
        "Sample_Seconds, Currently_Discovered, Is_Monitored) VALUES (" + key + ", '" + plan.serial + "', 3, 3, 60, 1, 1)",
        "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Server_Serial, Server_IP) VALUES (" +
            corvane + ", '" + plan.name + "', '" + plan.serial + "', '" + m_sAgent + "')"}));
    auto server = std::make_unique<ManagedServer>(plan.serial);
    server->SetDeviceKey(plan.deviceKey);
    server->SetCorvaneDeviceKey(plan.corvaneKey);
    server->SetServerName(plan.name);
    server->SetServerIp(m_sAgent);
    server->SetMode(ModeMonitorLogAlert);
    server->SetSampleSeconds(60);
    server->SetAnalysisSamplesSetting(3);
    server->SetKeepMonitoring(true);
    server->GetSession().SetCommunity(plan.community);
    return server;
  }

  void Cycle(ManagedServer& server, std::time_t t) {
    clock.Set(t);
    if (server.OpenSNMP()) {
      server.DoWork(t);
      server.CloseSNMP();
    }
  }
  bool LoadBoth() {
    Cycle(*windows, kStart);
    Cycle(*linux, kStart);
    return windows->GetState() == StateOk && !windows->IsReloadNeeded() && linux->GetState() == StateOk &&
           !linux->IsReloadNeeded();
  }
  // One sample of each server at the later of their sample times.
  void SampleBoth() {
    const std::time_t t = std::max(windows->GetNextSampleTime(), linux->GetNextSampleTime());
    Cycle(*windows, t);
    Cycle(*linux, t);
  }

  static FCAEnclosure& Fibre(ManagedServer& s) { return s.GetStorageSubsystem().GetFibreChannel(); }

  // The enclosure's detected servers and the display names of its shares, under its lock.
  struct EnclosureView {
    bool found = false;
    int state = -1;
    std::vector<std::string> servers;
    std::vector<std::string> shares;
  };
  static EnclosureView View() {
    EnclosureView v;
    NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
    GateLockGuard registryHold(registry.GetLock());
    NSEncl* e = registry.FindBySerial(kEnclosureSerial);
    if (e == nullptr) return v;
    GateLockGuard hold(e->GetLock());
    v.found = true;
    v.state = e->GetState();
    v.servers = e->GetServerNames();
    for (NSServerShare* share : e->GetServerShares()) v.shares.push_back(share->GetNodeName());
    std::sort(v.shares.begin(), v.shares.end());
    return v;
  }

  tavtest::TestInstallation install;
  platform::clock::ScopedFixedTime clock{kStart};
  std::unique_ptr<ManagedServer> windows;
  std::unique_ptr<ManagedServer> linux;

 private:
  std::string m_sAgent;
};

std::vector<std::string> DiskNames(FCAEnclosure& f) {
  std::vector<std::string> v;
  for (int i = 0; i < f.GetLogicalDriveCount(); ++i) v.push_back(f.GetLogicalDrive(i)->GetOsDiskName());
  return v;
}

std::vector<int> HbaIndexes(FCAEnclosure& f) {
  std::vector<int> v;
  for (int i = 0; i < f.GetHbaCount(); ++i) v.push_back(f.GetHba(i)->GetHbaIndex());
  return v;
}

TEST_F(SharedEnclosure, BothServersShareOneEnclosure) {
  ASSERT_TRUE(LoadBoth()) << install.LogText();

  EnclosureView v = View();
  ASSERT_TRUE(v.found);
  EXPECT_EQ(NSEncl::kStateInitialized, v.state);
  EXPECT_EQ((std::vector<std::string>{"fixture-srv1", "fixture-srv2"}), v.servers);
  EXPECT_EQ((std::vector<std::string>{std::string(kDisk) + "3 G:" + kOn + "fixture-srv1",
                                      std::string(kDisk) + "sdb" + kOn + "fixture-srv2"}),
            v.shares);
  EXPECT_EQ(1, GetNSEnclosureRegistry().GetCount());

  // Windows: "Disk 3" and exactly "Disk" make drives, "Volume 2" none; only storage 1 has
  // drives, so the arrays of storage 10 and 20 are not made.
  FCAEnclosure& win = Fibre(*windows);
  EXPECT_EQ((std::vector<std::string>{"3", ""}), DiskNames(win));
  EXPECT_FALSE(win.AreLogicalDrivesMapped());
  ASSERT_EQ(1, win.GetFibreArrayCount());
  EXPECT_EQ(1, win.GetFibreArray(0)->GetArrayIndex());
  EXPECT_EQ(1, win.GetFibreArray(0)->GetLogicalDriveCount());
  // The port record in state 2 and the controller record that repeats none; the record in
  // state 3 and the controller record that repeats the port record make none.
  std::vector<StorageAttachment*> records = win.GetAttachments();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(StorageAttachment::kKindPort, records[0]->GetKind());
  EXPECT_EQ(1, records[0]->GetControllerIndex());
  EXPECT_EQ(StorageAttachment::kKindController, records[1]->GetKind());
  EXPECT_EQ(2, records[1]->GetControllerIndex());
  EXPECT_EQ(win.GetFibreArray(0), records[0]->GetFibreArray());
  // The dual-port adapter in slot 1 shows as ports 1 and 2; the second record of slot 1
  // that no adapter claimed is recognised and numbered 128.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 128}), HbaIndexes(win));
  EXPECT_EQ(1, win.GetHba(0)->GetHbaPort());
  EXPECT_EQ(2, win.GetHba(1)->GetHbaPort());
  EXPECT_EQ(win.GetHba(0), records[0]->GetHba());
  EXPECT_EQ(99 * 2 + 77 + 74 * 4, win.GetBytesPerSample());

  // Linux: "/dev/sdb" maps, "/dev/sde" names no disk of the server; the host-controller
  // table's column 12 follows its empty column 1 directly and makes no adapter.
  FCAEnclosure& lin = Fibre(*linux);
  EXPECT_EQ((std::vector<std::string>{"sdb", "sde"}), DiskNames(lin));
  ASSERT_EQ(1, lin.GetFibreArrayCount());
  EXPECT_EQ(2, lin.GetFibreArray(0)->GetArrayIndex());
  EXPECT_EQ(0, lin.GetHbaCount());
  EXPECT_EQ(99 * 2 + 77, lin.GetBytesPerSample());
}

TEST_F(SharedEnclosure, LoggedSamplesWriteTheFibreChannelRowsAndTieThemToTheEnclosure) {
  ASSERT_TRUE(LoadBoth()) << install.LogText();
  for (int i = 0; i < 6; ++i) SampleBoth();
  ASSERT_EQ(StateOk, windows->GetState()) << install.LogText();
  ASSERT_EQ(StateOk, linux->GetState()) << install.LogText();

  EXPECT_EQ(2, Count("FC_Enclosure_Cfg", "Serial_Number = 'NSE-SER-0001'"));
  // No row for the model-5 adapter, none for the unmapped drives.
  EXPECT_EQ((std::vector<std::string>{"1", "2", "128"}),
            Column("SELECT Cntlr_Id FROM FC_HBA_Cfg ORDER BY Cntlr_Id", "Cntlr_Id"));
  EXPECT_EQ((std::vector<std::string>{"3 G:", "sdb"}),
            Column("SELECT Drive_Label FROM FC_Logical_Drive_Cfg ORDER BY TAV_Device_Key", "Drive_Label"));
  EXPECT_EQ(6 * 3, Count("FC_HBA_Metrics", "TAV_Device_Key = 7"));
  EXPECT_EQ(0, Count("FC_HBA_Metrics", "TAV_Device_Key = 8"));
  EXPECT_EQ(6, Count("FC_Logical_Drive_Metrics", "TAV_Device_Key = 7"));
  EXPECT_EQ(6, Count("FC_Logical_Drive_Metrics", "TAV_Device_Key = 8"));
  EXPECT_EQ(12, Count("FC_Enclosure_Metrics"));

  // The enclosure's own rows, under its storage-list key.
  EXPECT_EQ(1, Count("NS_Enclosure_Cfg", "TAV_Device_Key = 50"));
  const int enclosureSamples = Count("NS_Enclosure_Metrics", "TAV_Device_Key = 50");
  ASSERT_GT(enclosureSamples, 0);
  // Each server row carries an enclosure sample time that the enclosure wrote, unchanged.
  EXPECT_EQ(0, Count("FC_Enclosure_Metrics f", "f.NS_Enclosure_Sample_Time IS NOT NULL AND NOT EXISTS "
                                               "(SELECT 1 FROM NS_Enclosure_Metrics n WHERE n.TAV_Device_Key = 50 "
                                               "AND n.Sample_Time = f.NS_Enclosure_Sample_Time)"));
  EXPECT_GT(Count("FC_Enclosure_Metrics", "NS_Enclosure_Sample_Time IS NOT NULL"), 0);

  // From an enclosure sample to the earliest server sample tied to it.
  const std::vector<std::string> linked = Column(
      "SELECT MIN(m.Sample_Time) AS First_Sample FROM FC_Enclosure_Metrics m, FC_Enclosure_Cfg c "
      "WHERE m.TAV_Device_Key = c.TAV_Device_Key AND m.Cfg_Time = c.Cfg_Time AND m.Node_Seq = c.Node_Seq "
      "AND c.Serial_Number = 'NSE-SER-0001' AND m.NS_Enclosure_Sample_Time = "
      "(SELECT MAX(Sample_Time) FROM NS_Enclosure_Metrics WHERE TAV_Device_Key = 50)",
      "First_Sample");
  ASSERT_EQ(1u, linked.size());
  EXPECT_NE(" ", linked[0]);
  EXPECT_FALSE(linked[0].empty());
}

TEST_F(SharedEnclosure, RowStatementsComeInTheirTableOrder) {
  ASSERT_TRUE(LoadBoth()) << install.LogText();
  FCAEnclosure& win = Fibre(*windows);
  StatementList statements;
  win.WriteConfig("7", "2005-10-03 12:00:00", statements);
  win.WriteMetrics("7", "2005-10-03 12:00:00", "2005-10-03 12:01:00", statements);
  std::vector<std::string> tables;
  for (const std::string& sql : statements) {
    const size_t start = sql.find("INSERT INTO ") + 12;
    tables.push_back(sql.substr(start, sql.find(' ', start) - start));
  }
  // One array, three adapters with rows (not the model-5 one), one mapped drive.
  EXPECT_EQ((std::vector<std::string>{"FC_Enclosure_Cfg", "FC_HBA_Cfg", "FC_HBA_Cfg", "FC_HBA_Cfg",
                                      "FC_Logical_Drive_Cfg", "FC_Enclosure_Metrics", "FC_Logical_Drive_Metrics",
                                      "FC_HBA_Metrics", "FC_HBA_Metrics", "FC_HBA_Metrics"}),
            tables);
  // Before any analysis the array has no enclosure sample to name.
  EXPECT_NE(std::string::npos, statements[5].find(", NULL)")) << statements[5];
}

TEST_F(SharedEnclosure, ARenamedServerLeavesTheEnclosureUnderTheNameItJoinedWith) {
  ASSERT_TRUE(LoadBoth()) << install.LogText();
  windows->GetAgentVersionInfo().SetServerName("fixture-srv1-renamed");
  windows->GetStorageSubsystem().Reset();
  EXPECT_EQ((std::vector<std::string>{"fixture-srv2"}), View().servers);
  linux->GetStorageSubsystem().Reset();
  EXPECT_EQ(NSEncl::kStateNew, View().state);
}

TEST_F(SharedEnclosure, RevalidationAgainstTheVariantAgents) {
  ASSERT_TRUE(LoadBoth()) << install.LogText();
  FCAEnclosure& win = Fibre(*windows);
  struct Case {
    const char* community;
    bool changed;
    const char* line;
  };
  const Case kCases[] = {
      {"server-win", false, nullptr},
      {"server-win-fc-renamed", true, "FCAEnclosure::InValidateEnclosures: Name Changed"},
      {"server-win-fc-array-gone", true, "FCAEnclosure::InValidateEnclosures: Enclosure Removed"},
      {"server-win-fc-drive-gone", true, "FCAEnclosure::InValidateLgclDrives: Logical Drive Removed"},
      {"server-win-fc-drive-moved", true, "FCAEnclosure::InValidateLgclDrives: Logical Drive Added"},
      // The array and its drives under storage index 5: no change, the new index is taken.
      {"server-win-fc-reindexed", false, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.community);
    SnmpSession session;
    session.SetAgent(tavtest::SnmpsimAgent());
    session.SetCommunity(c.community);
    ASSERT_TRUE(session.OpenSession());
    const size_t before = install.LogText().size();
    EXPECT_EQ(c.changed, win.InValidateConfig(session));
    const std::string logged = install.LogText().substr(before);
    if (c.line != nullptr) EXPECT_NE(std::string::npos, logged.find(c.line)) << logged;
    else EXPECT_EQ(std::string::npos, logged.find("FCAEnclosure::")) << logged;
    session.CloseSession();
  }
  EXPECT_EQ(5, win.GetFibreArray(0)->GetArrayIndex());
  EXPECT_EQ(5, win.GetLogicalDrive(0)->GetStorageIndex());
}

TEST_F(SharedEnclosure, ClearingTheServersDetachesThemOneByOne) {
  ASSERT_TRUE(LoadBoth()) << install.LogText();
  windows->GetStorageSubsystem().Reset();
  EnclosureView v = View();
  EXPECT_EQ((std::vector<std::string>{"fixture-srv2"}), v.servers);
  EXPECT_EQ((std::vector<std::string>{std::string(kDisk) + "sdb" + kOn + "fixture-srv2"}), v.shares);
  EXPECT_EQ(NSEncl::kStateInitialized, v.state);

  linux->GetStorageSubsystem().Reset();
  v = View();
  EXPECT_TRUE(v.servers.empty());
  EXPECT_TRUE(v.shares.empty());
  EXPECT_EQ(NSEncl::kStateNew, v.state);

  // The server's next sample finds its drives gone and fails; the reload a minute later
  // reads the enclosure again and attaches the server anew.
  Cycle(*linux, linux->GetNextSampleTime());
  EXPECT_TRUE(linux->IsReloadNeeded());
  Cycle(*linux, linux->GetNextRunTime());
  ASSERT_EQ(StateOk, linux->GetState()) << install.LogText();
  ASSERT_FALSE(linux->IsReloadNeeded());
  v = View();
  EXPECT_EQ(NSEncl::kStateInitialized, v.state);
  EXPECT_EQ((std::vector<std::string>{"fixture-srv2"}), v.servers);
  EXPECT_EQ(1u, v.shares.size());
}

// The stop deletes servers on several threads with the enclosures' refreshes held: two
// servers of one enclosure deleted side by side each detach from it under its lock, its
// tree file is left as it was until the held refresh, which writes it once, without them;
// the enclosure is left without servers or shares and new, as after one deletion and then
// the other.
TEST_F(SharedEnclosure, ServersDeletedSideBySideLeaveTheEnclosureEmpty) {
  ASSERT_TRUE(LoadBoth()) << install.LogText();
  ASSERT_EQ(2u, View().servers.size());
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  NSEncl* enclosure = nullptr;
  {
    GateLockGuard registryHold(registry.GetLock());
    enclosure = registry.FindBySerial(kEnclosureSerial);
  }
  ASSERT_NE(nullptr, enclosure);
  const std::string tree = NSEncl::ConfigTreeFilePath(enclosure->GetName(), enclosure->GetSerial());
  const std::string before = tavtest::ReadFile(tree);
  ASSERT_NE(std::string::npos, before.find("fixture-srv2")) << before;

  registry.SetRefreshesHeld(true);
  std::latch start(2);
  auto remove = [&start](std::unique_ptr<ManagedServer>& server) {
    start.arrive_and_wait();
    server.reset();
  };
  std::thread other(remove, std::ref(windows));
  remove(linux);
  other.join();
  registry.SetRefreshesHeld(false);
  EXPECT_EQ(before, tavtest::ReadFile(tree));
  {
    GateLockGuard hold(enclosure->GetLock());
    EXPECT_TRUE(enclosure->RefreshIfHeld());
    EXPECT_FALSE(enclosure->RefreshIfHeld());
  }
  const std::string after = tavtest::ReadFile(tree);
  EXPECT_FALSE(after.empty());
  EXPECT_EQ(std::string::npos, after.find("fixture-srv")) << after;
  const EnclosureView v = View();
  EXPECT_TRUE(v.servers.empty());
  EXPECT_TRUE(v.shares.empty());
  EXPECT_EQ(NSEncl::kStateNew, v.state);
}

}  // namespace
}  // namespace servertest

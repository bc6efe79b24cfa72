// The network-storage enclosure's analysis from its children, the busy bus and controller
// attributed to the servers' shares, a server that attached while the enclosure waited for
// its retry, and its texts; on the enclosure at storage index 1 of the Windows fixture
// server's agent, with one server share per logical drive.
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "foundation/gate_lock.h"
#include "platform/clock/clock.h"
#include "platform/database/statement_recorder.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"

namespace {

constexpr int kOs = AgentVersionInfo::kOsWindows;

// A server sample of 100 reads per second, 4 ms each, of the given MBytes.
ReadWriteSample ReadMBytes(double mbytes) {
  ReadWriteSample s;
  s.SetReadWrite(100, 0, mbytes, 0, 4, 0);
  return s;
}

std::string Joined(const TextLines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The fixture enclosure, loaded, with the shares "SRV-1", "SRV-2" and "SRV-3" of its three
// logical drives, owned here as the servers' drives would own them.
class NSEnclAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    m_install.WriteBaseFile("htm/.keep", "");
    ASSERT_TRUE(m_agent.Serve("server-win", kOs));
    ASSERT_TRUE(m_encl.Initialize(m_agent.session, 1));
    ASSERT_EQ(3, m_encl.GetLogicalDriveCount());
    for (int i = 0; i < 3; ++i)
      m_shares.emplace_back(m_encl.GetServerShare("SRV-" + std::to_string(i + 1), m_encl.GetLogicalDrive(i)->GetNumber()));
  }
  void TearDown() override { m_shares.clear(); }

  // One sample of the given MBytes per share, then its analysis; `between` runs in between.
  template <typename Between>
  void Cycle(const std::vector<double>& mbytes, Between between) {
    for (size_t i = 0; i < m_shares.size(); ++i) m_shares[i]->AddServerSample(ReadMBytes(mbytes[i]));
    ASSERT_TRUE(m_encl.SampleMetrics());
    between();
    ASSERT_TRUE(m_encl.AnalyzePerformance());
  }

  tavtest::TestInstallation m_install;
  tavtest::StorageTestAgent m_agent;
  NSEncl m_encl;
  std::vector<std::unique_ptr<NSServerShare>> m_shares;
};

// The enclosure takes the worst of its buses, arrays and controllers, never of its logical
// drives, and says whether every bus and array was valid.
TEST_F(NSEnclAnalysis, StatusAndMessageFromTheChildren) {
  struct Case {
    const char* what;
    int window, cycles;
    std::vector<double> mbytes;
    bool invalidBus;
    bool busyShare;  // the first share marked very busy as its array would mark it
    int status, message, bus, array, controller, firstDrive;
  } cases[] = {
      {"4 of 5 samples, an invalid bus", 5, 4, {60, 50, 15}, true, false, 0, 8001, 0, 0, 0, 0},
      {"bus at 3, controller at 2", 2, 2, {60, 50, 15}, false, false, 3, 8030, 3, 1, 2, 3},
      {"quiet, a logical drive at 3", 2, 2, {1, 0.5, 0.5}, false, true, 1, 8010, 1, 1, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_encl.SetAnalysisSamples(c.window);
    for (int i = 0; i < c.cycles; ++i)
      Cycle(c.mbytes, [&] {
        if (c.invalidBus) m_encl.GetScsiBus(0)->SetValid(false);
        if (c.busyShare) m_shares[0]->SetArrayLevel(3);
      });
    EXPECT_EQ(c.status, m_encl.GetPerformance());
    EXPECT_EQ(c.message, m_encl.GetMessageId());
    EXPECT_EQ(c.bus, m_encl.GetScsiBus(0)->GetPerformance());
    EXPECT_EQ(c.controller, m_encl.GetController(0)->GetPerformance());
    EXPECT_EQ(c.firstDrive, m_encl.GetLogicalDrive(0)->GetPerformance());
    EXPECT_EQ(c.array, m_encl.GetDriveArray(0)->GetPerformance());
    m_encl.GetScsiBus(0)->SetValid(true);
  }
}

TEST_F(NSEnclAnalysis, ABusyBusAndControllerMarkTheBusiestSharesAndTheListShowsIt) {
  m_encl.SetName("Lab 'Q'");
  m_encl.SetAnalysisSamples(2);
  // 125 MBytes/s of a 200 MBytes/s port: the controller at 2, its load 48 %, 40 % and 12 %
  // of it; the bus, far beyond its bandwidth, at 3.
  for (int i = 0; i < 2; ++i) Cycle({60, 50, 15}, [] {});
  ASSERT_EQ(3, m_encl.GetScsiBus(0)->GetPerformance());
  ASSERT_EQ(2, m_encl.GetController(0)->GetPerformance());
  struct Want {
    int bus, controller;
  } want[] = {{3, 2}, {1, 2}, {1, 1}};
  for (size_t i = 0; i < m_shares.size(); ++i) {
    SCOPED_TRACE(m_shares[i]->GetServerSerial());
    EXPECT_EQ(want[i].bus, m_shares[i]->GetBusLevel());
    EXPECT_EQ(want[i].controller, m_shares[i]->GetControllerLevel());
  }
  EXPECT_EQ(8030, m_encl.GetMessageId());
  EXPECT_EQ((std::vector<std::string>{"Lab 'Q'|4"}),
            tavtest::ProductRows("SELECT Name, Perf_Status FROM TAV_Licensed_Storage", {"Name", "Perf_Status"}));

  // The row is written again only when a value changes.
  platform::database::StatementRecorder recorder;
  auto listUpdates = [&] {
    std::vector<std::string> updates;
    for (const auto& r : recorder.Take())
      if (r.sql.find("UPDATE TAV_Licensed_Storage") != std::string::npos) updates.push_back(r.sql.substr(0, 36));
    return updates;
  };
  Cycle({60, 50, 15}, [] {});
  EXPECT_EQ(std::vector<std::string>{}, listUpdates());
  m_encl.SetName("Lab R");
  Cycle({60, 50, 15}, [] {});
  EXPECT_EQ(std::vector<std::string>{"UPDATE TAV_Licensed_Storage SET Name"}, listUpdates());
  Cycle({1, 0.5, 0.5}, [] {});
  Cycle({1, 0.5, 0.5}, [] {});
  EXPECT_EQ(std::vector<std::string>{"UPDATE TAV_Licensed_Storage SET Perf"}, listUpdates());
  EXPECT_EQ((std::vector<std::string>{"Lab R|1"}),
            tavtest::ProductRows("SELECT Name, Perf_Status FROM TAV_Licensed_Storage", {"Name", "Perf_Status"}));
}

// A server that attaches while the enclosure waits for its retry makes a logical drive of
// its own; the retry's discovery replaces it, and the share links to the discovered drive
// at its next sample.
TEST(NSEnclRetry, AServerAttachedWhileWaitingIsSampledAfterTheRetry) {
  constexpr const char* kAgent = "10.0.0.36";
  constexpr const char* kSlotStatus = ".1.3.6.1.4.1.32473.16.2.2.1.1.5.1.4";
  tavtest::TestInstallation install;
  install.WriteBaseFile("htm/.keep", "");
  tavtest::FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use{fake};
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Play(fake, kAgent, "server-win.snmprec", kOs));
  platform::clock::ScopedFixedTime clock(1128330000);

  NSEncl encl;
  fake.Remove(kAgent, "public", kSlotStatus);
  ASSERT_FALSE(encl.Initialize(agent.session, 1));
  ASSERT_EQ(NSEncl::kStateWaiting, encl.GetState());

  std::unique_ptr<NSServerShare> share(encl.GetServerShare("SRV-1", 1));
  ASSERT_NE(nullptr, share);
  encl.AddServerName("web-01");
  EXPECT_EQ(1, encl.GetLogicalDriveCount());

  fake.SetInteger(kAgent, "public", kSlotStatus, 3);
  clock.Advance(NSEncl::kRetrySeconds);
  ASSERT_TRUE(encl.NeedsInitialize());
  ASSERT_TRUE(encl.Initialize(agent.session, 1));
  std::vector<int32_t> indexes;
  for (int i = 0; i < encl.GetLogicalDriveCount(); ++i) indexes.push_back(encl.GetLogicalDrive(i)->GetNumber());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), indexes);

  // The sample that re-links the share starts its metrics afresh and is not counted.
  share->AddServerSample(ReadMBytes(1));
  EXPECT_EQ(encl.FindLogicalDrive(1), share->GetLogicalDrive());
  EXPECT_FALSE(encl.SampleMetrics());
  encl.SetAnalysisSamples(2);
  for (int i = 0; i < 2; ++i) {
    share->AddServerSample(ReadMBytes(1));
    ASSERT_TRUE(encl.SampleMetrics());
    ASSERT_TRUE(encl.AnalyzePerformance());
  }
  EXPECT_EQ((std::vector<NSServerShare*>{share.get()}), encl.FindLogicalDrive(1)->GetShares());
  EXPECT_DOUBLE_EQ(100, encl.GetTransfersMetric().GetCurrent());
  EXPECT_EQ(1, share->GetPerformance());
  EXPECT_EQ(1, encl.GetPerformance());
}

// --- texts ---

TEST(NSEnclTexts, RedundancyLineAndServers) {
  tavtest::TestInstallation install;
  install.WriteBaseFile("htm/.keep", "");
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Serve("server-win", kOs));
  NSEncl one, ten, bare("ENC-BARE");
  ASSERT_TRUE(one.Initialize(agent.session, 1));
  ASSERT_TRUE(ten.Initialize(agent.session, 10));
  struct Case {
    NSEncl* encl;
    const char* afterSerial;
  } cases[] = {
      {&one, "<!=NSEN_Active_Standby_controllers=RUXMSG>Operating with redundant Active/Standby controllers."
             "<!/NSEN_Active_Standby_controllers>"},
      {&ten, "<!=NSEN_Non_Redundant_Controllers=RUXMSG>Operating with non-redundant controllers."
             "<!/NSEN_Non_Redundant_Controllers>"},
      {&bare, "<br>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encl->GetSerial());
    TextLines lines;
    c.encl->WriteConfigText(lines);
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ("<!=STO_Serial_Number_Colon=RUXMSG>Serial Number: <!/STO_Serial_Number_Colon>" + c.encl->GetSerial(),
              lines[3]);
    EXPECT_EQ(c.afterSerial, lines[4]);
  }
  one.AddServerName("web-01");
  one.AddServerName("web-02");
  one.AddServerName("web-01");
  TextLines lines;
  one.WriteConfigText(lines);
  EXPECT_NE(std::string::npos,
            Joined(lines).find("<!=NSEN_Servers=RUXMSG>*Detected Servers<!/NSEN_Servers>\nweb-01\nweb-02\n"))
      << Joined(lines);
}

TEST(NSEnclTexts, StaticAnalysisByIssueBits) {
  tavtest::TestInstallation install;
  install.WriteBaseFile("htm/.keep", "");
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Serve("server-win", kOs));
  NSEncl one, ten, bare("ENC-BARE");
  ASSERT_TRUE(one.Initialize(agent.session, 1));
  ASSERT_TRUE(ten.Initialize(agent.session, 10));
  const std::string noIssues = "<!=STO_No_Cfg_Issues=RUXMSG>No configuration issues identified<!/STO_No_Cfg_Issues>";
  const std::string noDrives = "<!=STO_No_Drives=RUXMSG>No drives detected<!/STO_No_Drives>";
  const std::string unassigned =
      "<!=STO_Drives_Not_Assigned=RUXMSG>One or more physical disks are not assigned to an array."
      "<!/STO_Drives_Not_Assigned>";
  // The lines after the identity's three lines and "<br>": the enclosure's own items, then
  // the arrays' and buses' (each array and bus says "no issues" on its own line).
  struct Case {
    NSEncl* encl;
    uint32_t bits;  // of kIssueNoDrives and kIssueUnassignedDrives
    std::vector<std::string> following;
  } cases[] = {
      {&bare, NSEncl::kIssueNoDrives, {noDrives, "<br>", "Drive Arrays", "<br>", "SCSI Buses"}},
      {&one, NSEncl::kIssueUnassignedDrives, {unassigned, "<br>", "Drive Arrays"}},
      {&ten, 0, {noIssues}},  // without issues that item ends the analysis
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encl->GetSerial());
    EXPECT_EQ(c.bits, c.encl->GetConfigIssueFlags() & (NSEncl::kIssueNoDrives | NSEncl::kIssueUnassignedDrives));
    TextLines lines;
    EXPECT_TRUE(c.encl->WriteStaticAnalysis(lines));
    ASSERT_GE(lines.size(), 4 + c.following.size());
    EXPECT_EQ("<br>", lines[3]);
    EXPECT_EQ(c.following, std::vector<std::string>(lines.begin() + 4, lines.begin() + 4 + c.following.size()));
    if (c.bits != 0)
      for (const std::string& line : lines) EXPECT_NE(noIssues, line);
    else
      EXPECT_EQ(5u, lines.size());
  }
}

// The last server gone, or a removal from an empty list, resets the enclosure so that the
// next server discovers it again; a name the list does not hold changes nothing.
TEST(NSEnclServers, RemovingTheLastServerResets) {
  tavtest::TestInstallation install;
  install.WriteBaseFile("htm/.keep", "");
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Serve("server-win", kOs));
  NSEncl e;
  ASSERT_TRUE(e.Initialize(agent.session, 1));
  e.AddServerName("web-01");
  e.AddServerName("web-02");
  struct Step {
    const char* removed;
    std::vector<std::string> left;
    int state, controllers;
  } steps[] = {
      {"web-03", {"web-01", "web-02"}, NSEncl::kStateInitialized, 2},
      {"web-01", {"web-02"}, NSEncl::kStateInitialized, 2},
      {"web-02", {}, NSEncl::kStateNew, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.removed);
    e.RemoveServerName(s.removed);
    EXPECT_EQ(s.left, e.GetServerNames());
    EXPECT_EQ(s.state, e.GetState());
    EXPECT_EQ(s.controllers, e.GetControllerCount());
  }
  EXPECT_EQ(NSEncl::kMsgNotAnalyzed, e.GetMessageId());
  ASSERT_TRUE(e.Initialize(agent.session, 1));
  e.RemoveServerName("web-09");  // from an empty list
  EXPECT_EQ(NSEncl::kStateNew, e.GetState());
  EXPECT_EQ(0, e.GetControllerCount());
}

// The registry compares serials under its own lock while a server reads an enclosure's
// identity again under the enclosure's lock; the thread-sanitizer run watches the pair.
TEST(NSEnclRegistrySerial, ComparedWhileAServerReadsTheIdentityAgain) {
  constexpr const char* kAgent = "10.0.0.37";
  tavtest::TestInstallation install;
  install.WriteBaseFile("htm/.keep", "");
  tavtest::FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use{fake};
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Play(fake, kAgent, "server-win.snmprec", kOs));
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  NSEncl* encl = nullptr;
  {
    GateLockGuard hold(registry.GetLock());
    encl = registry.CreateAndAdd(agent.session, 1);  // kept by the registry until exit
  }
  ASSERT_NE(nullptr, encl);
  const std::string serial = encl->GetSerial();
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  std::thread finder([&] {
    while (!done) {
      GateLockGuard hold(registry.GetLock());
      if (registry.FindBySerial(serial) != encl) ++misses;
    }
  });
  for (int i = 0; i < 3; ++i) {
    GateLockGuard hold(encl->GetLock());
    EXPECT_TRUE(encl->Initialize(agent.session, 1));
  }
  done = true;
  finder.join();
  EXPECT_EQ(0, misses.load());
}

}  // namespace

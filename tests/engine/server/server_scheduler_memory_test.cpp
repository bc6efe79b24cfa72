// A thousand monitored servers loaded by the scheduler's workers, the scheduler stopped, and
// a new one started over the same catalog, as a service stop and start in one process would:
// the stop deletes every server it made and hands their memory back, so the next start is no
// bigger than the one before. The leak checker (address run) sees anything the stop lost.
#include <gtest/gtest.h>


#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/managed_server.h"
#include "engine/server/server_scheduler.h"
#include "foundation/gate_lock_guard.h"
#include "platform/clock/clock.h"
#include "platform/database/handle_pool.h"
#include "tests/engine/server/server_fixture.h"

namespace {

// The build's compiler says which sanitizer it built with: GCC by its macros, clang by
// __has_feature.
#if defined(__has_feature)
#define TAV_HAS_FEATURE(x) __has_feature(x)
#else
#define TAV_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_THREAD__) || TAV_HAS_FEATURE(thread_sanitizer)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || TAV_HAS_FEATURE(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = kThreadSanitized;
#endif

// The thread run looks for races between the workers, the loads and the stop, which fewer
// servers show as well, at a tenth of its time.
constexpr int kServers = kThreadSanitized ? 200 : 1000;
const char* const kSerialOid = ".1.3.6.1.4.1.32473.2.2.2.1.0";

std::string Numbered(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05d", prefix, i);
  return text;
}

std::string Agent(int i) { return "10.20." + std::to_string(i / 256) + "." + std::to_string(i % 256); }

int AgentIndex(const std::string& agent) {
  int a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(agent.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return -1;
  return c * 256 + d;
}

// Every agent is the fixture server, from one copy of its data, answering with its own
// serial. The fixture has no network storage: the enclosures a load registers are kept for the
// process's life, and the other tests of this program count them.
class ManyAgents : public platform::snmp::Manager {
 public:
  explicit ManyAgents(tavtest::FakeSnmpManager& fixture) : m_fixture(fixture) {
    platform::snmp::ParseOid(kSerialOid, &m_serial);
  }

  std::unique_ptr<platform::snmp::ManagerSession> Open(const platform::snmp::OpenParams& params,
                                                       int* pOsError) override {
    const int index = AgentIndex(params.agent);
    platform::snmp::OpenParams fixture = params;
    fixture.agent = servertest::kFakeAgent;
    auto inner = m_fixture.Open(fixture, pOsError);
    if (!inner || index < 0) return inner;
    return std::make_unique<Session>(std::move(inner), this, index);
  }

 private:
  class Session : public platform::snmp::ManagerSession {
   public:
    Session(std::unique_ptr<platform::snmp::ManagerSession> inner, ManyAgents* owner, int index)
        : m_pInner(std::move(inner)), m_pOwner(owner), m_iIndex(index) {}
    bool Request(platform::snmp::PduKind kind, const platform::snmp::Oid& name, platform::snmp::Reply* pReply,
                 int* pOsError) override {
      if (!m_pInner->Request(kind, name, pReply, pOsError)) return false;
      if (pReply->var.name == m_pOwner->m_serial) {
        const std::string serial = Numbered("MEMSRV", m_iIndex);
        pReply->var.bytes.assign(serial.begin(), serial.end());
      }
      return true;
    }
    bool Close(int* pOsError) override { return m_pInner->Close(pOsError); }

   private:
    std::unique_ptr<platform::snmp::ManagerSession> m_pInner;
    ManyAgents* m_pOwner;
    int m_iIndex;
  };

  tavtest::FakeSnmpManager& m_fixture;
  platform::snmp::Oid m_serial;
};

// The process's resident size and its anonymous part (the heaps, not the mapped catalogs and
// libraries), in KiB.
struct Resident {
  long all = -1, anonymous = -1;
  long heap = -1;  // the heap's bytes in use (allocated, not yet freed), in KiB
};

Resident ResidentNow() {
  Resident r;
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 6, "VmRSS:") == 0) r.all = std::atol(line.c_str() + 6);
    if (line.compare(0, 8, "RssAnon:") == 0) r.anonymous = std::atol(line.c_str() + 8);
  }
  r.heap = static_cast<long>(mallinfo2().uordblks / 1024);
  return r;
}

class SchedulerMemoryTest : public ::testing::Test {
 protected:
  SchedulerMemoryTest() {
    install.WriteBaseFile("htm/TAV.css", "");
    install.WriteManagementConfig("nodesecurity.xml",
                                  "<nodesecurity><node name=\"@default1\">"
                                  "<credential protocol=\"snmp\" value=\"c2VydmVyLXdpbg==\"/>"
                                  "</node></nodesecurity>");
    std::string error;
    EXPECT_TRUE(tavtest::LoadSnmprecFile(fixture, servertest::kFakeAgent, servertest::kCommunity,
                                         servertest::FixtureFile("agents/server-linux-ide105.snmprec"), &error))
        << error;
    fixture.SetRecordRequests(false);
    std::vector<std::string> product, management;
    for (int i = 0; i < kServers; ++i) {
      const std::string serial = Numbered("MEMSRV", i), name = Numbered("mem-", i);
      const std::string corvane = std::to_string(20000 + i);
      management.push_back("INSERT INTO DEVICES (DeviceKey, Name) VALUES (" + corvane + ", '" + name + "')");
      product.push_back(
          "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, Analysis_Samples, "
          "Sample_Seconds, Currently_Discovered, Is_Monitored) VALUES (" + std::to_string(i + 1) + ", '" + serial +
          "', 3, 5, 60, 1, 1)");
      product.push_back("INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Server_Serial, "
                        "Server_IP) VALUES (" + corvane + ", '" + name + "', '" + serial + "', '" + Agent(i) + "')");
    }
    EXPECT_TRUE(servertest::RunSql(false, management));
    EXPECT_TRUE(servertest::RunSql(true, product));
    std::remove(install.LogFile().c_str());  // the log off, as in service
  }

  // The servers whose configuration is loaded: each load writes the server's tree file, and
  // its deletion removes it again.
  int TreeFiles() const {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(install.BaseFolder() + "/htm", ec))
      if (entry.path().filename().string().compare(0, 4, "mem-") == 0) ++n;
    return n;
  }

  bool WaitForTreeFiles(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (TreeFiles() != count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // One start of its own scheduler (a stopped one does not start again) to every server
  // loaded; the resident size then, and once it has stopped.
  void StartLoadAndStop(Resident* pLoaded, Resident* pStopped) {
    ServerScheduler scheduler;
    scheduler.SetProcessorCountForTest(2);
    ASSERT_TRUE(scheduler.Start());
    {
      GateLockGuard list(scheduler.GetListLock());
      ASSERT_EQ(kServers, scheduler.GetServerCount());
    }
    ASSERT_TRUE(WaitForTreeFiles(kServers));
    // The catalogs' idle handles keep page caches that fill as the catalogs grow, up to their
    // bound; closed here, the figures are of the servers and the heaps alone.
    platform::database::HandlePool::Clear();
    *pLoaded = ResidentNow();
    scheduler.Destroy();
    {
      GateLockGuard list(scheduler.GetListLock());
      EXPECT_EQ(0, scheduler.GetServerCount());
    }
    // Every server was destroyed: its Reset deleted its tree file.
    EXPECT_EQ(0, TreeFiles());
    // The stop also closed the catalog handles its workers left idle, with their prepared
    // statements and page caches: kept, each start added to them.
    EXPECT_EQ(0u, platform::database::HandlePool::IdleCount());
    *pStopped = ResidentNow();
  }

  tavtest::TestInstallation install;
  tavtest::FakeSnmpManager fixture;
  ManyAgents agents{fixture};
  tavtest::ScopedSnmpManager use{agents};
  // No server falls due for a sample: each start loads every server once.
  platform::clock::ScopedFixedTime clock{servertest::kStart};
};

// The first start also makes the catalogs' first rows and the process's first heaps, so the
// start, stop and start measured follow it.
TEST_F(SchedulerMemoryTest, StopFreesEveryServerAndTheNextStartIsNoBigger) {
  const Resident before = ResidentNow();
  Resident warmLoaded, warmStopped, firstLoaded, firstStopped, secondLoaded, secondStopped;
  // The sanitizers keep freed memory aside on purpose (their own checks stand in there), so
  // the sizes are not compared under them and the first start is not needed.
  if (!kSanitized) StartLoadAndStop(&warmLoaded, &warmStopped);
  StartLoadAndStop(&firstLoaded, &firstStopped);
  StartLoadAndStop(&secondLoaded, &secondStopped);
  std::printf("resident (anonymous) in kB: %ld (%ld) before; with %d servers loaded and once stopped: %ld (%ld) and "
              "%ld (%ld) at the first start, %ld (%ld) and %ld (%ld) at the next, %ld (%ld) and %ld (%ld) at the "
              "one after; the heap in use once stopped: %ld, %ld and %ld kB\n",
              before.all, before.anonymous, kServers, warmLoaded.all, warmLoaded.anonymous, warmStopped.all,
              warmStopped.anonymous, firstLoaded.all, firstLoaded.anonymous, firstStopped.all, firstStopped.anonymous,
              secondLoaded.all, secondLoaded.anonymous, secondStopped.all, secondStopped.anonymous, warmStopped.heap,
              firstStopped.heap, secondStopped.heap);
  if (kSanitized) return;
  EXPECT_LE(secondLoaded.all, firstLoaded.all + firstLoaded.all / 10);
  // Three stops in one process: what the heap keeps once stopped levels off.
  EXPECT_LE(secondStopped.heap - firstStopped.heap, std::max(1024L, (firstStopped.heap - warmStopped.heap) / 2));
  // Handed back, not only freed: each stop gives back most of what the servers took.
  for (const auto& [loaded, stopped] : {std::pair{warmLoaded, warmStopped}, std::pair{firstLoaded, firstStopped},
                                        std::pair{secondLoaded, secondStopped}})
    EXPECT_LT(stopped.anonymous - before.anonymous, (loaded.anonymous - before.anonymous) / 2);
}

}  // namespace

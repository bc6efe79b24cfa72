#include "engine/server/server_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/server/managed_server.h"
#include "engine/status/server_status_tracker.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/service/service_entry.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "foundation/zr7_database_interface.h"
#include "platform/clock/clock.h"
#include "platform/database/catalog_handle.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"
#include "tests/engine/server/server_fixture.h"

namespace {

// A server whose cycle only counts who ran it and how many ran it at once.
class CountingServer : public ManagedServer {
 public:
  CountingServer(const std::string& serial, bool needsLoad) : ManagedServer(serial), m_bNeedsLoad(needsLoad) {
    SetServerName(serial);
    SetServerIp("10.9.0.1");
    SetKeepMonitoring(true);
    GetSession().SetCommunity("public");  // no community lookup in these tests
  }
  bool IsDueForLoad(std::time_t) const override { return m_bNeedsLoad; }
  bool IsDueForSample(std::time_t) const override { return !m_bNeedsLoad; }
  void DoWork(std::time_t) override {
    int inside = ++m_iInside;
    int seen = m_iMaxInside.load();
    while (inside > seen && !m_iMaxInside.compare_exchange_weak(seen, inside)) {
    }
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_workers.insert(ServerScheduler::CurrentWorkerIndex());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    --m_iInside;
    ++m_iRuns;
  }
  std::set<int> Workers() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_workers;
  }

  bool m_bNeedsLoad;
  std::atomic<int> m_iInside{0}, m_iMaxInside{0}, m_iRuns{0};
  std::mutex m_mutex;
  std::set<int> m_workers;
};

class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() : m_use(m_fake) {
    // Every counting server's agent answers the probe.
    m_fake.AddAgent("10.9.0.1", "public");
    m_fake.SetInteger("10.9.0.1", "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
    SetLogPathForTest(m_dir.Write("TAVLog.txt", ""));
  }
  ~SchedulerTest() override { SetLogPathForTest(""); }

  template <typename Pred>
  bool WaitFor(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }

  tavtest::TempRegistry m_reg;
  tavtest::TempDir m_dir;
  tavtest::FakeSnmpManager m_fake;
  tavtest::ScopedSnmpManager m_use;
};

TEST_F(SchedulerTest, WorkerAndLoaderCounts) {
  const struct {
    int processors, threads, loaders;
  } cases[] = {{1, 3, 1}, {2, 4, 2}, {6, 8, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.processors);
    ServerScheduler scheduler;
    scheduler.SetProcessorCountForTest(c.processors);
    scheduler.SetIdleWaitMsForTest(5);
    ASSERT_TRUE(scheduler.StartWorkersForTest());
    EXPECT_EQ(c.threads, scheduler.GetThreadCount());
    EXPECT_EQ(c.loaders, scheduler.GetLoaderCount());
    EXPECT_EQ(c.threads, scheduler.GetWorkersInUse());
    scheduler.Destroy();
  }
  EXPECT_NE(std::string::npos, tavtest::ReadFile(m_dir.File("TAVLog.txt")).find("4 threads (2 loaders) created"));
}

TEST(ServerSchedulerCount, AutomaticWorkersGrowWithTheServers) {
  const struct {
    int processors, servers, workers;
  } cases[] = {
      {8, 0, 10},      // never fewer than the processors + 2
      {8, 100, 10},
      {8, 500, 40},    // capped at five per processor
      {8, 1000, 40},
      {2, 1000, 10},
      {64, 1000, 85},  // one per 12 servers
      {200, 100000, ServerScheduler::kMaxWorkers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.processors) + " processors, " + std::to_string(c.servers) + " servers");
    EXPECT_EQ(c.workers, ServerScheduler::AutomaticWorkerCount(c.processors, c.servers));
  }
}

TEST_F(SchedulerTest, WorkerCountSettingWins) {
  const struct {
    const char* value;
    int threads, loaders;
  } cases[] = {{"dword:7", 7, 3}, {"dword:0", 3, 1}, {"dword:100000", ServerScheduler::kMaxWorkers, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    tavtest::TempRegistry reg(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nWorkerThreads=") +
                              c.value + "\n");
    ServerScheduler scheduler;
    scheduler.SetProcessorCountForTest(1);  // automatic: 3; a set count is in use whole
    ASSERT_TRUE(scheduler.StartWorkersForTest());
    EXPECT_EQ(c.threads, scheduler.GetThreadCount());
    EXPECT_EQ(c.loaders, scheduler.GetLoaderCount());
    EXPECT_EQ(c.threads, scheduler.GetWorkersInUse());
    scheduler.Destroy();
  }
}

// A server sampled on the real clock, due a moment from now.
class DueServer : public CountingServer {
 public:
  DueServer(const std::string& name, std::time_t due) : CountingServer(name, false), m_tDue(due) {}
  std::time_t GetNextRunTime() const override { return m_tDue; }
  bool IsDueForSample(std::time_t now) const override { return m_iRuns == 0 && m_tDue <= now; }
  void DoWork(std::time_t now) override {
    using namespace std::chrono;
    m_llRunAtSystemSecond = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    CountingServer::DoWork(now);
  }
  std::time_t m_tDue;
  std::atomic<long long> m_llRunAtSystemSecond{0};
};

// Idle workers wait for the earliest next run or a new server, not for a fixed pause: with
// a one-minute idle ceiling both servers still run long before it, the one due later within
// its due second by the system clock (a whole second late, a burst of servers due together
// lands in the next second's rows).
TEST_F(SchedulerTest, IdleWorkersWakeAtTheDueTimeAndForNewServers) {
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(1);
  scheduler.SetIdleWaitMsForTest(60000);
  auto* later = static_cast<DueServer*>(scheduler.AddServer(std::make_unique<DueServer>("LATER", GetTimeNow() + 2)));
  ASSERT_TRUE(scheduler.StartWorkersForTest());
  const auto start = std::chrono::steady_clock::now();
  auto* added = static_cast<CountingServer*>(scheduler.AddServer(std::make_unique<DueServer>("ADDED", 0)));
  auto runsSoon = [&](CountingServer* s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s->m_iRuns == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s->m_iRuns > 0;
  };
  EXPECT_TRUE(runsSoon(added));
  EXPECT_TRUE(runsSoon(later));
  EXPECT_LE(later->m_tDue, GetTimeNow());
  EXPECT_EQ(later->m_tDue, later->m_llRunAtSystemSecond.load());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  scheduler.Destroy();
}

// Of the automatic count all work at the start; the idle ones leave, down to the processors
// + 2, and late picks take them into use again.
TEST_F(SchedulerTest, WorkersInUseFollowLatePicks) {
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(1);  // 40 servers: 5 workers, at least 3 in use
  scheduler.SetIdleWaitMsForTest(5);
  scheduler.SetKeepInUseSecondsForTest(0);
  for (int i = 0; i < 40; ++i)
    scheduler.AddServer(std::make_unique<DueServer>("LATER" + std::to_string(i), GetTimeNow() + 3600));
  ASSERT_TRUE(scheduler.StartWorkersForTest());
  EXPECT_EQ(5, scheduler.GetThreadCount());
  EXPECT_TRUE(WaitFor([&] { return scheduler.GetWorkersInUse() == 3; }));

  scheduler.SetKeepInUseSecondsForTest(3600);
  std::vector<DueServer*> late;
  for (int i = 0; i < 10; ++i)
    late.push_back(static_cast<DueServer*>(
        scheduler.AddServer(std::make_unique<DueServer>("LATE" + std::to_string(i), GetTimeNow() - 60))));
  EXPECT_TRUE(WaitFor([&] {
    for (DueServer* s : late)
      if (s->m_iRuns == 0) return false;
    return true;
  }));
  EXPECT_EQ(5, scheduler.GetWorkersInUse());
  scheduler.Destroy();
}

// A server sampled once a minute on the test's clock, keeping its phase.
class MinuteServer : public CountingServer {
 public:
  MinuteServer(const std::string& name, std::time_t first) : CountingServer(name, false), m_tNext(first) {
    SetSampleSeconds(60);
  }
  std::time_t GetNextRunTime() const override { return m_tNext; }
  bool IsDueForSample(std::time_t now) const override { return m_tNext <= now; }
  void DoWork(std::time_t now) override {
    CountingServer::DoWork(now);
    m_tNext = m_tNext + 60;
  }
  std::atomic<std::time_t> m_tNext;
};

// Servers loaded together fall due together once an interval: the workers in use must not
// go between two such bursts. One leaves only after two intervals without a late pick, the
// next only after as long again; a burst picked late takes them back.
TEST_F(SchedulerTest, WorkersInUseStayThroughTheLongestInterval) {
  constexpr std::time_t kT = 2000000;
  platform::clock::ScopedFixedTime clock(kT);
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(1);  // 40 servers: 5 workers, at least 3 in use
  scheduler.SetIdleWaitMsForTest(1);
  std::vector<MinuteServer*> servers;
  for (int i = 0; i < 40; ++i)
    servers.push_back(static_cast<MinuteServer*>(
        scheduler.AddServer(std::make_unique<MinuteServer>("MINUTE" + std::to_string(i), kT))));
  ASSERT_TRUE(scheduler.StartWorkersForTest());
  auto allRan = [&](int runs) {
    return WaitFor([&] {
      for (MinuteServer* s : servers)
        if (s->m_iRuns < runs) return false;
      return true;
    });
  };
  // Each step sets the clock to the servers' next due time, so that no pick is late.
  auto inUseStays = [&](int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
      if (scheduler.GetWorkersInUse() != count) return false;
      std::this_thread::yield();
    }
    return true;
  };
  ASSERT_TRUE(allRan(1));
  clock.Set(kT + 60);
  ASSERT_TRUE(allRan(2));
  EXPECT_TRUE(inUseStays(5)) << "a worker left within two intervals of the start";
  clock.Set(kT + 120);
  ASSERT_TRUE(allRan(3));
  EXPECT_TRUE(WaitFor([&] { return scheduler.GetWorkersInUse() == 4; }));
  EXPECT_TRUE(inUseStays(4)) << "the next one may leave only two intervals later";
  clock.Set(kT + 180);
  ASSERT_TRUE(allRan(4));
  clock.Set(kT + 240);
  ASSERT_TRUE(allRan(5));
  EXPECT_TRUE(WaitFor([&] { return scheduler.GetWorkersInUse() == 3; }));
  // Due at kT + 300 and picked 5 s late: every worker comes back.
  clock.Set(kT + 305);
  ASSERT_TRUE(allRan(6));
  EXPECT_TRUE(WaitFor([&] { return scheduler.GetWorkersInUse() == 5; }));
  scheduler.Destroy();
}

TEST_F(SchedulerTest, OneWorkerPerServerAndLoadsOnlyOnLoaders) {
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(2);  // 4 workers, 0 and 1 load
  scheduler.SetIdleWaitMsForTest(1);
  auto* sampled = static_cast<CountingServer*>(scheduler.AddServer(std::make_unique<CountingServer>("SAMPLED", false)));
  auto* loading = static_cast<CountingServer*>(scheduler.AddServer(std::make_unique<CountingServer>("LOADING", true)));
  ASSERT_TRUE(scheduler.StartWorkersForTest());
  // On a busy machine one worker may take many turns in a row: wait until a second one has
  // sampled too rather than expect it after a fixed number of runs.
  EXPECT_TRUE(WaitFor([&] {
    return sampled->m_iRuns >= 200 && loading->m_iRuns >= 100 && sampled->Workers().size() > 1;
  }));
  EXPECT_EQ(1, sampled->m_iMaxInside.load());
  EXPECT_EQ(1, loading->m_iMaxInside.load());
  for (int w : loading->Workers()) EXPECT_LT(w, 2) << "worker " << w << " is no loader";
  scheduler.Destroy();
  scheduler.GetListLock().Lock();
  EXPECT_EQ(0, scheduler.GetServerCount());
  scheduler.GetListLock().Unlock();
  std::string log = tavtest::ReadFile(m_dir.File("TAVLog.txt"));
  // Deleted from the last index down.
  size_t second = log.find("LOADING at index 1: deleting server from the list");
  size_t first = log.find("SAMPLED at index 0: deleting server from the list");
  ASSERT_NE(std::string::npos, second);
  ASSERT_NE(std::string::npos, first);
  EXPECT_LT(second, first);
}

TEST_F(SchedulerTest, DeactivatedServerLeavesTheList) {
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(1);
  scheduler.SetIdleWaitMsForTest(1);
  ManagedServer* keep = scheduler.AddServer(std::make_unique<CountingServer>("KEEP", false));
  scheduler.AddServer(std::make_unique<CountingServer>("DROP", false))->Deactivate();
  ASSERT_TRUE(scheduler.StartWorkersForTest());
  EXPECT_TRUE(WaitFor([&] {
    scheduler.GetListLock().Lock();
    bool gone = scheduler.FindServerBySerial("DROP") == nullptr;
    scheduler.GetListLock().Unlock();
    return gone;
  }));
  scheduler.GetListLock().Lock();
  EXPECT_EQ(keep, scheduler.FindServerBySerial("KEEP"));
  EXPECT_EQ(nullptr, scheduler.FindServerBySerial("keep"));
  EXPECT_EQ(1, scheduler.GetServerCount());
  scheduler.GetListLock().Unlock();
  scheduler.Destroy();
}

TEST_F(SchedulerTest, StatusReportEveryFiveMinutes) {
  platform::clock::ScopedFixedTime clock(1000000);
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(1);
  scheduler.SetIdleWaitMsForTest(1);
  ASSERT_TRUE(scheduler.StartWorkersForTest());
  clock.Advance(300);
  EXPECT_TRUE(WaitFor([&] {
    return tavtest::ReadFile(m_dir.File("TAVLog.txt"))
               .find("Service status: 0 Servers, 0 Waiting, 0 Immediate, 0 Allocs\n") != std::string::npos;
  }));
  scheduler.Destroy();
  // A second Destroy finds no running workers to stop.
  scheduler.Destroy();
  EXPECT_NE(std::string::npos, tavtest::ReadFile(m_dir.File("TAVLog.txt"))
                                   .find("Destroy() - Set Event failed - returning false"));
}

// A stop may come on another thread while the start is still creating workers: either the
// start finishes first and the stop ends its workers, or the stop comes first and the start
// refuses. No worker may outlive the pair, and nothing may race (the thread sanitizer run).
TEST_F(SchedulerTest, StopDuringTheStartLeavesNoWorker) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ServerScheduler scheduler;
    scheduler.SetProcessorCountForTest(6);
    scheduler.SetIdleWaitMsForTest(1);
    auto* server = static_cast<CountingServer*>(scheduler.AddServer(std::make_unique<CountingServer>("S", false)));
    std::atomic<bool> go{false};
    bool started = false;
    std::thread starter([&] {
      while (!go) std::this_thread::yield();
      started = scheduler.StartWorkersForTest();
    });
    go = true;
    if (round % 2 == 1) std::this_thread::yield();
    scheduler.Destroy();
    starter.join();
    if (started) {
      // The stop ended the workers and deleted the server.
      GateLockGuard list(scheduler.GetListLock());
      EXPECT_EQ(0, scheduler.GetServerCount());
    } else {
      EXPECT_EQ(0, server->m_iRuns.load());
    }
    EXPECT_FALSE(scheduler.StartWorkersForTest()) << "a start after the stop must start nothing";
  }
}

// A server renamed by its own cycle (a settings reload) while the status report, under the
// list lock only, reads the names of every server.
class RenamingServer : public CountingServer {
 public:
  using CountingServer::CountingServer;
  void DoWork(std::time_t now) override {
    SetServerName(++m_iRenames % 2 ? std::string(40, 'a') : std::string(3, 'b'));
    CountingServer::DoWork(now);
  }
  int m_iRenames = 0;
};

TEST_F(SchedulerTest, StatusReportsReadNamesWhileServersAreRenamed) {
  platform::clock::ScopedFixedTime clock(3000000);
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(2);
  scheduler.SetIdleWaitMsForTest(1);
  for (const char* serial : {"R1", "R2", "R3"}) scheduler.AddServer(std::make_unique<RenamingServer>(serial, false));
  ASSERT_TRUE(scheduler.StartWorkersForTest());
  for (int report = 0; report < 30; ++report) {
    clock.Advance(ServerScheduler::kStatusReportSeconds);
    const std::string want = "Service status: 3 Servers";
    EXPECT_TRUE(WaitFor([&] {
      std::string log = tavtest::ReadFile(m_dir.File("TAVLog.txt"));
      size_t n = 0;
      for (size_t at = log.find(want); at != std::string::npos; at = log.find(want, at + 1)) ++n;
      return n > static_cast<size_t>(report);
    }));
  }
  scheduler.Destroy();
}

// A server that is never due and reports a fixed next-run time.
class WaitingServer : public CountingServer {
 public:
  WaitingServer(const std::string& name, std::time_t nextRun) : CountingServer(name, false), m_tNext(nextRun) {}
  std::time_t GetNextRunTime() const override { return m_tNext; }
  bool IsDueForSample(std::time_t) const override { return false; }
 private:
  std::time_t m_tNext;
};

TEST_F(SchedulerTest, StatusReportCountsWaitingAndImmediateServers) {
  const std::time_t now = 2000000;
  platform::clock::ScopedFixedTime clock(now - 300);
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(1);
  scheduler.SetIdleWaitMsForTest(1);
  scheduler.AddServer(std::make_unique<WaitingServer>("fresh", 0));
  scheduler.AddServer(std::make_unique<WaitingServer>("late", now - 10));
  scheduler.AddServer(std::make_unique<WaitingServer>("later", now + 50));
  ASSERT_TRUE(scheduler.StartWorkersForTest());
  clock.Set(now);
  EXPECT_TRUE(WaitFor([&] {
    return tavtest::ReadFile(m_dir.File("TAVLog.txt")).find("has been waiting") != std::string::npos;
  }));
  scheduler.Destroy();
  const std::string log = tavtest::ReadFile(m_dir.File("TAVLog.txt"));
  EXPECT_NE(std::string::npos,
            log.find("Service status: 3 Servers, 1 Waiting, 1 Immediate, 0 Allocs, later scheduled in 50 seconds\n"));
  EXPECT_NE(std::string::npos, log.find("Service status: late has been waiting 10 seconds\n"));
}

TEST(StaticFiles, HeadersByRequestPath) {
  const struct {
    const char* path;
    std::vector<std::string> headers;
  } cases[] = {
      {"/TAV/images/logo.gif", {"Content-type: image/gif", "Cache-Control: max-age=7200, must-revalidate"}},
      {"/TAV/AdminHome.htm", {"Content-type: text/html", "Cache-Control: no-cache"}},
      {"/TAV/Device.HTML", {"Content-type: text/html", "Cache-Control: no-cache"}},
      {"/TAV/scripts/tree.js", {"Content-type: text/javascript; charset=utf-8", "Cache-Control: no-cache"}},
      {"/TAV/server.one_4.txt", {"Content-type: text/plain; charset=utf-8", "Cache-Control: no-cache"}},
      {"/TAV/images/LOGO.GIF", {"Content-type: image/gif", "Cache-Control: no-cache"}},
      {"/TAV/style/tav.css", {"Content-type: text/css", "Cache-Control: max-age=7200, must-revalidate"}},
      {"/TAV/data.bin", {"Content-type: application/octet-stream", "Cache-Control: no-cache"}},
      {"/TAV/favicon.svg", {"Content-type: image/svg+xml", "Cache-Control: max-age=7200, must-revalidate"}},
      {"/TAV/README", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.headers, StaticFileHeaders(c.path));
  }
}

// Records what the extension hands to the web server.
struct SupportCalls {
  std::vector<std::string> headers;
  std::string file;
};
SupportCalls* g_calls = nullptr;
int RecordSupport(void*, uint32_t request, void* buffer, uint32_t* size, void* data) {
  if (request == platform::web::kSendHeaderLine) g_calls->headers.push_back(static_cast<char*>(buffer));
  if (request == platform::web::kSendFile) g_calls->file = std::string(static_cast<char*>(data), *size);
  return 1;
}

TEST(StaticFiles, ExtensionSendsHeadersThenTheFile) {
  SupportCalls calls;
  g_calls = &calls;
  platform::web::ExtensionControlBlock ecb;
  ecb.lpszPathInfo = "/TAV/NoDot";
  ecb.lpszPathTranslated = "/opt/tav/htm/NoDot";
  ecb.ServerSupportFunction = RecordSupport;
  EXPECT_EQ(1u, HttpExtensionProc(&ecb));
  EXPECT_TRUE(calls.headers.empty());
  EXPECT_EQ("/opt/tav/htm/NoDot", calls.file);
  KLUVExtensionVersion version{};
  EXPECT_EQ(1, GetExtensionVersion(&version));
  EXPECT_EQ(4u, version.dwExtensionVersion);
  EXPECT_STREQ("TAV", version.lpszExtensionDesc);
  g_calls = nullptr;
}

// One server per serial, whoever adds it: the start's load meets a serial listed twice and
// one a page brought online first, and nothing joins the list once the stop has begun (a
// server left there would be destroyed at the program's exit, after what it reaches).
TEST(ServerSchedulerList, OneServerPerSerialAndNoneAfterTheStop) {
  tavtest::TestInstallation install;
  ASSERT_TRUE(servertest::RunSql(true, {
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP) "
      "VALUES (11, 'DUP', 'dup-a', '10.0.0.4')",
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP) "
      "VALUES (12, 'DUP', 'dup-b', '10.0.0.5')",
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial, Server_Name, Server_IP) "
      "VALUES (13, 'PAGE', 'page', '10.0.0.6')",
      "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, Analysis_Samples, "
      "Sample_Seconds, Currently_Discovered, Is_Monitored) VALUES (1, 'DUP', 0, 5, 60, 1, 1)",
      "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, Analysis_Samples, "
      "Sample_Seconds, Currently_Discovered, Is_Monitored) VALUES (2, 'PAGE', 0, 5, 60, 1, 1)"}));
  ServerScheduler scheduler;
  ManagedServer* page = scheduler.AddServer(std::make_unique<ManagedServer>("PAGE"));
  ASSERT_TRUE(scheduler.LoadServers());
  {
    GateLockGuard list(scheduler.GetListLock());
    ASSERT_EQ(2, scheduler.GetServerCount());
    EXPECT_EQ(page, scheduler.FindServerBySerial("PAGE"));
    EXPECT_NE(nullptr, scheduler.FindServerBySerial("DUP"));
  }
  scheduler.Destroy();
  EXPECT_EQ(nullptr, scheduler.AddServer(std::make_unique<ManagedServer>("LATE")));
  GateLockGuard list(scheduler.GetListLock());
  EXPECT_EQ(2, scheduler.GetServerCount());  // no start: the stop deleted nothing
}

// A server never due, with its published identity set as its first cycle would set it.
class IdleServer : public ManagedServer {
 public:
  IdleServer(const std::string& serial, int32_t key, std::atomic<int>* pDeleted)
      : ManagedServer(serial), m_pDeleted(pDeleted) {
    SetServerName("srv-" + serial);
    SetCorvaneDeviceKey(key);
    GetStatusTracker().SetIdentity(key, key, "srv-" + serial, "10.9.0.2", 0);
    SetKeepMonitoring(true);
  }
  ~IdleServer() override { ++*m_pDeleted; }
  std::time_t GetNextRunTime() const override { return GetTimeNow() + 3600; }
  bool IsDueForLoad(std::time_t) const override { return false; }
  bool IsDueForSample(std::time_t) const override { return false; }

 private:
  std::atomic<int>* m_pDeleted;
};

// The stop with more servers than one batch of removals and than one deleting thread takes:
// every server's status row goes and its device's timestamp is touched, rows of devices no
// server monitors go too (the stop clears the whole table), and a device with no row and
// no server keeps its timestamp. Every server is deleted, and the enclosures registered go
// after them.
TEST(ServerSchedulerStop, ManyServersLeaveNoStatusRow) {
  const int count = static_cast<int>(ServerStatusTracker::kRemovalBatch) + 150;
  tavtest::TestInstallation install;
  platform::clock::ScopedFixedTime clock(1700000000);
  std::vector<std::string> rows = {"INSERT INTO DEVICES (DeviceKey, Name, timestamp) VALUES (900, 'other', 5)",
                                   "INSERT INTO DEVICES (DeviceKey, Name, timestamp) VALUES (901, 'unlisted', 5)",
                                   "INSERT INTO ruxstatus VALUES (901, 2)"};
  for (int i = 0; i < count; ++i) {
    rows.push_back("INSERT INTO DEVICES (DeviceKey, Name, timestamp) VALUES (" + std::to_string(10000 + i) + ", 's', 5)");
    rows.push_back("INSERT INTO ruxstatus VALUES (" + std::to_string(10000 + i) + ", 1)");
  }
  {
    ZR7DatabaseInterface db;
    bool statementFailed = false;
    ASSERT_TRUE(db.OpenConnection());
    ASSERT_TRUE(db.ExecuteTransaction(rows, &statementFailed));
    db.CloseConnection();
  }
  std::atomic<int> deleted{0};
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(2);
  for (int i = 0; i < count; ++i)
    scheduler.AddServer(std::make_unique<IdleServer>("S" + std::to_string(i), 10000 + i, &deleted));
  for (int i = 0; i < 3; ++i) GetNSEnclosureRegistry().Add(new NSEncl("ENC-STOP-" + std::to_string(i)));
  ASSERT_TRUE(scheduler.StartWorkersForTest());
  clock.Advance(60);
  scheduler.Destroy();

  EXPECT_EQ(count, deleted.load());
  {
    GateLockGuard hold(GetNSEnclosureRegistry().GetLock());
    EXPECT_EQ(0, GetNSEnclosureRegistry().GetCount());
    EXPECT_EQ(nullptr, GetNSEnclosureRegistry().FindBySerial("ENC-STOP-1"));
  }
  ZR7DatabaseInterface db;
  std::vector<std::string> left;
  ASSERT_TRUE(db.ExecuteForFieldValue("SELECT devicekey FROM ruxstatus", "devicekey", left));
  EXPECT_TRUE(left.empty()) << left.size() << " rows left";
  std::vector<std::string> stamps;
  ASSERT_TRUE(db.ExecuteForFieldValue("SELECT timestamp FROM DEVICES WHERE DeviceKey >= 901 ORDER BY DeviceKey",
                                      "timestamp", stamps));
  ASSERT_EQ(static_cast<size_t>(count + 1), stamps.size());
  for (const std::string& stamp : stamps) EXPECT_EQ("1700000060", stamp);
  std::vector<std::string> other;
  ASSERT_TRUE(db.ExecuteForFieldValue("SELECT timestamp FROM DEVICES WHERE DeviceKey = 900", "timestamp", other));
  EXPECT_EQ(std::vector<std::string>{"5"}, other);
}

// A process that mapped its catalogs before the engine's start (the handles left idle in the
// pool among them) gets the engine's handles without a map from the start on.
TEST(ServerSchedulerStart, TheEnginesCatalogHandlesReadWithoutAMap) {
  tavtest::TestInstallation install;
  const int map = 1 << 30;
  platform::database::CatalogHandle::SetMappedBytes(map);
  {
    RUXDatabaseInterface db;
    ASSERT_EQ(map, db.ExecuteForIntValue("PRAGMA mmap_size", "mmap_size"));
  }
  ServerScheduler scheduler;
  scheduler.SetProcessorCountForTest(2);
  ASSERT_TRUE(scheduler.Start());
  {
    RUXDatabaseInterface db;
    EXPECT_EQ(ServerScheduler::kCatalogMapBytes, db.ExecuteForIntValue("PRAGMA mmap_size", "mmap_size"));
  }
  scheduler.Destroy();
}

}  // namespace

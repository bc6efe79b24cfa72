/*
 * Checks how servers and enclosures are found and handed over locked, how often a busy one is
 * tried before the lookup gives up, and how a GUID is turned into a device key and serial. The
 * fixture puts servers into the global scheduler list and installs a retry policy whose wait is a
 * callback, so a test can count the waits or free a device during one of them. List and policy
 * both outlive a test, so TearDown undoes them. A device that a lookup returns stays locked until
 * the test unlocks it.
 */
#include "engine/web/device_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "engine/server/managed_server.h"
#include "engine/server/server_scheduler.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/zr7_database_interface.h"
#include "tests/fakes/test_installation.h"

namespace {

// Servers in the scheduler's list for one test, taken out again at its end; busy objects are
// tried `kTries` times, and every wait is counted (and may run `onWait`) instead of sleeping.
class DeviceLookupTest : public ::testing::Test {
 protected:
  static constexpr int kTries = 4;

  // The policy set here is process-wide and its callback captures this fixture, which is why
  // TearDown has to replace it before the fixture goes.
  void SetUp() override {
    LookupRetryPolicy policy;
    policy.iTries = kTries;
    policy.iIntervalMs = 100;
    policy.wait = [this](int intervalMs) {
      EXPECT_EQ(100, intervalMs);
      // Nobody waits with the list lock held.
      EXPECT_TRUE(GetServerScheduler().GetListLock().TryLock());
      GetServerScheduler().GetListLock().Unlock();
      ++m_iWaits;
      if (onWait) onWait(m_iWaits);
    };
    SetLookupRetryPolicy(policy);
  }

  void TearDown() override {
    // Declared outside the block so that the servers are destroyed only after the list lock has
    // been released.
    std::vector<std::unique_ptr<ManagedServer>> removed;
    {
      GateLockGuard list(GetServerScheduler().GetListLock());
      for (ManagedServer* s : m_servers) removed.push_back(GetServerScheduler().RemoveServer(s));
    }
    SetLookupRetryPolicy(LookupRetryPolicy());
  }

  ManagedServer* AddServer(const std::string& serial, int32_t corvaneKey) {
    auto server = std::make_unique<ManagedServer>(serial);
    server->SetCorvaneDeviceKey(corvaneKey);
    m_servers.push_back(GetServerScheduler().AddServer(std::move(server)));
    return m_servers.back();
  }

  // True when another caller could take the server's lock now (it is not held).
  static bool IsFree(ManagedServer* server) {
    // Tests call this from the thread that already holds the lock, so it depends on TryLock
    // refusing a second take by the same thread.
    if (!server->TryLock()) return false;
    server->Unlock();
    return true;
  }

  tavtest::TestInstallation m_install;
  std::vector<ManagedServer*> m_servers;  // owned by the scheduler's list
  int m_iWaits = 0;
  std::function<void(int)> onWait;
};

TEST_F(DeviceLookupTest, ServerBySerialMatchesWholeSerialExactly) {
  ManagedServer* a = AddServer("SRV-A", 11);
  ManagedServer* b = AddServer("SRV-B", 12);
  struct Case { const char* serial; ManagedServer* want; };
  // The misses differ from a listed serial by case, a trailing blank, a missing end or an added
  // one, so neither trimming nor prefix matching can creep in.
  const Case cases[] = {
      {"SRV-A", a}, {"SRV-B", b}, {"srv-a", nullptr}, {"SRV-A ", nullptr},
      {"SRV", nullptr}, {"SRV-AB", nullptr}, {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("serial '") + c.serial + "'");
    ManagedServer* got = FindAndLockServer(c.serial);
    EXPECT_EQ(c.want, got);
    if (got != nullptr) {
      EXPECT_FALSE(IsFree(got));  // handed over locked
      got->Unlock();
    }
  }
  EXPECT_EQ(0, m_iWaits);  // an unknown serial is not waited for
}

TEST_F(DeviceLookupTest, ServerByCorvaneKey) {
  AddServer("SRV-A", 11);
  ManagedServer* b = AddServer("SRV-B", 12);
  ManagedServer* got = FindAndLockServerByCorvaneKey(12);
  ASSERT_EQ(b, got);
  EXPECT_FALSE(IsFree(b));
  b->Unlock();
  EXPECT_EQ(nullptr, FindAndLockServerByCorvaneKey(13));
}

TEST_F(DeviceLookupTest, BusyServerIsTriedThenGivenUp) {
  ManagedServer* a = AddServer("SRV-A", 11);
  ASSERT_TRUE(a->TryLock());  // a worker holds it throughout
  EXPECT_EQ(nullptr, FindAndLockServer("SRV-A"));
  // Each allowed try costs one wait: 4 for the lookup by serial, then 4 more for the one by key, 8
  // in all.
  EXPECT_EQ(kTries, m_iWaits);
  EXPECT_EQ(nullptr, FindAndLockServerByCorvaneKey(11));
  EXPECT_EQ(2 * kTries, m_iWaits);
  a->Unlock();
}

TEST_F(DeviceLookupTest, ServerFreedDuringTheWaitIsTakenAtTheNextTry) {
  ManagedServer* a = AddServer("SRV-A", 11);
  ASSERT_TRUE(a->TryLock());
  // Frees the server inside the second wait; the next try takes it, so the count stops at 2 of the
  // 4 possible waits.
  onWait = [a](int waits) {
    if (waits == 2) a->Unlock();
  };
  EXPECT_EQ(a, FindAndLockServer("SRV-A"));
  EXPECT_EQ(2, m_iWaits);
  EXPECT_FALSE(IsFree(a));
  a->Unlock();
}

TEST_F(DeviceLookupTest, ServerMovedInTheListWhileWaitingIsStillFound) {
  ManagedServer* a = AddServer("SRV-A", 11);
  ManagedServer* b = AddServer("SRV-B", 12);
  ASSERT_TRUE(b->TryLock());
  onWait = [&](int waits) {
    if (waits != 1) return;
    // A worker removes the server before it; the remembered place now holds nothing.
    std::unique_ptr<ManagedServer> removed;
    {
      GateLockGuard list(GetServerScheduler().GetListLock());
      removed = GetServerScheduler().RemoveServer(a);
    }
    // Released only after the removal, so the first try that can succeed already meets the
    // shortened list.
    b->Unlock();
  };
  EXPECT_EQ(b, FindAndLockServer("SRV-B"));
  b->Unlock();
}

TEST_F(DeviceLookupTest, EnclosureBySerial) {
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  auto* encl = new NSEncl("ENCL-LOOKUP-1");
  registry.Add(encl);
  EXPECT_EQ(nullptr, FindAndLockEnclosure("encl-lookup-1"));
  EXPECT_EQ(nullptr, FindAndLockEnclosure("ENCL-LOOKUP"));
  ASSERT_EQ(encl, FindAndLockEnclosure("ENCL-LOOKUP-1"));
  EXPECT_FALSE(encl->GetLock().TryLock());
  // Busy: tried, given up, the registry lock free while waiting.
  onWait = [&](int) {
    EXPECT_TRUE(registry.GetLock().TryLock());
    registry.GetLock().Unlock();
  };
  EXPECT_EQ(nullptr, FindAndLockEnclosure("ENCL-LOOKUP-1"));
  // Exactly 4 also shows that the two unknown serials above were not waited for.
  EXPECT_EQ(kTries, m_iWaits);
  encl->GetLock().Unlock();
}

// Without the test's wait hook the lookup waits for the worker's release, not for a tick:
// with one try of a minute, a server freed by its worker is still taken at once.
TEST_F(DeviceLookupTest, BusyServerIsTakenWhenItsWorkerReleasesIt) {
  ManagedServer* a = AddServer("SRV-A", 11);
  LookupRetryPolicy policy;
  policy.iTries = 1;
  policy.iIntervalMs = 60000;
  SetLookupRetryPolicy(policy);
  // `locked` holds the lookup back until the worker has the server; `finish` tells the worker to
  // let go.
  std::atomic<bool> locked{false};
  std::atomic<bool> finish{false};
  std::thread worker([&] {
    const bool took = a->TryLock();
    EXPECT_TRUE(took);
    locked = true;
    while (!finish) std::this_thread::yield();
    if (took) a->Unlock();
  });
  while (!locked) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  // The 50 ms give the lookup below time to find the server busy and start its wait.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finish = true;
  });
  ManagedServer* got = FindAndLockServer("SRV-A");
  const auto waited = std::chrono::steady_clock::now() - start;
  releaser.join();
  worker.join();
  EXPECT_EQ(a, got);
  // 30 s is half of the single 60 s interval, so sitting out the interval would fail here while a
  // slow machine still passes.
  EXPECT_LT(waited, std::chrono::seconds(30));
  if (got != nullptr) got->Unlock();
}

TEST_F(DeviceLookupTest, ManagementDeviceByGuid) {
  ZR7DatabaseInterface db;
  // Key 501 has a serial padded with two blanks, which the lookup returns trimmed; 502 and 503
  // share one GUID, which must count as no match rather than as either device; 504 has a quote in
  // its GUID.
  ASSERT_TRUE(db.ExecuteSQLQuery({
      "INSERT INTO DEVICES (DeviceKey, qeguid) VALUES (501, 'guid-1')",
      "INSERT INTO DB_DEVICEINFOEX (DeviceKey, SerialNumber) VALUES (501, 'FX1234SRV1  ')",
      "INSERT INTO DEVICES (DeviceKey, qeguid) VALUES (502, 'guid-twice')",
      "INSERT INTO DB_DEVICEINFOEX (DeviceKey, SerialNumber) VALUES (502, 'S2')",
      "INSERT INTO DEVICES (DeviceKey, qeguid) VALUES (503, 'guid-twice')",
      "INSERT INTO DB_DEVICEINFOEX (DeviceKey, SerialNumber) VALUES (503, 'S3')",
      "INSERT INTO DEVICES (DeviceKey, qeguid) VALUES (504, 'it''s')",
      "INSERT INTO DB_DEVICEINFOEX (DeviceKey, SerialNumber) VALUES (504, 'S4')",
  }));
  struct Case { const char* guid; int32_t key; const char* serial; };
  // The GUID containing OR must be compared as plain text; spliced into the SQL it would match
  // rows and not give -1.
  const Case cases[] = {
      {"guid-1", 501, "FX1234SRV1"},
      {"guid-unknown", -1, "untouched"},
      {"guid-twice", -1, "untouched"},
      {"it's", 504, "S4"},
      {"x' OR '1'='1", -1, "untouched"},
      {"", -1, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guid);
    // A miss must leave the caller's string alone, which this preset text makes visible.
    std::string serial = "untouched";
    EXPECT_EQ(c.key, LookupManagementDevice(c.guid, serial));
    EXPECT_EQ(c.serial, serial);
  }
}

}  // namespace

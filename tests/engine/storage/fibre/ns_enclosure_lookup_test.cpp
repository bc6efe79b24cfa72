// The registry's lookup by serial: the first registered enclosure of a serial, and the
// answer after a registered enclosure read another serial from its agent, alone and while
// another thread looks up as a server's storage does; and the registry emptied at the
// engine's stop while a page handler holds one of its enclosures.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "foundation/gate_lock_guard.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/test_installation.h"

namespace {

constexpr const char* kLookupAgent = "10.0.0.41";
// The serial column of the storage index 1 the Windows fixture server's agent answers.
constexpr const char* kLookupSerialOid = ".1.3.6.1.4.1.32473.8.2.2.1.1.3.1";
constexpr const char* kLookupFixtureSerial = "NSE-SER-0001";

NSEncl* FindLocked(NSEnclosureRegistry& registry, const std::string& serial) {
  GateLockGuard hold(registry.GetLock());
  return registry.FindBySerial(serial);
}

class NSEnclosureLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    m_install.WriteBaseFile("htm/.keep", "");
    ASSERT_TRUE(m_agent.Play(m_fake, kLookupAgent, "server-win.snmprec", AgentVersionInfo::kOsWindows));
  }
  // The agent's enclosure read again with `serial` in its serial column.
  bool ReadAgain(NSEncl* enclosure, const std::string& serial) {
    m_fake.SetText(kLookupAgent, "public", kLookupSerialOid, serial);
    GateLockGuard hold(enclosure->GetLock());
    return enclosure->Initialize(m_agent.session, 1);
  }

  tavtest::TestInstallation m_install;
  tavtest::FakeSnmpManager m_fake;
  tavtest::ScopedSnmpManager m_use{m_fake};
  tavtest::StorageTestAgent m_agent;
  NSEnclosureRegistry m_registry;
};

TEST_F(NSEnclosureLookup, FindsTheFirstOfASerialAndFollowsASerialReadAgain) {
  auto* first = new NSEncl("ENC-A");
  auto* other = new NSEncl("ENC-B");
  auto* second = new NSEncl("ENC-A");
  for (NSEncl* e : {first, other, second}) m_registry.Add(e);
  NSEncl* read = nullptr;
  {
    GateLockGuard hold(m_registry.GetLock());
    read = m_registry.CreateAndAdd(m_agent.session, 1);
  }
  ASSERT_NE(nullptr, read);

  const struct {
    const char* serial;
    NSEncl* expected;
  } cases[] = {{"ENC-A", first}, {"ENC-B", other}, {kLookupFixtureSerial, read}, {"ENC-C", nullptr}, {"", nullptr},
               {"enc-a", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, FindLocked(m_registry, c.serial)) << c.serial;

  // Read again under a new serial, the enclosure is found by it alone.
  ASSERT_TRUE(ReadAgain(read, "ENC-NEW"));
  EXPECT_EQ(read, FindLocked(m_registry, "ENC-NEW"));
  EXPECT_EQ(nullptr, FindLocked(m_registry, kLookupFixtureSerial));
  // Under the serial of an earlier one, the earlier one is still the one found.
  ASSERT_TRUE(ReadAgain(read, "ENC-B"));
  EXPECT_EQ(other, FindLocked(m_registry, "ENC-B"));
  EXPECT_EQ(nullptr, FindLocked(m_registry, "ENC-NEW"));
  // An enclosure not registered reads what it likes without moving the registry's answers.
  NSEncl loose;
  m_fake.SetText(kLookupAgent, "public", kLookupSerialOid, "ENC-A");
  ASSERT_TRUE(loose.Initialize(m_agent.session, 1));
  EXPECT_EQ(first, FindLocked(m_registry, "ENC-A"));
}

TEST_F(NSEnclosureLookup, ALookupBesideASerialReadAgainFindsTheEnclosureByItsSerial) {
  NSEncl* read = nullptr;
  {
    GateLockGuard hold(m_registry.GetLock());
    read = m_registry.CreateAndAdd(m_agent.session, 1);
  }
  ASSERT_NE(nullptr, read);
  NSEncl* seventh = nullptr;
  for (int i = 0; i < 200; ++i) {
    auto* filler = new NSEncl("ENC-" + std::to_string(i));
    if (i == 7) seventh = filler;
    m_registry.Add(filler);
  }

  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, settled{0};
  std::thread lookups([&] {
    while (!done.load()) {
      GateLockGuard hold(m_registry.GetLock());
      // Judged only when no serial was read again meanwhile: then every answer is exact.
      const uint64_t before = NSEncl::RegisteredSerialChanges();
      const std::string serial = read->GetSerial();
      NSEncl* found = m_registry.FindBySerial(serial);
      NSEncl* other = m_registry.FindBySerial(serial == "ENC-ODD" ? "ENC-EVEN" : "ENC-ODD");
      NSEncl* filler = m_registry.FindBySerial("ENC-7");
      if (NSEncl::RegisteredSerialChanges() != before) continue;
      ++settled;
      if (found != read || other != nullptr || filler != seventh) ++wrong;
    }
  });
  for (int round = 0; round < 40; ++round) ASSERT_TRUE(ReadAgain(read, round % 2 ? "ENC-ODD" : "ENC-EVEN"));
  done = true;
  lookups.join();
  EXPECT_EQ(0, wrong.load()) << settled.load() << " lookups judged";
  EXPECT_EQ(read, FindLocked(m_registry, "ENC-ODD"));
  EXPECT_EQ(nullptr, FindLocked(m_registry, "ENC-EVEN"));
}

TEST_F(NSEnclosureLookup, ReleasedAtTheStopAfterAPageHandlerLetsItsEnclosureGo) {
  NSEncl* held = nullptr;
  for (int i = 0; i < 200; ++i) {
    auto* enclosure = new NSEncl("ENC-" + std::to_string(i));
    if (i == 42) held = enclosure;
    m_registry.Add(enclosure);
  }
  // A page handler's way in: found under the registry lock, its own lock tried there.
  auto findAndLock = [&](const std::string& serial) -> NSEncl* {
    GateLockGuard hold(m_registry.GetLock());
    NSEncl* found = m_registry.FindBySerial(serial);
    return found != nullptr && found->GetLock().TryLock() ? found : nullptr;
  };
  ASSERT_EQ(held, findAndLock("ENC-42"));

  std::atomic<bool> letGo{false}, releasedAfterLetGo{false};
  std::atomic<int> released{-1};
  std::thread stop([&] {
    released = m_registry.ReleaseAll();
    releasedAfterLetGo = letGo.load();
  });
  // Out of the list at once; the held one is still whole until its holder lets it go.
  for (;;) {
    {
      GateLockGuard hold(m_registry.GetLock());
      if (m_registry.GetCount() == 0) break;
    }
    std::this_thread::yield();
  }
  EXPECT_EQ(nullptr, findAndLock("ENC-7"));
  EXPECT_EQ("ENC-42", held->GetSerial());
  EXPECT_EQ(-1, released.load());
  letGo = true;
  held->GetLock().Unlock();
  stop.join();
  EXPECT_EQ(200, released.load());
  EXPECT_TRUE(releasedAfterLetGo.load());

  // A later start registers afresh, found by its serial alone.
  auto* again = new NSEncl("ENC-42");
  m_registry.Add(again);
  EXPECT_EQ(again, FindLocked(m_registry, "ENC-42"));
  EXPECT_EQ(nullptr, FindLocked(m_registry, "ENC-7"));
}

}  // namespace

#include "foundation/gate_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/cwolk_exception.h"
#include "foundation/queued_lock.h"

namespace {

// Runs f on another thread and answers its result (TryLock is per thread).
bool OnOtherThread(const std::function<bool()>& f) {
  return std::async(std::launch::async, f).get();
}

// Starts a thread that waits in Lock and returns once it is counted as a waiter.
std::thread StartWaiter(GateLock& lock, std::atomic<bool>& got) {
  std::thread t([&lock, &got] {
    got = lock.Lock();
    if (got) lock.Unlock();
  });
  while (lock.WaiterCount() == 0) std::this_thread::yield();
  return t;
}

// Every behaviour holds whichever order a released lock is given in.
class GateLockOrders : public ::testing::TestWithParam<GateLock::Order> {};

TEST_P(GateLockOrders, TryLockWhileHeldAndByTheHolder) {
  GateLock lock(GetParam());
  ASSERT_TRUE(lock.TryLock());
  EXPECT_FALSE(lock.TryLock());
  EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(); }));
  lock.Unlock();
  EXPECT_TRUE(OnOtherThread([&] {
    bool ok = lock.TryLock();
    if (ok) lock.Unlock();
    return ok;
  }));
}

TEST_P(GateLockOrders, NestedLockNeedsMatchingUnlocks) {
  GateLock lock(GetParam());
  ASSERT_TRUE(lock.Lock());
  ASSERT_TRUE(lock.Lock());
  lock.Unlock();
  EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(); }));
  lock.Unlock();
  EXPECT_TRUE(OnOtherThread([&] {
    bool ok = lock.TryLock();
    if (ok) lock.Unlock();
    return ok;
  }));
}

TEST_P(GateLockOrders, CloseWithoutWaiterRefusesLaterLocks) {
  GateLock lock(GetParam());
  ASSERT_TRUE(lock.Lock());
  ASSERT_TRUE(lock.TryClose());
  EXPECT_FALSE(OnOtherThread([&] { return lock.Lock(); }));
  EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(); }));
  lock.Unlock();
  EXPECT_TRUE(OnOtherThread([&] {
    bool ok = lock.Lock();
    if (ok) lock.Unlock();
    return ok;
  }));
}

TEST_P(GateLockOrders, WaiterBlocksCloseAndTryLock) {
  GateLock lock(GetParam());
  ASSERT_TRUE(lock.Lock());
  std::atomic<bool> got{false};
  std::thread waiter = StartWaiter(lock, got);
  EXPECT_FALSE(lock.TryClose());
  EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(); }));
  lock.Unlock();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(OnOtherThread([&] {
    bool ok = lock.TryLock();
    if (ok) lock.Unlock();
    return ok;
  }));
}

TEST_P(GateLockOrders, TryLockFailsWhileAWaiterIsCountedAfterUnlock) {
  // Between the holder's Unlock and the waiter owning the lock, the waiter still counts.
  GateLock lock(GetParam());
  ASSERT_TRUE(lock.Lock());
  std::atomic<bool> got{false};
  std::latch release(1);
  std::thread waiter([&] {
    got = lock.Lock();
    release.wait();
    lock.Unlock();
  });
  while (lock.WaiterCount() == 0) std::this_thread::yield();
  lock.Unlock();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(); }));
  release.count_down();
  waiter.join();
  EXPECT_TRUE(got);
}

// A watcher of a busy lock learns of its release, also when the owner deletes the lock at
// once; without a release the wait ends at its time-out.
TEST_P(GateLockOrders, WatchedReleaseIsAnnounced) {
  using std::chrono::milliseconds;
  auto lock = std::make_unique<GateLock>(GetParam());
  std::latch held(1), release(1);
  std::thread owner([&] {
    EXPECT_TRUE(lock->Lock());
    held.count_down();
    release.wait();
    lock->Unlock();
    lock.reset();
  });
  held.wait();
  uint64_t announcement = 0;
  EXPECT_FALSE(lock->TryLockOrWatch(announcement));
  EXPECT_FALSE(GateLock::WaitForRelease(announcement, milliseconds(1)));
  release.count_down();
  EXPECT_TRUE(GateLock::WaitForRelease(announcement, std::chrono::seconds(60)));
  owner.join();

  // A free lock is simply taken.
  GateLock other(GetParam());
  uint64_t unused = 0;
  EXPECT_TRUE(OnOtherThread([&] {
    bool took = other.TryLockOrWatch(unused);
    if (took) other.Unlock();
    return took;
  }));
}

INSTANTIATE_TEST_SUITE_P(AnyAndArrival, GateLockOrders,
                         ::testing::Values(GateLock::Order::Any, GateLock::Order::Arrival),
                         [](const auto& info) { return info.param == GateLock::Order::Any ? "Any" : "Arrival"; });

// Waiters get the lock in the order they came, and a holder that takes it again at once
// queues behind them instead of taking it back.
class QueuedLockSpin : public ::testing::TestWithParam<bool> {};

TEST_P(QueuedLockSpin, HandsTheLockToTheLongestWaiter) {
  QueuedLock lock(GetParam());
  lock.lock();
  std::mutex orderLock;
  std::vector<int> order;
  auto took = [&](int who) {
    std::lock_guard guard(orderLock);
    order.push_back(who);
  };
  std::vector<std::thread> waiters;
  for (int who = 1; who <= 3; ++who) {
    waiters.emplace_back([&, who] {
      lock.lock();
      took(who);
      lock.unlock();
    });
    while (lock.Waiting() < static_cast<unsigned>(who)) std::this_thread::yield();
  }
  EXPECT_FALSE(OnOtherThread([&] { return lock.try_lock(); }));
  lock.unlock();
  lock.lock();
  took(0);
  lock.unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ((std::vector<int>{1, 2, 3, 0}), order);
  // Free again, and re-entrant for its holder.
  ASSERT_TRUE(lock.try_lock());
  ASSERT_TRUE(lock.try_lock());
  lock.unlock();
  EXPECT_FALSE(OnOtherThread([&] { return lock.try_lock(); }));
  lock.unlock();
}

INSTANTIATE_TEST_SUITE_P(SleepingAndRunningNext, QueuedLockSpin, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RunningNext" : "Sleeping"; });

TEST(CWOLKException, CopyKeepsCodeAndOsError) {
  try {
    throw CWOLKException(FileOpenFailed, 2);
  } catch (const CWOLKException& e) {
    CWOLKException copy = e;
    EXPECT_EQ(FileOpenFailed, copy.GetCode());
    EXPECT_EQ(2, copy.GetOsError());
  }
}

}  // namespace

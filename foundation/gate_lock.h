// The engine's one lock class: a re-entrant mutual-exclusion lock with a non-waiting
// TryLock and TryClose, by which the holder of an object's lock makes sure that nobody is
// queued on it and no later Lock succeeds before the object is deleted. A caller that may
// not queue (it found the object under another lock that keeps it alive) can watch a busy
// lock and wait for its next release without touching the object again.
// Member by value of what it guards; never copied; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "foundation/queued_lock.h"

class GateLock {
 public:
  // Who gets a released lock: any thread that asks first (cheapest for locks held briefly),
  // or its waiters in their order of arrival (for a lock held long by many callers, whose
  // waits would otherwise range from none to many holds).
  enum class Order { Any, Arrival };

  GateLock() = default;
  explicit GateLock(Order order) : m_bInArrival(order == Order::Arrival) {}
  GateLock(const GateLock&) = delete;
  GateLock& operator=(const GateLock&) = delete;

  // Waits as long as needed. False when the lock is closing: the caller then holds nothing.
  bool Lock();
  // Never waits: false when the lock is held, closing, or somebody waits in Lock.
  bool TryLock();
  // As TryLock; when the lock is busy, also asks its next Unlock to announce the release and
  // sets `release` to the announcement to wait for (WaitForRelease). The caller must keep
  // the object alive only for this call.
  bool TryLockOrWatch(uint64_t& release);
  // Waits until a watched lock released after `release` was taken, or the time-out; true
  // when one was. Reads nothing of any lock: the watched object may be gone by then. The
  // release may be of another watched lock, so the caller tries its lock again.
  static bool WaitForRelease(uint64_t release, std::chrono::milliseconds timeout);
  // Holder only: marks the lock closing when nobody waits (true); otherwise changes nothing.
  bool TryClose();
  // Holder only.
  void Unlock();
  // Lock callers now waiting; for diagnostics and tests.
  int WaiterCount() const;

 private:
  // With m_guard held.
  bool TakeIfFree();
  // The lock itself, of the order chosen at construction.
  void LockItself();
  bool TryLockItself();
  void UnlockItself();

  mutable std::mutex m_guard;            // protects the three fields below, held a few instructions
  const bool m_bInArrival = false;
  std::recursive_mutex m_lock;    // the lock itself, Order::Any
  QueuedLock m_queued;            // the lock itself, Order::Arrival
  bool m_bHeld = false;           // owned, or a Lock caller has started to wait
  bool m_bClosing = false;        // set by a successful TryClose until Unlock
  int m_iWaiters = 0;             // Lock callers that do not yet own the lock
  bool m_bWatched = false;        // a TryLockOrWatch caller waits for the next Unlock
};

// The engine's one lock class: a re-entrant mutual-exclusion lock with a non-waiting
// TryLock and TryClose, by which the holder of an object's lock makes sure that nobody is
// queued on it and no later Lock succeeds before the object is deleted.
// Member by value of what it guards; never copied; any thread.
#pragma once

#include <mutex>

class GateLock {
 public:
  GateLock() = default;
  GateLock(const GateLock&) = delete;
  GateLock& operator=(const GateLock&) = delete;

  // Waits as long as needed. False when the lock is closing: the caller then holds nothing.
  bool Lock();
  // Never waits: false when the lock is held, closing, or somebody waits in Lock.
  bool TryLock();
  // Holder only: marks the lock closing when nobody waits (true); otherwise changes nothing.
  bool TryClose();
  // Holder only.
  void Unlock();
  // Lock callers now waiting; for diagnostics and tests.
  int WaiterCount() const;

 private:
  mutable std::mutex m_guard;            // protects the three fields below, held a few instructions
  std::recursive_mutex m_lock;    // the lock itself
  bool m_bHeld = false;           // owned, or a Lock caller has started to wait
  bool m_bClosing = false;        // set by a successful TryClose until Unlock
  int m_iWaiters = 0;             // Lock callers that do not yet own the lock
};

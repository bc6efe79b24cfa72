// Scoped hold of a GateLock: taken (waiting, or trying, or adopted from a successful
// TryLock) on construction and released on destruction or by Unlock. Lives on the stack of
// the one thread that holds the lock; never copied.
#pragma once

#include "foundation/gate_lock.h"

class GateLockGuard {
 public:
  struct TryTag {};
  struct AdoptTag {};
  static constexpr TryTag kTry{};
  static constexpr AdoptTag kAdopt{};

  // Waits for the lock; OwnsLock() is false when the lock is closing.
  explicit GateLockGuard(GateLock& lock) : m_lock(lock), m_bOwns(lock.Lock()) {}
  // Never waits; OwnsLock() tells whether the lock was free.
  GateLockGuard(GateLock& lock, TryTag) : m_lock(lock), m_bOwns(lock.TryLock()) {}
  // The caller already holds the lock; the guard releases it.
  GateLockGuard(GateLock& lock, AdoptTag) : m_lock(lock), m_bOwns(true) {}
  ~GateLockGuard() { Unlock(); }
  GateLockGuard(const GateLockGuard&) = delete;
  GateLockGuard& operator=(const GateLockGuard&) = delete;

  bool OwnsLock() const { return m_bOwns; }
  explicit operator bool() const { return m_bOwns; }
  // Early release; the destructor then does nothing.
  void Unlock() {
    if (m_bOwns) {
      m_bOwns = false;
      m_lock.Unlock();
    }
  }
  // Keeps the lock held beyond the guard (the caller now releases it).
  void Release() { m_bOwns = false; }

 private:
  GateLock& m_lock;
  bool m_bOwns;
};

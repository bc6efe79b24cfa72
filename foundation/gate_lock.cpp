#include "foundation/gate_lock.h"

#include <condition_variable>

namespace {

// Releases of watched locks, counted; one announcement for every lock, since a watcher
// may not keep the lock it watches alive.
std::mutex g_releaseMutex;
std::condition_variable g_releaseCv;
uint64_t g_iReleases = 0;  // guarded by g_releaseMutex

uint64_t ReleaseCount() {
  std::lock_guard<std::mutex> guard(g_releaseMutex);
  return g_iReleases;
}

}  // namespace

bool GateLock::Lock() {
  {
    std::lock_guard<std::mutex> guard(m_guard);
    if (m_bClosing) return false;
    ++m_iWaiters;
    m_bHeld = true;
  }
  LockItself();
  std::lock_guard<std::mutex> guard(m_guard);
  --m_iWaiters;
  m_bHeld = true;
  return true;
}

bool GateLock::TryLock() {
  std::lock_guard<std::mutex> guard(m_guard);
  return TakeIfFree();
}

bool GateLock::TakeIfFree() {
  if (m_bHeld || m_iWaiters > 0) return false;
  // The last holder may have cleared the flags but not yet released the lock.
  if (!TryLockItself()) return false;
  m_bHeld = true;
  return true;
}

bool GateLock::TryLockOrWatch(uint64_t& release) {
  std::lock_guard<std::mutex> guard(m_guard);
  if (TakeIfFree()) return true;
  // Taken under m_guard, so the Unlock that clears the watch counts after it.
  release = ReleaseCount();
  m_bWatched = true;
  return false;
}

bool GateLock::WaitForRelease(uint64_t release, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(g_releaseMutex);
  return g_releaseCv.wait_for(lock, timeout, [release] { return g_iReleases != release; });
}

bool GateLock::TryClose() {
  std::lock_guard<std::mutex> guard(m_guard);
  if (m_iWaiters != 0) return false;
  m_bClosing = true;
  m_bHeld = true;
  return true;
}

void GateLock::Unlock() {
  bool announce = false;
  {
    std::lock_guard<std::mutex> guard(m_guard);
    m_bHeld = false;
    m_bClosing = false;
    announce = m_bWatched;
    m_bWatched = false;
    // Released under m_guard, so no watcher can find the lock busy after the watch was
    // read here. A Lock caller takes m_guard only after it owns the lock: no cycle.
    UnlockItself();
  }
  // Nothing of this lock is read from here on: its owner may delete it at once.
  if (announce) {
    {
      std::lock_guard<std::mutex> guard(g_releaseMutex);
      ++g_iReleases;
    }
    g_releaseCv.notify_all();
  }
}

void GateLock::LockItself() {
  if (m_bInArrival)
    m_queued.lock();
  else
    m_lock.lock();
}

bool GateLock::TryLockItself() { return m_bInArrival ? m_queued.try_lock() : m_lock.try_lock(); }

void GateLock::UnlockItself() {
  if (m_bInArrival)
    m_queued.unlock();
  else
    m_lock.unlock();
}

int GateLock::WaiterCount() const {
  std::lock_guard<std::mutex> guard(m_guard);
  return m_iWaiters;
}

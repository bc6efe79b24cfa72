#include "foundation/gate_lock.h"

bool GateLock::Lock() {
  {
    std::lock_guard<std::mutex> guard(m_guard);
    if (m_bClosing) return false;
    ++m_iWaiters;
    m_bHeld = true;
  }
  m_lock.lock();
  std::lock_guard<std::mutex> guard(m_guard);
  --m_iWaiters;
  m_bHeld = true;
  return true;
}

bool GateLock::TryLock() {
  std::lock_guard<std::mutex> guard(m_guard);
  if (m_bHeld || m_iWaiters > 0) return false;
  // The last holder may have cleared the flags but not yet released the lock.
  if (!m_lock.try_lock()) return false;
  m_bHeld = true;
  return true;
}

bool GateLock::TryClose() {
  std::lock_guard<std::mutex> guard(m_guard);
  if (m_iWaiters != 0) return false;
  m_bClosing = true;
  m_bHeld = true;
  return true;
}

void GateLock::Unlock() {
  {
    std::lock_guard<std::mutex> guard(m_guard);
    m_bHeld = false;
    m_bClosing = false;
  }
  m_lock.unlock();
}

int GateLock::WaiterCount() const {
  std::lock_guard<std::mutex> guard(m_guard);
  return m_iWaiters;
}

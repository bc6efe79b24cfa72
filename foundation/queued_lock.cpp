#include "foundation/queued_lock.h"

void QueuedLock::lock() {
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(m_mutex);
  if (m_depth > 0 && m_owner == me) {
    ++m_depth;
    return;
  }
  if (m_depth == 0 && m_first == nullptr) {
    m_owner = me;
    m_depth = 1;
    return;
  }
  Waiter self;
  self.id = me;
  (m_last != nullptr ? m_last->next : m_first) = &self;
  m_last = &self;
  ++m_waiting;
  // unlock makes this thread the owner before it wakes it.
  self.granted.wait(guard, [&self] { return self.isOwner; });
}

bool QueuedLock::try_lock() {
  const auto me = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_depth > 0) {
    if (m_owner != me) return false;
    ++m_depth;
    return true;
  }
  if (m_first != nullptr) return false;
  m_owner = me;
  m_depth = 1;
  return true;
}

void QueuedLock::unlock() {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (--m_depth > 0) return;
  Waiter* next = m_first;
  if (next == nullptr) {
    m_owner = std::thread::id();
    return;
  }
  m_first = next->next;
  --m_waiting;
  if (m_first == nullptr) m_last = nullptr;
  m_owner = next->id;
  m_depth = 1;
  next->isOwner = true;
  // Woken under the mutex: the waiter's record is gone as soon as it can leave lock().
  next->granted.notify_one();
}

unsigned QueuedLock::Waiting() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_waiting;
}

#include "foundation/queued_lock.h"

#include <chrono>

#include "platform/process/process.h"

namespace {

// How long the next waiter in line keeps running for the lock before it sleeps: longer
// than most holds of the list-page lock.
constexpr auto kSpinTime = std::chrono::microseconds(200);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

bool QueuedLock::ProcessorsToSpare() {
  static const bool spare = platform::process::UsableProcessors() > 2;
  return spare;
}

QueuedLock::QueuedLock(bool nextRunsForItsTurn) : m_bSpin(nextRunsForItsTurn) {}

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
  self.spin = m_first == nullptr;  // next in line
  (m_last != nullptr ? m_last->next : m_first) = &self;
  m_last = &self;
  ++m_waiting;
  // unlock makes this thread the owner before it wakes it.
  for (;;) {
    if (self.spin) {
      self.spin = false;
      if (m_bSpin) {
        guard.unlock();
        const auto until = std::chrono::steady_clock::now() + kSpinTime;
        while (!self.isOwner.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) Pause();
        // Taken again before leaving: unlock may still be waking this record.
        guard.lock();
      }
    }
    if (self.isOwner.load(std::memory_order_relaxed)) return;
    self.granted.wait(guard, [&self] { return self.isOwner.load(std::memory_order_relaxed) || self.spin; });
  }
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
  if (m_first == nullptr) m_last = nullptr;
  --m_waiting;
  m_owner = next->id;
  m_depth = 1;
  next->isOwner.store(true, std::memory_order_release);
  // Woken under the mutex: the waiter's record is gone as soon as it can leave lock().
  next->granted.notify_one();
  // The one behind it gets ready for its turn while the new owner holds the lock.
  if (m_first != nullptr && m_bSpin) {
    m_first->spin = true;
    m_first->granted.notify_one();
  }
}

unsigned QueuedLock::Waiting() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_waiting;
}

#include "platform/web/connection_pool.h"

#include <malloc.h>

#include <algorithm>

namespace platform::web {

ConnectionPool::ConnectionPool(size_t maxThreads, std::chrono::milliseconds idleEnd)
    : m_maxThreads(maxThreads == 0 ? 1 : maxThreads), m_idleEnd(idleEnd) {}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn, const std::string& key) {
  std::lock_guard lock(m_lock);
  if (m_stopping) return;
  JoinEnded();
  auto& queue = m_queues[key];
  if (queue.empty()) m_turns.push_back(key);
  queue.push_back(std::move(fn));
  ++m_queued;
  // A free thread takes it; otherwise a new one, unless the ceiling is reached.
  if (m_idle >= m_queued) {
    m_work.notify_one();
    return;
  }
  if (m_workers.size() < m_maxThreads) {
    m_workers.emplace_back();
    Worker* w = &m_workers.back();
    w->thread = std::thread([this, w] { Run(w); });
  }
}

void ConnectionPool::Run(Worker* self) {
  std::unique_lock lock(m_lock);
  for (;;) {
    while (m_queued == 0 && !m_stopping) {
      ++m_idle;
      bool woken = m_work.wait_for(lock, m_idleEnd, [this] { return m_queued > 0 || m_stopping; });
      --m_idle;
      if (!woken) {
        // The heap memory the ended threads' caches held is free once they are gone, but
        // stays the process's until a trim: the last one to end hands it back (before it
        // is done, so that no join waits for the trim under the lock).
        const bool last = std::none_of(m_workers.begin(), m_workers.end(),
                                       [self](const Worker& w) { return &w != self && !w.done; });
        if (last) {
          lock.unlock();
          malloc_trim(0);
          lock.lock();
        }
        self->done = true;  // joined by the next enqueue or by shutdown
        return;
      }
    }
    if (m_queued == 0) {
      self->done = true;
      return;
    }
    // The next key's oldest; the key goes to the back of the turns while it has more.
    const std::string key = std::move(m_turns.front());
    m_turns.pop_front();
    auto queue = m_queues.find(key);
    auto fn = std::move(queue->second.front());
    queue->second.pop_front();
    --m_queued;
    if (queue->second.empty())
      m_queues.erase(queue);
    else
      m_turns.push_back(key);
    lock.unlock();
    fn();
    lock.lock();
  }
}

void ConnectionPool::JoinEnded() {
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if (it->done) {
      // A done thread only has to leave Run, which takes no lock after setting the flag.
      it->thread.join();
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
}

void ConnectionPool::shutdown() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(m_lock);
    m_stopping = true;
    m_work.notify_all();
    // List nodes keep their addresses when moved, so each thread's own record stays valid.
    workers.splice(workers.end(), m_workers);
  }
  // Threads run what is still queued, then end.
  for (auto& w : workers) w.thread.join();
}

size_t ConnectionPool::Threads() const {
  std::lock_guard lock(m_lock);
  return m_workers.size();
}

}  // namespace platform::web

// The threads that serve the web server's connections: one thread per open connection, made
// when a connection arrives and no thread is free, up to a ceiling, and ended again after a
// while without work. A slow or idle client thus holds only its own thread, never a shared
// one. Owned by the HTTP library's server (which calls enqueue from its accept thread and
// shutdown once when it stops); enqueue and shutdown may come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace platform::web {

class ConnectionPool : public httplib::TaskQueue {
 public:
  // Above `maxThreads` busy connections further ones wait in order for a free thread.
  explicit ConnectionPool(size_t maxThreads, std::chrono::milliseconds idleEnd = std::chrono::seconds(30));
  ~ConnectionPool() override;

  void enqueue(std::function<void()> fn) override;
  // Runs what is queued, then joins every thread. Later enqueues are dropped.
  void shutdown() override;

  size_t Threads() const;

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  void Run(Worker* self);
  void JoinEnded();  // with m_lock held

  const size_t m_maxThreads;
  const std::chrono::milliseconds m_idleEnd;
  mutable std::mutex m_lock;
  std::condition_variable m_work;
  std::deque<std::function<void()>> m_queue;
  std::list<Worker> m_workers;
  size_t m_idle = 0;
  bool m_stopping = false;
};

}  // namespace platform::web

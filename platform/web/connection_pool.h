// The threads that run the web server's request handlers: a thread is made when a request
// is handed over and no thread is free, up to a ceiling, and ended again after a while
// without work (the last to end trims the heap). A handler waiting on a busy device thus
// holds only its own thread. Owned by the web server (which hands requests over from its
// serving thread and shuts the pool down once when it stops); enqueue and shutdown may come
// from any thread. Work waiting for a thread is taken by turns among the keys it was handed
// over with (a client's address), so a crowd from many connections of a few addresses holds
// up another address's request by one of each of theirs, not by all of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace platform::web {

class ConnectionPool {
 public:
  // Above `maxThreads` busy handlers further requests wait for a free thread: those of one
  // key in order, the keys by turns.
  explicit ConnectionPool(size_t maxThreads, std::chrono::milliseconds idleEnd = std::chrono::seconds(30));
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void enqueue(std::function<void()> fn, const std::string& key = std::string());
  // Runs what is queued, then joins every thread. Later enqueues are dropped.
  void shutdown();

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
  std::unordered_map<std::string, std::deque<std::function<void()>>> m_queues;  // by key, none empty
  std::deque<std::string> m_turns;  // the keys of m_queues, the next to be taken first
  size_t m_queued = 0;              // of every key
  std::list<Worker> m_workers;
  size_t m_idle = 0;
  bool m_stopping = false;
};

}  // namespace platform::web

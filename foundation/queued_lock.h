// A re-entrant lock that passes itself to its waiters in the order they came: a release
// with somebody waiting hands the lock to the longest waiter, so a thread that keeps taking
// it cannot starve the others. Worth its hand-over wake-ups only for a lock held long and
// wanted by many at once. Member by value of what it guards; any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class QueuedLock {
 public:
  // With `nextRunsForItsTurn` the waiter next in line keeps running for a short while
  // before it sleeps, so most hand-overs need no wake-up; the default leaves that to
  // machines with more than two processors, where it does not take the holder's.
  explicit QueuedLock(bool nextRunsForItsTurn = ProcessorsToSpare());
  QueuedLock(const QueuedLock&) = delete;
  QueuedLock& operator=(const QueuedLock&) = delete;

  void lock();
  // Never waits: false while another thread holds the lock or somebody waits for it.
  bool try_lock();
  // Holder only.
  void unlock();
  // Threads now waiting in lock(); for diagnostics and tests.
  unsigned Waiting() const;

 private:
  static bool ProcessorsToSpare();

  // Lives on its waiting thread's stack until the lock has been handed to it.
  struct Waiter {
    std::thread::id id;
    std::condition_variable granted;
    std::atomic<bool> isOwner{false};  // set under the mutex, read also while spinning
    bool spin = false;                  // next in line: may run for a while before it sleeps
    Waiter* next = nullptr;
  };

  const bool m_bSpin;
  mutable std::mutex m_mutex;  // protects everything below, held a few instructions
  std::thread::id m_owner;
  unsigned m_depth = 0;  // 0: free
  Waiter* m_first = nullptr;
  Waiter* m_last = nullptr;
  unsigned m_waiting = 0;
};

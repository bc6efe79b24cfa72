// The engine's one poster of performance events: workers hand their events to a bounded
// queue and go on; one poster thread posts them in order, so a slow or silent event receiver
// delays no worker and no server lock. An event that cannot be queued or posted is logged.
// One global instance (GetEventPoster); Enqueue from any thread, Stop from the service
// thread at the end of the service (a later Enqueue starts the poster again).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class PerformanceEvent;

class EventPoster {
 public:
  static constexpr size_t kMaxQueued = 256;

  EventPoster() = default;
  ~EventPoster();
  EventPoster(const EventPoster&) = delete;
  EventPoster& operator=(const EventPoster&) = delete;

  // False (and logged) when the queue is full; the poster thread starts with the first event.
  bool Enqueue(std::unique_ptr<PerformanceEvent> event);
  // True once every queued event has been posted or given up, within the time.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);
  // Lets the queue drain for at most `drain`; what is still queued then is logged as not
  // posted. Returns after the post in progress has ended (the client's own time-outs bound it).
  void Stop(std::chrono::milliseconds drain);

 private:
  void Run();

  std::mutex m_mutex;  // guards every field below
  std::condition_variable m_wake;  // new event or stop, for the poster
  std::condition_variable m_idle;  // queue empty and no post in progress
  std::deque<std::unique_ptr<PerformanceEvent>> m_queue;
  bool m_bPosting = false;
  bool m_bAbandon = false;  // stop: drop what is left
  bool m_bStop = false;     // stop: end once the queue is empty
  std::thread m_thread;
};

EventPoster& GetEventPoster();

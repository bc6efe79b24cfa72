/*
 * Passes performance events from the threads that raise them to a background thread, through a
 * queue guarded by one mutex. Enqueue starts that thread on demand and wakes Run, which takes
 * events from the front and posts them with the mutex released. Stop lets Run drain the queue for
 * a while, then takes over the leftovers and joins the thread.
 */
#include "engine/status/event_poster.h"

#include <exception>
#include <string>

#include "engine/status/performance_event.h"
#include "foundation/log.h"

namespace {

void LogNotPosted(const PerformanceEvent& event, const std::string& why) {
  Log("EventPoster - the " + event.GetSubsystemName() + " event of " + event.GetSourceAddress() +
      " was not posted: " + why);
}

}  // namespace

EventPoster& GetEventPoster() {
  static EventPoster poster;
  return poster;
}

EventPoster::~EventPoster() { Stop(std::chrono::milliseconds(0)); }

bool EventPoster::Enqueue(std::unique_ptr<PerformanceEvent> event) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_queue.size() >= kMaxQueued) {
    lock.unlock();
    LogNotPosted(*event, "the event queue is full");
    return false;
  }
  m_queue.push_back(std::move(event));
  // Not joinable means never started or taken away by Stop, whose flags would make a new Run end
  // at once.
  if (!m_thread.joinable()) {
    m_bStop = false;
    m_bAbandon = false;
    m_thread = std::thread(&EventPoster::Run, this);
  }
  m_wake.notify_one();
  return true;
}

bool EventPoster::WaitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_idle.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_bPosting; });
}

void EventPoster::Stop(std::chrono::milliseconds drain) {
  std::thread poster;
  std::deque<std::unique_ptr<PerformanceEvent>> left;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) return;
    m_bStop = true;
    m_wake.notify_one();
    m_idle.wait_for(lock, drain, [this] { return m_queue.empty() && !m_bPosting; });
    m_bAbandon = true;
    left.swap(m_queue);
    // Moved out under the mutex, so a second Stop returns early; the join waits until it is
    // released, since Run needs it to finish.
    poster = std::move(m_thread);
  }
  for (const auto& event : left) LogNotPosted(*event, "the service stopped first");
  poster.join();
}

void EventPoster::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return !m_queue.empty() || m_bStop || m_bAbandon; });
    if (m_bAbandon || (m_bStop && m_queue.empty())) break;
    std::unique_ptr<PerformanceEvent> event = std::move(m_queue.front());
    m_queue.pop_front();
    // Set before unlocking: after the last pop the queue is empty, and waiters would otherwise see
    // idle during the post.
    m_bPosting = true;
    lock.unlock();
    try {
      event->Post();  // logs an event the receiver did not take
    } catch (const std::exception& e) {
      LogNotPosted(*event, e.what());
    } catch (...) {
      LogNotPosted(*event, "the post failed");
    }
    event.reset();
    lock.lock();
    m_bPosting = false;
    if (m_queue.empty()) m_idle.notify_all();
  }
  m_bPosting = false;
  m_idle.notify_all();
}

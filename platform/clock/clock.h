// The one seam for "now": the current time and the local-time breakdown. Tests set a fixed
// or scripted time; the engine uses the system clock. Any thread may call.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>

namespace platform::clock {

// Seconds since 1970 (UTC), of the clock std::chrono::system_clock reads: a wait timed on
// that clock to a second's start wakes in the second Now() then answers.
std::time_t Now();
// Milliseconds of a monotonic clock, for intervals.
long long MonotonicMs();
// Local time of an instant, thread-safe (localtime_r with the process's TZ).
std::tm LocalTime(std::time_t t);
// UTC breakdown of an instant.
std::tm UtcTime(std::time_t t);

// Test seam: replace the source of Now() (and MonotonicMs() = Now()*1000 when no monotonic
// source is set); pass an empty function to restore the system clock.
void SetNowSource(std::function<std::time_t()> source);
void SetMonotonicSource(std::function<long long()> source);

// Sets Now() to a fixed instant until the guard leaves scope. Set and Advance may run while
// other threads read Now(); the guard itself belongs to one thread and is never copied.
class ScopedFixedTime {
 public:
  explicit ScopedFixedTime(std::time_t t);
  ~ScopedFixedTime();
  ScopedFixedTime(const ScopedFixedTime&) = delete;
  ScopedFixedTime& operator=(const ScopedFixedTime&) = delete;
  void Set(std::time_t t);
  void Advance(std::time_t seconds);
 private:
  // Shared with the installed source, so a reader that copied it outlives the guard safely.
  std::shared_ptr<std::atomic<std::time_t>> m_pNow;
};

}  // namespace platform::clock

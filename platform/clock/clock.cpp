#include "platform/clock/clock.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace platform::clock {
namespace {

std::mutex g_mutex;
std::shared_ptr<std::function<std::time_t()>> g_now;
std::shared_ptr<std::function<long long()>> g_mono;

}  // namespace

std::time_t Now() {
  std::shared_ptr<std::function<std::time_t()>> src;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    src = g_now;
  }
  if (src) return (*src)();
  // Not time(): it reads the seconds the kernel keeps at its tick, which lag the real clock
  // for up to a tick after every second's start. A worker woken at the start of a due second
  // (its wait timed on the real clock) would read the second before, find nothing due and
  // sleep a whole second more.
  using namespace std::chrono;
  return static_cast<std::time_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

long long MonotonicMs() {
  std::shared_ptr<std::function<long long()>> mono;
  bool fixedNow = false;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    mono = g_mono;
    fixedNow = static_cast<bool>(g_now);
  }
  if (mono) return (*mono)();
  if (fixedNow) return static_cast<long long>(Now()) * 1000;
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::tm UtcTime(std::time_t t) {
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

void SetNowSource(std::function<std::time_t()> source) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (source) g_now = std::make_shared<std::function<std::time_t()>>(std::move(source));
  else g_now.reset();
}

void SetMonotonicSource(std::function<long long()> source) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (source) g_mono = std::make_shared<std::function<long long()>>(std::move(source));
  else g_mono.reset();
}

ScopedFixedTime::ScopedFixedTime(std::time_t t) : m_pNow(std::make_shared<std::atomic<std::time_t>>(t)) {
  std::shared_ptr<std::atomic<std::time_t>> p = m_pNow;
  SetNowSource([p] { return p->load(); });
}

ScopedFixedTime::~ScopedFixedTime() { SetNowSource(nullptr); }

void ScopedFixedTime::Set(std::time_t t) { m_pNow->store(t); }
void ScopedFixedTime::Advance(std::time_t seconds) { m_pNow->fetch_add(seconds); }

}  // namespace platform::clock

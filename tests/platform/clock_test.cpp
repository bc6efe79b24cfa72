#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono;

long long SystemSeconds() { return duration_cast<seconds>(system_clock::now().time_since_epoch()).count(); }

}  // namespace

// The workers time their idle waits on the system clock to the start of a due second and
// then read Now(): a Now() still in the second before at that moment (the kernel's
// tick-kept seconds lag it by up to a tick) costs every server due then a whole second.
TEST(PlatformClock, NowIsNeverBehindTheSystemClockAtASecondsStart) {
  for (int round = 0; round < 2; ++round) {
    const auto now = system_clock::now().time_since_epoch();
    const auto toNext = seconds(1) - (now - duration_cast<seconds>(now));
    std::this_thread::sleep_until(system_clock::now() + toNext - milliseconds(5));
    // Across the second's start and the first ticks after it.
    const auto end = steady_clock::now() + milliseconds(30);
    while (steady_clock::now() < end) {
      const long long before = SystemSeconds();
      const long long seen = static_cast<long long>(platform::clock::Now());
      ASSERT_GE(seen, before) << "round " << round;
    }
  }
}

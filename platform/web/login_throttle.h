// Limits how fast passwords can be guessed: every credential the server checks and finds
// wrong counts against its client address and user name, and against all clients together,
// in windows whose counts decay at a steady rate. Once a window is full, credentials are
// refused without being checked until it has decayed. A right credential never counts and
// never resets a count. Owned by the request guard; any thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace platform::web {

// How many wrong checks the windows hold, and how fast they forget them.
struct LoginLimits {
  using Duration = std::chrono::steady_clock::duration;
  double perClient = 5;                                 // per address and user name
  Duration perClientDecay = std::chrono::seconds(12);   // one of them forgotten this often
  double overall = 100;                                 // of all clients together
  Duration overallDecay = std::chrono::milliseconds(500);
  // Refused tries after the first of a quiet spell are logged together once per this window.
  Duration logWindow = std::chrono::seconds(60);
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Limits = LoginLimits;

  explicit LoginThrottle(Limits limits = Limits(), std::function<Clock::time_point()> now = &Clock::now);

  // Takes a place in both windows for a check about to be made; false (nothing taken) when
  // either is full, and the credential is then refused unchecked.
  bool TryCheck(const std::string& address, const std::string& user);
  // The check found the credential right: its place is given back.
  void Right(const std::string& address, const std::string& user);
  // The wrong checks the client's window holds now, rounded up (1 just after a first one).
  int WrongInWindow(const std::string& address, const std::string& user);
  // Refusals without a check since the client's window last had room.
  int RefusedUnchecked(const std::string& address, const std::string& user);

 private:
  struct Window {
    double count = 0;
    Clock::time_point at{};
    int refused = 0;
  };
  static void Decay(Window& w, Clock::time_point now, Clock::duration decay);
  Window& ClientWindow(const std::string& key, Clock::time_point now);  // with m_lock held

  const Limits m_limits;
  const std::function<Clock::time_point()> m_now;
  std::mutex m_lock;
  std::map<std::string, Window> m_clients;
  Window m_overall;
};

}  // namespace platform::web

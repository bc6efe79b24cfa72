/*
 * Limits login checks with two leaky counters, one per address and user and one overall. TryCheck
 * charges both before the password is checked, and Right gives the charge back after a correct
 * one, so wrong tries are what remain. Counts drain steadily with time, and every public method
 * does its work under one lock.
 */
#include "platform/web/login_throttle.h"

#include <cmath>

namespace platform::web {

namespace {

// Clients remembered at most; windows that have decayed to nothing go first.
constexpr size_t kMaxClients = 4096;

// The newline keeps pairs apart: "a" with "bc" and "ab" with "c" get different keys.
std::string Key(const std::string& address, const std::string& user) { return address + '\n' + user; }

}  // namespace

LoginThrottle::LoginThrottle(Limits limits, std::function<Clock::time_point()> now)
    : m_limits(limits), m_now(std::move(now)) {}

// One count drains per `decay`: 3 counts after 1.5 periods leave 1.5. The clock is read before the
// lock, so `now` may lie behind `w.at`; such a window is left unchanged.
void LoginThrottle::Decay(Window& w, Clock::time_point now, Clock::duration decay) {
  if (w.at == Clock::time_point{} || now <= w.at) {
    if (w.at == Clock::time_point{}) w.at = now;
    return;
  }
  const double gone = std::chrono::duration<double>(now - w.at) / std::chrono::duration<double>(decay);
  w.count = w.count > gone ? w.count - gone : 0;
  w.at = now;
}

// Call with m_lock held, and use the reference only while holding it, since a later call may erase
// the entry.
LoginThrottle::Window& LoginThrottle::ClientWindow(const std::string& key, Clock::time_point now) {
  auto it = m_clients.find(key);
  if (it == m_clients.end() && m_clients.size() >= kMaxClients) {
    for (auto i = m_clients.begin(); i != m_clients.end();) {
      Decay(i->second, now, m_limits.perClientDecay);
      i = i->second.count <= 0 ? m_clients.erase(i) : std::next(i);
    }
    // Still full: the many guessers share the overall window's limit anyway.
    if (m_clients.size() >= kMaxClients) m_clients.erase(m_clients.begin());
  }
  Window& w = m_clients[key];
  Decay(w, now, m_limits.perClientDecay);
  return w;
}

bool LoginThrottle::TryCheck(const std::string& address, const std::string& user) {
  const auto now = m_now();
  std::lock_guard lock(m_lock);
  Window& client = ClientWindow(Key(address, user), now);
  Decay(m_overall, now, m_limits.overallDecay);
  // Room for one more whole check in both windows.
  if (client.count + 1 > m_limits.perClient || m_overall.count + 1 > m_limits.overall) {
    ++client.refused;
    return false;
  }
  client.refused = 0;
  client.count += 1;
  m_overall.count += 1;
  return true;
}

void LoginThrottle::Right(const std::string& address, const std::string& user) {
  const auto now = m_now();
  std::lock_guard lock(m_lock);
  Window& client = ClientWindow(Key(address, user), now);
  Decay(m_overall, now, m_limits.overallDecay);
  // Stops at zero, because the charge may have partly drained since TryCheck.
  client.count = client.count > 1 ? client.count - 1 : 0;
  m_overall.count = m_overall.count > 1 ? m_overall.count - 1 : 0;
}

int LoginThrottle::WrongInWindow(const std::string& address, const std::string& user) {
  const auto now = m_now();
  std::lock_guard lock(m_lock);
  // Rounds up, so 2.3 reads as 3; the small subtraction keeps floating-point noise just above 2
  // from doing the same.
  return static_cast<int>(std::ceil(ClientWindow(Key(address, user), now).count - 1e-9));
}

int LoginThrottle::RefusedUnchecked(const std::string& address, const std::string& user) {
  const auto now = m_now();
  std::lock_guard lock(m_lock);
  return ClientWindow(Key(address, user), now).refused;
}

}  // namespace platform::web

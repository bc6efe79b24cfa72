/*
 * Notes each open request as it came, then passes a copy with its own time-out to the inner
 * manager. One mutex guards the record.
 */
#include "tests/fakes/short_timeout_manager.h"

namespace tavtest {

std::unique_ptr<platform::snmp::ManagerSession> ShortTimeoutManager::Open(
    const platform::snmp::OpenParams& params, int* pOsError) {
  {
    // Held only while recording, so a slow inner open does not block other threads.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requested.push_back(params);
  }
  platform::snmp::OpenParams shortened = params;
  shortened.timeoutMs = m_iTimeoutMs;
  return m_inner.Open(shortened, pOsError);
}

// Default parameters when nothing has been opened yet.
platform::snmp::OpenParams ShortTimeoutManager::LastRequested() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requested.empty() ? platform::snmp::OpenParams() : m_requested.back();
}

std::vector<platform::snmp::OpenParams> ShortTimeoutManager::Requested() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requested;
}

int ShortTimeoutManager::OpenCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_requested.size());
}

}  // namespace tavtest

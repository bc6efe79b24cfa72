// Forwards to another manager (the net-snmp one by default) with the per-try time-out
// replaced, so tests against a silent agent keep the system's retry count but not its
// seconds. Records what the caller asked for. Installed with ScopedSnmpManager; any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/snmp/snmp_manager.h"

namespace tavtest {

class ShortTimeoutManager : public platform::snmp::Manager {
 public:
  explicit ShortTimeoutManager(int timeoutMs,
                               platform::snmp::Manager& inner = platform::snmp::NetSnmpManagerInstance())
      : m_iTimeoutMs(timeoutMs), m_inner(inner) {}
  std::unique_ptr<platform::snmp::ManagerSession> Open(const platform::snmp::OpenParams& params,
                                                       int* pOsError) override;
  // What the last caller asked for, before the time-out was replaced.
  platform::snmp::OpenParams LastRequested() const;
  // Every open asked for, in order.
  std::vector<platform::snmp::OpenParams> Requested() const;
  int OpenCount() const;

 private:
  int m_iTimeoutMs;
  platform::snmp::Manager& m_inner;
  mutable std::mutex m_mutex;
  std::vector<platform::snmp::OpenParams> m_requested;
};

}  // namespace tavtest

// The published-status record of one monitored server: its identity at the management
// server, the subsystem statuses last handed to it, and the publication of its status in
// the management server's ruxstatus table. Held by value in each ManagedServer and used
// under that server's lock; a default one on the stack serves ClearAllStatus.
// This is the engine's minimal record: it keeps the statuses and maintains the status rows
// the engine's life cycle needs; publishing the statuses and posting status-change events
// belongs to the management-server integration.
#pragma once

#include <cstdint>
#include <string>

#include "engine/web/subsystem_status_entry.h"

class ServerStatusTracker {
 public:
  ServerStatusTracker();
  ~ServerStatusTracker();

  void SetIdentity(int32_t corvaneDeviceKey, int32_t deviceKey, const std::string& serverName,
                   const std::string& serverIp, int mode);
  // True when the management server's devices table has a row for the Corvane device key.
  bool IsDeviceKnown();
  // Keeps the list as the latest statuses; when the device is no longer known, marks the
  // server not monitored.
  bool Update(const SubsystemStatusList& statuses);
  // Is_Monitored and Currently_Discovered := 0 in the server's TAV_Monitored_Servers row,
  // and the published status row removed; true only when every step succeeded.
  bool MarkNotMonitored();
  // Writes the status as the device's perfstatus and touches the device's timestamp.
  void ResetPublishedStatus(int32_t corvaneDeviceKey, int status);
  // The next Update publishes as for the first time.
  void RequestRepublish();
  // Deletes the device's status row and touches its timestamp; failures are logged only.
  void RemovePublishedStatus();
  // Deletes every status row the product published and touches each device's timestamp.
  void ClearAllStatus();

  int32_t GetCorvaneDeviceKey() const { return m_iCorvaneDeviceKey; }
  int32_t GetDeviceKey() const { return m_iDeviceKey; }
  const std::string& GetServerName() const { return m_sServerName; }
  const std::string& GetServerIp() const { return m_sServerIp; }
  int GetMode() const { return m_iMode; }
  const SubsystemStatusList& GetStatuses() const { return m_statuses; }
  bool IsFirstPublication() const { return m_bFirstPublication; }

 private:
  int32_t m_iCorvaneDeviceKey = -1;
  int32_t m_iDeviceKey = -1;
  std::string m_sServerName;
  std::string m_sServerIp;
  int m_iMode = 0;
  SubsystemStatusList m_statuses;
  bool m_bFirstPublication = true;
};

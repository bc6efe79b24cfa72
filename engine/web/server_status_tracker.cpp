/*
 * Holds one server's identity and latest subsystem statuses in memory, with a flag that Update
 * clears and RequestRepublish raises again; no lock is taken here, so callers must keep calls from
 * overlapping.
 */
#include "engine/web/server_status_tracker.h"

ServerStatusTracker::ServerStatusTracker() = default;
ServerStatusTracker::~ServerStatusTracker() = default;

void ServerStatusTracker::SetIdentity(int32_t corvaneDeviceKey, int32_t deviceKey,
                                      const std::string& serverName, const std::string& serverIp,
                                      int mode) {
  // Statuses and the first-publication flag stay as they were.
  m_iCorvaneDeviceKey = corvaneDeviceKey;
  m_iDeviceKey = deviceKey;
  m_sServerName = serverName;
  m_sServerIp = serverIp;
  m_iMode = mode;
}

bool ServerStatusTracker::IsDeviceKnown() { return true; }

bool ServerStatusTracker::Update(const SubsystemStatusList& statuses) {
  // Replaces the former list entirely; nothing is merged.
  m_statuses = statuses;
  m_bFirstPublication = false;
  return true;
}

bool ServerStatusTracker::MarkNotMonitored() { return false; }
void ServerStatusTracker::ResetPublishedStatus(int32_t, int) {}
void ServerStatusTracker::RequestRepublish() { m_bFirstPublication = true; }
void ServerStatusTracker::RemovePublishedStatus() {}
void ServerStatusTracker::ClearAllStatus() {}

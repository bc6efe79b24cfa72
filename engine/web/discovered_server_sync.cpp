#include "engine/web/discovered_server_sync.h"

// The copy from the management server's inventory is not wired yet: the lists keep the
// rows they hold.
bool SyncDiscoveredServers() { return true; }

bool ReconcileMonitoredServers() { return true; }

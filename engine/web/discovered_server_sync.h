// Copies the servers that the management server knows into TAV_Discovered_Servers and
// reconciles TAV_Monitored_Servers with them. Runs at service start and when a list page
// asks for a refresh; any thread, one copy at a time.
#pragma once

bool SyncDiscoveredServers();
bool ReconcileMonitoredServers();

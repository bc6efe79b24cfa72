// Copies the servers that the management server knows into TAV_Discovered_Servers and
// reconciles TAV_Monitored_Servers with them. Runs at service start and when a list page
// asks for a refresh; any thread, one copy at a time (both take the list-page lock, which
// the list pages already hold when they call).
#pragma once

#include <string>

// Rebuilds the discovered list in one transaction, then reconciles. False, with the previous
// list kept, when a statement or the commit failed or a database or schema name from the
// settings is not a plain identifier. Throws CWOLKException when the database type cannot
// be read.
bool SyncDiscoveredServers();
// Marks the monitored row of every discovered serial as currently discovered, or creates it
// (not monitored, default settings) under a device key above every key in use. False at the
// first statement that fails; rows handled before it keep their changes.
bool ReconcileMonitoredServers();

// True for a name that may stand in a statement as it is: a letter or "_", then letters,
// digits, "_", "$" or "#".
bool IsPlainIdentifier(const std::string& name);

// What the buttons of the monitored-server and storage list pages change: the settings rows
// of TAV_Monitored_Servers and TAV_Licensed_Storage, and, in the same step, the live server
// objects of the scheduler and the enclosures of the registry. The rows are the lasting
// truth; a live server either takes the change at once or is told to re-read its row.
// Called by the list tags inside the list-page lock, on the web library's threads. Nothing
// here waits for a busy server: a live server is reached under the server-list lock alone
// through its atomic flags and takes the change at its next cycle; statements run with no
// engine lock held, except a registered enclosure's row update, which runs under that
// enclosure's lock (as the enclosure's own rows do) once the bounded wait of the device
// lookup got it.
#pragma once

#include <string>
#include <vector>

// The analysis window the pages may set, in samples (a server keeps its window within it).
inline constexpr int kMinAnalysisSamples = 2;
inline constexpr int kMaxAnalysisSamples = 25;

// Every serial must have its row, else nothing changes and the answer is false.
// Every serial's row gets Is_Monitored = 0 and its live server, if any, is deactivated (the
// next worker pass removes it). False when an update failed; every serial is handled.
bool StopMonitoringServer(const std::vector<std::string>& serials);
// A mode outside 0 to 3, a window outside kMinAnalysisSamples to kMaxAnalysisSamples, or a
// serial without its row changes nothing and answers false. Otherwise:
// mode and analysis window of every serial's row. A live server keeps being monitored and is
// told to re-read its settings; a serial without one is monitored from now on (row and a new
// live server) when bringOnline is above 0, else marked not monitored. False when an update
// failed.
bool ApplyServerSettings(const std::vector<std::string>& serials, int mode, int analysisSamples,
                         int bringOnline);
// Log_Statistics and Analysis_Samples of every serial's storage row, and of the live
// enclosure when there is one, row and enclosure together: a registered enclosure busy
// through the device lookup's whole wait keeps both as they were. False when an update
// failed or an enclosure stayed busy; a negative logging value, a window out of range or a
// serial without its row changes nothing and answers false.
bool UpdateStorageSettings(const std::vector<std::string>& serials, int logStatistics, int analysisSamples);
// After a synchronisation: a live server for every monitored, currently discovered row that
// has none, and a settings re-read for every one that has.
void RefreshMonitoredServers();

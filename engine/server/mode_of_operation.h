// A monitored server's mode of operation, as the monitored list stores it, and its display
// text for the pages. Pure; any thread.
#pragma once

#include <string>

enum ModeOfOperation : int {
  ModeMonitor = 0,
  ModeMonitorLog = 1,
  ModeMonitorAlert = 2,
  ModeMonitorLogAlert = 3,
};

// The marked-up display text of a mode of operation 0 to 3; "" for any other value.
std::string GetModeDisplayName(int mode);

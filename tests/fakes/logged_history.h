// The logged-history fixture that the Tools tests share (tests/fixtures/database/):
// logged_history.sql into the test installation's product catalog and
// logged_history_devices.sql (the management server's device rows) into its management
// catalog. What the rows hold is told at the head of each file. Any test thread, with a
// TestInstallation alive.
#pragma once

namespace tavtest {

// True when both files were read and every statement ran.
bool LoadLoggedHistory();

}  // namespace tavtest

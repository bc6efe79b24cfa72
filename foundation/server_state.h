// Outcome of a monitored server's last step, as the worker threads log it.
#pragma once

enum ServerState : int {
  StateOk = 0,
  StateSnmpOpenFailed = 2,
  StateLoadConfigFailed = 3,
  StateConfigInvalidated = 4,
  StateSampleFailed = 5,
  StateOverflowCheckFailed = 6,
};

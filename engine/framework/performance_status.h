// A node's performance state; stored as Performance and Subtree_Status.
#pragma once

enum PerformanceStatus : int {
  StatusUnknown = 0,
  StatusNormal = 1,
  StatusMinor = 2,
  StatusMajor = 3,
  StatusCritical = 4,  // set only by the server's critical-error path
};

// Message id of "no data" and of the server's critical error.
inline constexpr int kMessageNoData = 9999;

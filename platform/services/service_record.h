// One service as the service control manager keeps it: identity, command, account, start
// type and the state the service last reported (or the manager found when its process had
// gone). Plain value; stored as one text file in the service database folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::services {

// States, controls, accepted-control bits and start types, with the service manager's numbers.
inline constexpr uint32_t kStateStopped = 1;
inline constexpr uint32_t kStateStartPending = 2;
inline constexpr uint32_t kStateStopPending = 3;
inline constexpr uint32_t kStateRunning = 4;
inline constexpr uint32_t kStateContinuePending = 5;
inline constexpr uint32_t kStatePausePending = 6;
inline constexpr uint32_t kStatePaused = 7;

inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kControlPause = 2;
inline constexpr uint32_t kControlContinue = 3;
inline constexpr uint32_t kControlInterrogate = 4;
inline constexpr uint32_t kControlShutdown = 5;

inline constexpr uint32_t kAcceptStop = 1;
inline constexpr uint32_t kAcceptPauseContinue = 2;
inline constexpr uint32_t kAcceptShutdown = 4;

inline constexpr uint32_t kStartAuto = 2;
inline constexpr uint32_t kStartDemand = 3;
inline constexpr uint32_t kStartDisabled = 4;

struct ServiceRecord {
  std::string name;
  std::string displayName;
  std::string command;            // program and arguments, Windows quoting ("\"/opt/x/TAV\"")
  std::string account;            // recorded; the service runs as the starter's user
  std::string description;        // what the service does, as its installer described it
  uint32_t startType = kStartDemand;
  uint32_t state = kStateStopped;
  uint32_t controlsAccepted = 0;
  int processId = 0;              // 0 while stopped
  unsigned long long processStart = 0;  // the process's start time, so a reused id is not taken for it

  // "Name=value" lines; FromText gives nullopt for a text without a name.
  std::string ToText() const;
  static std::optional<ServiceRecord> FromText(const std::string& text);
};

}  // namespace platform::services

// The service side of the service control manager, inside the service's own process:
// Dispatch runs the service's main function on a thread of its own and, on the calling
// (main) thread, turns SIGTERM and SIGINT into the STOP control delivered to the control
// handler that the main function registered; status reports go to the service's record.
// One dispatcher per process. Call Dispatch early in main, before other threads start, so
// that every thread inherits the blocked SIGTERM and SIGINT.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::services {

using ServiceMainFunction = std::function<void(const std::vector<std::string>& arguments)>;
using ControlHandlerFunction = std::function<void(uint32_t control)>;

// Returns when the main function has returned (SIGTERM and SIGINT then stay blocked); false
// at once when a dispatcher already runs or the signals cannot be taken over. The main
// function gets {serviceName}.
// A STOP is delivered only while the service's last reported state accepts it (and is not
// stopped or stop-pending); one that comes earlier waits until the service accepts STOP.
bool Dispatch(const std::string& serviceName, ServiceMainFunction main);

// From the main function: the handler that receives the controls (on the dispatching thread).
bool RegisterControlHandler(const std::string& serviceName, ControlHandlerFunction handler);

// From the service: its state and accepted controls (kAcceptStop ...). Written to the
// service's record when it has one; true also when it has none (run outside the manager).
bool ReportServiceStatus(uint32_t state, uint32_t controlsAccepted);

}  // namespace platform::services

// Where the web stand-in reports what its owner should know (a port it could not take, a
// bind address reachable from other machines, wrong passwords): standard error, and the
// service's own log once the service has named it. Any thread.
#pragma once

#include <functional>
#include <string>

namespace platform::web {

// `sink` receives each line as well (null: standard error only).
void SetLogSink(std::function<void(const std::string&)> sink);
void WebLog(const std::string& line);

}  // namespace platform::web

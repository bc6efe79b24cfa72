// The set-up libraries' debug-output channel: progress and error lines for whoever watches
// the machine's log, written to syslog at debug level, and also appended to the file that
// the set-up setting DebugLog names, if any (a machine without a syslog daemon keeps them
// so). Tests put a sink of their own in its place. Callers never hand it a password. Any
// thread; the sink is swapped under a lock.
#pragma once

#include <functional>
#include <string>

namespace setup {

using DebugSink = std::function<void(const std::string& line)>;

// Writes one line to the channel.
void OutputDebugText(const std::string& line);

// Replaces the channel (an empty sink restores syslog) and returns the one it replaced.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace setup

// Turns the system's folder texts ("\config\globalsettings.props", "\htm\") into paths on
// this machine: backslashes become "/" separators, empty components are dropped, case kept.
// Pure functions; any thread.
#pragma once

#include <string>

namespace platform::paths {

// base + rest, where rest is a system path text such as "\TAVLog.txt" or "\htm\".
// A trailing separator in rest is kept ("\htm\" gives ".../htm/").
std::string Join(const std::string& base, const std::string& rest);
// A whole system path text ("C:\x\y" keeps "C:"; "\x\y" gives "/x/y").
std::string Native(const std::string& systemPath);

}  // namespace platform::paths

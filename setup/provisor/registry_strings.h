// Registry string access as the set-up programs use it: readers that answer one blank (" ")
// for a value that is absent, unreadable or empty, and a writer that never creates a key.
// Over the registry stand-in; any thread.
#pragma once

#include <string>

namespace setup {

inline constexpr const char* kAbsent = " ";

// The value's text, or " ". The root is a root key text such as "HKEY_LOCAL_MACHINE".
std::string RegReadString(const std::string& root, const std::string& keyPath, const std::string& valueName);
// The same under HKEY_LOCAL_MACHINE of the named machine; " " for any machine that cannot be
// reached (every machine but this one).
std::string RemoteRegReadString(const std::string& machine, const std::string& keyPath,
                                const std::string& valueName);
// True when the value was set as a string; false when the key does not exist or the write fails.
bool RegWriteString(const std::string& root, const std::string& keyPath, const std::string& valueName,
                    const std::string& text);

// A product set-up setting under HKEY_LOCAL_MACHINE\SOFTWARE\DV\Workload Advisor Kit\Setup.
inline constexpr const char* kSetupSettingsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit\\Setup";

}  // namespace setup

// Settings of the management server's stand-in tools, under
// HKEY_LOCAL_MACHINE\SOFTWARE\Platform\ManagementServer:
//   PasswordStore   the 0600 file holding the password tool's entries (required)
//   CallLog         a file to which every tool call appends its arguments (optional)
//   QetoolExitCode  the exit code of qetool (dword, default 0)
// Pure reads; any thread.
#pragma once

#include <string>
#include <vector>

namespace platform::manager {

inline constexpr const char* kSettingsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\ManagementServer";

std::string PasswordStorePath();
// Appends "<tool>|arg1|arg2|...|" and a line feed to the call log, when one is set.
void LogCall(const std::string& tool, const std::vector<std::string>& arguments);

}  // namespace platform::manager

// Starting a program the way the set-up programs do: the command line split by the Windows
// rules into an argument list (never a shell), the user's temporary folder as its working
// folder, a process group of its own, nothing on standard input, and a wait until it ends.
// A program still running after the set-up time-out (setting ProgramTimeoutSeconds, default
// one hour) is killed. Blocks its caller; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// The result when a program had to be killed after the time-out (the system's "time-out").
inline constexpr int32_t kProgramTimedOut = 1460;
// The result when a program ended through a signal.
inline constexpr int32_t kProgramKilled = 1067;

// Exit code of the program, or the system error number when it cannot be started (2 for a
// program that does not exist). Writes "Executing " and the display text to the debug
// output; a caller whose command line carries a password passes a display text without it.
int32_t RunHidden(const std::string& commandLine, const std::string& displayText);
// The same, also handing back what the program wrote to standard output (a tool's reason
// for failing), which the debug output never gets from here.
int32_t RunHidden(const std::string& commandLine, const std::string& displayText, std::string* pOutput);
// The same; when the program fails (it cannot be started, or ends with a code other than 0)
// the debug output also gets a line with the display text, the result and the program's own
// message (its standard error). For tools whose messages never carry a secret.
int32_t RunHiddenTellingWhy(const std::string& commandLine, const std::string& displayText);
// The same with the debug line "RunProgram " and the command line.
int32_t RunProgramLine(const std::string& commandLine);
// The same without any debug line.
int32_t RunQuietly(const std::string& commandLine);

// The system error number for a start failure's errno.
int32_t SystemErrorFromErrno(int error);
// The user's temporary folder: $TMPDIR, else /tmp.
std::string TemporaryFolder();

}  // namespace setup

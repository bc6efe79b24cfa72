/*
 * Runs one command line to its end and folds each way it can finish into a single number. The
 * public runners differ only in the debug lines they write and the output they hand on; all of
 * them end in RunAndKeepOutput, which sets the time-out and working folder, starts the program and
 * picks the result. The time-out setting is read again for each run, so a changed value counts
 * from the next program on.
 */
#include "setup/provisor/run_hidden.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/registry_strings.h"

namespace setup {

namespace {

constexpr uint32_t kDefaultTimeoutSeconds = 3600;

std::chrono::milliseconds ProgramTimeout() {
  std::optional<uint32_t> seconds = platform::registry::ReadDword(kSetupSettingsKey, "ProgramTimeoutSeconds");
  // A setting of 0 counts as not set, so it cannot be used to switch the time-out off or to kill
  // programs at once.
  uint32_t s = seconds && *seconds > 0 ? *seconds : kDefaultTimeoutSeconds;
  // Widened to 64 bits before multiplying: from 4294968 seconds on, the milliseconds no longer fit
  // in 32 bits.
  return std::chrono::milliseconds(static_cast<int64_t>(s) * 1000);
}

}  // namespace

int32_t SystemErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return 2;           // file not found
    case ENOTDIR: return 3;          // path not found
    case EACCES:
    case EPERM: return 5;            // access denied
    case ENOMEM: return 8;           // not enough memory
    case ENOEXEC: return 193;        // not a valid program
    case E2BIG: return 206;          // name or command too long
    case ENAMETOOLONG: return 206;
    default: return 31;              // a device attached to the system is not functioning
  }
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') return tmp;
  return "/tmp";
}

namespace {

int32_t RunAndKeepOutput(const std::string& commandLine, std::string* pOutput, std::string* pErrors = nullptr) {
  platform::process::RunOptions options;
  options.timeout = ProgramTimeout();
  options.workingFolder = TemporaryFolder();
  options.keepErrors = pErrors != nullptr;
  platform::process::RunResult result = platform::process::RunCommandLine(commandLine, options);
  if (pOutput != nullptr) *pOutput = result.output;
  if (pErrors != nullptr) *pErrors = result.errors;
  // The order decides the result: the exit code is looked at only for a program that started, was
  // not timed out and met no signal. The time-out is tested before the signal, so a run that
  // reports both gives 1460 and not 1067.
  if (!result.started) return SystemErrorFromErrno(result.spawnError);
  if (result.timedOut) return kProgramTimedOut;
  if (result.signal != 0) return kProgramKilled;
  return result.exitCode;
}

}  // namespace

int32_t RunQuietly(const std::string& commandLine) { return RunAndKeepOutput(commandLine, nullptr); }

int32_t RunHidden(const std::string& commandLine, const std::string& displayText) {
  return RunHidden(commandLine, displayText, nullptr);
}

int32_t RunHidden(const std::string& commandLine, const std::string& displayText, std::string* pOutput) {
  OutputDebugText("Executing " + displayText);
  return RunAndKeepOutput(commandLine, pOutput);
}

int32_t RunHiddenTellingWhy(const std::string& commandLine, const std::string& displayText) {
  OutputDebugText("Executing " + displayText);
  std::string errors;
  const int32_t result = RunAndKeepOutput(commandLine, nullptr, &errors);
  if (result == 0) return 0;
  // The message's lines joined into one, so that the reason stays on the failure's line.
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
  // The breaks at the end are already gone, so only inner ones become blanks: "a\r\nb\n" ends as
  // "a", two blanks and "b".
  for (char& c : errors)
    if (c == '\n' || c == '\r') c = ' ';
  OutputDebugText(displayText + " failed (" + std::to_string(result) + ")" +
                  (errors.empty() ? std::string(": the program gave no reason") : ": " + errors));
  return result;
}

int32_t RunProgramLine(const std::string& commandLine) {
  OutputDebugText("RunProgram " + commandLine);
  return RunQuietly(commandLine);
}

}  // namespace setup

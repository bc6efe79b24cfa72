#include "setup/provisor/run_hidden.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/registry_strings.h"

namespace setup {

namespace {

constexpr uint32_t kDefaultTimeoutSeconds = 3600;

std::chrono::milliseconds ProgramTimeout() {
  std::optional<uint32_t> seconds = platform::registry::ReadDword(kSetupSettingsKey, "ProgramTimeoutSeconds");
  uint32_t s = seconds && *seconds > 0 ? *seconds : kDefaultTimeoutSeconds;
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

int32_t RunAndKeepOutput(const std::string& commandLine, std::string* pOutput) {
  platform::process::RunOptions options;
  options.timeout = ProgramTimeout();
  options.workingFolder = TemporaryFolder();
  platform::process::RunResult result = platform::process::RunCommandLine(commandLine, options);
  if (pOutput != nullptr) *pOutput = result.output;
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

int32_t RunProgramLine(const std::string& commandLine) {
  OutputDebugText("RunProgram " + commandLine);
  return RunQuietly(commandLine);
}

}  // namespace setup

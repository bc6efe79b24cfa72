#include "setup/provisor/provisor_exports.h"

#include "setup/provisor/run_hidden.h"
#include "setup/provisor/system_checks.h"

extern "C" {

int32_t RunProgram(const char* commandLine) {
  return setup::RunProgramLine(commandLine == nullptr ? "" : commandLine);
}

int32_t IsValidOS(void) { return setup::IsValidOperatingSystem(); }

int32_t ValidAccount(const char* domain, const char* user, const char* password) {
  return setup::ValidAccountOnThisHost(domain, user, password);
}

}

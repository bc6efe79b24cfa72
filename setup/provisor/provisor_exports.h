// The functions libProvisor.so exports to the product's installer, as plain C functions:
// texts are zero-terminated UTF-8, results 32-bit. The installer calls them one at a time on
// its own thread; each blocks until the programs it starts have ended.
#pragma once

#include <cstdint>

extern "C" {

// Exit code of the program the command line names, or the system error number when it
// cannot be started (2: not found).
int32_t RunProgram(const char* commandLine);
// 1 when this machine's kernel release is at least the set-up's minimum, -2 below, -1 unknown.
int32_t IsValidOS(void);
// 1 when the account logs on with the password, 0 when not, -1 when domain or user is missing.
int32_t ValidAccount(const char* domain, const char* user, const char* password);

}

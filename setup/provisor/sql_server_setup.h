// Building the product database on the management server's SQL Server: statements through
// the database stand-in (ExecSQL), the command tools osql and bcp of the installer's work
// folder, the set-up log, and the recorded database host of isLocalDatabase. Results as
// the installer expects them (see provisor_exports.h). The installer's thread, one call at
// a time; the recorded host is process-wide.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

inline constexpr const char* kProductDatabase = "TAV_V3_0";

int32_t ExecSql(const std::string& connectionString, const std::string& statement);
int32_t CreateProductDatabase(const std::string& server, const std::string& name, const std::string& folder,
                              const std::string& logPath, int32_t skipCreation);
int32_t LoadReferenceData(const std::string& server, const std::string& folder, const std::string& language);
int32_t CheckLocalDatabase();
int32_t UseExistingDatabase(const std::string& server, const std::string& name, const std::string& folder,
                            const std::string& logPath, int32_t localFlag);
int32_t DropProductDatabase(const std::string& server, const std::string& folder);
int32_t CheckProductDatabase(const std::string& server, const std::string& logPath);

// True when the host text names this machine: "localhost", "(local)", ".", a loopback
// address, the given host name or another of this machine's names or addresses (any case).
bool IsThisMachine(const std::string& host, const std::string& localHostName);
// The recorded database host (empty until CheckLocalDatabase ran).
std::string RecordedDatabaseHost();
// The first line of the `hostname` program's output with its white space removed; false
// when it cannot be run.
bool LocalHostName(std::string* pName);

}  // namespace setup

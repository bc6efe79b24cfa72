// What the Oracle tool stand-ins share: the client home (registry HKLM\SOFTWARE\oracle
// ORACLE_HOME), net service names resolved through its name file
// network/admin/tnsnames.ora to the stand-in catalog named by the entry's SERVICE_NAME, and
// the accounts the stand-in's databases accept: values of
// HKLM\SOFTWARE\Platform\Database\Accounts, named after the user (any case), holding a
// crypt(3) hash and, after a blank, "DBA" for an account with the DBA role. Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform::sqltools {

inline constexpr const char* kAccountsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database\\Accounts";

std::string OracleHome();
std::string NameFilePath();

// The SERVICE_NAME of the entry for `netServiceName` (an entry begins a line with its name
// and " ="; names compare without regard to case); empty when there is none.
std::string ResolveServiceName(const std::string& netServiceName);

// True when the user's hash matches the password; *pDba tells whether it has the DBA role.
bool CheckAccount(const std::string& user, const std::string& password, bool* pDba);
// Whether the user has the DBA role (false for an unknown user).
bool HasDbaRole(const std::string& user);

// A log-on: "USER@SERVICE" and the password. Sets the catalog the service resolves to, or
// an Oracle error text ("ORA-12154: ...", "ORA-01017: ...").
struct LogOn {
  std::string user;
  std::string netServiceName;
  std::string catalog;
  bool dba = false;
  std::string error;
};
LogOn CheckLogOn(const std::string& userAtService, const std::string& password);

// The password: the first line of the 0600 file named by `file` when given, else of
// standard input. False when the file is not such a file.
bool ReadPassword(const std::string& file, std::string* pPassword);

std::string OracleConnectionString(const std::string& user, const std::string& password, const std::string& catalog);

}  // namespace platform::sqltools

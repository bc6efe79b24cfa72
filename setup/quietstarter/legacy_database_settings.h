// The older management server's database settings, read from its "\config\database.props"
// (folder: registry DestDir under HKLM "Software\Torvex\Lumerak Manager XE"): server, user,
// the Base64-stored password and the kind of log-on. One object per export call, on the
// installer's thread.
#pragma once

#include <string>

class LegacyDatabaseSettings {
 public:
  static constexpr const char* kDatabaseName = "RUX_DB_V2";

  // Fills the fields; a missing file leaves them empty (DatabaseName is set either way).
  void Load();
  // True when the log-on is the SQL Server one (user and password), false for Windows.
  bool UsesSqlLogOn() const { return Authentication == "SQL"; }

  std::string DatabaseName;
  std::string ServerName;
  std::string UserName;
  std::string StoredPassword;
  std::string Password;        // plain text: only ever written to a private file for a tool
  std::string Authentication;  // "Windows", "SQL", or empty when the key is absent
};

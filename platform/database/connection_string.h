// A connection string of the two providers the system uses, read the way OLE DB reads it:
// "Key=Value" pairs separated by ";", keys without regard to case or surrounding blanks,
// values optionally in double or single quotes (a doubled quote inside standing for the
// quote itself; what follows the closing quote up to the ";" is ignored). Gives the
// provider and the catalog that the stand-in opens: "Initial Catalog" for sqloledb, "Data
// Source" for OraOLEDB.Oracle. A value type.
#pragma once

#include <string>

namespace platform::database {

enum class Provider { None, SqlServer, Oracle, Unknown };

class ConnectionString {
 public:
  explicit ConnectionString(const std::string& text);

  Provider GetProvider() const { return m_eProvider; }
  // The catalog to open: "Initial Catalog" (or "Database") for SQL Server, "Data Source"
  // for Oracle; empty when the string names none.
  const std::string& GetCatalog() const { return m_sCatalog; }
  bool HasUser() const { return !m_sUser.empty(); }
  bool HasPassword() const { return m_bHasPassword; }

 private:
  Provider m_eProvider = Provider::None;
  std::string m_sCatalog;
  std::string m_sUser;
  bool m_bHasPassword = false;  // the password itself is not kept
};

}  // namespace platform::database

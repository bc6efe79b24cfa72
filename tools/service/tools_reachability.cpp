/*
 * Opens a short-lived connection and judges the error description it leaves, not the open's own
 * result. Texts other than the two below count as reachable.
 */
#include "tools/service/tools_reachability.h"

#include <string>

#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

constexpr const char* kOracleUnreachable = "ORA-12500";
constexpr const char* kSqlServerUnreachable =
    "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access denied.";

}  // namespace

bool IsDatabaseReachable() {
  RUXDatabaseInterface database(DatabaseService::Tools);
  database.OpenConnection();  // a successful open leaves the description empty
  // Read before the close, so the text judged is the one the open left.
  const std::string description = database.GetErrorDescription();
  database.CloseConnection();
  // The Oracle code may stand anywhere in the text; the SQL Server text must match in full, so a
  // longer message holding it counts as reachable.
  return description.find(kOracleUnreachable) == std::string::npos && description != kSqlServerUnreachable;
}

bool IsManagementDatabaseReachable() {
  const bool oracle = TAVTools::IsOracleDatabase();  // as the connection opened for it
  ZR7DatabaseInterface database(DatabaseService::Tools);
  database.OpenConnection();
  const std::string description = database.GetErrorDescription();
  database.CloseConnection();
  if (oracle) return description.find(kOracleUnreachable) == std::string::npos;
  return description != kSqlServerUnreachable;
}

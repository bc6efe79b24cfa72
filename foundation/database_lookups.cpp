/*
 * Each lookup opens a connection of its own and turns failure into a plain answer: one judges the
 * error text left by the open, the other the row count of a single query.
 */
#include "foundation/database_lookups.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"

bool IsProductDatabaseReachable() {
  RUXDatabaseInterface database;
  database.OpenConnection();  // an open that succeeds leaves the description empty
  const std::string& description = database.GetErrorDescription();
  if (description.find("ORA-12500") != std::string::npos) return false;
  // Compared as a whole, unlike the search above: the same message with anything added counts as
  // reachable.
  if (description == "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access denied.")
    return false;
  return true;
}

std::string GetFullDnsName(int32_t deviceKey) {
  ZR7DatabaseInterface database;
  database.OpenConnection();  // a failed open fails the query, which logs it
  AdoRecordSet recordSet =
      database.ExeGetRecordSet("SELECT fullDNSName from Devices where DeviceKey = " + std::to_string(deviceKey));
  // Copied out before the connection closes; no row and duplicate rows both give an empty name.
  std::string name = recordSet.GetRecordCount() == 1 ? recordSet.GetFieldValue("fullDNSName") : "";
  database.CloseConnection();
  return name;
}

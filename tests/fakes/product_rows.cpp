/*
 * Opens a product-database connection of its own for each call, does the reading or the
 * transaction on it and closes it again, so no state passes between calls.
 */
#include "tests/fakes/product_rows.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"

namespace tavtest {

std::vector<std::string> ProductRows(const std::string& query, const std::vector<std::string>& columns) {
  std::vector<std::string> rows;
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return rows;
  AdoRecordSet rs = db.ExeGetRecordSet(query);
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string row;
    for (const auto& c : columns) row += (row.empty() ? "" : "|") + rs.GetFieldValue(c);
    rows.push_back(row);
  }
  rs.Close();
  db.CloseConnection();
  return rows;
}

bool RunProductStatements(std::vector<std::string> statements) {
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return false;
  // Stops at the first step that fails; a transaction that could not begin also takes the rollback
  // branch.
  bool ok = db.BeginTransaction() && db.ExecuteSQLQuery(statements);
  if (ok) ok = db.CommitTransation();
  else db.RollBackTransaction();
  db.CloseConnection();
  return ok;
}

}  // namespace tavtest

/*
 * Reads two SQL scripts, splits them into statements and runs one list on the product database and
 * the other on the management database.
 */
#include "tests/fakes/logged_history.h"

#include <string>
#include <vector>

#include "foundation/zr7_database_interface.h"
#include "platform/database/sql_translator.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/temp_dir.h"

namespace tavtest {

namespace {

std::vector<std::string> Statements(const char* file) {
  const std::string script = ReadFile(std::string(TAV_FIXTURES_DIR) + "/database/" + file);
  if (script.empty()) return {};
  return platform::database::SqlTranslator::SplitScript(script);
}

// The management interface opens and closes around the list by itself.
bool RunManagementStatements(const std::vector<std::string>& statements) {
  ZR7DatabaseInterface db;
  return db.ExecuteSQLQuery(statements);
}

}  // namespace

// Both scripts are read before either runs, so an empty one changes nothing. The product rows are
// committed first and stay if the device statements then fail.
bool LoadLoggedHistory() {
  const std::vector<std::string> product = Statements("logged_history.sql");
  const std::vector<std::string> devices = Statements("logged_history_devices.sql");
  return !product.empty() && !devices.empty() && RunProductStatements(product) && RunManagementStatements(devices);
}

}  // namespace tavtest

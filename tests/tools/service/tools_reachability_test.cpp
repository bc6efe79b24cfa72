/*
 * Checks how the two reachability questions answer when a connection string names a database that
 * is gone. Each test swaps the global connection string of one interface, asks the question and
 * puts the kept string back. The product question judges SQL Server and Oracle provider texts
 * alike, while the management question heeds only the text that fits the configured type.
 */
#include "tools/service/tools_reachability.h"

#include <gtest/gtest.h>

#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "tests/fakes/test_installation.h"

namespace {

constexpr const char* kSqlServerGone =
    "Provider=sqloledb;Data Source=localhost;Initial Catalog=Gone_DB;Integrated Security=SSPI";
constexpr const char* kOracleGone = "Provider=OraOLEDB.Oracle;User ID=u;Password=p;Data Source=Gone_DB";
// The data source is TAV_v3_0 here, not Gone_DB, and the password is empty; the table expects true
// for it, because a database that refuses a login has still answered.
constexpr const char* kOracleLoginRefused = "Provider=OraOLEDB.Oracle;User ID=u;Password=;Data Source=TAV_v3_0";

TEST(ToolsReachability, ProductDatabaseByEitherProviderText) {
  struct Case { const char* name; const char* connection; bool reachable; };
  const Case cases[] = {
      {"present", nullptr, true},
      {"SQL Server catalog missing", kSqlServerGone, false},
      {"Oracle catalog missing", kOracleGone, false},
      {"login refused", kOracleLoginRefused, true},
  };
  tavtest::TestInstallation install;
  const std::string kept = RUXDatabaseInterface::GetGlobalConnectionString();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RUXDatabaseInterface::SetGlobalConnectionString(c.connection ? c.connection : kept);
    EXPECT_EQ(c.reachable, IsDatabaseReachable());
  }
  RUXDatabaseInterface::SetGlobalConnectionString(kept);
}

// The management database is tested by the text of its own dialect only; a type other than
// exactly "Oracle" is SQL Server, as its connection is.
TEST(ToolsReachability, ManagementDatabaseByItsDialect) {
  struct Case { const char* dbType; const char* connection; bool reachable; };
  const Case cases[] = {
      {"MSSQL", nullptr, true},        {"MSSQL", kSqlServerGone, false}, {"MSSQL", kOracleGone, true},
      {"Oracle", kOracleGone, false},  {"Oracle", kSqlServerGone, true}, {"", kSqlServerGone, false},
      {"", kOracleGone, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dbType) + " " + (c.connection ? c.connection : "present"));
    // The type is handed over when the installation is built, so each row needs its own; a null
    // connection leaves that installation's string in place.
    tavtest::TestInstallation install(c.dbType);
    const std::string kept = ZR7DatabaseInterface::GetGlobalConnectionString();
    if (c.connection) ZR7DatabaseInterface::SetGlobalConnectionString(c.connection);
    EXPECT_EQ(c.reachable, IsManagementDatabaseReachable());
    ZR7DatabaseInterface::SetGlobalConnectionString(kept);
  }
}

}  // namespace

/*
 * Tests two lookups: whether the product database can be reached, and a device's full DNS name
 * from the management server's database. Each test works on its own installation and checks the
 * log along with the result, since some failures are visible only there. The connection strings
 * are shared by the whole class, so a test that changes one puts the old one back at its end.
 */
#include "foundation/database_lookups.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/database/connection.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::TestInstallation;

TEST(DatabaseLookups, ProductDatabaseReachability) {
  // Only the first failed open of a spell of them is logged: the following ones fail in the
  // same spell.
  struct Case { const char* name; const char* connection; bool reachable; bool logged; };
  // The order matters: the missing Oracle catalog is not logged because the case before it has
  // already opened the spell of failures. A refused login still counts as reachable, as the
  // database itself answered.
  const Case cases[] = {
      {"present catalog", "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI", true, false},
      {"missing catalog", "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_Gone;Integrated Security=SSPI", false, true},
      {"oracle, missing catalog", "Provider=OraOLEDB.Oracle;User ID=u;Password=p;Data Source=TAV_Gone", false, false},
      {"oracle, login refused", "Provider=OraOLEDB.Oracle;User ID=u;Password=;Data Source=TAV_v3_0", true, false},
  };
  TestInstallation install;
  std::string kept = RUXDatabaseInterface::GetGlobalConnectionString();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RUXDatabaseInterface::SetGlobalConnectionString(c.connection);
    // The log grows over the cases, so each one compares its size before and after its own call.
    std::string before = install.LogText();
    EXPECT_EQ(c.reachable, IsProductDatabaseReachable());
    bool logged = install.LogText().size() > before.size();
    EXPECT_EQ(c.logged, logged);
  }
  RUXDatabaseInterface::SetGlobalConnectionString(kept);
}

TEST(DatabaseLookups, FullDnsNameOfADevice) {
  TestInstallation install;
  ZR7DatabaseInterface db;
  ASSERT_TRUE(db.ExecuteSQLQuery({
      "INSERT INTO Devices (DeviceKey, fullDNSName) VALUES (1, 'srv1.example.net  ')",
      "INSERT INTO Devices (DeviceKey, fullDNSName) VALUES (2, NULL)",
  }));
  // Blanks at the end are cut, a null name becomes one blank, and an unknown key gives empty text.
  // None of these counts as a failure, so the log stays empty.
  EXPECT_EQ("srv1.example.net", GetFullDnsName(1));
  EXPECT_EQ(" ", GetFullDnsName(2));
  EXPECT_EQ("", GetFullDnsName(3));
  EXPECT_EQ("", install.LogText());

  // Devices without its key, as a view of several sources may give it: two rows are no answer.
  ASSERT_TRUE(db.ExecuteSQLQuery({
      "DROP TABLE Devices",
      "CREATE TABLE Devices (DeviceKey int NOT NULL, fullDNSName nvarchar(255) NULL)",
      "INSERT INTO Devices (DeviceKey, fullDNSName) VALUES (5, 'a.example.net')",
      "INSERT INTO Devices (DeviceKey, fullDNSName) VALUES (5, 'b.example.net')",
  }));
  EXPECT_EQ("", GetFullDnsName(5));

  // The management server's database out of reach: empty, and the failure is logged.
  std::string kept = ZR7DatabaseInterface::GetGlobalConnectionString();
  ZR7DatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=DV_Gone;Integrated Security=SSPI");
  // Device 5 gave empty text before as well, so the log checks below are what prove that the open
  // failed.
  EXPECT_EQ("", GetFullDnsName(5));
  EXPECT_NE(std::string::npos, install.LogText().find("ZR7 OpenConnection failed."));
  EXPECT_NE(std::string::npos, install.LogText().find(platform::database::kSqlServerUnreachableText));
  ZR7DatabaseInterface::SetGlobalConnectionString(kept);
}

}  // namespace

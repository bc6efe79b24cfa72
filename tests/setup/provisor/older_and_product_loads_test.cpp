// The older set-up and the product's set-up on one SQL Server: each load lands in the
// database it names, whatever the log-ins' default databases are, and none of them changes.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/database/catalog_handle.h"
#include "platform/database/handle_pool.h"
#include "platform/database/recordset.h"
#include "platform/database/sql_translator.h"
#include "platform/registry/registry.h"
#include "platform/sqltools/tool_options.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/provisor_exports.h"
#include "setup/quietstarter/quiet_starter.h"
#include "tests/setup/provisor/sql_server_fixture.h"

namespace {

namespace db = platform::database;
namespace fs = std::filesystem;
namespace reg = platform::registry;
using tavtest::ReadFile;
using tavtest::SqlServerFixture;

long RowsOf(const std::string& file, const std::string& table) {
  db::Error error;
  std::unique_ptr<db::CatalogHandle> h = db::CatalogHandle::Open(file, false, &error);
  std::shared_ptr<db::Recordset> rs;
  if (!h || !h->Execute(db::SqlTranslator("x").Translate("SELECT count(*) FROM " + table), {}, &rs, nullptr, &error) ||
      !rs)
    return -1;
  db::Value v;
  std::string text;
  return rs->GetValue(0, &v) && v.ToText(&text) ? std::stol(text) : -1;
}

// Every log-in's default database and the server's own, as the tools read them.
std::map<std::string, std::string> LogInDefaults() {
  std::map<std::string, std::string> defaults;
  for (const auto& name : reg::ValueNames(platform::sqltools::kLogInsKey))
    defaults[name] = reg::ReadSetting(platform::sqltools::kLogInsKey, name, "");
  defaults["(server)"] = reg::ReadSetting(platform::sqltools::kDatabaseSettingsKey, "DefaultDatabase", "(none)");
  return defaults;
}

class LoadDebugLines {
 public:
  LoadDebugLines() { setup::SetDebugSink([this](const std::string& line) { text += line + "\n"; }); }
  ~LoadDebugLines() { setup::SetDebugSink({}); }
  std::string text;
};

// The older management server with its Windows log-on to the same server, and the older
// installer's folder (its tools, table script and one data list).
std::string OlderServerBeside(const SqlServerFixture& f) {
  f.Dir().Write("legacy/config/database.props",
                "torvex.Database.server=localhost\ntorvex.Database.username=ruxuser\n"
                "torvex.Database.authentication=Windows\n");
  f.Dir().Write("older/RUX_DB_V2.sql", "CREATE TABLE Supported_Software (OS_Name nvarchar(64) NOT NULL)\ngo\n");
  f.Dir().Write("older/os.dat", "Legacy-OS-1\nLegacy-OS-2\n");
  f.Dir().Write("older/DataLoad.txt", "os.dat\tSupported_Software\n");
  f.Dir().Write("older/DataLoadEng.txt", "");
  fs::create_symlink(TAV_OSQL, f.Dir().File("older/osql"));
  fs::create_symlink(TAV_BCP, f.Dir().File("older/bcp"));
  return f.Dir().File("older");
}

TEST(OlderAndProductSetUp, EachLoadLandsInTheDatabaseItNames) {
  LoadDebugLines debug;
  SqlServerFixture f;
  reg::CreateKey("HKEY_LOCAL_MACHINE\\Software\\Torvex\\Lumerak Manager XE");
  reg::WriteString("HKEY_LOCAL_MACHINE\\Software\\Torvex\\Lumerak Manager XE", "DestDir", f.Dir().File("legacy"));
  // No default database for the server: a load that names none would go into master.
  reg::DeleteValue(platform::sqltools::kDatabaseSettingsKey, "DefaultDatabase");
  reg::CreateKey(platform::sqltools::kLogInsKey);
  reg::WriteString(platform::sqltools::kLogInsKey, "ruxuser", "master");
  const std::string older = OlderServerBeside(f);
  const auto before = LogInDefaults();

  ASSERT_EQ(0, quietstarter::CreateLegacyDatabase("/drivers/", older)) << debug.text;
  ASSERT_EQ(0, quietstarter::LoadLegacyData(older, "en")) << debug.text;
  const std::string rux = f.Catalogs() + "/RUX_DB_V2.sqlite";
  EXPECT_EQ(2, RowsOf(rux, "Supported_Software"));
  db::HandlePool::Clear();
  const std::string ruxBytes = ReadFile(rux);

  ASSERT_EQ(0, CreateDatabase("localhost", "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0)) << debug.text;
  ASSERT_EQ(0, LoadData("localhost", f.Work().c_str(), "en")) << debug.text;
  EXPECT_LT(0, RowsOf(f.Catalogs() + "/TAV_V3_0.sqlite", "Supported_Software")) << "the product's rows are in TAV_V3_0";
  EXPECT_LT(0, RowsOf(f.Catalogs() + "/TAV_V3_0.sqlite", "Analysis_Message"));
  EXPECT_EQ(0, DoTransaction("localhost", f.Log().c_str()));
  db::HandlePool::Clear();
  EXPECT_TRUE(ruxBytes == ReadFile(rux)) << "RUX_DB_V2 unchanged by the product's load";
  EXPECT_EQ(-1, RowsOf(f.Catalogs() + "/master.sqlite", "Supported_Software")) << "nothing went into master";
  EXPECT_EQ(before, LogInDefaults()) << "every log-in's default database as it was";
}

// Without its database a load fails with bcp's code, and the debug line says why.
TEST(OlderAndProductSetUp, ALoadWithoutItsDatabaseFailsAndSaysWhy) {
  LoadDebugLines debug;
  SqlServerFixture f;
  EXPECT_EQ(1, LoadData("localhost", f.Work().c_str(), "en"));
  EXPECT_NE(std::string::npos, debug.text.find("LoadData: the load of ")) << debug.text;
  EXPECT_NE(std::string::npos, debug.text.find(" into TAV_V3_0 failed (1): ")) << debug.text;
  EXPECT_NE(std::string::npos, debug.text.find("Cannot open database \"TAV_V3_0\" requested by the login")) << debug.text;
  EXPECT_EQ(std::string::npos, debug.text.find("Loading Data into the Database"));
  EXPECT_FALSE(f.HasCatalog("TAV_V3_0"));

  // The older set-up's load without RUX_DB_V2, where the log-in's default is a database
  // that holds the table: it fails rather than land there.
  reg::CreateKey("HKEY_LOCAL_MACHINE\\Software\\Torvex\\Lumerak Manager XE");
  reg::WriteString("HKEY_LOCAL_MACHINE\\Software\\Torvex\\Lumerak Manager XE", "DestDir", f.Dir().File("legacy"));
  const std::string older = OlderServerBeside(f);
  ASSERT_EQ(0, CreateDatabase("localhost", "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
  db::HandlePool::Clear();
  const std::string product = ReadFile(f.Catalogs() + "/TAV_V3_0.sqlite");
  debug.text.clear();
  EXPECT_EQ(1, quietstarter::LoadLegacyData(older, "en"));
  EXPECT_NE(std::string::npos, debug.text.find("LoadData: the load of Supported_Software into RUX_DB_V2 failed (1): "))
      << debug.text;
  db::HandlePool::Clear();
  EXPECT_TRUE(product == ReadFile(f.Catalogs() + "/TAV_V3_0.sqlite")) << "nothing landed in the default database";
  EXPECT_FALSE(f.HasCatalog("RUX_DB_V2"));
}

}  // namespace

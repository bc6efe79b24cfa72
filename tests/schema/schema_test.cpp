#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <memory>
#include <string>

#include "platform/database/connection.h"
#include "platform/database/handle_pool.h"
#include "platform/process/process.h"
#include "schema/create_databases.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_catalogs.h"

namespace db = platform::database;

namespace {

// Runs a script through the stock sqlite3 shell: its output and errors, "exit N" on failure.
std::string Shell(const std::string& catalog, const std::string& script) {
  std::string file = catalog + ".script";
  std::ofstream(file) << script;
  std::string out;
  FILE* p = ::popen(("sqlite3 -batch -bail '" + catalog + "' < '" + file + "' 2>&1").c_str(), "r");
  if (!p) return "no shell";
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  std::remove(file.c_str());
  return rc == 0 ? out : out + "exit " + std::to_string(rc);
}

std::string FirstValue(const std::string& connection, const std::string& sql, const std::vector<db::Parameter>& params = {}) {
  db::Connection c;
  if (!c.Open(connection)) return "ERR: " + c.GetLastError().description;
  std::shared_ptr<db::Recordset> rs;
  if (!c.Execute(sql, params, &rs)) return "ERR: " + c.GetLastError().description;
  bool eof = true;
  db::Value v;
  std::string text;
  if (!rs->IsEOF(&eof) || eof || !rs->GetValue(0, &v) || !v.ToText(&text)) return "none";
  return text;
}

struct ShellCase { const char* catalog; const char* script; const char* want; };

TEST(SchemaCatalogs, StockShellWritesAndReadsThem) {
  tavtest::TestCatalogs cats;
  const ShellCase cases[] = {
      {"TAV_v3_0",
       "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial) VALUES (1, 'sn-b'), (2, 'SN-A'), (3, 'sn-a');\n"
       "UPDATE TAV_Monitored_Servers SET Server_Serial = 'SN-C' WHERE TAV_Device_Key = 1;\n"
       "SELECT Server_Serial FROM TAV_Monitored_Servers ORDER BY Server_Serial, TAV_Device_Key;\n"
       "SELECT lower(Server_Serial), count(*) FROM TAV_Monitored_Servers GROUP BY Server_Serial ORDER BY 1;\n"
       "PRAGMA integrity_check;\n",
       "SN-A\nsn-a\nSN-C\nsn-a|2\nsn-c|1\nok\n"},
      {"DVKOR",
       "INSERT INTO DEVICES (DeviceKey, Name, ProductType) VALUES (7, 'beta', 1), (8, 'Alpha', 1);\n"
       "UPDATE DEVICES SET Name = 'ALPHA' WHERE DeviceKey = 8;\n"
       "SELECT Name FROM DEVICES ORDER BY Name;\n"
       "SELECT count(*) FROM DEVICES GROUP BY lower(Name) ORDER BY 1;\n"
       "PRAGMA integrity_check;\n",
       "ALPHA\nbeta\n1\n1\nok\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.catalog);
    EXPECT_EQ(c.want, Shell(cats.Folder() + "/" + c.catalog + ".sqlite", c.script));
  }
  // The engine's lookups ignore case and trailing blanks, as SQL Server's do.
  const char* product = tavtest::TestCatalogs::kProductConnection;
  EXPECT_EQ("1", FirstValue(product, "select TAV_Device_Key from TAV_Monitored_Servers where Server_Serial = 'sn-c  '"));
  EXPECT_EQ("1", FirstValue(product, "select TAV_Device_Key from TAV_Monitored_Servers where Server_Serial = ?",
                            {{db::Value::Text("Sn-C ")}}));
  ASSERT_EQ("", Shell(cats.Folder() + "/TAV_v3_0.sqlite", "UPDATE TAV_Monitored_Servers SET Server_Serial = 'sn-d   ' WHERE TAV_Device_Key = 1;"));
  EXPECT_EQ("1", FirstValue(product, "select TAV_Device_Key from TAV_Monitored_Servers where Server_Serial = 'SN-D'"));
}

// A catalog made before the schema needed nothing of the engine's own: text columns with
// the engine's collation, dates as plain text.
void MakeOldStyle(const std::string& path) {
  sqlite3* h = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &h));
  sqlite3_create_collation(h, "SQLTEXT", SQLITE_UTF8, nullptr, [](void*, int na, const void* a, int nb, const void* b) {
    int r = sqlite3_strnicmp(static_cast<const char*>(a), static_cast<const char*>(b), na < nb ? na : nb);
    return r != 0 ? r : na - nb;
  });
  const char* sql =
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_master SET sql = replace(replace(sql, 'COLLATE NOCASE', 'COLLATE SQLTEXT'), 'DATETEXT', 'TEXT');"
      "PRAGMA writable_schema = OFF;";
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(h, sql, nullptr, nullptr, nullptr));
  sqlite3_close(h);
}

TEST(SchemaCatalogs, SchemaCommandUpgradesOldCatalogsKeepingTheirRows) {
  tavtest::TestCatalogs cats;
  std::string product = cats.Folder() + "/TAV_v3_0.sqlite";
  const char* connection = tavtest::TestCatalogs::kProductConnection;
  ASSERT_EQ("none", FirstValue(connection, "select OS_Name from Supported_Software where OS_Name = 'Hand-made OS'"));
  {
    db::Connection c;
    ASSERT_TRUE(c.Open(connection));
    ASSERT_TRUE(c.Execute("INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Is_Monitored) VALUES (4, 'sn-x ', 1)"));
    ASSERT_TRUE(c.Execute("INSERT INTO Supported_Software (OS_Name) VALUES ('Hand-made OS')"));
  }
  db::HandlePool::Clear();
  MakeOldStyle(product);
  EXPECT_NE(std::string::npos, Shell(product, "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial) VALUES (5, 'y');")
                                   .find("no such collation sequence: SQLTEXT"));

  std::string error;
  ASSERT_TRUE(CreateDatabases(cats.Folder(), "DVKOR", false, &error)) << error;
  EXPECT_EQ("0\n", Shell(product, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%SQLTEXT%';"));
  EXPECT_EQ("ok\n", Shell(product, "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial) VALUES (5, 'y');"
                                   "PRAGMA integrity_check;"));
  EXPECT_EQ("4|sn-x |1\n5|y|\n", Shell(product, "SELECT TAV_Device_Key, Server_Serial, Is_Monitored FROM TAV_Monitored_Servers ORDER BY 1;"));
  // Reference rows: the scripts' rows once each, and the row added by hand kept.
  EXPECT_EQ("1\n", Shell(product, "SELECT count(*) FROM Supported_Software WHERE OS_Name = 'Hand-made OS';"));
  EXPECT_EQ("0\n", Shell(product, "SELECT count(*) FROM (SELECT OS_Name FROM Supported_Software GROUP BY OS_Name HAVING count(*) > 1);"));
  EXPECT_EQ("4", FirstValue(connection, "select TAV_Device_Key from TAV_Monitored_Servers where Server_Serial = 'SN-X'"));
}

// The enclosure's tree status holds one character per node (its shares alone are servers
// times logical drives): as wide as the server's, in the scripts and in every catalog.
TEST(SchemaCatalogs, EnclosureTreeStatusIsAsWideAsTheServers) {
  const std::regex column(R"(^\s*(Tree_Status|Changed_From_Status)\s+(\w+\(\d+\)))", std::regex::icase);
  int declared = 0;
  for (const std::string& file : SchemaScripts(TAV_SCHEMA_DIR, "product")) {
    std::istringstream lines(tavtest::ReadFile(file));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, column)) continue;
      ++declared;
      EXPECT_EQ("nvarchar(1024)", m[2].str()) << file << ": " << line;
    }
  }
  EXPECT_LE(5, declared);  // Server_Metrics, Tree_Status and NS_Enclosure_Metrics

  const std::string wide(1000, '2');
  const std::string insert =
      "INSERT INTO NS_Enclosure_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Tree_Status, Changed_From_Status) "
      "VALUES (?, '2005-10-03 12:00:00', '2005-10-03 11:00:00', ?, ?)";
  const char* connection = tavtest::TestCatalogs::kProductConnection;
  auto roundTrip = [&](int key) {
    db::Connection c;
    if (!c.Open(connection)) return std::string("ERR open");
    if (!c.Execute(insert, {{db::Value::Integer(key)}, {db::Value::Text(wide)}, {db::Value::Text(wide)}}))
      return "ERR: " + c.GetLastError().description;
    return FirstValue(connection, "select Tree_Status from NS_Enclosure_Metrics where TAV_Device_Key = ?",
                      {{db::Value::Integer(key)}});
  };

  tavtest::TestCatalogs cats;
  EXPECT_EQ(wide, roundTrip(1)) << "fresh";

  // A catalog made when the columns were 255 wide, with a row, brought up to date.
  tavtest::TempDir old;
  std::filesystem::copy(TAV_SCHEMA_DIR, old.path() + "/schema", std::filesystem::copy_options::recursive);
  const std::string enclosure = old.path() + "/schema/product/79b_network_storage_enclosure.sql";
  std::string ddl = tavtest::ReadFile(enclosure);
  ddl = std::regex_replace(ddl, std::regex(R"((Tree_Status|Changed_From_Status) nvarchar\(1024\))"), "$1 nvarchar(255)");
  ASSERT_NE(std::string::npos, ddl.find("Changed_From_Status nvarchar(255)"));
  std::ofstream(enclosure, std::ios::trunc) << ddl;
  db::HandlePool::Clear();
  std::string error;
  ASSERT_TRUE(CreateDatabases(cats.Folder(), "DVKOR", true, &error, old.path() + "/schema")) << error;
  const std::string narrow(200, '1');
  {
    db::Connection c;
    ASSERT_TRUE(c.Open(connection));
    ASSERT_TRUE(c.Execute(insert, {{db::Value::Integer(2)}, {db::Value::Text(narrow)}, {db::Value()}}));
  }
  db::HandlePool::Clear();
  ASSERT_TRUE(CreateDatabases(cats.Folder(), "DVKOR", false, &error)) << error;
  EXPECT_EQ(narrow, FirstValue(connection, "select Tree_Status from NS_Enclosure_Metrics where TAV_Device_Key = 2"));
  EXPECT_EQ(wide, roundTrip(3)) << "upgraded";
}

}  // namespace

namespace {

// The commands in a folder of their own: what they print and end with, and what they left there.
struct CommandCase {
  const char* program;
  std::vector<std::string> args;
  int status;
  const char* printed;  // on standard output
};

TEST(SchemaCommands, HelpAndUnknownOptionsWriteNothing) {
  const CommandCase cases[] = {
      {TAV_SCHEMA_PROGRAM, {"--help"}, 0, "usage: tav-schema"},
      {TAV_SCHEMA_PROGRAM, {"-h"}, 0, "usage: tav-schema"},
      {TAV_SCHEMA_PROGRAM, {"--replace", "--help"}, 0, "usage: tav-schema"},
      {TAV_SCHEMA_PROGRAM, {"--force"}, 2, ""},
      {TAV_SCHEMA_PROGRAM, {"catalogs", "--force"}, 2, ""},
      {TAV_SETUP_KIT_PROGRAM, {"--help"}, 0, "usage: tav-setup-kit FOLDER"},
      {TAV_SETUP_KIT_PROGRAM, {"-h"}, 0, "usage: tav-setup-kit FOLDER"},
      {TAV_SETUP_KIT_PROGRAM, {"--kit"}, 2, ""},
      {TAV_SETUP_KIT_PROGRAM, {}, 2, ""},
  };
  for (const auto& c : cases) {
    std::string line = c.program;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    tavtest::TempDir dir;
    // A shell only to start it in the folder; the arguments pass through "$@" untouched.
    std::vector<std::string> args = {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    platform::process::RunResult r = platform::process::Run("sh", args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(c.status, r.exitCode);
    EXPECT_EQ(0u, r.output.find(c.printed)) << r.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing is written for a help or usage answer";
  }
}

}  // namespace

/*
 * Drives the older set-up's database steps end to end and judges them by what they leave behind:
 * return codes, the tools' call log, debug text, catalog files and data source entries. A
 * LegacyServer first lays out a private folder and points the registry and environment at it, so
 * the steps find their settings without being passed them. Creating comes before loading, because
 * the table script run by the first makes the tables the second fills. The environment and the
 * debug sink belong to the whole process, so only one LegacyServer may live at a time. The last
 * test loads the built libraries instead and checks their exports.
 */
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/database/handle_pool.h"
#include "platform/process/process.h"
#include "platform/services/service_manager.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/data_source.h"
#include "setup/provisor/debug_output.h"
#include "setup/quietstarter/legacy_database_settings.h"
#include "setup/quietstarter/quiet_starter.h"
#include "schema/setup_kit.h"
#include "tests/fakes/temp_dir.h"
#include "tests/setup/catalog_row_counts.h"
#include "tests/setup/hostile_values.h"

namespace {

namespace fs = std::filesystem;
namespace svc = platform::services;
using tavtest::FileExists;
using tavtest::ReadFile;
using tavtest::TempDir;
using tavtest::TempRegistry;

constexpr const char* kPassword = "Legacy-Secret-3";  // "TGQrWKI6VQDgT3CghM5d" in Base64

// The older management server with its database settings, a private SQL Server (catalog
// folder with master), the tools folder with osql, bcp, the table script and data lists,
// a private unixODBC configuration and the tools' call log.
class LegacyServer {
 public:
  // authenticationLine must be empty or end in its own line break, because it is spliced between
  // two other lines of the properties file.
  explicit LegacyServer(const std::string& authenticationLine)
      : m_registry("[HKEY_LOCAL_MACHINE\\Software\\Torvex\\Lumerak Manager XE]\nDestDir=" + m_dir.File("legacy") +
                   "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" + m_dir.File("catalogs") +
                   "\nDefaultDatabase=TAV_V3_0\nToolCallLog=" + m_dir.File("tools.log") +
                   "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services]\nFolder=" + m_dir.File("services") + "\n") {
    // The two spaces after legacyhost are test input: the settings test expects the server name
    // without them.
    m_dir.Write("legacy/config/database.props",
                "torvex.Database.server=legacyhost  \ntorvex.Database.username=ruxuser\n" + authenticationLine +
                    "torvex.Database.ep=TGQrWKI6VQDgT3CghM5d\n");
    // A file of zero length is a valid, empty SQLite database.
    m_dir.Write("catalogs/master.sqlite", "");
    // The product database beside it, its reference tables filled: the server's default
    // database, where a load naming no database would land.
    fs::copy_file(std::string(TAV_CATALOG_TEMPLATE_DIR) + "/TAV_v3_0.sqlite", m_dir.File("catalogs/TAV_V3_0.sqlite"));
    // The script creates its table unconditionally, so a second run fails on it, and
    // CreatesLoadsAndRegistersTheDatabase counts on that failure.
    m_dir.Write("work/RUX_DB_V2.sql", "CREATE TABLE Supported_Software (OS_Name nvarchar(64) NOT NULL)\ngo\n");
    m_dir.Write("work/os.dat", "Linux\nWindows\n");
    // A list line pairs a data file with its target table, separated by a tab: the two lines of
    // os.dat become two rows of Supported_Software.
    m_dir.Write("work/DataLoad.txt", "os.dat\tSupported_Software\n");
    m_dir.Write("work/DataLoadEng.txt", "");
    fs::create_symlink(TAV_OSQL, m_dir.File("work/osql"));
    fs::create_symlink(TAV_BCP, m_dir.File("work/bcp"));
    // This folder starts empty and becomes TMPDIR, which lets a test prove that the steps left no
    // temporary file behind.
    fs::create_directories(m_dir.File("tmp"));
    // unixODBC keeps the folder it first found for the process: one folder for all cases.
    static TempDir odbc;
    // The file is written only when absent, so data source entries from earlier cases are still in
    // it when the next fixture starts.
    if (!FileExists(odbc.File("odbc.ini"))) odbc.Write("odbc.ini", "");
    setenv("ODBCSYSINI", odbc.path().c_str(), 1);
    setenv("TMPDIR", m_dir.File("tmp").c_str(), 1);
    // The lambda holds this, which is why the destructor has to take the sink away again.
    setup::SetDebugSink([this](const std::string& line) { debug += line + "\n"; });
  }
  ~LegacyServer() {
    // A destructor's body runs before its members are destroyed: the sink goes while debug still
    // exists, and the handle pool is cleared while m_dir still does.
    setup::SetDebugSink({});
    unsetenv("ODBCSYSINI");
    unsetenv("TMPDIR");
    platform::database::HandlePool::Clear();
  }
  std::string Work() const { return m_dir.File("work"); }
  // Reads the log afresh on each call. The hostile cases rely on getting an empty string when no
  // tool has run.
  std::string ToolCalls() const { return ReadFile(m_dir.File("tools.log")); }

  // Members are constructed in the order they are declared. The initial text of m_registry calls
  // m_dir.File, so m_dir has to stay above it.
  TempDir m_dir;
  TempRegistry m_registry;
  std::string debug;
};

// The setting has three outcomes, not two. After trailing spaces are dropped, exactly "Windows"
// gives Windows; another value, even "windows" or an empty one, gives SQL; a missing line leaves
// the field empty. The next test shows that the empty outcome behaves differently from both
// others.
TEST(LegacyDatabaseSettings, AuthenticationRule) {
  struct Case {
    const char* line;
    const char* want;
  } cases[] = {{"torvex.Database.authentication=Windows  \n", "Windows"},
               {"torvex.Database.authentication=windows\n", "SQL"},
               {"torvex.Database.authentication=\n", "SQL"},
               {"torvex.Database.authentication=SQL\n", "SQL"},
               {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LegacyServer server(c.line);
    LegacyDatabaseSettings s;
    // Load takes no path: it gets to the properties file through the DestDir value the fixture put
    // in the registry.
    s.Load();
    EXPECT_EQ(c.want, s.Authentication);
    EXPECT_EQ("legacyhost", s.ServerName);
    EXPECT_EQ("ruxuser", s.UserName);
    EXPECT_EQ(kPassword, s.Password);
    // The fixture's properties file names no database, so this name does not come from there.
    EXPECT_EQ("RUX_DB_V2", s.DatabaseName);
  }
}

TEST(QuietStarter, CreatesLoadsAndRegistersTheDatabase) {
  struct Case {
    const char* line;
    // True when osql and bcp must log on with a user name and password, false when they must use
    // the Windows log-on.
    bool sqlLogOn;
    // Whether the data source must say Trusted_Connection=Yes. It is not the opposite of sqlLogOn:
    // with no authentication line the tools use the Windows log-on, yet the data source carries no
    // such value.
    bool trusted;
  } cases[] = {{"torvex.Database.authentication=SQL\n", true, false},
               {"torvex.Database.authentication=windows\n", true, false},
               {"", false, false},
               {"torvex.Database.authentication=Windows\n", false, true}};
  // The Windows case stands last because odbc.ini is shared: a Trusted_Connection it writes cannot
  // be what the cases before it read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LegacyServer server(c.line);
    ASSERT_EQ(0, quietstarter::CreateLegacyDatabase("/drivers/", server.Work())) << server.ToolCalls();
    ASSERT_EQ(0, quietstarter::LoadLegacyData(server.Work(), "en")) << server.ToolCalls();
    // Created once over two runs: the second run's existence test finds it (its table script
    // then fails on the existing table, and osql's 1 is the result); the rows stay.
    server.debug.clear();
    EXPECT_EQ(1, quietstarter::CreateLegacyDatabase("/drivers/", server.Work()));
    // The debug output says why: the tool's own message.
    EXPECT_NE(std::string::npos, server.debug.find("The step answered 1: ")) << server.debug;
    EXPECT_NE(std::string::npos, server.debug.find("There is already an object")) << server.debug;
    // The pool is cleared before the catalog files are counted and compared byte by byte, so that
    // no pooled handle is still in use on them.
    platform::database::HandlePool::Clear();
    // Only the .sqlite extension is counted, so other files beside a catalog do not disturb the
    // result. A fourth catalog would mean that a step created one under another name.
    EXPECT_EQ(3, std::count_if(fs::directory_iterator(server.m_dir.File("catalogs")), fs::directory_iterator(),
                               [](const fs::directory_entry& e) { return e.path().extension() == ".sqlite"; }))
        << "master, TAV_V3_0 and RUX_DB_V2 only";
    // Comparing inside EXPECT_TRUE keeps two whole binary files out of the failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(ReadFile(server.m_dir.File("catalogs/TAV_V3_0.sqlite")) ==
                ReadFile(std::string(TAV_CATALOG_TEMPLATE_DIR) + "/TAV_v3_0.sqlite"))
        << "the older set-up's load leaves TAV_V3_0 as it was";

    std::string calls = server.ToolCalls();
    // The password must reach neither a command line, which other processes can see, nor the debug
    // output.
    EXPECT_EQ(std::string::npos, calls.find(kPassword));
    EXPECT_EQ(std::string::npos, server.debug.find(kPassword));
    EXPECT_TRUE(fs::is_empty(server.m_dir.File("tmp"))) << "no password file is left";
    // The log writes a tool's name and then its arguments, with a bar after each. The spaces
    // inside the -Q text therefore show that the whole statement arrived as one argument.
    EXPECT_NE(std::string::npos,
              calls.find("osql|-Slegacyhost|-n|-QIF NOT EXISTS (SELECT NAME FROM "
                         "Master.dbo.Sysdatabases WHERE NAME=N'RUX_DB_V2') CREATE DATABASE[RUX_DB_V2]|"))
        << calls;
    if (c.sqlLogOn) {
      EXPECT_NE(std::string::npos, calls.find("|-Uruxuser|-K")) << calls;
      // Bars on both sides make this match a whole argument, so text that merely contains -E does
      // not count.
      EXPECT_EQ(std::string::npos, calls.find("|-E|"));
      EXPECT_NE(std::string::npos, calls.find("|-q|-c|-Uruxuser|-K")) << calls;
    } else {
      EXPECT_NE(std::string::npos, calls.find("|-E|")) << calls;
      // With the Windows log-on bcp still gets the user name beside -T. The line break at the end
      // pins the REPLACE hint as the last argument of the call.
      EXPECT_NE(std::string::npos, calls.find("|-T|-q|-c|-Uruxuser|-hREPLACE|\n")) << calls;
    }
    EXPECT_EQ(c.trusted ? "Yes" : "", setup::ReadDataSourceValue("RUX_DB_V2", "Trusted_Connection"));
    EXPECT_EQ(server.m_dir.File("catalogs") + "/RUX_DB_V2.sqlite", setup::ReadDataSourceValue("RUX_DB_V2", "Database"));
    EXPECT_EQ("RUX DSN", setup::ReadDataSourceValue("RUX_DB_V2", "Description"));
    EXPECT_EQ("ruxuser", setup::ReadDataSourceValue("RUX_DB_V2", "LastUser"));
    EXPECT_EQ("SQL Server", setup::ReadDataSourceValue("ODBC Data Sources", "RUX_DB_V2"));
    std::string query = server.m_dir.Write("q.sql", "select count(*) from Supported_Software\n");
    // With sh -c, the first word after the script becomes $0. The query's path is passed that way
    // and quoted there, so it needs no escaping inside the script text.
    auto isql = platform::process::Run("sh", {"-c", "isql RUX_DB_V2 -b -d, < \"$0\"", query},
                                       std::chrono::milliseconds(20000));
    EXPECT_TRUE(isql.Succeeded()) << isql.output;
    // Two rows are the Linux and Windows lines of os.dat, read back through the new data source.
    // They also show that the failed second create did not empty the table.
    EXPECT_NE(std::string::npos, isql.output.find("2")) << isql.output;
  }
}

// The README's older set-up: the Windows log-on with no user named, the product's kit as the
// older installer's tables and lists. bcp gets -U"" before the REPLACE hint, and every load
// must still replace its table's rows: each load answers 0 and leaves the rows of one load.
TEST(QuietStarter, LoadsAgainWithTheWindowsLogOnLeaveTheRowsOfOneLoad) {
  LegacyServer server("");
  // Replaces the fixture's properties file, so neither a user nor a password is set for this test.
  server.m_dir.Write("legacy/config/database.props",
                     "torvex.Database.server=localhost\ntorvex.Database.authentication=Windows\n");
  std::string error;
  ASSERT_TRUE(WriteSqlServerSetupKit(server.Work(), &error)) << error;
  // The fixture already wrote a small script under this name. Without overwrite_existing the copy
  // would throw on the existing file.
  fs::copy_file(server.Work() + "/TAV_v4_0.sql", server.Work() + "/RUX_DB_V2.sql", fs::copy_options::overwrite_existing);
  // The tool folder as a Windows installer passes its folder properties, with a trailing
  // backslash; the loads take it both ways.
  ASSERT_EQ(0, quietstarter::CreateLegacyDatabase("/drivers/", server.Work() + "\\")) << server.debug;
  const std::string catalog = server.m_dir.File("catalogs/RUX_DB_V2.sqlite");
  std::map<std::string, int64_t> first;
  // The first load sets the expected counts, the second repeats it unchanged, and the third adds
  // the trailing backslash to the folder.
  for (int load = 1; load <= 3; ++load) {
    SCOPED_TRACE(load);
    ASSERT_EQ(0, quietstarter::LoadLegacyData(server.Work() + (load == 3 ? "\\" : ""), "en")) << server.debug;
    if (load == 1) {
      first = tavtest::CatalogRowCounts(catalog);
      // Fixed numbers guard the baseline itself: were the first load empty or doubled, comparing
      // the later loads with it would prove nothing. A missing table makes at() throw, which fails
      // the test too.
      EXPECT_EQ(2, first.at("Supported_Software"));
      EXPECT_EQ(5, first.at("Supported_NICs"));
      EXPECT_GT(first.at("Supported_SCSI_Drives"), 0);
    }
    // A load that appended instead of replacing would show here in round two, for example with 4
    // rows in Supported_Software instead of 2.
    EXPECT_EQ(first, tavtest::CatalogRowCounts(catalog));
  }
  // The empty user name shows in the log as a bare -U, directly before the hint, so the hint was
  // not swallowed as the option's value.
  EXPECT_NE(std::string::npos, server.ToolCalls().find("|-T|-q|-c|-U|-hREPLACE|\n")) << server.ToolCalls();
}

// The older management server's settings and the installer's folder go into osql's and bcp's
// command lines: a value that would change one is refused before anything runs.
TEST(QuietStarter, HostileSettingsAndFoldersAreRefused) {
  // One server serves all the cases. That works because a refused call changes nothing, so the
  // next case starts from the same state.
  LegacyServer server("torvex.Database.authentication=SQL\n");
  struct Slot {
    // The name is also expected text: the debug output must contain it followed by a quote, and
    // "database.props" in it marks the slots whose value comes from the settings file. Renaming a
    // slot therefore changes what is tested.
    const char* name;
    std::function<int32_t(const std::string&)> run;
  } slots[] = {
      {"CreateDatabase: the server of database.props",
       [&](const std::string& v) {
         server.m_dir.Write("legacy/config/database.props", "torvex.Database.server=" + v + "\n");
         return quietstarter::CreateLegacyDatabase("/drivers/", server.Work());
       }},
      {"LoadData: the user of database.props",
       [&](const std::string& v) {
         server.m_dir.Write("legacy/config/database.props",
                            "torvex.Database.server=legacyhost\ntorvex.Database.authentication=SQL\n"
                            "torvex.Database.username=" + v + "\n");
         return quietstarter::LoadLegacyData(server.Work(), "en");
       }},
      {"CreateDatabase: the folder",
       [&](const std::string& v) { return quietstarter::CreateLegacyDatabase("/drivers/", server.Work() + "/" + v); }},
      {"LoadData: the folder", [&](const std::string& v) { return quietstarter::LoadLegacyData(server.Work() + v, "en"); }},
  };
  platform::database::HandlePool::Clear();
  // Both catalogs are saved before the first hostile value and compared after each one, so a
  // change is reported with the case that made it.
  const std::string master = ReadFile(server.m_dir.File("catalogs/master.sqlite"));
  const std::string product = ReadFile(server.m_dir.File("catalogs/TAV_V3_0.sqlite"));
  for (const auto& slot : slots) {
    for (const auto& hostile : tavtest::kHostileValues) {
      std::string value = hostile.text;
      // %C marks where the catalogs folder belongs, whose path is known only at run time.
      if (value.find("%C") != std::string::npos) value.replace(value.find("%C"), 2, server.m_dir.File("catalogs"));
      // A line break cannot be part of a settings line; the folder slots take the values a path refuses.
      bool fromFile = std::string(slot.name).find("database.props") != std::string::npos;
      if (fromFile && value.find('\n') != std::string::npos) continue;
      if (!fromFile && !hostile.refusedAsPath) continue;
      // The folder is only joined to the names inside it: a trailing backslash is its own.
      if (!fromFile && value.back() == '\\') continue;
      SCOPED_TRACE(std::string(slot.name) + " <- " + hostile.what);
      server.debug.clear();
      EXPECT_EQ(setup::kInvalidParameter, slot.run(value));
      EXPECT_NE(std::string::npos, server.debug.find(std::string(slot.name) + " \"")) << server.debug;
      // The log is not reset between cases: it has to stay empty over the whole run.
      EXPECT_EQ("", server.ToolCalls()) << "no tool ran";
      EXPECT_FALSE(FileExists(server.m_dir.File("catalogs/RUX_DB_V2.sqlite")));
      EXPECT_TRUE(master == ReadFile(server.m_dir.File("catalogs/master.sqlite")));
      EXPECT_TRUE(product == ReadFile(server.m_dir.File("catalogs/TAV_V3_0.sqlite")));
    }
  }
}

TEST(QuietStarter, EditGlobalSettingsStopsTheOlderServiceOnlyForAChange) {
  LegacyServer server("");
  svc::ServiceManager manager(server.m_dir.File("services"));
  svc::ServiceRecord r;
  r.name = "Lumerak Manager 7";
  // The program path and the service name are each quoted, since the name contains spaces and must
  // arrive as one argument.
  r.command = std::string("\"") + TAV_LUMERAK_MANAGER + "\" run \"Lumerak Manager 7\"";
  ASSERT_TRUE(manager.Create(r, ""));
  ASSERT_TRUE(manager.Start(r.name));
  // Polls up to 500 times with 20 ms between, about 10 seconds, because a service changes state
  // some time after the request. The numbers are the Windows service states: 4 is running, 1 is
  // stopped.
  auto stateIs = [&](uint32_t state) {
    for (int i = 0; i < 500; ++i) {
      if (manager.Query(r.name, &r) && r.state == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(stateIs(4));
  std::string path = server.m_dir.Write("legacy/config/globalsettings.props", "a=1\nFirst=1\nSecond=2  \n");
  // "Second=2" counts as present although the file has two spaces after it, so there is nothing to
  // change and no reason to stop the service.
  EXPECT_EQ(0, quietstarter::EditLegacyGlobalSettings(path, "First=1", "Second=2"));
  EXPECT_TRUE(stateIs(4)) << "both lines present: the service keeps running";
  EXPECT_EQ(0, quietstarter::EditLegacyGlobalSettings(path, "First=1", "Third=3"));
  EXPECT_TRUE(stateIs(1));
  // Only the missing line is appended. First=1 is not written twice, and the trailing spaces of
  // the Second line survive.
  EXPECT_EQ("a=1\nFirst=1\nSecond=2  \nThird=3\n", ReadFile(path));
  EXPECT_NE(std::string::npos, server.debug.find("Editing Global Settings"));
}

TEST(QuietStarter, LibrariesExportTheirFunctions) {
  // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here
  // rather than at a later call.
  void* quiet = dlopen(TAV_QUIETSTARTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, quiet) << dlerror();
  for (const char* name : {"RunProgram", "CreateDatabase", "EditGlobalSettings", "LoadData"})
    EXPECT_NE(nullptr, dlsym(quiet, name)) << name;
  // The smaller library must not offer the service functions; the same name is expected from the
  // provisor library below.
  EXPECT_EQ(nullptr, dlsym(quiet, "ServiceInstall"));
  auto run = reinterpret_cast<int32_t (*)(const char*)>(dlsym(quiet, "RunProgram"));
  // The program's exit code comes back as the result, and the quoted part reaches sh as one
  // argument: split at the space, "exit" alone would not give 3.
  EXPECT_EQ(3, run("sh -c \"exit 3\""));
  dlclose(quiet);
  void* provisor = dlopen(TAV_PROVISOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, provisor) << dlerror();
  int found = 0;
  for (const char* name : {"RunProgram", "ExecSQL", "CreateDatabase", "EditGlobalSettings", "LoadData", "CreateDSN",
                           "DeleteDSN", "ServiceInstall", "ServiceStart", "IsValidOS", "ServiceStop", "ValidAccount",
                           "ServiceStatus", "KORDSNName", "WIBCONFIG", "CreateOracleDatabase", "LoadOracleData",
                           "ValidateTAVDetails", "CreateTAVDBProps", "ValidateDVKORDetails", "CreateDVKORLink",
                           "LoadJpnOracleDatabase", "LoadOracleDatabase", "isLocalDatabase", "usedatabase",
                           "deletedatabase", "DoTransaction"})
    found += dlsym(provisor, name) != nullptr;
  // This is the length of the list above, so a name added there must raise it as well. A failure
  // tells how many were found, not which one is absent.
  EXPECT_EQ(27, found);
  dlclose(provisor);
}

}  // namespace

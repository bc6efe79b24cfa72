// Every export that puts an installer's value into a tool's command line, a script or a
// settings line refuses the values of tests/setup/hostile_values.h before anything runs: its
// failure code, a debug line naming it, no tool started, every catalog unchanged.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/database/catalog_folder.h"
#include "platform/database/handle_pool.h"
#include "platform/registry/registry.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/provisor_exports.h"
#include "tests/setup/hostile_values.h"
#include "tests/setup/provisor/sql_server_fixture.h"

namespace {

namespace db = platform::database;
namespace fs = std::filesystem;
using tavtest::ReadFile;

// The SQL Server sandbox with the management catalog DVKOR and the product catalog, an
// Oracle client home holding the sqlplus and sqlldr stand-ins, the management server's
// password tool first on PATH, and the call logs of all of them.
class Sandbox {
 public:
  Sandbox()
      : m_server("[HKEY_LOCAL_MACHINE\\SOFTWARE\\oracle]\nORACLE_HOME=" + m_extra.File("oracle") +
                 "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\ManagementServer]\nPasswordStore=" +
                 m_extra.File("store") + "\nCallLog=" + m_extra.File("manager-calls.log") + "\n") {
    platform::registry::WriteString(db::kDatabaseKey, "ToolCallLog", m_extra.File("tool-calls.log"));
    for (const char* catalog : {"DVKOR", "TAV_v3_0"})
      fs::copy_file(std::string(TAV_CATALOG_TEMPLATE_DIR) + "/" + catalog + ".sqlite",
                    m_server.Catalogs() + "/" + catalog + ".sqlite");
    fs::create_directories(m_extra.File("oracle/bin"));
    fs::create_directories(m_extra.File("oracle/network/admin"));
    m_extra.Write("oracle/network/admin/tnsnames.ora", "# TNSNAMES.ORA Network Configuration File");
    fs::create_symlink(TAV_SQLPLUS, m_extra.File("oracle/bin/sqlplus"));
    fs::create_symlink(TAV_SQLLDR, m_extra.File("oracle/bin/sqlldr"));
    m_server.Dir().Write("base/.keep", "");
    m_sOldPath = getenv("PATH");
    setenv("PATH", (std::string(TAV_MANAGER_TOOLS_DIR) + ":" + m_sOldPath).c_str(), 1);
    setup::SetDebugSink([this](const std::string& line) { debug += line + "\n"; });
  }
  ~Sandbox() {
    setup::SetDebugSink({});
    setenv("PATH", m_sOldPath.c_str(), 1);
    db::HandlePool::Clear();
  }

  // Every file of the catalog folder with its bytes.
  std::map<std::string, std::string> Catalogs() const {
    db::HandlePool::Clear();
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(m_server.Catalogs()))
      files[e.path().filename().string()] = ReadFile(e.path().string());
    return files;
  }
  std::string Calls() const { return ReadFile(m_extra.File("tool-calls.log")) + ReadFile(m_extra.File("manager-calls.log")); }
  std::string Work() const { return m_server.Work(); }
  std::string Log() const { return m_server.Log(); }
  std::string Base() const { return m_server.Dir().File("base"); }
  std::string Spool() const { return m_extra.File("spool.txt"); }
  std::string CatalogFolder() const { return m_server.Catalogs(); }
  void WriteManagementProps(const std::string& text) const { m_server.Dir().Write("manager/config/database.props", text); }

  std::string debug;

 private:
  tavtest::TempDir m_extra;
  tavtest::SqlServerFixture m_server;
  std::string m_sOldPath;
};

constexpr int32_t kComResult = setup::kInvalidArgumentResult;
constexpr int32_t kSystemError = setup::kInvalidParameter;
const char* kPass = "Any-Secret-1";

struct Call {
  const char* name;       // the export, as its debug line names it, and the argument
  int32_t refused;        // the export's failure code
  bool fromSettingsFile;  // the value comes from a line of database.props
  std::function<int32_t(const Sandbox&, const char*)> run;
  bool path = false;      // a folder or file argument: only the values a path refuses
  bool joined = false;    // a folder only joined to a name inside it: it may end in a backslash
};

const Call kCalls[] = {
    {"CreateDatabase: the database name", kComResult, false,
     [](const Sandbox& s, const char* v) { return CreateDatabase("localhost", v, s.Work().c_str(), s.Log().c_str(), 0); }},
    {"CreateDatabase: the database name (skip set)", kComResult, false,
     [](const Sandbox& s, const char* v) { return CreateDatabase("localhost", v, s.Work().c_str(), s.Log().c_str(), 1); }},
    {"CreateDatabase: the server", kComResult, false,
     [](const Sandbox& s, const char* v) { return CreateDatabase(v, "TAVQ", s.Work().c_str(), s.Log().c_str(), 0); }},
    {"LoadData: the server", kSystemError, false,
     [](const Sandbox& s, const char* v) { return LoadData(v, s.Work().c_str(), "en"); }},
    {"usedatabase: the database name", 0, false,
     [](const Sandbox& s, const char* v) { return usedatabase("localhost", v, s.Work().c_str(), s.Log().c_str(), 1); }},
    {"usedatabase: the server", 0, false,
     [](const Sandbox& s, const char* v) { return usedatabase(v, "TAV_V3_0", s.Work().c_str(), s.Log().c_str(), 1); }},
    {"deletedatabase: the server", -1, false,
     [](const Sandbox& s, const char* v) { return deletedatabase(v, s.Work().c_str(), nullptr); }},
    {"DoTransaction: the server", -1, false, [](const Sandbox& s, const char* v) { return DoTransaction(v, s.Log().c_str()); }},
    {"CreateDSN: the data-source name", kSystemError, false,
     [](const Sandbox&, const char* v) { return CreateDSN(v, "localhost", "TAV_V3_0"); }},
    {"CreateDSN: the server", kSystemError, false,
     [](const Sandbox&, const char* v) { return CreateDSN("TAV DSN", v, "TAV_V3_0"); }},
    {"CreateDSN: the database name", kSystemError, false,
     [](const Sandbox&, const char* v) { return CreateDSN("TAV DSN", "localhost", v); }},
    {"DeleteDSN: the data-source name", kSystemError, false, [](const Sandbox&, const char* v) { return DeleteDSN(v); }},
    {"CreateOracleDatabase: the schema user", -1, false,
     [](const Sandbox& s, const char* v) { return CreateOracleDatabase(s.Work().c_str(), v, kPass, "TAVORA"); }},
    {"CreateOracleDatabase: the net service name", -1, false,
     [](const Sandbox& s, const char* v) { return CreateOracleDatabase(s.Work().c_str(), "TAVOWNER", kPass, v); }},
    {"LoadOracleDatabase: the schema user", -1, false,
     [](const Sandbox& s, const char* v) { return LoadOracleDatabase(s.Work().c_str(), v, kPass, "TAVORA", "en"); }},
    {"LoadOracleDatabase: the net service name", -1, false,
     [](const Sandbox& s, const char* v) { return LoadJpnOracleDatabase(s.Work().c_str(), "TAVOWNER", kPass, v); }},
    {"LoadOracleData: the schema user", -1, false,
     [](const Sandbox& s, const char* v) {
       return LoadOracleData("TAVORA", s.Work().c_str(), "en", v, kPass, s.Spool().c_str(), s.Spool().c_str());
     }},
    {"LoadOracleData: the net service name", -1, false,
     [](const Sandbox& s, const char* v) {
       return LoadOracleData(v, s.Work().c_str(), "en", "TAVOWNER", kPass, s.Spool().c_str(), s.Spool().c_str());
     }},
    {"ValidateTAVDetails: the schema user", -1, false,
     [](const Sandbox& s, const char* v) { return ValidateTAVDetails(v, kPass, "TAVORA", "1521", "dbhost", s.Spool().c_str()); }},
    {"ValidateTAVDetails: the net service name", -1, false,
     [](const Sandbox& s, const char* v) { return ValidateTAVDetails("TAVOWNER", kPass, v, "1521", "dbhost", s.Spool().c_str()); }},
    {"ValidateTAVDetails: the host", -1, false,
     [](const Sandbox& s, const char* v) { return ValidateTAVDetails("TAVOWNER", kPass, "TAVORA", "1521", v, s.Spool().c_str()); }},
    {"ValidateTAVDetails: the port", -1, false,
     [](const Sandbox& s, const char* v) { return ValidateTAVDetails("TAVOWNER", kPass, "TAVORA", v, "dbhost", s.Spool().c_str()); }},
    {"CreateTAVDBProps: the schema user", -1, false,
     [](const Sandbox& s, const char* v) { return CreateTAVDBProps(s.Base().c_str(), v, kPass, "dbhost", "TAVORA", "1521"); }},
    {"CreateTAVDBProps: the database host", -1, false,
     [](const Sandbox& s, const char* v) { return CreateTAVDBProps(s.Base().c_str(), "TAVOWNER", kPass, v, "TAVORA", "1521"); }},
    {"CreateTAVDBProps: the net service name", -1, false,
     [](const Sandbox& s, const char* v) { return CreateTAVDBProps(s.Base().c_str(), "TAVOWNER", kPass, "dbhost", v, "1521"); }},
    {"CreateDVKORLink: the schema user", -1, false,
     [](const Sandbox& s, const char* v) { return CreateDVKORLink(v, kPass, "TAVORA", s.Spool().c_str()); }},
    {"CreateDVKORLink: the net service name", -1, false,
     [](const Sandbox& s, const char* v) { return CreateDVKORLink("TAVOWNER", kPass, v, s.Spool().c_str()); }},
    {"CreateDVKORLink: the management server's database user", -1, true,
     [](const Sandbox& s, const char* v) {
       s.WriteManagementProps(std::string("dv.Database.databaseName=DVKOR\ndv.Database.username=") + v + "\n");
       return CreateDVKORLink("TAVOWNER", kPass, "TAVORA", s.Spool().c_str());
     }},
    {"ValidateDVKORDetails: the management server's database user", -1, true,
     [](const Sandbox& s, const char* v) {
       s.WriteManagementProps(std::string("dv.Database.databaseName=DVKOR\ndv.Database.hostName=h\ndv.Database.username=") + v + "\n");
       return ValidateDVKORDetails();
     }},
    {"ValidateDVKORDetails: the management server's net service name", -1, true,
     [](const Sandbox& s, const char* v) {
       s.WriteManagementProps(std::string("dv.Database.hostName=h\ndv.Database.databaseName=") + v + "\ndv.Database.username=DVUSER\n");
       return ValidateDVKORDetails();
     }},
    {"ValidateDVKORDetails: the management server's database host", -1, true,
     [](const Sandbox& s, const char* v) {
       s.WriteManagementProps(std::string("dv.Database.databaseName=DVKOR\ndv.Database.hostName=") + v + "\ndv.Database.username=DVUSER\n");
       return ValidateDVKORDetails();
     }},
    // Folders and files: a path goes between quotes on the tools' command lines.
    {"CreateDatabase: the work folder", kComResult, false,
     [](const Sandbox& s, const char* v) { return CreateDatabase("localhost", "TAVQ", v, s.Log().c_str(), 0); }, true, true},
    {"LoadData: the work folder", kSystemError, false,
     [](const Sandbox&, const char* v) { return LoadData("localhost", v, "en"); }, true, true},
    {"usedatabase: the work folder", 0, false,
     [](const Sandbox& s, const char* v) { return usedatabase("localhost", "TAV_V3_0", v, s.Log().c_str(), 1); }, true, true},
    {"deletedatabase: the work folder", -1, false,
     [](const Sandbox&, const char* v) { return deletedatabase("localhost", v, nullptr); }, true, true},
    {"CreateOracleDatabase: the work folder", -1, false,
     [](const Sandbox&, const char* v) { return CreateOracleDatabase(v, "TAVOWNER", kPass, "TAVORA"); }, true, true},
    {"LoadOracleDatabase: the work folder", -1, false,
     [](const Sandbox&, const char* v) { return LoadOracleDatabase(v, "TAVOWNER", kPass, "TAVORA", "en"); }, true, true},
    {"LoadOracleData: the work folder", -1, false,
     [](const Sandbox& s, const char* v) {
       return LoadOracleData("TAVORA", v, "en", "TAVOWNER", kPass, s.Spool().c_str(), s.Spool().c_str());
     }, true, true},
    {"LoadOracleData: the loader log", -1, false,
     [](const Sandbox& s, const char* v) {
       return LoadOracleData("TAVORA", s.Work().c_str(), "en", "TAVOWNER", kPass, v, s.Spool().c_str());
     }, true},
    {"ValidateTAVDetails: the spool file", -1, false,
     [](const Sandbox&, const char* v) { return ValidateTAVDetails("TAVOWNER", kPass, "TAVORA", "1521", "dbhost", v); }, true},
    {"CreateTAVDBProps: the folder", -1, false,
     [](const Sandbox&, const char* v) { return CreateTAVDBProps(v, "TAVOWNER", kPass, "dbhost", "TAVORA", "1521"); }, true, true},
    {"CreateDVKORLink: the spool file", -1, false,
     [](const Sandbox&, const char* v) { return CreateDVKORLink("TAVOWNER", kPass, "TAVORA", v); }, true},
};

std::string Filled(const char* text, const std::string& catalogs) {
  std::string s = text;
  size_t at = s.find("%C");
  if (at != std::string::npos) s.replace(at, 2, catalogs);
  return s;
}

TEST(HostileValues, EveryExportRefusesThemBeforeAnythingRuns) {
  Sandbox sandbox;
  const std::map<std::string, std::string> catalogs = sandbox.Catalogs();
  ASSERT_EQ(1u, catalogs.count("DVKOR.sqlite"));
  for (const Call& call : kCalls) {
    for (const auto& hostile : tavtest::kHostileValues) {
      const std::string value = Filled(hostile.text, sandbox.CatalogFolder());
      // A line break cannot be part of a value read from a line of a settings file.
      if (call.fromSettingsFile && value.find('\n') != std::string::npos) continue;
      if (call.path && !hostile.refusedAsPath) continue;
      if (call.joined && value.back() == '\\') continue;
      SCOPED_TRACE(std::string(call.name) + " <- " + hostile.what);
      sandbox.debug.clear();
      EXPECT_EQ(call.refused, call.run(sandbox, value.c_str()));
      const std::string line = std::string(call.name).substr(0, std::string(call.name).find(" ("));
      EXPECT_NE(std::string::npos, sandbox.debug.find(line + " \"")) << sandbox.debug;
      EXPECT_NE(std::string::npos, sandbox.debug.find("is refused")) << sandbox.debug;
      EXPECT_EQ("", sandbox.Calls()) << "no tool ran";
      EXPECT_TRUE(sandbox.Catalogs() == catalogs) << "every catalog as it was";
    }
  }
  EXPECT_FALSE(fs::exists("evil"));
}

// Values that are written as lines of a file: a line break in one would add lines.
TEST(HostileValues, LinesOfSettingsAndServiceRecordsHoldNoLineBreak) {
  Sandbox sandbox;
  const std::string settings = sandbox.Base() + "/globalsettings.props";
  const std::string before = "dbType=MSSQL\n";
  struct LineCall {
    const char* name;
    int32_t refused;
    std::function<int32_t(const char*)> run;
  } calls[] = {
      {"EditGlobalSettings: the first line", -1,
       [&](const char* v) { return EditGlobalSettings(settings.c_str(), v, "PerformanceModuleURL=x"); }},
      {"EditGlobalSettings: the second line", -1,
       [&](const char* v) { return EditGlobalSettings(settings.c_str(), "PerformanceModuleInstalled=true", v); }},
      {"ServiceInstall: the service name", kSystemError,
       [](const char* v) { return ServiceInstall(v, "TAV", nullptr, nullptr, nullptr, "/bin/true", 16, 2, "d", nullptr); }},
      {"ServiceInstall: the program path", kSystemError,
       [](const char* v) { return ServiceInstall("TAV", "TAV", nullptr, nullptr, nullptr, v, 16, 2, "d", nullptr); }},
      {"ServiceInstall: the description", kSystemError,
       [](const char* v) { return ServiceInstall("TAV", "TAV", nullptr, nullptr, nullptr, "/bin/true", 16, 2, v, nullptr); }},
  };
  for (const auto& call : calls) {
    for (const char* value : {"x\nEvil=1", "x\rEvil=1", "x\x1b[2J"}) {
      SCOPED_TRACE(call.name);
      std::ofstream(settings, std::ios::binary | std::ios::trunc) << before;
      sandbox.debug.clear();
      EXPECT_EQ(call.refused, call.run(value));
      EXPECT_NE(std::string::npos, sandbox.debug.find(std::string(call.name) + " \"")) << sandbox.debug;
      EXPECT_EQ(before, ReadFile(settings));
    }
  }
  EXPECT_EQ(1060, ServiceStatus("TAV")) << "no service was made";
}

}  // namespace

/*
 * Sets up and fills the older product's database by running command-line tools, and edits its
 * server's settings file. The database functions load the connection settings afresh, have them
 * checked, put the password in a temporary file and then run their steps in order, returning the
 * first non-zero result at once. Earlier steps are not undone on a failure. The settings edit is
 * separate: it stops the service only when a line is missing.
 */
#include "setup/quietstarter/quiet_starter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/paths/paths.h"
#include "platform/services/service_api.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/data_list.h"
#include "setup/provisor/data_source.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/run_hidden.h"
#include "setup/provisor/settings_lines.h"
#include "setup/provisor/trim.h"
#include "setup/quietstarter/legacy_database_settings.h"

namespace quietstarter {

using setup::Quoted;

namespace {

// The password in a file only its owner may read, removed with the object.
class PasswordFile {
 public:
  // mkstemp creates the file under a unique name and writes that name into pattern. Path() is set
  // only once the mode and the whole line are in place; after a failure it stays empty and no
  // partial file is left.
  explicit PasswordFile(const std::string& password) {
    std::string pattern = setup::TemporaryFolder() + "/tav-setup-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    std::string line = password + "\n";
    bool ok = fchmod(fd, 0600) == 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    if (ok) m_sPath = pattern;
    else unlink(pattern.c_str());
  }
  ~PasswordFile() {
    if (!m_sPath.empty()) unlink(m_sPath.c_str());
  }
  // A copy's destructor would delete the file while the other object still names it.
  PasswordFile(const PasswordFile&) = delete;
  PasswordFile& operator=(const PasswordFile&) = delete;
  const std::string& Path() const { return m_sPath; }

 private:
  std::string m_sPath;
};

// " -E", or " -U"user" -K"file"" for the SQL Server log-on.
std::string LogOnPart(const LegacyDatabaseSettings& s, const PasswordFile& file) {
  // Settings without an authentication key also take this branch, since only "SQL" selects the
  // user and password.
  if (!s.UsesSqlLogOn()) return " -E";
  return " -U" + Quoted(s.UserName) + " -K" + Quoted(file.Path());
}

// The settings' values that go into the tools' command lines, checked for the call.
bool SettingsAccepted(const char* call, const LegacyDatabaseSettings& s, const std::string& folder) {
  // Runs before a password file is made or a tool started, because these values become part of
  // command lines.
  setup::CommandValueCheck check(call);
  check.Folder("the folder", folder).Server("the server of database.props", s.ServerName);
  // The Windows log-on names no user to osql; bcp gets it (empty or not) after -U.
  if (s.UsesSqlLogOn() || !s.UserName.empty()) check.SqlName("the user of database.props", s.UserName);
  return check.Ok();
}

// Runs a step's tool. A failing step's answer goes to the debug output with the tool's own
// words (its standard output, where osql writes the server's message), which the installer's
// log would otherwise never show.
int32_t RunStep(const std::string& command) {
  std::string output;
  // The exit code alone decides: a tool that prints something but returns 0 counts as successful,
  // and its output is dropped.
  const int32_t result = setup::RunHidden(command, command, &output);
  if (result == 0) return 0;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r' || output.back() == ' ')) output.pop_back();
  setup::OutputDebugText("The step answered " + std::to_string(result) +
                         (output.empty() ? std::string(", with no message from the tool") : ": " + output));
  return result;
}

}  // namespace

// The steps build on each other: the database must exist before the script can run in it with -d,
// and the data source is written only after both osql runs succeed. The driver folder is not used.
int32_t CreateLegacyDatabase(const std::string& /*driverFolder*/, const std::string& toolFolder) {
  LegacyDatabaseSettings s;
  s.Load();
  if (!SettingsAccepted("CreateDatabase", s, toolFolder)) return setup::kInvalidParameter;
  // Must outlive both osql runs, since each command names the file; the destructor removes it on
  // every return path. For the Windows log-on the file holds only a line feed and no command
  // refers to it.
  PasswordFile file(s.UsesSqlLogOn() ? s.Password : "");
  const std::string osql = Quoted(platform::paths::Join(toolFolder, "\\osql"));
  // The IF NOT EXISTS test lets the step succeed when the database is already there, so a repeated
  // set-up goes on to the tables.
  std::string create = osql + " -S" + Quoted(s.ServerName) +
                       " -n -Q\"IF NOT EXISTS (SELECT NAME FROM Master.dbo.Sysdatabases WHERE NAME=N'RUX_DB_V2') "
                       "CREATE DATABASE[RUX_DB_V2]\"" +
                       LogOnPart(s, file);
  int32_t result = RunStep(create);
  if (result != 0) return result;
  setup::OutputDebugText("Database RUX_DB_V2 sucessfully created");
  std::string tables = osql + " -S" + Quoted(s.ServerName) + " -d" + Quoted("RUX_DB_V2") + " -i" +
                       Quoted(platform::paths::Join(toolFolder, "\\RUX_DB_V2.sql")) + LogOnPart(s, file);
  result = RunStep(tables);
  if (result != 0) return result;
  setup::OutputDebugText("Tables RUX_DB_V2 sucessfully created");

  // The data source: first on the master catalog, then on the new database. (No log-in's
  // default database is changed: the loads name RUX_DB_V2 themselves.)
  LegacyDatabaseSettings again;
  again.Load();
  std::vector<setup::DataSourceValue> values = {{"Description", "RUX DSN"},
                                                {"Driver", setup::SqliteOdbcDriver()},
                                                {"LastUser", again.UserName},
                                                {"Server", again.ServerName},
                                                {"Database", setup::CatalogFileOf("Master")}};
  if (again.Authentication == "Windows") values.push_back({"Trusted_Connection", "Yes"});
  result = setup::WriteSystemDataSource("CreateDatabase", again.DatabaseName, values, "SQL Server");
  if (result != 0) return result;
  // Replaces the Master catalog written just before. If this fails, the entry stays in place and
  // still points at Master.
  result = setup::SetDataSourceValue("CreateDatabase", "RUX_DB_V2", {"Database", setup::CatalogFileOf("RUX_DB_V2")});
  if (result != 0) return result;
  setup::OutputDebugText("System DSN RUX_DB_V2 sucessfully created");
  return 0;
}

int32_t LoadLegacyData(const std::string& dataFolder, const std::string& language) {
  LegacyDatabaseSettings s;
  s.Load();
  if (!SettingsAccepted("LoadData", s, dataFolder)) return setup::kInvalidParameter;
  std::vector<setup::DataListLoad> loads;
  // The lists are read before the password file is made, so an unreadable list ends the call with
  // no password on disk.
  int32_t result = setup::ReadDataLists("LoadData", dataFolder, language, &loads);
  if (result != 0) return result;
  PasswordFile file(s.UsesSqlLogOn() ? s.Password : "");
  std::string options = s.UsesSqlLogOn() ? " -q -c -U" + Quoted(s.UserName) + " -K" + Quoted(file.Path())
                                         : " -T -q -c -U" + Quoted(s.UserName);
  result = setup::RunBulkCopies("LoadData", dataFolder, loads, s.DatabaseName, s.ServerName, options);
  if (result != 0) return result;
  setup::OutputDebugText("Loading Data into the Database");
  return 0;
}

// Returns 0 whenever the manager opens, even if the service does not exist, refuses the stop or is
// still stopping at the end. Callers cannot take 0 as proof that it has stopped.
int32_t StopServiceAndWait(const std::string& name, const std::function<void(int ms)>& pause) {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return -1;
  SC_HANDLE service = OpenService(manager, name.c_str(), SERVICE_ALL_ACCESS);
  if (service != nullptr) {
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    // Counts the pauses, not real time: waited runs 0, 820, ... 59860, which allows at most 74
    // polls.
    for (int waited = 0; waited < 60000; waited += 820) {
      // Any state but stop-pending ends the wait, including a service that is still running
      // because it refused the stop.
      if (!QueryServiceStatus(service, &status) || status.dwCurrentState != SERVICE_STOP_PENDING) break;
      if (pause) pause(820);
      else std::this_thread::sleep_for(std::chrono::milliseconds(820));
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return 0;
}

int32_t EditLegacyGlobalSettings(const std::string& path, const std::string& first, const std::string& second) {
  setup::OutputDebugText("Editing Global Settings");
  if (!setup::CommandValueCheck("EditGlobalSettings")
           .Line("the first line", first)
           .Line("the second line", second)
           .Ok())
    return -1;
  // When both lines are present the call ends here, so a repeated set-up neither stops the service
  // nor touches the file.
  if (setup::FileHasLine(path, first) && setup::FileHasLine(path, second)) return 0;
  // The result is not looked at: the lines are appended even when the service could not be
  // stopped. The service is not started again here.
  StopServiceAndWait("Lumerak Manager 7");
  return setup::AppendMissingLines(path, first, second);
}

}  // namespace quietstarter

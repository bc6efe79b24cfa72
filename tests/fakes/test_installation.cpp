/*
 * Builds one test's installation on disk and in the process environment, and takes the
 * process-wide parts back in the destructor. The folder paths feed the registry text, then the
 * settings files, the log file and the password tool are put in place. The global connections open
 * last, because they depend on everything before them. Later calls rewrite files in the same
 * folders, so a test can change a setting or a tool answer while the fixture lives.
 */
#include "tests/fakes/test_installation.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"

namespace tavtest {

namespace {

// Records its arguments, then prints what the fixture left in key.out or password.out.
const char* kPasswordTool = R"(#!/bin/sh
dir=$(dirname "$0")
{ for a in "$@"; do printf '%s|' "$a"; done; printf '\n'; } >> "$dir/qepassword.calls"
case "$1" in
  -e) cat "$dir/key.out" ;;
  -l) cat "$dir/password.out" ;;
esac
)";

// The extra text follows the InstallPath line directly, so values in it that have no section line
// of their own stand under the Settings section.
std::string InstallRegistry(const std::string& base, const std::string& management, const std::string& extra) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=" + base +
         "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\nInstallPath=" +
         management + "\n" + extra;
}

}  // namespace

// The initialisers rely on the declaration order in the class: the temporary folder first, then
// the paths made from it, then the catalogs, whose registry text holds two of those paths.
TestInstallation::TestInstallation(const std::string& dbType, bool openGlobalConnections,
                                   const std::string& extraRegistry)
    : m_sBase(m_dir.File("base")),
      m_sManagement(m_dir.File("manager")),
      m_sTools(m_dir.File("tools")),
      m_catalogs(InstallRegistry(m_sBase, m_sManagement, extraRegistry)) {
  // The four backslashes in the user name's literal put two into the file.
  WriteManagementConfig("database.props",
                        "dv.Database.hostName=localhost\n"
                        "dv.Database.instance=\n"
                        "dv.Database.username=TESTDOMAIN\\\\tavuser\n"
                        "dv.Database.databaseName=DVKOR\n"
                        "dv.Database.adminUser=dvadmin\n");
  WriteManagementConfig("globalsettings.props", "dbType=" + dbType + "\n");
  WriteBaseFile("tavdatabase.props", "tav.Database.username=TAVOWNER\ntav.Database.databaseName=TAV_v3_0\n");
  WriteBaseFile("Query_Timeout.txt", "Query_Timeout_Value=60");
  WriteBaseFile("TAVLog.txt", "");
  SetLogPathForTest(LogFile());

  // The script needs its execute permission before a PATH search can run it. It finds its output
  // and record files through its own path, so they must lie in the same folder.
  std::string tool = m_dir.Write("tools/qepassword", kPasswordTool);
  ::chmod(tool.c_str(), 0755);
  SetPasswordToolOutput(std::string(kKeyText) + "\n", std::string(kPassword) + "\n");
  // The old value is copied into a string, since the setenv below may invalidate the pointer from
  // getenv.
  if (const char* path = std::getenv("PATH")) {
    m_bHadPath = true;
    m_sOldPath = path;
  }
  // The tools folder goes first, so its qepassword is found before an installed one. Without an
  // old PATH no colon is added, because an empty entry would mean the current folder.
  std::string path = m_bHadPath ? m_sTools + ":" + m_sOldPath : m_sTools;
  setenv("PATH", path.c_str(), 1);

  if (openGlobalConnections) {
    m_pProduct = std::make_unique<RUXDatabaseInterface>();
    m_pManagement = std::make_unique<ZR7DatabaseInterface>();
    m_bProductOpened = m_pProduct->OpenGlobalConnection();
    m_bManagementOpened = m_pManagement->OpenGlobalConnection();
  }
}

TestInstallation::~TestInstallation() {
  // Both interfaces go while the test's log path and PATH still stand; left to member destruction,
  // they would go after these are put back.
  m_pProduct.reset();
  m_pManagement.reset();
  SetLogPathForTest("");
  // A PATH that was unset is removed again, not left as an empty one.
  if (m_bHadPath) setenv("PATH", m_sOldPath.c_str(), 1);
  else unsetenv("PATH");
}

std::string TestInstallation::WriteBaseFile(const std::string& name, const std::string& content) const {
  return m_dir.Write("base/" + name, content);
}

std::string TestInstallation::WriteManagementConfig(const std::string& name, const std::string& content) const {
  return m_dir.Write("manager/config/" + name, content);
}

std::string TestInstallation::LogText() const { return ReadFile(LogFile()); }

void TestInstallation::SetPasswordToolOutput(const std::string& keyOutput, const std::string& passwordOutput) const {
  m_dir.Write("tools/key.out", keyOutput);
  m_dir.Write("tools/password.out", passwordOutput);
}

std::vector<std::string> TestInstallation::PasswordToolCalls() const {
  std::vector<std::string> calls;
  std::istringstream in(ReadFile(m_sTools + "/qepassword.calls"));
  // A call with the arguments "-e" and "x" gives the entry "-e|x|". A line break inside an
  // argument would split its call into two entries.
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

}  // namespace tavtest

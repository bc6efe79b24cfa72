// A private installation for one test, made in one line, so that local RUXDatabaseInterface
// and ZR7DatabaseInterface objects work at once:
//
//   tavtest::TestInstallation install;                  // SQL Server form
//   tavtest::TestInstallation oracle("Oracle");         // Oracle form
//   tavtest::TestInstallation bare("MSSQL", false);     // files only, no global open
//
// It makes, in private temporary folders:
// - a private registry (TempRegistry, through TestCatalogs) naming the product base folder
//   (HKEY_LOCAL_MACHINE\SOFTWARE\DV\Workload Advisor Kit "ExtensionBase") and the management
//   server's install folder (...\Ardwin-Fosse\Systems Lumerak Manager\Settings "InstallPath");
// - in the install folder "config\database.props" (host "localhost", no instance, user
//   "TESTDOMAIN\\tavuser", database "DVKOR", administrator "dvadmin") and
//   "config\globalsettings.props" ("dbType=" the type asked for);
// - in the base folder "tavdatabase.props" (user "TAVOWNER", database "TAV_v3_0"),
//   "Query_Timeout.txt" ("Query_Timeout_Value=60") and an empty "TAVLog.txt", so that the
//   log is on and written there (LogText() reads it);
// - the database stand-in's catalog folder with fresh copies of the template catalogs built
//   from schema/: the product database "TAV_v3_0" and the management server's "DVKOR", and
//   the link TAV_DVKOR;
// - a fake password-store tool `qepassword`, first on PATH for the fixture's life: called
//   with "-e" it prints the key text, with "-l" the password (SetPasswordToolOutput), and it
//   records the arguments of every call (PasswordToolCalls()).
// With openGlobalConnections (the default) the constructor then runs OpenGlobalConnection
// of both interfaces on global objects it keeps, as the service start does; the class-wide
// connection values name catalogs by name, so they serve the next test's installation too.
// Owned by one test on one thread; it changes $TAV_REGISTRY and $PATH of the process while
// it lives and puts both back afterwards. Link tav_test_support.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_catalogs.h"

class RUXDatabaseInterface;
class ZR7DatabaseInterface;

namespace tavtest {

class TestInstallation {
 public:
  static constexpr const char* kKeyText = "K3y-For-This-Host";
  static constexpr const char* kPassword = "Pr0duct-Secret";

  // dbType: the "dbType" of globalsettings.props; extraRegistry: more registry sections and
  // values for the test.
  explicit TestInstallation(const std::string& dbType = "MSSQL", bool openGlobalConnections = true,
                            const std::string& extraRegistry = "");
  ~TestInstallation();
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  const std::string& BaseFolder() const { return m_sBase; }        // ExtensionBase
  const std::string& ManagementFolder() const { return m_sManagement; }  // InstallPath
  const std::string& CatalogFolder() const { return m_catalogs.Folder(); }
  const TempRegistry& Registry() const { return m_catalogs.Registry(); }

  // Replace or add a file: below the base folder, or below the install folder's "config".
  std::string WriteBaseFile(const std::string& name, const std::string& content) const;
  std::string WriteManagementConfig(const std::string& name, const std::string& content) const;

  std::string LogFile() const { return m_sBase + "/TAVLog.txt"; }
  std::string LogText() const;

  // What the fake password-store tool prints next, exactly (line breaks included).
  void SetPasswordToolOutput(const std::string& keyOutput, const std::string& passwordOutput) const;
  // One entry per call of the fake tool: its arguments, each followed by "|".
  std::vector<std::string> PasswordToolCalls() const;

  // The results of the constructor's global opens (false when not run or failed).
  bool ProductOpened() const { return m_bProductOpened; }
  bool ManagementOpened() const { return m_bManagementOpened; }

 private:
  TempDir m_dir;
  std::string m_sBase;
  std::string m_sManagement;
  std::string m_sTools;
  TestCatalogs m_catalogs;
  std::string m_sOldPath;
  bool m_bHadPath = false;
  std::unique_ptr<RUXDatabaseInterface> m_pProduct;       // the global objects
  std::unique_ptr<ZR7DatabaseInterface> m_pManagement;
  bool m_bProductOpened = false;
  bool m_bManagementOpened = false;
};

}  // namespace tavtest

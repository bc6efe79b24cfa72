// One sandbox installed, installed again, uninstalled and installed once more, as the
// installer and the uninstaller drive the set-up: every install leaves the same rows, and
// the uninstall leaves nothing of the product in the services, the settings or the store.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/database/handle_pool.h"
#include "platform/services/service_manager.h"
#include "setup/provisor/provisor_exports.h"
#include "setup/uninstall/uninstall_helper.h"
#include "tests/setup/catalog_row_counts.h"
#include "tests/setup/provisor/sql_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using tavtest::ReadFile;

const char* kServices[] = {"DV Workload Advisor Kit", "DV TAV Tools"};

class InstallSandbox {
 public:
  InstallSandbox()
      : m_server("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\ManagementServer]\nPasswordStore=" + m_extra.File("store") +
                 "\n") {
    m_server.Dir().Write("base/.keep", "");
    m_server.Dir().Write("manager/config/globalsettings.props", "dbType=MSSQL\n");
    // The management server's own entry, which must outlive the product.
    m_extra.Write("store", "*key=k\nQeDBUserPassword=Dv-Secret\n");
    chmod(m_extra.File("store").c_str(), 0600);
    m_sOldPath = getenv("PATH");
    setenv("PATH", (std::string(TAV_MANAGER_TOOLS_DIR) + ":" + m_sOldPath).c_str(), 1);
  }
  ~InstallSandbox() { setenv("PATH", m_sOldPath.c_str(), 1); }

  // The installer's calls of the SQL Server form; a database that is there already (the
  // uninstall keeps it) is taken as it is once it answers.
  void Install() {
    const std::string work = m_server.Work(), log = m_server.Log();
    ASSERT_EQ(1, isLocalDatabase());
    if (CreateDatabase("localhost", "TAV_V3_0", work.c_str(), log.c_str(), 0) != 0) {
      // The schema script runs again over it (osql answers 1 for the tables that are there).
      EXPECT_EQ(1, CreateDatabase("localhost", "TAV_V3_0", work.c_str(), log.c_str(), 1));
      ASSERT_EQ(0, DoTransaction("localhost", log.c_str()));
    }
    ASSERT_EQ(0, LoadData("localhost", work.c_str(), "en"));
    ASSERT_EQ(0, CreateDSN("TAV DSN", "localhost", "TAV_V3_0"));
    for (const char* service : kServices) {
      int32_t result = ServiceInstall(service, service, nullptr, nullptr, nullptr, "/bin/true", 16, 2, "TAV", nullptr);
      ASSERT_TRUE(result == 0 || result == 1073) << result;  // 1073: installed already
    }
    ASSERT_EQ(0, EditGlobalSettings(Settings().c_str(), "PerformanceModuleInstalled=true",
                                    "PerformanceModuleURL=http://127.0.0.1:8410/TAV"));
    ASSERT_EQ(0, KORDSNName());
    ASSERT_EQ(0, CreateTAVDBProps(m_server.Dir().File("base").c_str(), "TAVOWNER", "Tav-Secret-9", "dbhost", "TAVORA",
                                  "1521"));
  }

  int Uninstall() {
    std::ostringstream out;
    UninstallHelper helper(out, [](int) {});
    return helper.Run();
  }

  // Every table of the product database with its row count.
  std::map<std::string, int64_t> RowCounts() const {
    return tavtest::CatalogRowCounts(m_server.Catalogs() + "/TAV_V3_0.sqlite");
  }

  bool HasService(const char* name) const {
    platform::services::ServiceRecord r;
    return platform::services::ServiceManager(m_server.Services()).Query(name, &r);
  }
  std::string Settings() const { return m_server.Manager() + "/config/globalsettings.props"; }
  std::string Store() const { return ReadFile(m_extra.File("store")); }

 private:
  tavtest::TempDir m_extra;
  tavtest::SqlServerFixture m_server;
  std::string m_sOldPath;
};

TEST(InstallAgain, EveryInstallLeavesTheSameRowsAndTheUninstallLeavesNothing) {
  InstallSandbox sandbox;
  ASSERT_NO_FATAL_FAILURE(sandbox.Install());
  const std::map<std::string, int64_t> first = sandbox.RowCounts();
  ASSERT_GT(first.size(), 20u);
  EXPECT_EQ(5, first.at("Supported_NICs"));
  EXPECT_EQ(1, first.at("TAV_Device_Key_Counter"));
  const std::string installedSettings = ReadFile(sandbox.Settings());

  ASSERT_NO_FATAL_FAILURE(sandbox.Install());
  EXPECT_EQ(first, sandbox.RowCounts()) << "the second install";
  EXPECT_EQ(installedSettings, ReadFile(sandbox.Settings()));

  EXPECT_EQ(0, sandbox.Uninstall());
  EXPECT_EQ(1, sandbox.RowCounts().at("TAV_Device_Key_Counter")) << "the uninstall keeps the database";
  for (const char* service : kServices) EXPECT_FALSE(sandbox.HasService(service)) << service;
  const std::string settings = ReadFile(sandbox.Settings());
  EXPECT_EQ("dbType=MSSQL\n", settings) << "the settings as before the install";
  EXPECT_EQ(std::string::npos, settings.find("PerformanceModule")) << "no settings line of the product";
  EXPECT_EQ(std::string::npos, sandbox.Store().find("QeTAVPassword"));
  EXPECT_NE(std::string::npos, sandbox.Store().find("QeDBUserPassword=Dv-Secret"));

  ASSERT_NO_FATAL_FAILURE(sandbox.Install());
  EXPECT_EQ(first, sandbox.RowCounts()) << "the install after the uninstall";
  EXPECT_EQ(1, sandbox.RowCounts().at("TAV_Device_Key_Counter"));
  EXPECT_NE(std::string::npos, sandbox.Store().find("QeTAVPassword"));
  EXPECT_EQ(installedSettings, ReadFile(sandbox.Settings())) << "the install after the uninstall";
}

}  // namespace

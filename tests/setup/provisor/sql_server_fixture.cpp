/*
 * Builds a SQL Server installation out of temporary folders, links to the tools, registry text and
 * environment variables, and takes it down again. The kit and the unixODBC folder are function
 * statics that serve every fixture of the process; the rest belongs to one fixture. The folder
 * paths come from m_dir, so the registry text and the files on disk agree.
 */
#include "tests/setup/provisor/sql_server_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "platform/database/handle_pool.h"
#include "schema/setup_kit.h"

namespace fs = std::filesystem;

namespace tavtest {

namespace {

// The installer's kit, made once per test program and copied into each work folder.
const std::string& KitFolder() {
  static TempDir kit;
  // Runs once, after kit has a path to write to. If it throws, the static stays uninitialised and
  // the next call tries again.
  static const bool made = [] {
    std::string error;
    if (!WriteSqlServerSetupKit(kit.path(), &error)) throw std::runtime_error(error);
    return true;
  }();
  (void)made;
  return kit.path();
}

// unixODBC keeps the configuration folder it first found for the whole process: one folder
// serves every fixture of the test program.
const std::string& OdbcFolder() {
  static TempDir odbc;
  return odbc.path();
}

}  // namespace

SqlServerFixture::SqlServerFixture(const std::string& extraRegistry, bool withKit) {
  fs::create_directories(Catalogs());
  fs::create_directories(Work());
  m_dir.Write("catalogs/master.sqlite", "");  // an empty file is an empty catalog
  m_dir.Write("manager/config/database.props", "dv.Database.hostName=localhost\ndv.Database.dsn=DVKOR DSN \n");
  fs::create_symlink(TAV_OSQL, Work() + "/osql");
  fs::create_symlink(TAV_BCP, Work() + "/bcp");
  if (withKit)
    for (const auto& e : fs::directory_iterator(KitFolder()))
      if (e.is_regular_file()) fs::copy_file(e.path(), Work() + "/" + e.path().filename().string());
  // The registry only names these paths; the mssql folders are not created here.
  m_pRegistry = new TempRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" + Catalogs() +
      "\nDefaultDatabase=TAV_V3_0\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services]\nFolder=" + Services() +
      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MSSQLServer\\Setup]\nSQLPath=" + m_dir.File("mssql-program") +
      "\nSQLDataRoot=" + DataRoot() +
      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\nInstallPath=" + Manager() +
      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=" + m_dir.File("base") + "\n" +
      extraRegistry);
  if (const char* old = getenv("ODBCSYSINI")) {
    m_bHadOdbc = true;
    m_sOldOdbc = old;
  }
  setenv("ODBCSYSINI", OdbcFolder().c_str(), 1);
}

SqlServerFixture::~SqlServerFixture() {
  // Pooled handles may still refer to this fixture's catalogs, so they are dropped before m_dir is
  // destroyed after this body.
  platform::database::HandlePool::Clear();
  delete m_pRegistry;
  if (m_bHadOdbc) setenv("ODBCSYSINI", m_sOldOdbc.c_str(), 1);
  else unsetenv("ODBCSYSINI");
}

bool SqlServerFixture::HasCatalog(const std::string& name) const {
  // A database exists exactly when its catalog file does.
  return fs::exists(Catalogs() + "/" + name + ".sqlite");
}

}  // namespace tavtest

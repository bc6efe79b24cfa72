/*
 * Calls the installer's functions for data sources, services, settings files and registry values,
 * then reads back what they left in odbc.ini, the services folder, the props file or the registry.
 * Temporary folders and a private registry stand for the machine, so nothing real is changed. The
 * odbc.ini folder is shared by the whole test program, so the data-source tests delete what they
 * create or put the old file back. Tests that capture debug lines end by clearing the sink,
 * because it refers to their local string.
 */
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/services/service_manager.h"
#include "setup/provisor/data_source.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/provisor_exports.h"
#include "setup/provisor/service_setup.h"
#include "tests/setup/provisor/sql_server_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace svc = platform::services;
using tavtest::ReadFile;
using tavtest::SqlServerFixture;
using tavtest::TempDir;
using tavtest::TempRegistry;

const char* kServer = "localhost";

TEST(ProvisorLibrary, ExportsEveryInstallerFunctionOfTheDatabaseAndServices) {
  void* library = dlopen(TAV_PROVISOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  // dlsym looks for the exact unmangled name, so a changed spelling or case, or a lost C linkage,
  // fails here for that name.
  for (const char* name : {"RunProgram", "ExecSQL", "CreateDatabase", "EditGlobalSettings", "LoadData", "CreateDSN",
                           "DeleteDSN", "ServiceInstall", "ServiceStart", "IsValidOS", "ServiceStop", "ValidAccount",
                           "ServiceStatus", "KORDSNName", "WIBCONFIG", "isLocalDatabase", "usedatabase",
                           "deletedatabase", "DoTransaction"})
    EXPECT_NE(nullptr, dlsym(library, name)) << name;
  dlclose(library);
}

// The system odbc.ini as the administrator's link to a file elsewhere: the data source is
// written into that file and the link stays. A stranger's link in a folder every user may
// write is refused with a line that says why, and nothing is written through it.
TEST(DataSource, TheAdministratorsLinkAtTheSystemFileIsFollowed) {
  SqlServerFixture f;
  tavtest::TempDir outside;
  const std::string target = outside.Write("odbc.ini", "[Theirs]\nDriver=x\n");
  const std::string folder = getenv("ODBCSYSINI");
  const std::string ini = folder + "/odbc.ini";
  // The folder outlives this fixture, so the text is kept for the tests that follow. The file
  // itself must go first, since create_symlink fails on a name that exists.
  const std::string kept = tavtest::ReadFile(ini);
  std::filesystem::remove(ini);
  std::filesystem::create_symlink(target, ini);
  EXPECT_EQ(0, CreateDSN("TAV DSN", kServer, "TAV_V3_0"));
  EXPECT_NE(std::string::npos, tavtest::ReadFile(target).find("[TAV DSN]")) << tavtest::ReadFile(target);
  // The section that was there before must survive next to the new one, so the file is edited and
  // not written afresh.
  EXPECT_NE(std::string::npos, tavtest::ReadFile(target).find("[Theirs]"));
  EXPECT_TRUE(std::filesystem::is_symlink(ini));
  // Giving the link to another user needs root, so this half is skipped for everyone else.
  if (::geteuid() == 0) {
    std::string debug;
    setup::SetDebugSink([&](const std::string& line) { debug += line + "\n"; });
    const std::string before = tavtest::ReadFile(target);
    // lchown changes the owner of the link itself; chown would follow it and change the target.
    ASSERT_EQ(0, ::lchown(ini.c_str(), 65534, 65534));
    struct stat st {};
    ASSERT_EQ(0, ::stat(folder.c_str(), &st));
    // Mode 01777 lets every user write in the folder, with the sticky bit set as on /tmp. The old
    // mode was read just before, and its permission bits are put back after the two calls so that
    // later fixtures find the folder as it was.
    ASSERT_EQ(0, ::chmod(folder.c_str(), 01777));
    // Theirs does exist in the target, so the answer can't be mistaken for a missing data source.
    // Both the deleting and the creating path are tried.
    EXPECT_EQ(setup::kCannotWrite, DeleteDSN("Theirs"));
    EXPECT_EQ(setup::kCannotWrite, CreateDSN("TAV DSN2", kServer, "TAV_V3_0"));
    ::chmod(folder.c_str(), st.st_mode & 07777);
    EXPECT_EQ(before, tavtest::ReadFile(target));
    setup::SetDebugSink({});
    EXPECT_NE(std::string::npos, debug.find("The system data sources were left as they are: " + ini +
                                            " is a symbolic link in " + folder))
        << debug;
  }
  // The link has to be removed before the old text is written, or the stream would follow it and
  // overwrite the target.
  std::filesystem::remove(ini);
  std::ofstream(ini) << kept;
}

TEST(DataSource, CreatedThenReadThroughUnixOdbcThenDeleted) {
  SqlServerFixture f;
  ASSERT_EQ(0, CreateDatabase(kServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
  // The isql query below needs a table with rows, so the database is made and loaded first.
  // CreateDSN itself does not need the catalog, as the link test creates a data source without
  // one.
  ASSERT_EQ(0, LoadData(kServer, f.Work().c_str(), "en"));
  ASSERT_EQ(0, CreateDSN("TAV DSN", kServer, "TAV_V3_0"));
  EXPECT_EQ("yes", setup::ReadDataSourceValue("TAV DSN", "Trusted_Connection"));
  EXPECT_EQ("Connection to TAV_V3_0", setup::ReadDataSourceValue("TAV DSN", "Description"));
  EXPECT_EQ(kServer, setup::ReadDataSourceValue("TAV DSN", "Server"));
  // The entry holds the full path of the catalog file, not the database name that was passed in.
  EXPECT_EQ(f.Catalogs() + "/TAV_V3_0.sqlite", setup::ReadDataSourceValue("TAV DSN", "Database"));
  // The name is also listed in the index section with its driver; DeleteDSN has to clear both
  // places, which is checked further down.
  EXPECT_EQ("SQL Server", setup::ReadDataSourceValue("ODBC Data Sources", "TAV DSN"));

  std::string query = f.Dir().Write("query.sql", "select count(*) from Supported_Software\n");
  // The query file's path travels as $0 of the small script, so it needs no quoting of its own. -b
  // keeps isql from prompting, and the run is given 20 seconds.
  auto isql = platform::process::Run("sh", {"-c", "isql \"TAV DSN\" -b -d, < \"$0\"", query},
                                     std::chrono::milliseconds(20000));
  EXPECT_TRUE(isql.Succeeded()) << isql.output;
  EXPECT_NE(std::string::npos, isql.output.find("2")) << isql.output;

  EXPECT_EQ(0, DeleteDSN("TAV DSN"));
  // A value that is not there reads as an empty string, so this shows that the section is gone.
  EXPECT_EQ("", setup::ReadDataSourceValue("TAV DSN", "Database"));
  EXPECT_EQ("", setup::ReadDataSourceValue("ODBC Data Sources", "TAV DSN"));
  // Deleting twice gives the same answer as deleting a name that never existed.
  EXPECT_EQ(setup::kValueNotFound, DeleteDSN("TAV DSN"));
  EXPECT_EQ(setup::kValueNotFound, DeleteDSN("Never There"));
}

// Names far beyond what the ODBC manager connects to, up to lines longer than the 999
// characters it keeps of one: refused with 87 before anything is written.
TEST(DataSource, NamesLongerThanTheManagerKeepsAreRefused) {
  SqlServerFixture f;
  std::string debug;
  setup::SetDebugSink([&](const std::string& line) { debug += line + "\n"; });
  ASSERT_EQ(0, CreateDSN("TAV DSN", kServer, "TAV_V3_0"));
  const std::string ini = std::string(getenv("ODBCSYSINI")) + "/odbc.ini";
  const std::string before = ReadFile(ini);
  // A section line is the name and two brackets, so 997 characters make a line of 999, the longest
  // that is kept whole, while 999 make 1001. The lengths lie on both sides of that edge and must
  // all be refused alike.
  for (size_t length : {989u, 997u, 999u, 1000u, 1022u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'D');
    debug.clear();
    EXPECT_EQ(87, CreateDSN(name.c_str(), kServer, "TAV_V3_0"));
    EXPECT_NE(std::string::npos, debug.find("CreateDSN: the data-source name \"DDD")) << debug;
    EXPECT_EQ(87, DeleteDSN(name.c_str()));
    EXPECT_TRUE(before == ReadFile(ini)) << "odbc.ini byte-identical";
  }
  EXPECT_EQ(0, DeleteDSN("TAV DSN"));
  setup::SetDebugSink({});
}

// The names the ODBC manager would take differently from the set-up: it trims a name's
// blanks, connects to names of at most 32 characters and keeps three sections of odbc.ini
// for itself. Each such name is refused with odbc.ini left byte for byte; every name that
// is created connects through unixODBC and goes again whole.
TEST(DataSource, NamesAreRefusedOrUsableByTheOdbcManager) {
  SqlServerFixture f;
  ASSERT_EQ(0, CreateDatabase(kServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
  ASSERT_EQ(0, LoadData(kServer, f.Work().c_str(), "en"));
  // This data source stays through all the cases. It is the one that a trimmed "TAV DSN " would
  // hit by mistake, and the check after the loop shows it untouched.
  ASSERT_EQ(0, CreateDSN("TAV DSN", kServer, "TAV_V3_0"));
  std::string debug;
  setup::SetDebugSink([&](const std::string& line) { debug += line + "\n"; });
  const std::string ini = std::string(getenv("ODBCSYSINI")) + "/odbc.ini";
  const std::string query = f.Dir().Write("query.sql", "select count(*) from Supported_Software\n");
  // The two long names have 32 and 33 characters, the last one allowed and the first one refused.
  // The lower-case "odbc data sources" shows that reserved names are compared without regard to
  // case.
  struct Case {
    std::string name;
    bool usable;
  } cases[] = {
      {"Fresh ", false},
      {" Fresh", false},
      {"TAV DSN ", false},
      {"Fresh", true},
      {"TAV DSN 32.characters_long-names", true},
      {"TAV DSN 33.characters_long-names.", false},
      {"ODBC Data Sources", false},
      {"odbc data sources", false},
      {"ODBC", false},
      {"Default", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    // Taken anew for each case, so that creating and deleting a usable name must bring back
    // exactly these bytes.
    const std::string before = ReadFile(ini);
    debug.clear();
    if (!c.usable) {
      EXPECT_EQ(87, CreateDSN(c.name.c_str(), kServer, "TAV_V3_0"));
      EXPECT_NE(std::string::npos, debug.find("CreateDSN: the data-source name \"" + c.name + "\" is refused")) << debug;
      EXPECT_TRUE(before == ReadFile(ini)) << ReadFile(ini);
      // A refused name gives 87 here too and not kValueNotFound: the name is judged before it is
      // looked up.
      EXPECT_EQ(87, DeleteDSN(c.name.c_str()));
      EXPECT_TRUE(before == ReadFile(ini)) << ReadFile(ini);
      continue;
    }
    ASSERT_EQ(0, CreateDSN(c.name.c_str(), kServer, "TAV_V3_0"));
    // The data-source name is passed as $1 inside quotes, so its blanks reach isql as part of one
    // argument.
    auto isql = platform::process::Run("sh", {"-c", "isql \"$1\" -b -d, < \"$0\"", query, c.name},
                                       std::chrono::milliseconds(20000));
    EXPECT_TRUE(isql.Succeeded()) << isql.output;
    EXPECT_NE(std::string::npos, isql.output.find("2")) << isql.output;
    EXPECT_EQ(0, DeleteDSN(c.name.c_str()));
    EXPECT_TRUE(before == ReadFile(ini)) << "removed whole:\n" << ReadFile(ini);
  }
  EXPECT_EQ(kServer, setup::ReadDataSourceValue("TAV DSN", "Server")) << "the other data source stays";
  setup::SetDebugSink({});
  EXPECT_EQ(0, DeleteDSN("TAV DSN"));
}

// The last argument is this computer's name. A domain equal to it in any case becomes ".", so
// BUILDHOST with svc gives .\svc. An empty domain is not the same as an absent one: it is kept and
// gives \svc, while a null one means this computer. With neither domain nor user there is no
// account at all.
TEST(Services, AccountForms) {
  struct Case {
    const char* name;
    const char* domain;
    const char* user;
    std::optional<std::string> want;
  } cases[] = {
      {"this computer, other case", "BUILDHOST", "svc", ".\\svc"},
      {"another domain", "CORP", "svc", "CORP\\svc"},
      {"empty domain", "", "svc", "\\svc"},
      {"absent domain with a user", nullptr, "svc", ".\\svc"},
      {"nothing given", nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, setup::ServiceAccount(c.domain, c.user, "buildhost"));
  }
}

TEST(Services, InstallStartStatusStop) {
  SqlServerFixture f("", false);
  // Both the program path and the service name are quoted inside the command line, since the name
  // has blanks and the path may have some.
  std::string program = std::string("\"") + TAV_LUMERAK_MANAGER + "\" run \"TAV Test Service\"";
  // An empty name gives -1 and a missing display name -2. Neither call leaves a service behind, or
  // the install under the same name below would not answer 0.
  EXPECT_EQ(-1, ServiceInstall("", "Display", nullptr, nullptr, nullptr, program.c_str(), 16, 3, "d", nullptr));
  EXPECT_EQ(-2, ServiceInstall("TAV Test Service", nullptr, nullptr, nullptr, nullptr, program.c_str(), 16, 3, "d",
                               nullptr));
  ASSERT_EQ(0, ServiceInstall("TAV Test Service", "TAV Test Display", "CORP", "svc", "Svc-Secret-9", program.c_str(), 16,
                              3, "Tests the set-up", nullptr));
  // 1073 answers a name that is already installed. The record read next still has the first call's
  // display name and description, so the refused call changed nothing.
  EXPECT_EQ(1073, ServiceInstall("TAV Test Service", "Other", nullptr, nullptr, nullptr, program.c_str(), 16, 3, "x",
                                 nullptr));
  svc::ServiceManager manager(f.Services());
  svc::ServiceRecord record;
  ASSERT_TRUE(manager.Query("TAV Test Service", &record));
  EXPECT_EQ("TAV Test Display", record.displayName);
  EXPECT_EQ("CORP\\svc", record.account);
  EXPECT_EQ("Tests the set-up", record.description);
  EXPECT_EQ(3u, record.startType);
  // The password must not appear in the text of any file that the installation wrote.
  for (const auto& e : fs::directory_iterator(f.Services()))
    EXPECT_EQ(std::string::npos, ReadFile(e.path().string()).find("Svc-Secret-9"));

  EXPECT_EQ(1, ServiceStatus("TAV Test Service"));
  EXPECT_EQ(0, ServiceStart("TAV Test Service"));
  // Polls up to 500 times with 20 milliseconds between, about 10 seconds, because a start or stop
  // can be accepted before the service reaches its new state. Any other answer, an error code
  // included, just means another try.
  auto waitFor = [](int32_t state) {
    for (int i = 0; i < 500; ++i) {
      if (ServiceStatus("TAV Test Service") == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  EXPECT_TRUE(waitFor(4));
  // 1056 is the answer for a service that already runs, so this call must come after the wait for
  // state 4.
  EXPECT_EQ(1056, ServiceStart("TAV Test Service"));
  EXPECT_EQ(0, ServiceStop("TAV Test Service"));
  EXPECT_TRUE(waitFor(1));
  EXPECT_EQ(1060, ServiceStatus("No Such Service"));
  EXPECT_EQ(1060, ServiceStart("No Such Service"));
  EXPECT_EQ(1060, ServiceStop("No Such Service"));
}

TEST(EditGlobalSettings, AppendsWhatIsMissingOnce) {
  const std::string first = "PerformanceModuleInstalled=true";
  const std::string second = "PerformanceModuleURL=http://127.0.0.1:8410/TAV";
  // When both lines are missing they follow an empty line; when only the second is missing it is
  // added directly. A last line without a line break is ended first, so "a=1\n" and the first
  // setting do not run together with the second. Blanks at the end of a line do not matter when
  // the settings are looked for.
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    std::string after;
  } cases[] = {
      {"no file", std::nullopt, "\n" + first + "\n" + second + "\n"},
      {"neither line", "dbType=MSSQL\n", "dbType=MSSQL\n\n" + first + "\n" + second + "\n"},
      {"first present", "dbType=MSSQL\n" + first + "\n", "dbType=MSSQL\n" + first + "\n" + second + "\n"},
      {"first present without a final line break", "a=1\n" + first, "a=1\n" + first + "\n" + second + "\n"},
      {"both present with trailing blanks", first + "  \n" + second + "\t\n", first + "  \n" + second + "\t\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("globalsettings.props");
    if (c.before) dir.Write("globalsettings.props", *c.before);
    EXPECT_EQ(0, EditGlobalSettings(path.c_str(), first.c_str(), second.c_str()));
    EXPECT_EQ(c.after, ReadFile(path));
    EXPECT_EQ(0, EditGlobalSettings(path.c_str(), first.c_str(), second.c_str()));
    EXPECT_EQ(c.after, ReadFile(path)) << "a second call changes nothing";
  }
  // A given line with a trailing blank is still found after the first call.
  TempDir dir;
  std::string path = dir.File("g.props");
  // The line is written just as given, blank included, but compared without it. Otherwise the
  // second call would add it again.
  EXPECT_EQ(0, EditGlobalSettings(path.c_str(), (first + " ").c_str(), second.c_str()));
  EXPECT_EQ(0, EditGlobalSettings(path.c_str(), (first + " ").c_str(), second.c_str()));
  EXPECT_EQ("\n" + first + " \n" + second + "\n", ReadFile(path));
  // A missing folder is not created; the call fails with -1.
  EXPECT_EQ(-1, EditGlobalSettings(dir.File("no/such/folder/g.props").c_str(), first.c_str(), second.c_str()));
}

TEST(KORDSNName, CopiesTheManagementServersDataSourceName) {
  // The answer is 0 even when there is nothing to copy. A file without the line stores an empty
  // value, while a missing file stores none. The line dv.Database.dsnx shows that the key must
  // match up to its equals sign, and the first value that only blanks at the end are cut. Without
  // the product key the answer is 1 and nothing is stored.
  struct Case {
    const char* name;
    const char* props;  // nullptr: no file
    bool productKey;
    int32_t want;
    std::optional<std::string> value;
  } cases[] = {
      {"value trimmed at its end", "a=b\ndv.Database.dsn= DVKOR DSN \t\n", true, 0, " DVKOR DSN"},
      {"no such line", "dv.Database.dsnx=1\n", true, 0, ""},
      {"no settings file", nullptr, true, 0, std::nullopt},
      {"no product key", "dv.Database.dsn=X\n", false, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.props != nullptr) dir.Write("config/database.props", c.props);
    // InstallPath leads to the folder that holds config/database.props. ExtensionBase is there
    // only so that the product key exists.
    TempRegistry registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\nInstallPath=" +
                          dir.path() + "\n" +
                          (c.productKey ? "[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=/x\n" : ""));
    EXPECT_EQ(c.want, KORDSNName());
    EXPECT_EQ(c.value, platform::registry::ReadString("HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit",
                                                      "InstallValue"));
  }
}

TEST(WIBCONFIG, WritesTheWebServersDefaultsWhereMissing) {
  // Defaults are filled in value by value and not key by key: the port 9000 set here stays, its
  // missing BindAddress is added, and the absent TAVTools key gets both values.
  TempRegistry registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV]\nPort=dword:9000\n");
  EXPECT_EQ(0, WIBCONFIG());
  const std::string web = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\";
  EXPECT_EQ(9000u, platform::registry::ReadDword(web + "TAV", "Port"));
  EXPECT_EQ("127.0.0.1", platform::registry::ReadString(web + "TAV", "BindAddress"));
  EXPECT_EQ(8411u, platform::registry::ReadDword(web + "TAVTools", "Port"));
  EXPECT_EQ("127.0.0.1", platform::registry::ReadString(web + "TAVTools", "BindAddress"));
}

}  // namespace

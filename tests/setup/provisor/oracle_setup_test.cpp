/*
 * Runs the set-up's Oracle calls in a temporary Oracle home and compares the answers, files, logs
 * and database rows they leave with exact expected values. OracleFixture builds that surrounding:
 * accounts, tools, password store, name file folder and captured debug text. The calls depend on
 * one another in order: a name file entry and a catalog must exist before sqlplus or sqlldr can
 * log on, and the schema must exist before data is loaded into it. Across the tests 0 means
 * success, 1 a tool that failed, -1 a step that was refused or could not be prepared, and -2 a
 * password store that failed. The fixture changes PATH, TMPDIR and the debug sink for the whole
 * process, so two fixtures must not be alive at once.
 */
#include <crypt.h>
#include <sys/stat.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/rux_database_interface.h"
#include "platform/database/catalog_folder.h"
#include "platform/database/connection.h"
#include "platform/database/handle_pool.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "schema/setup_kit.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/oracle_setup.h"
#include "setup/provisor/provisor_exports.h"
#include "setup/uninstall/uninstall_helper.h"
#include "tests/fakes/in_child.h"
#include "tests/fakes/test_installation.h"

namespace {

namespace db = platform::database;
namespace fs = std::filesystem;
using tavtest::FileExists;
using tavtest::ReadFile;
using tavtest::TempDir;

// The three passwords differ from one another, so a leak found by ExpectNoPasswordAnywhere names
// its account: the product owner with the DBA role, the management server's user, and an account
// without that role.
constexpr const char* kOwnerPassword = "Own3r-Secret";
constexpr const char* kManagerPassword = "Dv-Secret-77";
constexpr const char* kPlainPassword = "Plain-Secret-5";

// Gives the account table a salted SHA-512 crypt hash in place of the password. crypt_r returns a
// pointer into the local data, so the result has to be copied into the returned string before the
// function ends.
std::string Hash(const std::string& password) {
  crypt_data data{};
  return crypt_r(password.c_str(), "$6$tavtestsalt$", &data);
}

// Builds the exact text expected for one name file entry. The alias is in upper case while the
// service name keeps its case: "orcl" gives "ORCL =" and "SERVICE_NAME = orcl". The leading line
// break belongs to the entry; it ends a header that has no line break of its own and leaves a
// blank line after text that has one.
std::string Entry(const std::string& name, const std::string& host, const std::string& port) {
  std::string upper = name;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "\n" + upper + " =\n  (DESCRIPTION =\n    (ADDRESS_LIST =\n      (ADDRESS = (PROTOCOL = TCP)(HOST = " + host +
         ")(PORT = " + port + "))\n    )\n    (CONNECT_DATA =\n      (SERVICE_NAME = " + name + ")\n    )\n  )\n";
}

// An installation of the Oracle form with an Oracle client home (the sqlplus and sqlldr
// stand-ins, its name file), the stand-in's accounts, the management server's password
// store holding its database password, and the tools' call logs. The product database is
// the catalog TAV_v3_0, the management server's DVKOR; the link TAV_DVKOR is not made yet.
class OracleFixture {
 public:
  // The registry text handed to m_install already names paths below m_dir, so m_dir has to be
  // constructed first. The body then creates what those paths point to, and stores the management
  // server's password last, once PATH leads to the password tool.
  OracleFixture()
      : m_install("Oracle", false,
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\oracle]\nORACLE_HOME=" + m_dir.File("oracle") +
                      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\ManagementServer]\nPasswordStore=" +
                      m_dir.File("store") + "\nCallLog=" + m_dir.File("manager-calls.log") +
                      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database\\Accounts]\nTAVOWNER=" +
                      Hash(kOwnerPassword) + " DBA\nDVUSER=" + Hash(kManagerPassword) + "\nPLAIN=" +
                      Hash(kPlainPassword) + "\n") {
    fs::create_directories(m_dir.File("oracle/bin"));
    fs::create_directories(m_dir.File("oracle/network/admin"));
    fs::create_directories(m_dir.File("tmp"));
    fs::create_symlink(TAV_SQLPLUS, m_dir.File("oracle/bin/sqlplus"));
    fs::create_symlink(TAV_SQLLDR, m_dir.File("oracle/bin/sqlldr"));
    // ToolCallLog names the file that ToolCalls() reads. The link value is removed so that
    // CreateDVKORLink has to create it; were it left in place, the link tests would pass without
    // the step doing its work.
    platform::registry::WriteString(db::kDatabaseKey, "ToolCallLog", m_dir.File("tool-calls.log"));
    platform::registry::DeleteValue(db::kLinksKey, "TAV_DVKOR");
    m_install.WriteManagementConfig("database.props",
                                    "dv.Database.username=DVUSER\ndv.Database.hostName=dbhost\n"
                                    "dv.Database.databaseName=DVKOR\n");
    // The tools folder goes in front of the old PATH because the password tool is started by its
    // bare name, here and in the tests. The old value is kept for the destructor.
    m_sOldPath = getenv("PATH");
    setenv("PATH", (std::string(TAV_MANAGER_TOOLS_DIR) + ":" + m_sOldPath).c_str(), 1);
    // An unset TMPDIR is remembered as an empty string, which tells the destructor to unset it
    // again. The private folder lets ExpectNoPasswordAnywhere treat whatever lies there after a
    // step as left behind by that step.
    m_sOldTmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", m_dir.File("tmp").c_str(), 1);
    // The password reaches the tool through a file with mode 0600 and not as an argument, since
    // the tool's arguments go to the call log that is later searched for this very password. The
    // file is removed as soon as the tool has read it.
    std::string value = m_dir.Write("value", std::string(kManagerPassword) + "\n");
    chmod(value.c_str(), 0600);
    platform::process::Run("qepassword", {"-a", "-x", "QeDBUserPassword", "-f", value});
    fs::remove(value);
    // The sink captures this and appends to m_debug, so it must not outlive the fixture. It is set
    // last, and so Debug() begins with what the test itself causes.
    setup::SetDebugSink([this](const std::string& line) { m_debug += line + "\n"; });
  }
  // Undoes the process-wide changes while the members still exist. The sink goes first because it
  // writes into m_debug, and the pooled catalog handles are dropped before the member destructors
  // run on the folders those catalogs lie in.
  ~OracleFixture() {
    setup::SetDebugSink({});
    setenv("PATH", m_sOldPath.c_str(), 1);
    if (m_sOldTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", m_sOldTmp.c_str(), 1);
    db::HandlePool::Clear();
  }

  std::string NameFile() const { return m_dir.File("oracle/network/admin/tnsnames.ora"); }
  std::string Spool() const { return m_dir.File("spool.txt"); }
  const tavtest::TestInstallation& Install() const { return m_install; }
  const TempDir& Dir() const { return m_dir; }
  std::string ToolCalls() const { return ReadFile(m_dir.File("tool-calls.log")); }
  std::string ManagerCalls() const { return ReadFile(m_dir.File("manager-calls.log")); }
  const std::string& Debug() const { return m_debug; }
  // Everything a password could have been left in or written to.
  void ExpectNoPasswordAnywhere() const {
    // Searches the places where a password could show: the command lines of both kinds of tools,
    // the debug output and the script in the Oracle home. A log that no tool has written yet reads
    // as empty text and so passes.
    for (const char* secret : {kOwnerPassword, kManagerPassword, kPlainPassword}) {
      SCOPED_TRACE(secret);
      EXPECT_EQ(std::string::npos, ToolCalls().find(secret));
      EXPECT_EQ(std::string::npos, ManagerCalls().find(secret));
      EXPECT_EQ(std::string::npos, m_debug.find(secret));
      EXPECT_EQ(std::string::npos, ReadFile(m_dir.File("oracle/test.sql")).find(secret));
    }
    EXPECT_TRUE(fs::is_empty(m_dir.File("tmp"))) << "a password file was left behind";
  }
  // Adds an empty catalog of that name.
  void AddCatalog(const std::string& name) const { m_dir.Write("x", ""), fs::copy_file(m_dir.File("x"), m_install.CatalogFolder() + "/" + name + ".sqlite"); }

 private:
  // The declaration order matters: members are initialised in this order, and the initialiser of
  // m_install calls m_dir.File(). Destruction runs the other way, so the installation goes before
  // the folder it refers to.
  TempDir m_dir;
  tavtest::TestInstallation m_install;
  std::string m_sOldPath, m_sOldTmp, m_debug;
};

// Counts occurrences by searching on from one character past the last hit, so overlapping ones
// count too: "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(OracleNameFile, EntriesAddedReplacedAndRestoredByteForByte) {
  OracleFixture f;
  f.AddCatalog("orcl");
  // This entry starts at the very beginning of the file with no line break before it. Replacing a
  // later entry must leave it there, which the search for "FIRST =" at position 0 checks.
  const std::string first = "FIRST =\n  (DESCRIPTION =\n    (ADDRESS_LIST =\n      (ADDRESS = (PROTOCOL = TCP)(HOST = h1)(PORT = 1521))\n    )\n    (CONNECT_DATA =\n      (SERVICE_NAME = first)\n    )\n  )\n";
  f.Dir().Write("oracle/network/admin/tnsnames.ora", first);

  // A good log-on leaves its entry appended after the existing text and removes the spool file it
  // read the answer from.
  ASSERT_EQ(0, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "orcl", "1521", "dbhost", f.Spool().c_str()));
  EXPECT_EQ(first + Entry("orcl", "dbhost", "1521"), ReadFile(f.NameFile()));
  EXPECT_FALSE(FileExists(f.Spool()));

  // The second call replaces the entry, with the line breaks it came with: the file as it
  // was and the new entry, however often that is done.
  for (int again = 0; again < 3; ++again) {
    // The replaced entry is taken out together with its leading line break and written again with
    // one. If only the text from "ORCL =" on were replaced, a blank line would be added in each
    // round and the exact comparison would fail in one of the three.
    ASSERT_EQ(0, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "orcl", "1600", "otherhost", f.Spool().c_str()));
    EXPECT_EQ(first + Entry("orcl", "otherhost", "1600"), ReadFile(f.NameFile()));
  }
  EXPECT_EQ(1, Count(ReadFile(f.NameFile()), "ORCL ="));
  EXPECT_EQ(0u, ReadFile(f.NameFile()).find("FIRST =")) << "the entry at the file's start keeps its column";

  // A failed log-on puts the file back as it was.
  std::string before = ReadFile(f.NameFile());
  // The entry must be in the file before sqlplus can try it, so a failed log-on has to take it
  // back. Here the file holds port 1600, the call tries 1700 with a wrong password, and 1600 must
  // be there again. The next call fails on a catalog that does not exist and is held to the same
  // rule.
  EXPECT_EQ(1, ValidateTAVDetails("TAVOWNER", "wrong", "orcl", "1700", "x", f.Spool().c_str()));
  EXPECT_EQ(before, ReadFile(f.NameFile()));
  EXPECT_EQ(1, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "nocatalog", "1521", "x", f.Spool().c_str()));
  EXPECT_EQ(before, ReadFile(f.NameFile()));
  f.ExpectNoPasswordAnywhere();
}

// The files the Oracle form's install edits, the management server's name file entry and
// the product's, and the management server's settings: an install, its removal and the
// next install leave them byte for byte as the first install did, and so does an install
// over an install.
TEST(OracleNameFile, InstallUninstallInstallLeavesTheEditedFilesAsTheFirstInstall) {
  OracleFixture f;
  f.AddCatalog("TAVORA");
  const std::string settings = f.Install().WriteManagementConfig("globalsettings.props", "dbType=Oracle\n");
  // An ASSERT inside a lambda returns from the lambda alone, so the calls below are wrapped in
  // ASSERT_NO_FATAL_FAILURE to end the test when an install step fails.
  auto install = [&] {
    ASSERT_EQ(0, ValidateDVKORDetails());
    ASSERT_EQ(0, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "TAVORA", "1521", "dbhost", f.Spool().c_str()));
    ASSERT_EQ(0, EditGlobalSettings(settings.c_str(), "PerformanceModuleInstalled=true",
                                    "PerformanceModuleURL=http://127.0.0.1:8410/TAV"));
  };
  ASSERT_NO_FATAL_FAILURE(install());
  // These two texts are the reference for both later passes. The counts check that the reference
  // itself is good; without them, a first install that wrote an entry twice could be repeated
  // faithfully and still pass.
  const std::string names = ReadFile(f.NameFile()), lines = ReadFile(settings);
  ASSERT_EQ(1, Count(names, "DVKOR =")) << names;
  ASSERT_EQ(1, Count(names, "TAVORA =")) << names;
  ASSERT_NE(std::string::npos, lines.find("PerformanceModuleURL=")) << lines;
  for (const char* step : {"install again", "uninstall, then install"}) {
    SCOPED_TRACE(step);
    // The first pass installs straight over the existing install. The second uninstalls first, and
    // the settings must then be back to their single line before the install runs again.
    if (std::string(step) != "install again") {
      std::ostringstream out;
      UninstallHelper(out, [](int) {}).Run();
      EXPECT_EQ("dbType=Oracle\n", ReadFile(settings)) << out.str();
    }
    ASSERT_NO_FATAL_FAILURE(install());
    EXPECT_EQ(names, ReadFile(f.NameFile()));
    EXPECT_EQ(lines, ReadFile(settings));
  }
}

TEST(OracleNameFile, ValuesThatWouldChangeTheFileOrAStatementAreRefused) {
  OracleFixture f;
  f.Dir().Write("oracle/network/admin/tnsnames.ora", "");
  // Each case spoils one argument and keeps the others valid, so a refusal can be put down to that
  // argument. The ports 0 and 99999 lie on either side of the accepted range 1 to 65535.
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    const char* service;
    const char* port;
    const char* host;
  } cases[] = {
      {"user not an identifier", "TAV') or ('1'='1", kOwnerPassword, "orcl", "1521", "h"},
      {"password with a double quote", "TAVOWNER", "a\"b", "orcl", "1521", "h"},
      {"password with a line break", "TAVOWNER", "a\nquit", "orcl", "1521", "h"},
      {"host with a parenthesis", "TAVOWNER", kOwnerPassword, "orcl", "1521", "h)(PORT=1"},
      {"service with a line break", "TAVOWNER", kOwnerPassword, "orcl\nX =", "1521", "h"},
      {"port with a blank", "TAVOWNER", kOwnerPassword, "orcl", "15 21", "h"},
      {"port with a letter", "TAVOWNER", kOwnerPassword, "orcl", "1521a", "h"},
      {"port beyond 65535", "TAVOWNER", kOwnerPassword, "orcl", "99999", "h"},
      {"port 0", "TAVOWNER", kOwnerPassword, "orcl", "0", "h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer -1 separates a refusal from a failed log-on. No catalog "orcl" was added, so a
    // value that slipped through would reach sqlplus and answer 1, and it would also leave a line
    // in the tool log that is checked after the loop.
    EXPECT_EQ(-1, ValidateTAVDetails(c.user, c.password, c.service, c.port, c.host, f.Spool().c_str()));
    EXPECT_EQ("", ReadFile(f.NameFile()));
  }
  EXPECT_EQ("", f.ToolCalls()) << "no tool ran";
}

TEST(ValidateDetails, RoleCheckAndTheManagementServersEntry) {
  OracleFixture f;
  f.AddCatalog("plaindb");
  // No name file yet: ValidateDVKORDetails makes it with its header line.
  ASSERT_EQ(0, ValidateDVKORDetails());
  // The header has no line break of its own; the one that Entry begins with ends it. Host and name
  // come from database.props, and the port is 1521 although that file, as the fixture writes it,
  // names none.
  EXPECT_EQ("# TNSNAMES.ORA Network Configuration File" + Entry("DVKOR", "dbhost", "1521"), ReadFile(f.NameFile()));
  EXPECT_NE(std::string::npos, f.ManagerCalls().find("qepassword|-l|-x|QeDBUserPassword|-k|"));
  EXPECT_FALSE(FileExists(f.Install().ManagementFolder() + "/pass.txt"));

  // The owner passes both the log-on and the role check. The PLAIN account below can log on to its
  // catalog but fails the role check, which answers -1 and not the 1 of a failed log-on.
  EXPECT_EQ(0, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "TAV_v3_0", "1521", "dbhost", f.Spool().c_str()));
  // An account without the DBA role may not read the grants.
  EXPECT_EQ(-1, ValidateTAVDetails("PLAIN", kPlainPassword, "plaindb", "1521", "dbhost", f.Spool().c_str()));
  EXPECT_FALSE(FileExists(f.Spool()));
  f.ExpectNoPasswordAnywhere();
}

TEST(CreateTAVDBProps, FiveLinesThatTheEngineOpensTheProductDatabaseWith) {
  OracleFixture f;
  // An empty port is accepted and written as an empty value, unlike the malformed ports tried
  // further down. The last line of the expected file ends without a line break.
  ASSERT_EQ(0, CreateTAVDBProps(f.Install().BaseFolder().c_str(), "TAVOWNER", kOwnerPassword, "dbhost", "TAV_v3_0", ""));
  EXPECT_EQ("tav.Database.username=TAVOWNER\ntav.Database.hostName=dbhost\ntav.Database.databaseName=TAV_v3_0\n"
            "tav.Database.portNumber=\ntav.Database.linkName=TAV_DVKOR",
            ReadFile(f.Install().BaseFolder() + "/tavdatabase.props"));
  // The engine's product database interface reads the file and the password back from the store.
  RUXDatabaseInterface product;
  // No user or password is given here, so the connection opens only if the settings file and the
  // password store together hold what CreateTAVDBProps was told.
  ASSERT_TRUE(product.OpenGlobalConnection()) << f.Install().LogText();
  std::string count;
  EXPECT_TRUE(product.ExecuteForFieldValue("SELECT count(*) AS N FROM Supported_Software", "N", count));
  EXPECT_EQ("2", count);
  product.CloseConnection();
  f.ExpectNoPasswordAnywhere();

  const std::string props = ReadFile(f.Install().BaseFolder() + "/tavdatabase.props");
  // A refused port must leave the existing settings file as it was, so the check has to come
  // before the write. The same holds for the user name below, whose line break would add a sixth
  // setting to the file.
  for (const char* port : {"1521a", "99999", "-1"}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(-1, CreateTAVDBProps(f.Install().BaseFolder().c_str(), "TAVOWNER", kOwnerPassword, "h", "n", port));
    EXPECT_EQ(props, ReadFile(f.Install().BaseFolder() + "/tavdatabase.props"));
  }
  EXPECT_EQ(-1, CreateTAVDBProps(f.Install().BaseFolder().c_str(), "TAVOWNER\ntav.Database.x=1", kOwnerPassword,
                                 "h", "n", "1"));
  EXPECT_EQ(-1, CreateTAVDBProps((f.Install().BaseFolder() + "/missing/folder").c_str(), "TAVOWNER", kOwnerPassword,
                                 "h", "n", "1"));
  // A store that cannot be written: -2.
  platform::registry::WriteString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\ManagementServer", "PasswordStore", "");
  // The separate answer -2 lets a caller tell a password that could not be stored from a refused
  // value or a folder that cannot be written, which both answer -1.
  EXPECT_EQ(-2, CreateTAVDBProps(f.Install().BaseFolder().c_str(), "TAVOWNER", kOwnerPassword, "h", "n", "1"));
}

// A service starting during the install asks the store for its key while the set-up stores
// the product's password: the password is kept every time, and the key stays one.
TEST(CreateTAVDBProps, KeepsThePasswordBesideServicesAskingForTheKey) {
  OracleFixture f;
  const std::string base = f.Install().BaseFolder();
  // This first request is made alone, before any thread starts, so its answer is the reference. A
  // later request that prints something else means that the store's key was replaced. The first
  // line of the output is the key used to read the password back.
  const std::string first = platform::process::Run("qepassword", {"-e", "h"}).output;
  int kept = 0;
  constexpr int kRounds = 30;
  // Each round starts 15 key requests and stores the password while they run, so 30 rounds give
  // 450 requests beside 30 writes. The call stays on the main thread between start and join to
  // make them overlap.
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> services;
    for (int i = 0; i < 15; ++i)
      services.emplace_back([&first] { EXPECT_EQ(first, platform::process::Run("qepassword", {"-e", "h"}).output); });
    const int32_t result = CreateTAVDBProps(base.c_str(), "TAVOWNER", kOwnerPassword, "dbhost", "TAV_v3_0", "");
    // All requests have to be finished before the password is read back; otherwise the check would
    // itself race with them. A round adds 1 to kept when the password comes back whole, so kept
    // must end at 30.
    for (auto& t : services) t.join();
    EXPECT_EQ(0, result) << f.Debug();
    const std::string key = first.substr(0, first.find('\n'));
    kept += platform::process::Run("qepassword", {"-l", "-x", "QeTAVPassword", "-k", key}).output ==
            std::string(kOwnerPassword) + "\n";
  }
  EXPECT_EQ(kRounds, kept);
}

// A store the password tool cannot write: -2, and the tool's own reason on the debug output.
TEST(CreateTAVDBProps, AStoreThatCannotBeWrittenIsToldWhy) {
  OracleFixture f;
  // A folder at the store's name makes reading fail for root too, whom permission bits would not
  // stop. The test therefore gives the same answer whichever user runs it.
  fs::remove(f.Dir().File("store"));
  fs::create_directory(f.Dir().File("store"));
  EXPECT_EQ(-2, CreateTAVDBProps(f.Install().BaseFolder().c_str(), "TAVOWNER", kOwnerPassword, "h", "n", "1"));
  EXPECT_NE(std::string::npos, f.Debug().find("failed (1): qepassword: the password store " + f.Dir().File("store") +
                                              " cannot be read: a folder stands at its name"))
      << f.Debug();
  f.ExpectNoPasswordAnywhere();
}

// The files the Oracle steps write whole (the product's settings file, the script in the
// Oracle home, the loader's control file) replace a symbolic link planted at their name
// and never write through it.
TEST(OracleWorkFiles, ALinkAtTheirNameIsNotFollowed) {
  OracleFixture f;
  f.AddCatalog("TAVORA");
  f.Dir().Write("oracle/network/admin/tnsnames.ora", Entry("TAVORA", "h", "1521"));
  const std::string work = f.Dir().File("work");
  std::string error;
  ASSERT_TRUE(WriteSqlServerSetupKit(work, &error)) << error;
  // The schema is created before the cases because the loader case needs its tables. The control
  // file it plants a link at lies in the same work folder as the kit.
  ASSERT_EQ(0, CreateOracleDatabase(work.c_str(), "TAVOWNER", kOwnerPassword, "TAVORA"));
  struct Case {
    std::string file;
    std::function<int32_t()> run;
  } cases[] = {
      {f.Install().BaseFolder() + "/tavdatabase.props",
       [&] { return CreateTAVDBProps(f.Install().BaseFolder().c_str(), "TAVOWNER", kOwnerPassword, "h", "TAVORA", "1521"); }},
      {f.Dir().File("oracle/test.sql"),
       [&] { return ValidateTAVDetails("TAVOWNER", kOwnerPassword, "TAVORA", "1521", "h", f.Spool().c_str()); }},
      {work + "/loader2.ctl",
       [&] {
         return LoadOracleData("TAVORA", work.c_str(), "en", "TAVOWNER", kOwnerPassword,
                               f.Dir().File("loader.log").c_str(), f.Dir().File("summary.log").c_str());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The victim is written afresh for each case, so damage from one cannot hide in the next. The
    // file at the target name is removed first because a symbolic link cannot be created over an
    // existing one.
    const std::string victim = f.Dir().Write("victim.txt", "not the set-up's\n");
    fs::remove(c.file);
    fs::create_symlink(victim, c.file);
    // The step has to succeed and not merely refuse: the link is replaced by a regular file, and
    // the victim behind it keeps its text. The shared files in the OracleSharedFiles tests follow
    // the opposite rule.
    EXPECT_EQ(0, c.run());
    EXPECT_EQ("not the set-up's\n", ReadFile(victim));
    EXPECT_FALSE(fs::is_symlink(c.file));
  }
}

TEST(CreateDVKORLink, CreatesTheLinkThroughWhichTheManagementRowsAreRead) {
  OracleFixture f;
  f.Dir().Write("oracle/network/admin/tnsnames.ora", "# TNSNAMES.ORA Network Configuration File");
  ASSERT_EQ(0, ValidateDVKORDetails());
  ASSERT_EQ(0, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "TAV_v3_0", "1521", "dbhost", f.Spool().c_str()));
  {
    // The inner block closes this connection before the set-up's own tools open the catalogs. The
    // table is emptied first, so the name read later for key 7 can come from nowhere but the row
    // inserted here.
    db::Connection dv;
    ASSERT_TRUE(dv.Open("Provider=sqloledb;Data Source=x;Initial Catalog=DVKOR"));
    ASSERT_TRUE(dv.Execute("DELETE FROM DEVICES"));
    ASSERT_TRUE(dv.Execute("INSERT INTO DEVICES (DeviceKey, Name) VALUES (7, 'srv-seven')"));
  }
  ASSERT_EQ(0, CreateDVKORLink("TAVOWNER", kOwnerPassword, "TAV_v3_0", f.Spool().c_str()));
  EXPECT_EQ("DVKOR", platform::registry::ReadString(db::kLinksKey, "TAV_DVKOR"));
  EXPECT_FALSE(FileExists(f.Spool()));
  {
    db::Connection product;
    ASSERT_TRUE(product.Open(std::string("Provider=OraOLEDB.Oracle;User ID=TAVOWNER;Password=") + kOwnerPassword +
                             ";Data Source=TAV_v3_0"));
    std::shared_ptr<db::Recordset> rs;
    // The query runs on the product's connection but names the management server's table through
    // the link, so it proves that the link resolves to DVKOR and not just that its registry value
    // was written.
    ASSERT_TRUE(product.Execute("SELECT Name FROM DEVICES@TAV_DVKOR WHERE DeviceKey = 7", &rs));
    db::Value v;
    ASSERT_TRUE(rs->GetValue(0, &v));
    std::string name;
    v.ToText(&name);
    EXPECT_EQ("srv-seven", name);
  }
  f.ExpectNoPasswordAnywhere();

  // Once it exists: one check, no password read.
  int sqlplusRuns = Count(f.ToolCalls(), "sqlplus|");
  // The counts are taken after the first call so that the second can be measured as a difference.
  // One more sqlplus run is the link check itself; an unchanged number of password reads shows
  // that the existing link ended the call there.
  int passwordReads = Count(f.ManagerCalls(), "|-l|");
  EXPECT_EQ(0, CreateDVKORLink("TAVOWNER", kOwnerPassword, "TAV_v3_0", f.Spool().c_str()));
  EXPECT_EQ(sqlplusRuns + 1, Count(f.ToolCalls(), "sqlplus|"));
  EXPECT_EQ(passwordReads, Count(f.ManagerCalls(), "|-l|"));
}

TEST(OracleSchema, CreatedAndLoadedFromTheKit) {
  OracleFixture f;
  f.AddCatalog("TAVORA");
  f.Dir().Write("oracle/network/admin/tnsnames.ora", "");
  // Validation comes first because it writes the TAVORA entry into the empty name file. The schema
  // and the loader steps below log on by that name.
  ASSERT_EQ(0, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "TAVORA", "1521", "h", f.Spool().c_str()));
  std::string work = f.Dir().File("work");
  std::string error;
  ASSERT_TRUE(WriteSqlServerSetupKit(work, &error)) << error;
  EXPECT_EQ(0, CreateOracleDatabase(work.c_str(), "TAVOWNER", kOwnerPassword, "TAVORA"));
  std::string log = f.Dir().File("loader.log"), summary = f.Dir().File("summary.log");
  EXPECT_EQ(0, LoadOracleData("TAVORA", work.c_str(), "en", "TAVOWNER", kOwnerPassword, log.c_str(), summary.c_str()));
  db::Connection ora;
  ASSERT_TRUE(ora.Open(std::string("Provider=OraOLEDB.Oracle;User ID=TAVOWNER;Password=x;Data Source=TAVORA")));
  for (const char* table : {"Supported_Software", "Analysis_Message", "Supported_NICs"}) {
    SCOPED_TRACE(table);
    std::shared_ptr<db::Recordset> rs;
    ASSERT_TRUE(ora.Execute(std::string("SELECT count(*) FROM ") + table, &rs));
    db::Value v;
    rs->GetValue(0, &v);
    EXPECT_GT(v.GetInteger(), 0);
  }
  // The loader's summary gains one "Loaded" line for each table, so the count has to match the
  // number of reference tables. A table that was skipped would make it smaller even though the
  // call answered 0.
  EXPECT_EQ(static_cast<int>(ReferenceTables().size()), Count(ReadFile(summary), "Loaded\n"));
  EXPECT_NE(std::string::npos, ReadFile(summary).find("Table Supported_Software:\n  2 Rows successfully Loaded\n"));
  f.ExpectNoPasswordAnywhere();
}

// Row counts of the reference tables of the product schema.
std::map<std::string, int64_t> ReferenceCounts() {
  std::map<std::string, int64_t> counts;
  db::Connection ora;
  // A failed open gives an empty map, and a table whose query fails is left out rather than
  // counted as 0. The caller compares the map's size with the number of reference tables to notice
  // either.
  if (!ora.Open("Provider=OraOLEDB.Oracle;User ID=TAVOWNER;Password=x;Data Source=TAVORA")) return counts;
  for (const auto& t : ReferenceTables()) {
    std::shared_ptr<db::Recordset> rs;
    db::Value v;
    if (ora.Execute("SELECT count(*) FROM " + t.table, &rs) && rs->GetValue(0, &v)) counts[t.table] = v.GetInteger();
  }
  return counts;
}

TEST(OracleSchema, InstallingAgainGivesTheSameRowsAndAFailedScriptChangesNothing) {
  OracleFixture f;
  f.AddCatalog("TAVORA");
  f.Dir().Write("oracle/network/admin/tnsnames.ora", Entry("TAVORA", "h", "1521"));
  std::string work = f.Dir().File("work");
  std::string error;
  ASSERT_TRUE(WriteSqlServerSetupKit(work, &error)) << error;
  std::string log = f.Dir().File("loader.log"), summary = f.Dir().File("summary.log");
  std::map<std::string, int64_t> first;
  for (int install = 1; install <= 2; ++install) {
    SCOPED_TRACE(install);
    // The second install passes the folder as a Windows installer passes its folder
    // properties, with a trailing backslash.
    if (install == 2) work += "\\";
    // Each pass fills the tables twice, first with the data scripts and then with the loader, and
    // compares the counts after both. Either way has to replace the rows already there; one that
    // added to them would double the counts.
    EXPECT_EQ(0, CreateOracleDatabase(work.c_str(), "TAVOWNER", kOwnerPassword, "TAVORA"));
    EXPECT_EQ(0, LoadOracleDatabase(work.c_str(), "TAVOWNER", kOwnerPassword, "TAVORA", "en"));
    if (install == 1) {
      first = ReferenceCounts();
      ASSERT_EQ(ReferenceTables().size(), first.size());
      EXPECT_GT(first.at("Supported_NICs"), 0);
    }
    EXPECT_EQ(first, ReferenceCounts()) << "the data scripts";
    EXPECT_EQ(0, LoadOracleData("TAVORA", work.c_str(), "en", "TAVOWNER", kOwnerPassword, log.c_str(), summary.c_str()));
    EXPECT_EQ(first, ReferenceCounts()) << "the loader";
    db::Connection ora;
    std::shared_ptr<db::Recordset> rs;
    db::Value counter;
    ASSERT_TRUE(ora.Open("Provider=OraOLEDB.Oracle;User ID=TAVOWNER;Password=x;Data Source=TAVORA"));
    ASSERT_TRUE(ora.Execute("SELECT count(*) FROM TAV_Device_Key_Counter", &rs) && rs->GetValue(0, &counter));
    EXPECT_EQ(1, counter.GetInteger()) << "the schema script run again keeps the counter's one row";
  }
  // The base folder is also passed with a trailing backslash. The check after it makes sure that
  // the file lands inside the folder and not under a name that contains the backslash.
  ASSERT_EQ(0, CreateTAVDBProps((f.Install().BaseFolder() + "\\").c_str(), "TAVOWNER", kOwnerPassword, "h", "TAVORA",
                                "1521"));
  EXPECT_TRUE(FileExists(f.Install().BaseFolder() + "/tavdatabase.props"));
  // A data script that fails part way: its exit code, and every table as it was.
  f.Dir().Write("work/TAVDBLOAD.sql",
                "WHENEVER SQLERROR EXIT FAILURE ROLLBACK\nDELETE FROM Supported_NICs\n/\n"
                "INSERT INTO No_Such_Table VALUES (1)\n/\nCOMMIT\n/\n");
  // The script empties Supported_NICs before its second statement fails, so without the rollback
  // that table would show 0 rows. The error ends the script with exit code 1 before its COMMIT is
  // reached.
  EXPECT_EQ(1, LoadOracleDatabase(work.c_str(), "TAVOWNER", kOwnerPassword, "TAVORA", "en"));
  EXPECT_EQ(first, ReferenceCounts());
  f.ExpectNoPasswordAnywhere();
}

TEST(OracleSchema, DataScriptsByLanguage) {
  struct Case {
    const char* language;
    // The language is compared exactly: "ja" picks the Japanese script, while "JA" and "ja-JP"
    // both fall to the English one.
    const char* second;
  } cases[] = {{"ja", "TAVJPNDBLOAD.sql"}, {"JA", "TAVENGDBLOAD.sql"}, {"ja-JP", "TAVENGDBLOAD.sql"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // A new fixture for each case keeps the tool log to that case's runs; with a shared one, the
    // check that the other language's script was not run would find the runs of an earlier case.
    OracleFixture f;
    f.AddCatalog("TAVORA");
    f.Dir().Write("oracle/network/admin/tnsnames.ora", Entry("TAVORA", "h", "1521"));
    std::string work = f.Dir().File("work");
    f.Dir().Write("work/TAVDBLOAD.sql", "CREATE TABLE General_Part (A int)\n/\n");
    f.Dir().Write("work/TAVJPNDBLOAD.sql", "CREATE TABLE Japanese_Part (A int)\n/\n");
    f.Dir().Write("work/TAVENGDBLOAD.sql", "CREATE TABLE English_Part (A int)\n/\n");
    EXPECT_EQ(0, LoadOracleDatabase(work.c_str(), "TAVOWNER", kOwnerPassword, "TAVORA", c.language));
    std::string calls = f.ToolCalls();
    EXPECT_NE(std::string::npos, calls.find("TAVDBLOAD.sql"));
    EXPECT_NE(std::string::npos, calls.find(c.second));
    EXPECT_EQ(std::string::npos, calls.find(std::string(c.second) == "TAVJPNDBLOAD.sql" ? "TAVENGDBLOAD" : "TAVJPNDBLOAD"));
  }
  // Here the name file has an entry but no catalog was added, so the log-on fails. The single
  // sqlplus run shows that the language script is not tried once the general one has failed.
  OracleFixture f;
  f.Dir().Write("oracle/network/admin/tnsnames.ora", Entry("TAVORA", "h", "1521"));
  EXPECT_EQ(1, LoadOracleDatabase(f.Dir().path().c_str(), "TAVOWNER", kOwnerPassword, "TAVORA", "en"))
      << "a log-on that fails ends it";
  EXPECT_EQ(1, Count(f.ToolCalls(), "sqlplus|"));
}

// The Oracle tools read their command line as the set-up's are split: "-K""" arrives as a
// bare "-K", an empty password file (the password then comes on standard input), never
// the script or keyword after it.
TEST(OracleTools, AnEmptyPasswordFileIsNeverTheWordAfterIt) {
  OracleFixture f;
  f.AddCatalog("TAVORA");
  f.Dir().Write("oracle/network/admin/tnsnames.ora", Entry("TAVORA", "h", "1521"));
  f.Dir().Write("work/TAVSchema_Oracle.sql", "CREATE TABLE T1 (A int)\n/\n");
  // The schema step creates table T1, which both cases need: the sqlplus script counts its rows
  // and the loader fills it.
  ASSERT_EQ(0, CreateOracleDatabase(f.Dir().File("work").c_str(), "TAVOWNER", kOwnerPassword, "TAVORA"));
  const std::string spool = f.Dir().File("spooled.txt");
  const std::string script = f.Dir().Write("script.sql", "spool " + spool + "\nselect count(*) from T1\n/\nspool off\nquit\n");
  const std::string data = f.Dir().Write("t1.dat", "7\n");
  const std::string control = f.Dir().Write(
      "t1.ctl", "load data infile '" + data + "' replace into table T1 fields terminated by \"\\t\" TRAILING NULLCOLS (A)");
  struct Case {
    std::string commandLine;
  } cases[] = {
      {std::string("\"") + TAV_SQLPLUS + "\" -L TAVOWNER@TAVORA -K\"\" \"@" + script + "\""},
      {std::string("\"") + TAV_SQLLDR + "\" TAVOWNER@TAVORA -K\"\" \"control=" + control + "\" \"log=" +
       f.Dir().File("loader.log") + "\""},
  };
  // With sh -c, the first argument after the command text becomes $0, so the password is piped in
  // without being part of that text. The time-out of 20 seconds ends a tool that waits for input.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // The shell splits -K"" to a bare -K, as the Windows rules do; the password comes on
    // standard input.
    auto run = platform::process::Run("sh", {"-c", "printf '%s\\n' \"$0\" | " + c.commandLine, kOwnerPassword},
                                      std::chrono::milliseconds(20000));
    EXPECT_TRUE(run.Succeeded()) << run.output;
  }
  // The spool file is written by the script, so it exists only if sqlplus took the word after -K
  // as its script. Had that word been used as the name of a password file, nothing would have been
  // spooled.
  EXPECT_TRUE(FileExists(spool)) << "sqlplus ran the script after -K\"\"";
  EXPECT_NE(std::string::npos, ReadFile(f.Dir().File("loader.log")).find("T1")) << ReadFile(f.Dir().File("loader.log"));
}

TEST(OracleData, EveryLineIsLoadedWithItsControlLine) {
  OracleFixture f;
  f.AddCatalog("TAVORA");
  f.Dir().Write("oracle/network/admin/tnsnames.ora", Entry("TAVORA", "h", "1521"));
  std::string work = f.Dir().File("work");
  std::string schema, list;
  // Each table gets one data file with one row and one list line made of file, table and field
  // list, separated by tabs. With 20 tables, a load that stopped early or skipped a line shows in
  // the counts below.
  for (int i = 1; i <= 20; ++i) {
    std::string t = "T" + std::to_string(i);
    schema += "CREATE TABLE " + t + " (A int, B nvarchar(10))\n/\n";
    f.Dir().Write("work/" + t + ".dat", std::to_string(i) + "\tx\n");
    list += t + ".dat\t" + t + "\t(A, B)\n";
  }
  f.Dir().Write("work/TAVSchema_Oracle.sql", schema);
  f.Dir().Write("work/DataLoad1.txt", list);
  f.Dir().Write("work/DataLoadEng1.txt", "msg.dat\tMsgs\t(Id, Kind CHAR(10), Text)  \n");
  f.Dir().Write("work/msg.dat", "1\tk\tsome text\n");
  ASSERT_EQ(0, CreateOracleDatabase(work.c_str(), "TAVOWNER", kOwnerPassword, "TAVORA"));
  // ExecSQL answers 1 on success here, unlike the set-up steps around it, which answer 0. The
  // table is needed before the load because the language list names it and the schema script above
  // does not create it.
  ASSERT_EQ(1, ExecSQL("Provider=OraOLEDB.Oracle;User ID=TAVOWNER;Password=x;Data Source=TAVORA",
                       "CREATE TABLE Msgs (Id int, Kind nvarchar(10), Text nvarchar(2500))"));
  std::string log = f.Dir().File("loader.log"), summary = f.Dir().File("summary.log");
  EXPECT_EQ(0, LoadOracleData("TAVORA", work.c_str(), "en", "TAVOWNER", kOwnerPassword, log.c_str(), summary.c_str()));
  // 20 lines of the general list and 1 of the language list give 21 loads.
  EXPECT_EQ(21, Count(ReadFile(summary), "Loaded\n"));
  // The last load was the language line: its last field widened.
  EXPECT_EQ("load data infile '" + work + "\\msg.dat' replace into table Msgs fields terminated by \"\\t\" TRAILING NULLCOLS "
            "(Id, Kind CHAR(10), Text CHAR(2500) )",
            ReadFile(work + "/loader2.ctl"));
  // One general line and an empty language list make the general line the last one loaded. Its
  // field list must stand in the control file as written, which shows that the widening to
  // CHAR(2500) belongs to the language list.
  f.Dir().Write("work/DataLoad1.txt", "T1.dat\tT1\t(A, B)\n");
  f.Dir().Write("work/DataLoadEng1.txt", "");
  EXPECT_EQ(0, LoadOracleData("TAVORA", work.c_str(), "en", "TAVOWNER", kOwnerPassword, log.c_str(), summary.c_str()));
  EXPECT_EQ("load data infile '" + work + "\\T1.dat' replace into table T1 fields terminated by \"\\t\" TRAILING NULLCOLS (A, B)",
            ReadFile(work + "/loader2.ctl"));
  db::Connection ora;
  ASSERT_TRUE(ora.Open("Provider=OraOLEDB.Oracle;User ID=TAVOWNER;Password=x;Data Source=TAVORA"));
  for (int i = 1; i <= 20; ++i) {
    std::shared_ptr<db::Recordset> rs;
    ASSERT_TRUE(ora.Execute("SELECT count(*) FROM T" + std::to_string(i), &rs));
    db::Value v;
    rs->GetValue(0, &v);
    // T1 has been loaded twice by now and the others once. The count of 1 for T1 shows that the
    // second load replaced its row; appending would give 2.
    EXPECT_EQ(1, v.GetInteger()) << i << ": a second load replaces the table's rows";
  }
  // A failing load ends the call with the loader's code and the log's "For" tail.
  f.Dir().Write("work/DataLoad1.txt", "T2.dat\tNo_Such_Table\t(A, B)\n");
  // The summary is appended to, so the older one is removed first. Otherwise the failure text
  // could not be expected at position 0.
  fs::remove(summary);
  EXPECT_EQ(1, LoadOracleData("TAVORA", work.c_str(), "en", "TAVOWNER", kOwnerPassword, log.c_str(), summary.c_str()));
  EXPECT_EQ(0u, ReadFile(summary).find("For table No_Such_Table"));
  // A line without both tabs and a missing list answer -1.
  f.Dir().Write("work/DataLoad1.txt", "T2.dat\tT2\n");
  // The list line has one tab where two are needed, so it has no field list. This answers -1, as
  // the missing list does below, and not the 1 of a loader that ran and failed.
  EXPECT_EQ(-1, LoadOracleData("TAVORA", work.c_str(), "en", "TAVOWNER", kOwnerPassword, log.c_str(), summary.c_str()));
  fs::remove(work + "/DataLoad1.txt");
  EXPECT_EQ(-1, LoadOracleData("TAVORA", work.c_str(), "en", "TAVOWNER", kOwnerPassword, log.c_str(), summary.c_str()));
  f.ExpectNoPasswordAnywhere();
}

TEST(OracleData, SummaryEntriesAndFieldLists) {
  // On success the text is cut from the "Table T1:" line on, passing over the earlier "Table T1,
  // loaded from" line, and it ends in "Loaded". A log without such a line is kept whole with
  // "Loaded" added, so counting that word still counts the load.
  EXPECT_EQ("Table T1:\n  5 Rows successfully Loaded\n",
            setup::LoaderSummary("head\nTable T1, loaded from every logical record.\nTable T1:\n  5 Rows successfully loaded.\n", true));
  EXPECT_EQ("whole log\nLoaded\n", setup::LoaderSummary("whole log\n", true));
  // On failure the text starts at "For" and keeps its ending; without that word the log comes back
  // unchanged.
  EXPECT_EQ("For table T: no row loaded.\n", setup::LoaderSummary("Record 1: Rejected\nFor table T: no row loaded.\n", false));
  EXPECT_EQ("no marker", setup::LoaderSummary("no marker", false));
  // Trailing blanks and line ends go first, then the closing parenthesis is replaced by the width
  // and a new one: "(A, B)" becomes "(A, B CHAR(2500) )". The next cases show that a width inside
  // the list is left alone and that a list without a closing parenthesis still gets one.
  EXPECT_EQ("(A, B CHAR(2500) )", setup::WidenLastField("(A, B)  \r\n"));
  EXPECT_EQ("(A, B CHAR(10), C CHAR(2500) )", setup::WidenLastField("(A, B CHAR(10), C)"));
  EXPECT_EQ("A, B CHAR(2500) )", setup::WidenLastField("A, B"));
}

// Two set-up calls at once for different names, 50 rounds: the name file is read, changed and
// written under its shared-edit lock and the script file is written and run under its own, so
// both answer 0 and both entries are in the file, as each alone leaves it.
TEST(OracleNameFile, TwoValidationsAtOnceKeepBothEntries) {
  OracleFixture f;
  f.AddCatalog("orcla");
  f.AddCatalog("orclb");
  const std::string head = "# TNSNAMES.ORA Network Configuration File\n";
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The file is reset to its header in each round, so both entries have to be added again.
    // Entries left from the round before would hide a lost update.
    f.Dir().Write("oracle/network/admin/tnsnames.ora", head);
    // The start value 9 is none of the answers these tests expect, so an answer that was not set
    // cannot be taken for success. Each thread also has its own spool file, which leaves the name
    // file and the script as what they share.
    int32_t answers[2] = {9, 9};
    std::thread a([&] {
      answers[0] = ValidateTAVDetails("TAVOWNER", kOwnerPassword, "orcla", "1521", "hosta", f.Dir().File("a.txt").c_str());
    });
    std::thread b([&] {
      answers[1] = ValidateTAVDetails("TAVOWNER", kOwnerPassword, "orclb", "1522", "hostb", f.Dir().File("b.txt").c_str());
    });
    a.join();
    b.join();
    EXPECT_EQ(0, answers[0]);
    EXPECT_EQ(0, answers[1]);
    const std::string text = ReadFile(f.NameFile());
    // The entries are looked for separately because either thread may be first. A whole entry has
    // to match, so one broken up by the other's text would fail too.
    EXPECT_NE(std::string::npos, text.find(Entry("orcla", "hosta", "1521"))) << text;
    EXPECT_NE(std::string::npos, text.find(Entry("orclb", "hostb", "1522"))) << text;
    if (HasFailure()) break;
  }
}

// The mode, owner and a user's extended attribute an administrator gave a file.
struct Kept {
  mode_t mode;
  uid_t uid;
  gid_t gid;
  std::string probe;
};
Kept KeptOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The attribute's value comes without a terminating zero, so the string is built from the
  // returned length. A missing attribute gives a negative length and is recorded as empty text.
  char value[64] = {};
  const ssize_t n = ::getxattr(path.c_str(), "user.probe", value, sizeof value);
  // The mask 07777 drops the file type and keeps the permission bits with set-user, set-group and
  // sticky.
  return {st.st_mode & 07777, st.st_uid, st.st_gid, n > 0 ? std::string(value, n) : ""};
}
void GiveAttributes(const std::string& path) {
  ::chmod(path.c_str(), 0640);
  // Giving a file to another owner needs root. For other users the file stays their own, and the
  // later comparison of owner and group still holds.
  if (::geteuid() == 0) ::chown(path.c_str(), 4321, 4322);
  ASSERT_EQ(0, ::setxattr(path.c_str(), "user.probe", "kept", 4, 0)) << "no user attributes on this file system";
}

// The files the Oracle steps share with other programs, as links the administrator placed to
// files in another folder: the entry is written to the file the link names, whole, which
// keeps its mode, owner and attributes; the link stays and nothing is left beside either.
TEST(OracleSharedFiles, TheAdministratorsLinkIsFollowed) {
  OracleFixture f;
  f.AddCatalog("orcl");
  TempDir outside;
  const std::string names = outside.Write("tnsnames.ora", "# the administrator's\n");
  const std::string settings = outside.Write("globalsettings.props", "dbType=Oracle\n");
  GiveAttributes(names);
  GiveAttributes(settings);
  // One record serves for both files, since both were given the same mode, owner and attribute.
  const Kept before = KeptOf(names);
  fs::create_symlink(names, f.NameFile());
  EXPECT_EQ(0, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "orcl", "1521", "dbhost", f.Spool().c_str()));
  EXPECT_EQ("# the administrator's\n" + Entry("orcl", "dbhost", "1521"), ReadFile(names));
  const std::string global = f.Install().WriteManagementConfig("globalsettings.props", "");
  fs::remove(global);
  // A relative link is resolved from the folder it stands in and not from the current directory,
  // so its target is computed from that folder. The canonical path below proves that the link
  // works before the step is tried on it.
  fs::create_symlink(fs::relative(settings, fs::path(global).parent_path()), global);  // relative, as one may make it
  ASSERT_EQ(settings, fs::canonical(global).string());
  EXPECT_EQ(0, EditGlobalSettings(global.c_str(), "PerformanceModuleInstalled=true", "PerformanceModuleURL=x"));
  // The two lines are added after the existing text with a blank line between.
  EXPECT_EQ("dbType=Oracle\n\nPerformanceModuleInstalled=true\nPerformanceModuleURL=x\n", ReadFile(settings));
  for (const std::string& file : {names, settings}) {
    SCOPED_TRACE(file);
    const Kept now = KeptOf(file);
    EXPECT_EQ(before.mode, now.mode);
    EXPECT_EQ(before.uid, now.uid);
    EXPECT_EQ(before.gid, now.gid);
    EXPECT_EQ("kept", now.probe);
  }
  // The folder must hold just the two files, so a temporary or backup file left there by the
  // writing step would be noticed.
  EXPECT_EQ((std::vector<std::string>{"globalsettings.props", "tnsnames.ora"}), tavtest::FolderNames(outside.path()));
  EXPECT_TRUE(fs::is_symlink(f.NameFile()));
  EXPECT_TRUE(fs::is_symlink(global));
}

// A link in a folder every user may write (sticky) that belongs to another user: where the
// kernel's protected-link rule would refuse it, the step fails with a line that says why,
// and nothing is written through it.
TEST(OracleSharedFiles, AStrangersLinkInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
  OracleFixture f;
  f.AddCatalog("orcl");
  TempDir outside;
  const std::string names = outside.Write("tnsnames.ora", "# not the set-up's\n");
  fs::create_symlink(names, f.NameFile());
  // lchown changes the owner of the link itself, where chown would follow it and change the
  // target. Together with mode 01777 on the folder, this gives what the refusal depends on: a
  // sticky folder open to all and a link owned by neither the folder's owner nor this user.
  ASSERT_EQ(0, ::lchown(f.NameFile().c_str(), 65534, 65534));
  ASSERT_EQ(0, ::chmod(f.Dir().File("oracle/network/admin").c_str(), 01777));
  EXPECT_EQ(-1, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "orcl", "1521", "dbhost", f.Spool().c_str()));
  EXPECT_EQ("# not the set-up's\n", ReadFile(names));
  EXPECT_TRUE(fs::is_symlink(f.NameFile()));
  EXPECT_NE(std::string::npos,
            f.Debug().find(f.NameFile() + " is a symbolic link in " + f.Dir().File("oracle/network/admin") +
                           ", a folder every user may write, and belongs neither to the folder's owner nor to this "
                           "program's user: it was not followed and nothing was written"))
      << f.Debug();
  EXPECT_EQ(0, Count(f.ToolCalls(), "sqlplus|")) << "no log-on was tried with an entry that was not written";
}

// A sqlplus that records the mode of the script it is given while it runs: every script that
// holds a password is private in every call of CreateDVKORLink, whatever stood at test.sql
// before (the link check's own script at 0644, a looser one, one with a second name).
TEST(CreateDVKORLink, TheScriptWithThePasswordIsPrivateWhileItRuns) {
  struct Case {
    const char* name;
    mode_t mode;
    bool secondName;
  } cases[] = {{"the link check's script", 0644, false}, {"a looser one", 0666, false}, {"one with a second name", 0644, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OracleFixture f;
    f.Dir().Write("oracle/network/admin/tnsnames.ora", "# TNSNAMES.ORA Network Configuration File");
    ASSERT_EQ(0, ValidateDVKORDetails());
    ASSERT_EQ(0, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "TAV_v3_0", "1521", "dbhost", f.Spool().c_str()));
    const std::string modes = f.Dir().File("modes.log");
    const std::string wrapper = f.Dir().File("oracle/bin/sqlplus");
    // The name is a symbolic link to the real tool, so it has to be removed first; writing through
    // it would overwrite that tool.
    fs::remove(wrapper);
    // The wrapper looks at each argument that starts with @, strips that sign to get the script's
    // path, and logs "secret" or "plain" with the file's mode, depending on whether the script
    // holds IDENTIFIED BY. It then runs the real tool with the same arguments, so the step goes on
    // as usual.
    std::ofstream(wrapper) << "#!/bin/sh\n"
                              "for a in \"$@\"; do case \"$a\" in @*) s=\"${a#@}\";\n"
                              "  if grep -q 'IDENTIFIED BY' \"$s\"; then k=secret; else k=plain; fi;\n"
                              "  echo \"$k $(stat -c %a \"$s\")\" >> '" << modes << "';; esac; done\n"
                              "exec '" << TAV_SQLPLUS << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms(0755));
    // This is written after the validations, which use the same script name themselves, so the
    // mode and second name of the case are what CreateDVKORLink finds.
    const std::string script = f.Dir().Write("oracle/test.sql", "quit\n");
    ::chmod(script.c_str(), c.mode);
    const std::string other = f.Dir().File("backup-test.sql");
    // A second hard link shares the file's contents. Writing the script in place would put the
    // password under this name as well; replacing the file leaves the old contents here.
    if (c.secondName) ASSERT_EQ(0, ::link(script.c_str(), other.c_str()));
    ASSERT_EQ(0, CreateDVKORLink("TAVOWNER", kOwnerPassword, "TAV_v3_0", f.Spool().c_str()));
    const std::string seen = ReadFile(modes);
    // The two counts are compared together: one script held the password, and that one had mode
    // 600. A second such script, or one with a looser mode, would break one of them. The two plain
    // runs hold no password, so their mode is not checked.
    EXPECT_EQ(1, Count(seen, "secret ")) << seen;
    EXPECT_EQ(1, Count(seen, "secret 600\n")) << seen;
    EXPECT_EQ(2, Count(seen, "plain ")) << seen;
    if (c.secondName) EXPECT_EQ(std::string::npos, ReadFile(other).find(kManagerPassword)) << "nor reached its other name";
    f.ExpectNoPasswordAnywhere();
  }
}

// The script a step runs cannot be written (a folder stands at its name): the step answers
// its failure, says why on the debug output, and the tool is not run on an older script.
TEST(OracleWorkFiles, AScriptThatCannotBeWrittenIsNeverRun) {
  OracleFixture f;
  f.AddCatalog("orcl");
  f.Dir().Write("oracle/network/admin/tnsnames.ora", "# TNSNAMES.ORA Network Configuration File\n");
  // A folder at the script's name cannot be replaced by a file, so writing fails for root as well.
  // The catalog and the name file are in order, which leaves the script as the cause of the
  // failure.
  fs::create_directories(f.Dir().File("oracle/test.sql"));
  EXPECT_EQ(-1, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "orcl", "1521", "dbhost", f.Spool().c_str()));
  EXPECT_EQ(-1, CreateDVKORLink("TAVOWNER", kOwnerPassword, "orcl", f.Spool().c_str()));
  EXPECT_EQ("", f.ToolCalls()) << "no tool ran";
  EXPECT_NE(std::string::npos, f.Debug().find("The set-up could not write a file: replacing " + f.Dir().File("oracle/test.sql") +
                                              ": Is a directory"))
      << f.Debug();
  // The failed log-on took its entry back.
  EXPECT_EQ("# TNSNAMES.ORA Network Configuration File\n", ReadFile(f.NameFile()));
}

// What a step reads or appends to is not what it should be (a link pointing at nothing, a
// folder, a link to another file): the step fails, its reason is on the debug output, and
// nothing is written through a link.
TEST(OracleSteps, AFileThatIsNoFileFailsWithItsReason) {
  OracleFixture f;
  f.AddCatalog("TAVORA");
  const std::string names = Entry("TAVORA", "h", "1521");
  f.Dir().Write("oracle/network/admin/tnsnames.ora", names);
  const std::string work = f.Dir().File("work");
  std::string error;
  ASSERT_TRUE(WriteSqlServerSetupKit(work, &error)) << error;
  ASSERT_EQ(0, CreateOracleDatabase(work.c_str(), "TAVOWNER", kOwnerPassword, "TAVORA"));
  const std::string victim = f.Dir().Write("victim.txt", "not the set-up's\n");
  const std::string summary = f.Dir().File("summary.log");
  auto load = [&] {
    return LoadOracleData("TAVORA", work.c_str(), "en", "TAVOWNER", kOwnerPassword, f.Dir().File("loader.log").c_str(),
                          summary.c_str());
  };
  auto validate = [&] { return ValidateTAVDetails("TAVOWNER", kOwnerPassword, "TAVORA", "1521", "h", f.Spool().c_str()); };
  // A case plants one obstacle, runs one step and names the debug line expected for it. The steps
  // are kept as functions so that they run after the planting.
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::function<int32_t()> run;
    std::string line;
  } cases[] = {
      {"a link pointing at nothing at the name file",
       [&] { fs::create_symlink(f.Dir().File("gone/tnsnames.ora"), f.NameFile()); }, validate,
       "ValidateTAVDetails: the name file " + f.NameFile() +
           " cannot be read: No such file or directory (a symbolic link stands at its name and points at nothing)"},
      {"a folder at the spool file",
       [&] {
         f.Dir().Write("oracle/network/admin/tnsnames.ora", names);
         fs::create_directory(f.Spool());
         f.Dir().Write("spool.txt/keep", "");
       },
       validate, "ValidateTAVDetails: the spool file " + f.Spool() + " cannot be read: a folder stands at its name"},
      {"a folder at the loader summary", [&] { fs::create_directory(summary); }, load,
       "The set-up could not append to " + summary + ": Is a directory"},
      {"a link at the loader summary", [&] { fs::create_symlink(victim, summary); }, load,
       "The set-up could not append to " + summary + ": Too many levels of symbolic links (a symbolic link stands at its name)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the obstacles of the case before, since they would make the next step fail for the
    // wrong reason. remove_all deletes a symbolic link itself and not its target, so the victim
    // stays.
    fs::remove_all(f.NameFile());
    fs::remove_all(f.Spool());
    fs::remove_all(summary);
    c.plant();
    // The debug text grows over all cases. Searching from this length on keeps a message of an
    // earlier case from passing for this one; both spool and summary have more than one way to
    // fail.
    const size_t before = f.Debug().size();
    EXPECT_EQ(-1, c.run());
    EXPECT_NE(std::string::npos, f.Debug().find(c.line, before)) << f.Debug().substr(before);
  }
  EXPECT_EQ("not the set-up's\n", ReadFile(victim));
}

// The registry file may lie in the Oracle home, beside the script: sqlplus writes the link
// into it while the step runs, so the step holds no lock of that folder across the run.
TEST(CreateDVKORLink, ARegistryInTheOracleHomeHoldsNothingUp) {
  OracleFixture f;
  f.Dir().Write("oracle/network/admin/tnsnames.ora", "# TNSNAMES.ORA Network Configuration File");
  // The time-out is set before the registry file is copied, so the copy holds it too. It bounds
  // how long a sqlplus that waits for a lock can hold up the test.
  platform::registry::WriteDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit\\Setup",
                                 "ProgramTimeoutSeconds", 20);
  const std::string registry = f.Dir().File("oracle/registry.ini");
  fs::copy_file(getenv("TAV_REGISTRY"), registry);
  const std::string oldRegistry = getenv("TAV_REGISTRY");
  // From here on, this process and the tools it starts use the copy in the Oracle home. The
  // results are collected without any ASSERT until the variable is restored, because an early
  // return would leave later tests with this registry.
  setenv("TAV_REGISTRY", registry.c_str(), 1);
  // A sqlplus that waits for the folder's lock is killed after the time-out: its step fails.
  const int32_t names = ValidateDVKORDetails();
  const int32_t product = ValidateTAVDetails("TAVOWNER", kOwnerPassword, "TAV_v3_0", "1521", "dbhost", f.Spool().c_str());
  const int32_t result = CreateDVKORLink("TAVOWNER", kOwnerPassword, "TAV_v3_0", f.Spool().c_str());
  // This has to be read before the variable is put back, as the link was written into the copy.
  const std::string link = platform::registry::ReadString(db::kLinksKey, "TAV_DVKOR").value_or("");
  setenv("TAV_REGISTRY", oldRegistry.c_str(), 1);
  EXPECT_EQ(0, names);
  EXPECT_EQ(0, product);
  EXPECT_EQ(0, result) << f.Debug();
  EXPECT_EQ("DVKOR", link);
}

// The name file and the product's settings file keep the mode an administrator gave them.
TEST(OracleNameFile, ModesAreKept) {
  OracleFixture f;
  f.AddCatalog("orcl");
  const std::string names = f.Dir().Write("oracle/network/admin/tnsnames.ora", "# names\n");
  // Both files get modes that a plain replacement would not be likely to produce, 0640 here and
  // 0600 below, so a step that writes a new file has to carry the old mode over.
  fs::permissions(names, fs::perms(0640));
  ASSERT_EQ(0, ValidateTAVDetails("TAVOWNER", kOwnerPassword, "orcl", "1521", "dbhost", f.Spool().c_str()));
  EXPECT_EQ(fs::perms(0640), fs::status(names).permissions() & fs::perms::mask);
  const std::string props = f.Install().BaseFolder() + "/tavdatabase.props";
  std::ofstream(props) << "old\n";
  fs::permissions(props, fs::perms(0600));
  ASSERT_EQ(0, CreateTAVDBProps(f.Install().BaseFolder().c_str(), "TAVOWNER", kOwnerPassword, "h", "orcl", "1521"));
  EXPECT_EQ(fs::perms(0600), fs::status(props).permissions() & fs::perms::mask);
}

TEST(ProvisorLibrary, ExportsAllTwentySevenFunctions) {
  // RTLD_NOW resolves the library's symbols while it is loaded, so an unresolved one fails here
  // with a message and not at a later call. RTLD_LOCAL keeps its symbols from being used by
  // libraries loaded afterwards.
  void* library = dlopen(TAV_PROVISOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  const char* names[] = {"RunProgram", "ExecSQL", "CreateDatabase", "EditGlobalSettings", "LoadData", "CreateDSN",
                         "DeleteDSN", "ServiceInstall", "ServiceStart", "IsValidOS", "ServiceStop", "ValidAccount",
                         "ServiceStatus", "KORDSNName", "WIBCONFIG", "CreateOracleDatabase", "LoadOracleData",
                         "ValidateTAVDetails", "CreateTAVDBProps", "ValidateDVKORDetails", "CreateDVKORLink",
                         "LoadJpnOracleDatabase", "LoadOracleDatabase", "isLocalDatabase", "usedatabase",
                         "deletedatabase", "DoTransaction"};
  EXPECT_EQ(27u, std::size(names));
  // dlsym looks the names up exactly as written, so a function exported under a C++ mangled name
  // would not be found. Callers that bind by name depend on the same spelling, including the
  // lower-case ones.
  for (const char* name : names) EXPECT_NE(nullptr, dlsym(library, name)) << name;
  dlclose(library);
}

}  // namespace

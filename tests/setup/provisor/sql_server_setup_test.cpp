/*
 * Takes the product database through its life with the installer's functions: create, load, query,
 * detach and attach, drop. Each fixture is a fresh server, and results are judged by return code,
 * by the exact text of the set-up log, by debug lines and by rows read straight from the catalog
 * file. The log is appended to and never cleared by the functions, so tests remove it when they
 * want one call's text. Success is not one number: ExecSQL and usedatabase answer 1, the others
 * mostly 0.
 */
#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/database/catalog_handle.h"
#include "platform/database/recordset.h"
#include "platform/database/sql_translator.h"
#include "platform/process/process.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/data_source.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/provisor_exports.h"
#include "tests/setup/provisor/sql_server_fixture.h"

namespace {

namespace db = platform::database;
namespace fs = std::filesystem;
using tavtest::FileExists;
using tavtest::ReadFile;
using tavtest::SqlServerFixture;

// The value does not fit a signed 32-bit number, so the cast makes it negative: -2147217900, the
// number that the debug line shows.
constexpr int32_t kCommandFailed = static_cast<int32_t>(0x80040E14);

class SetupDebugCapture {
 public:
  SetupDebugCapture() {
    // The sink writes into this object's text, so it must be cleared before the object goes.
    setup::SetDebugSink([this](const std::string& line) { text += line + "\n"; });
  }
  ~SetupDebugCapture() { setup::SetDebugSink({}); }
  std::string text;
};

// Rows of a query on a catalog file, each row's fields joined by "|".
std::vector<std::string> Rows(const std::string& file, const std::string& sql) {
  db::Error error;
  std::unique_ptr<db::CatalogHandle> h = db::CatalogHandle::Open(file, false, &error);
  // A failure comes back as a row of text, so the caller's comparison fails and shows the reason.
  if (!h) return {"cannot open " + file};
  std::shared_ptr<db::Recordset> rs;
  if (!h->Execute(db::SqlTranslator("x").Translate(sql), {}, &rs, nullptr, &error) || !rs)
    return {"failed: " + error.description};
  std::vector<std::string> rows;
  // Starts as true so that the loop is not entered if IsEOF leaves the flag unset.
  bool eof = true;
  rs->IsEOF(&eof);
  while (!eof) {
    std::string row;
    for (int i = 0; i < rs->GetFieldCount(); ++i) {
      db::Value v;
      // Stays for a null field and for one that can't be read, so the two look the same in the
      // result.
      std::string text = "NULL";
      if (rs->GetValue(i, &v) && !v.IsNull()) v.ToText(&text);
      row += (i ? "|" : "") + text;
    }
    rows.push_back(row);
    rs->MoveNext();
    rs->IsEOF(&eof);
  }
  return rows;
}

const char* kSqlServer = "localhost";

TEST(CreateDatabase, CreatesTheDatabaseAndItsTablesFromTheKit) {
  SqlServerFixture f;
  EXPECT_EQ(0, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
  // The log has no line break after its last message; the break between the two comes with the
  // second one.
  EXPECT_EQ("Database TAV_V3_0 sucessfully created\nTables TAV_v3_0 sucessfully created", ReadFile(f.Log()));
  ASSERT_TRUE(f.HasCatalog("TAV_V3_0"));
  EXPECT_EQ(0, LoadData(kSqlServer, f.Work().c_str(), "en"));

  // The same tables and reference rows as the schema command's catalog.
  std::string made = f.Catalogs() + "/TAV_V3_0.sqlite";
  std::string reference = std::string(TAV_CATALOG_TEMPLATE_DIR) + "/TAV_v3_0.sqlite";
  const std::string tables = "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name";
  std::vector<std::string> names = Rows(reference, tables);
  // Guards the comparison below: a failed query gives a single row, and two equal failure texts
  // would otherwise pass as equal table lists.
  ASSERT_GT(names.size(), 20u);
  EXPECT_EQ(names, Rows(made, tables));
  for (const char* table : {"Supported_Software", "Supported_Servers", "Supported_NICs", "Analysis_Message",
                            "Action_Message", "Supported_SCSI_Drives"}) {
    SCOPED_TRACE(table);
    // Sorted by the first two columns, so the order in which the rows were loaded does not count.
    std::string all = std::string("SELECT * FROM ") + table + " ORDER BY 1, 2";
    std::vector<std::string> want = Rows(reference, all);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(want, Rows(made, all));
  }
}

TEST(CreateDatabase, SkipFlagExistingDatabaseAndFailingScript) {
  {
    SCOPED_TRACE("skip flag: no create statement, the script still runs");
    SqlServerFixture f;
    // The database is made by hand first, because the last argument of 1 tells CreateDatabase that
    // it exists already. ExecSQL answers 1 when the statement ran.
    ASSERT_EQ(1, ExecSQL("Provider=sqloledb; Data Source=localhost; Initial Catalog = master; Integrated Security=SSPI;",
                         "create database TAV_V3_0"));
    EXPECT_EQ(0, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 1));
    EXPECT_EQ("Tables TAV_v3_0 sucessfully created", ReadFile(f.Log()));
    // A count of 0 and not a failure shows that the table exists but is empty: CreateDatabase
    // makes tables, and only LoadData fills them.
    EXPECT_EQ(std::vector<std::string>{"0"},
              Rows(f.Catalogs() + "/TAV_V3_0.sqlite", "SELECT count(*) FROM Supported_Software"));
  }
  {
    SCOPED_TRACE("database present: the create fails and no script runs");
    SqlServerFixture f;
    ASSERT_EQ(1, ExecSQL("Provider=sqloledb; Data Source=localhost; Initial Catalog = master; Integrated Security=SSPI;",
                         "create database TAV_V3_0"));
    SetupDebugCapture debug;
    EXPECT_EQ(kCommandFailed, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
    EXPECT_EQ("Error in Creating Database TAV_V3_0", ReadFile(f.Log()));
    EXPECT_NE(std::string::npos, debug.text.find("exec sql create database TAV_V3_0 -2147217900 "));
    EXPECT_NE(std::string::npos, debug.text.find("already exists"));
    // No table at all in the catalog proves that the script was not started after the failed
    // create.
    EXPECT_EQ(std::vector<std::string>{"0"},
              Rows(f.Catalogs() + "/TAV_V3_0.sqlite", "SELECT count(*) FROM sqlite_master"));
  }
  {
    SCOPED_TRACE("a failing script");
    SqlServerFixture f;
    // Replaces the kit's script. The first batch is valid and the second lacks a table name, so
    // the database is created but the tables step answers 1.
    f.Dir().Write("work/TAV_v4_0.sql", "CREATE TABLE Good (A int)\ngo\nCREATE TABLE (\ngo\n");
    EXPECT_EQ(1, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
    EXPECT_EQ("Database TAV_V3_0 sucessfully created\nError in creating Tables of TAV_V3_0", ReadFile(f.Log()));
  }
  {
    SCOPED_TRACE("a database made without its tables goes again, so the next run makes it whole");
    SqlServerFixture f;
    // Without the tool the tables step can't start and answers 2, after the database was already
    // created.
    fs::remove(f.Work() + "/osql");
    EXPECT_EQ(2, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0)) << "osql not found";
    EXPECT_FALSE(f.HasCatalog("TAV_V3_0"));
    fs::create_symlink(TAV_OSQL, f.Work() + "/osql");
    EXPECT_EQ(0, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
    // Two runs appended to the same log with nothing between them, so the first run's error and
    // the second run's first message stand side by side.
    EXPECT_EQ("Database TAV_V3_0 sucessfully created\nError in creating Tables of TAV_V3_0"
              "Database TAV_V3_0 sucessfully created\nTables TAV_v3_0 sucessfully created",
              ReadFile(f.Log()));
    // With the skip flag the database is the caller's: it stays.
    fs::remove(f.Work() + "/osql");
    EXPECT_EQ(2, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 1));
    EXPECT_TRUE(f.HasCatalog("TAV_V3_0"));
  }
  {
    SCOPED_TRACE("a name that is not a plain identifier is refused");
    SqlServerFixture f;
    // The name would become part of a SQL statement, so the second command inside it must never
    // reach the server; master being there still shows that it did not.
    EXPECT_EQ(setup::kInvalidArgumentResult,
              CreateDatabase(kSqlServer, "x; drop database master", f.Work().c_str(), f.Log().c_str(), 0));
    EXPECT_TRUE(f.HasCatalog("master"));
  }
}

TEST(LoadData, ListsLanguagesAndLinesWithoutATab) {
  // Only the exact text "ja" picks the Japanese list; "JA" and "ja-JP" get the English one like
  // "en". The common list is loaded before the language list, which the order of the rows shows.
  struct Case {
    const char* language;
    std::vector<std::string> want;
  } cases[] = {
      {"ja", {"Linux", "Windows", "Japanese-OS"}},
      {"JA", {"Linux", "Windows", "English-OS"}},
      {"ja-JP", {"Linux", "Windows", "English-OS"}},
      {"en", {"Linux", "Windows", "English-OS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // Made without the kit, so that the lists and data files written below are the only ones in
    // the work folder.
    SqlServerFixture f("", false);
    ASSERT_EQ(1, ExecSQL("Provider=sqloledb; Data Source=localhost; Initial Catalog = master;", "create database TAV_V3_0"));
    ASSERT_EQ(1, ExecSQL("Provider=sqloledb; Data Source=localhost; Initial Catalog = TAV_V3_0;",
                         "CREATE TABLE Supported_Software (OS_Name nvarchar(64) NOT NULL)"));
    // A line without a tab names both the data file and the table; the last line ends with a line break.
    f.Dir().Write("work/Supported_Software", "Linux\nWindows\n");
    f.Dir().Write("work/DataLoad.txt", "Supported_Software\n");
    f.Dir().Write("work/jpn.dat", "Japanese-OS\n");
    f.Dir().Write("work/eng.dat", "English-OS\n");
    // The third field plays no part. The English list below has no line break at its end, and its
    // only line must still be loaded.
    f.Dir().Write("work/DataLoadJpn.txt", "jpn.dat\tSupported_Software\tignored\n");
    f.Dir().Write("work/DataLoadEng.txt", "eng.dat\tSupported_Software");
    EXPECT_EQ(0, LoadData(kSqlServer, f.Work().c_str(), c.language));
    EXPECT_EQ(c.want, Rows(f.Catalogs() + "/TAV_V3_0.sqlite", "SELECT OS_Name FROM Supported_Software ORDER BY rowid"));
  }
  {
    SCOPED_TRACE("a missing list, then a failing load");
    SqlServerFixture f("", false);
    // The work folder has no DataLoad.txt yet, so the first list can't be read.
    EXPECT_EQ(-1, LoadData(kSqlServer, f.Work().c_str(), "en"));
    f.Dir().Write("work/DataLoad.txt", "missing.dat\tNo_Such_Table\n");
    EXPECT_EQ(-1, LoadData(kSqlServer, f.Work().c_str(), "en")) << "the language list is missing: nothing runs";
    // An empty list is enough to be present. Now the common list runs, and its load of a missing
    // file into a missing table gives 1 instead of -1.
    f.Dir().Write("work/DataLoadEng.txt", "");
    EXPECT_EQ(1, LoadData(kSqlServer, f.Work().c_str(), "en"));
  }
}

TEST(DoTransaction, AnswersWhetherTheProductDatabaseAnswers) {
  SqlServerFixture f;
  SetupDebugCapture debug;
  // The fixture starts with only the master catalog, so the product database can't answer yet.
  EXPECT_EQ(-1, DoTransaction(kSqlServer, f.Log().c_str()));
  EXPECT_EQ("Transaction Failed", ReadFile(f.Log()));
  EXPECT_NE(std::string::npos, debug.text.find("exec sql Select count(*) from Supported_Software"));
  ASSERT_EQ(0, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
  fs::remove(f.Log());
  // The tables are there but LoadData was not called: a count of 0 rows is still an answer and
  // counts as success.
  EXPECT_EQ(0, DoTransaction(kSqlServer, f.Log().c_str()));
  EXPECT_EQ("Transaction Successful", ReadFile(f.Log()));
}

TEST(DeleteDatabase, DropsOrKeepsItsScript) {
  SqlServerFixture f;
  // There is no database to drop, so the call fails and its script stays in the work folder. After
  // the successful drop below the script is removed.
  EXPECT_EQ(-1, deletedatabase(kSqlServer, f.Work().c_str(), "unused"));
  EXPECT_EQ("drop database TAV_V3_0\ngo", ReadFile(f.Work() + "/delete.sql"));
  ASSERT_EQ(0, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
  EXPECT_EQ(0, deletedatabase(kSqlServer, f.Work().c_str(), nullptr));
  EXPECT_FALSE(FileExists(f.Work() + "/delete.sql"));
  EXPECT_FALSE(f.HasCatalog("TAV_V3_0"));
}

// A symbolic link planted at the name of a script the set-up writes into its work folder
// is replaced by the script, never written through.
TEST(WorkFiles, ALinkAtAScriptsNameIsNotFollowed) {
  struct Case {
    const char* script;
    std::function<void(const SqlServerFixture&)> run;
  } cases[] = {
      {"delete.sql", [](const SqlServerFixture& f) { deletedatabase(kSqlServer, f.Work().c_str(), nullptr); }},
      {"attachDetachTAVDB.sql",
       [](const SqlServerFixture& f) { usedatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SqlServerFixture f;
    const std::string victim = f.Dir().Write("victim.txt", "not the set-up's\n");
    fs::create_symlink(victim, f.Work() + "/" + c.script);
    // What the call answers does not matter here, only what became of the link and its target. The
    // first case runs without a product database, so its drop fails.
    c.run(f);
    EXPECT_EQ("not the set-up's\n", ReadFile(victim));
    // This is false for a plain file and also for a missing name, so a script that was deleted
    // after use passes as well.
    EXPECT_FALSE(fs::is_symlink(f.Work() + "/" + c.script));
  }
}

// A link planted at the query tool's output file or at the set-up log: neither is written
// or read through; the log's link is refused with its reason, the output's link goes.
TEST(UseDatabase, LinksAtItsOutputAndItsLogAreNotFollowed) {
  for (const char* at : {"work/log.txt", "setup.log"}) {
    SCOPED_TRACE(at);
    SqlServerFixture f;
    ASSERT_EQ(0, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
    ASSERT_EQ(1, isLocalDatabase());
    // Clears the text that CreateDatabase logged, so that the check at position 0 below sees only
    // what usedatabase writes.
    fs::remove(f.Log());
    std::string debug;
    // The sink refers to the local string, so the previous one is put back right after the call.
    setup::DebugSink old = setup::SetDebugSink([&debug](const std::string& line) { debug += line + "\n"; });
    const std::string victim = f.Dir().Write("victim.txt", "not the set-up's\n");
    // create_symlink needs a free name. Removing a file that is not there is no error, so this
    // serves both paths.
    fs::remove(f.Dir().File(at));
    fs::create_symlink(victim, f.Dir().File(at));
    usedatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 1);
    setup::SetDebugSink(old);
    EXPECT_EQ("not the set-up's\n", ReadFile(victim));
    if (std::string(at) == "setup.log") {
      EXPECT_TRUE(fs::is_symlink(f.Log()));
      // "Too many levels of symbolic links" is the system's text for ELOOP, which an open that
      // refuses to follow links gives when it meets one.
      EXPECT_NE(std::string::npos, debug.find("The set-up could not append to " + f.Log() + ": Too many levels of "
                                              "symbolic links (a symbolic link stands at its name)"))
          << debug;
    } else {
      EXPECT_FALSE(fs::is_symlink(f.Work() + "/log.txt"));
      // The detach message at the very start shows that replacing the link did not stop the work
      // itself.
      EXPECT_EQ(0u, ReadFile(f.Log()).find("Dettached the database successfully...."));
    }
  }
}

// The query tool never writes its output through a link at the output's name.
TEST(QueryTool, ALinkAtItsOutputIsRefused) {
  SqlServerFixture f;
  const std::string victim = f.Dir().Write("victim.txt", "not the tool's\n");
  const std::string output = f.Dir().File("out.txt");
  fs::create_symlink(victim, output);
  platform::process::RunOptions options;
  options.keepErrors = true;
  // The tool is run directly here, so its own refusal is tested apart from the set-up functions
  // that call it.
  auto r = platform::process::Run(TAV_OSQL, {"-S", kSqlServer, "-Q", "select 1", "-o", output, "-E"}, options);
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.errors.find("(a symbolic link stands at its name)")) << r.errors;
  EXPECT_EQ("not the tool's\n", ReadFile(victim));
  fs::remove(output);
  // The same command succeeds once the link is gone, so the link was the only cause of the
  // failure.
  EXPECT_TRUE(platform::process::Run(TAV_OSQL, {"-S", kSqlServer, "-Q", "select 1", "-o", output, "-E"}).Succeeded());
  EXPECT_FALSE(ReadFile(output).empty());
}

TEST(UseDatabase, DetachesAndAttachesTheDatabaseFiles) {
  SqlServerFixture f;
  ASSERT_EQ(0, CreateDatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 0));
  ASSERT_EQ(0, LoadData(kSqlServer, f.Work().c_str(), "en"));
  ASSERT_EQ(1, isLocalDatabase());
  // Text is put into the log first to show that usedatabase appends to it. The odd bar marks where
  // the new messages begin.
  f.Dir().Write("setup.log", "earlier lines|");
  EXPECT_EQ(1, usedatabase(kSqlServer, "TAV_V3_0", f.Work().c_str(), f.Log().c_str(), 1));
  EXPECT_EQ("earlier lines|Dettached the database successfully....Attached the database successfully....",
            ReadFile(f.Log()));
  EXPECT_TRUE(f.HasCatalog("TAV_V3_0"));
  // The data file stands in the server's folder only between the two steps. After the attach it is
  // gone from there, and so are the script and the tool's output.
  EXPECT_FALSE(FileExists(f.DataRoot() + "/Data/TAV_V3_0.mdf"));
  EXPECT_FALSE(FileExists(f.Work() + "/attachDetachTAVDB.sql"));
  EXPECT_FALSE(FileExists(f.Work() + "/log.txt"));
  // The attached database still has its table and answers queries, so the round trip kept its
  // content.
  EXPECT_EQ(0, DoTransaction(kSqlServer, f.Log().c_str()));

  // A database that is not there: both steps fail and it does not answer.
  ASSERT_EQ(0, deletedatabase(kSqlServer, f.Work().c_str(), nullptr));
  fs::remove(f.Log());
  // Here 0 means that the database did not answer at the end. A failed detach does not stop the
  // attach, so both messages are logged, each followed directly by the tool's output with its 1>
  // and 2> prompts.
  EXPECT_EQ(0, usedatabase(kSqlServer, "Other_DB", f.Work().c_str(), f.Log().c_str(), 1));
  std::string log = ReadFile(f.Log());
  EXPECT_EQ(0u, log.find("Setup failed in detaching the database  with the below error1> 2> Msg"));
  EXPECT_NE(std::string::npos, log.find("Setup failed in attaching the database  with the below error1> 2> Msg"));
}

// SQL Server's form for a port (host,port) goes through every step that takes a server:
// the tools' -S, the connection strings, the data source; usedatabase reads the default
// instance's folders for it. The work folder may come as a Windows installer passes its
// folder properties, with a trailing backslash.
TEST(ServerWithAPort, TakenByEveryStep) {
  struct Case {
    const char* server;
    const char* folderEnd;
  } cases[] = {{"localhost,1433", ""}, {"localhost,1433", "\\"}, {"localhost", "\\\\"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + c.folderEnd);
    SqlServerFixture f;
    // The calls get the folder with one or two backslashes at its end, while the fixture looks in
    // the plain path. They must therefore cut the end off to find the kit.
    const std::string work = f.Work() + c.folderEnd;
    ASSERT_EQ(0, CreateDatabase(c.server, "TAV_V3_0", work.c_str(), f.Log().c_str(), 0));
    ASSERT_EQ(0, LoadData(c.server, work.c_str(), "en"));
    EXPECT_EQ(0, DoTransaction(c.server, f.Log().c_str()));
    ASSERT_EQ(1, isLocalDatabase());
    EXPECT_EQ(1, usedatabase(c.server, "TAV_V3_0", work.c_str(), f.Log().c_str(), 1));
    EXPECT_NE(std::string::npos, ReadFile(f.Log()).find("Attached the database successfully...."));
    ASSERT_EQ(0, CreateDSN("TAV Port DSN", c.server, "TAV_V3_0"));
    // The data source keeps the server text whole, with the port still in it.
    EXPECT_EQ(c.server, setup::ReadDataSourceValue("TAV Port DSN", "Server"));
    EXPECT_EQ(0, DeleteDSN("TAV Port DSN"));
    EXPECT_EQ(0, deletedatabase(c.server, work.c_str(), nullptr));
    EXPECT_FALSE(f.HasCatalog("TAV_V3_0"));
  }
}

TEST(IsLocalDatabase, HostNamesOfThisMachine) {
  // 1 means this machine and 2 another one. An empty host name counts as another machine and not
  // as an error.
  struct Case {
    const char* host;
    int32_t want;
  } cases[] = {{"localhost", 1}, {"(local)", 1}, {".", 1}, {"127.0.0.1", 1}, {"::1", 1},
               {"LOCALHOST", 1}, {"db-elsewhere.example", 2}, {"", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    SqlServerFixture f("", false);
    // Blanks stand on both sides of the name, so each case also needs them trimmed, and LOCALHOST
    // needs a comparison without regard to case.
    f.Dir().Write("manager/config/database.props", std::string("dv.Database.hostName= ") + c.host + " \n");
    EXPECT_EQ(c.want, isLocalDatabase());
  }
  SqlServerFixture f("", false);
  auto own = platform::process::Run("hostname", {});
  // The output of hostname brings its own line break, which ends the line in the file.
  f.Dir().Write("manager/config/database.props", "dv.Database.hostName=" + own.output);
  EXPECT_EQ(1, isLocalDatabase());
  fs::remove(f.Manager() + "/config/database.props");
  // Without the settings file there is nothing to judge by, which gives -1 rather than 2.
  EXPECT_EQ(-1, isLocalDatabase());
}

TEST(ExecSQL, RunsOneStatementOrAnswersItsCode) {
  SqlServerFixture f;
  const char* master = "Provider=sqloledb; Data Source=localhost; Initial Catalog = master; Integrated Security=SSPI;";
  EXPECT_EQ(1, ExecSQL(master, "create database Scratch_1"));
  // The same statement fails the second time because the database is there now; the drop after it
  // succeeds, so the failed call did no harm to it.
  EXPECT_EQ(kCommandFailed, ExecSQL(master, "create database Scratch_1"));
  EXPECT_EQ(1, ExecSQL(master, "drop database Scratch_1"));
  // A catalog that does not exist fails with a different code from a statement that fails in an
  // open database.
  EXPECT_EQ(static_cast<int32_t>(0x80004005),
            ExecSQL("Provider=sqloledb; Data Source=x; Initial Catalog = Nowhere;", "select 1"));
  // With null arguments the call has to return, and with anything but the success value.
  EXPECT_NE(1, ExecSQL(nullptr, nullptr));
}

}  // namespace

/*
 * Runs RUXDatabaseInterface against a TestInstallation, which supplies the settings files, the
 * password-store tool and the log text that the assertions read. The path tested leads from
 * settings to a connection string, to the global open, and on to short-lived local objects that
 * connect with the shared string and leave their errors both in themselves and in the log. The
 * connection string and the schema user are static, so a change to either reaches later objects.
 * The last test compares the two service forms: without database.props the engine's throws, while
 * the Tools form gives an empty text.
 */
#include "foundation/rux_database_interface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cwolk_exception.h"
#include "platform/process/process.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"
#include "tests/fakes/text_count.h"

namespace {

using tavtest::CountOf;
using tavtest::TestInstallation;

// What the fake password-store tool must receive as the host name.
std::string ThisHostName() {
  // The name is asked of the same machine at run time and stripped of its line break, so the
  // expected tool arguments hold on whichever host runs the test.
  return FirstLineWithoutBlanks(platform::process::Run("hostname", {}).output);
}

// The key also goes into the server name, so a test can tell from the name alone which row it
// read: key 2 gives 'server 2'.
std::string Row(int key) {
  return "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name) VALUES (" + std::to_string(key) +
         ", '2006-01-31 10:20:30', 'server " + std::to_string(key) + "')";
}

TEST(RUXDatabaseInterface, GlobalOpenThenLocalObjectsWork) {
  TestInstallation install;
  ASSERT_TRUE(install.ProductOpened()) << install.LogText();
  EXPECT_EQ("Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI",
            RUXDatabaseInterface::GetGlobalConnectionString());
  EXPECT_EQ("tavuser", RUXDatabaseInterface::GetSchemaUser());
  EXPECT_EQ(60, RUXDatabaseInterface::GetGlobalQueryTimeout());

  // A local object gets no connection string of its own; it opens with the global one that the
  // installation's open left behind.
  RUXDatabaseInterface db;
  ASSERT_TRUE(db.OpenConnection());
  EXPECT_TRUE(db.ExecuteQuery(Row(1)));
  EXPECT_TRUE(db.CloseConnection());
  // The temporary object was never opened, so the ExecuteFor... calls must open and close a
  // connection by themselves.
  EXPECT_EQ(1, RUXDatabaseInterface().ExecuteForIntValue("select count(*) as n from Server_Cfg", "n"));
  std::string name;
  EXPECT_TRUE(RUXDatabaseInterface().ExecuteForFieldValue("select Server_Name from Server_Cfg", "Server_Name", name));
  EXPECT_EQ("server 1", name);
  EXPECT_EQ("", install.LogText());
}

// Connections that cannot open (every request of a service tries one) log one line for the
// spell, over every object and thread, with the error; the count once one opens again; and
// the next spell its own line.
TEST(RUXDatabaseInterface, ConnectionsThatCannotOpenLogOneLineASpellAndTheCountOnceOneOpens) {
  TestInstallation install;
  // The string is shared by every object, so it is kept here and put back in each round; without
  // that no connection could open again and the spell would not end.
  const std::string kept = RUXDatabaseInterface::GetGlobalConnectionString();
  const std::string gone = "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_Gone;Integrated Security=SSPI";
  for (int spell = 1; spell <= 2; ++spell) {
    SCOPED_TRACE("spell " + std::to_string(spell));
    RUXDatabaseInterface::SetGlobalConnectionString(gone);
    for (int i = 0; i < 3; ++i) {
      RUXDatabaseInterface db;
      EXPECT_FALSE(db.OpenConnection());
      EXPECT_EQ("OpenConnection", db.GetErrorOperation());  // kept for every failure
      EXPECT_NE(std::string::npos, db.GetErrorDescription().find("does not exist"));
    }
    // A different object on a different thread makes the fourth failure. It must add to the same
    // count as the three above, which gives the 4 in the success line.
    std::thread other([] { EXPECT_FALSE(RUXDatabaseInterface().OpenConnection()); });
    other.join();
    RUXDatabaseInterface::SetGlobalConnectionString(kept);
    RUXDatabaseInterface db;
    EXPECT_TRUE(db.OpenConnection());
    EXPECT_TRUE(db.CloseConnection());
    // A second successful open must add no line, since the count was already told by the first
    // one.
    EXPECT_TRUE(RUXDatabaseInterface().OpenConnection());
    const std::string log = install.LogText();
    EXPECT_EQ(static_cast<size_t>(spell), CountOf(log, "OpenConnection failed.")) << log;
    EXPECT_EQ(static_cast<size_t>(spell), CountOf(log, "; further failures to open are not logged until a connection opens"));
    EXPECT_EQ(static_cast<size_t>(spell), CountOf(log, "OpenConnection succeeded after 4 failed attempts"));
    // Two lines a spell: the failure, with its error on that same line rather than in a block of
    // several, and the success with the count. After the second spell the log therefore holds 4
    // line breaks.
    EXPECT_EQ(static_cast<size_t>(2 * spell), CountOf(log, "\n")) << log;
  }
}

TEST(RUXDatabaseInterface, ExecuteSQLQueryStopsAtTheFailingStatement) {
  TestInstallation install;
  // The middle statement names a table that does not exist, so the first row shows what was done
  // before the failure and the third what was not tried after it.
  std::vector<std::string> statements = {Row(1), "INSERT INTO No_Such_Table (x) VALUES (1)", Row(3)};
  RUXDatabaseInterface db;
  ASSERT_TRUE(db.OpenConnection());
  EXPECT_FALSE(db.ExecuteSQLQuery(statements));
  // The list is emptied even though its last statement never ran, so a caller who wants to try
  // again must keep a copy.
  EXPECT_TRUE(statements.empty());
  EXPECT_TRUE(db.CloseConnection());

  // Row 1 stays: the list is not run as one transaction, and a failure does not undo the
  // statements before it.
  EXPECT_EQ(1, RUXDatabaseInterface().ExecuteForIntValue("select count(*) as n from Server_Cfg where TAV_Device_Key = 1", "n"));
  EXPECT_EQ(0, RUXDatabaseInterface().ExecuteForIntValue("select count(*) as n from Server_Cfg where TAV_Device_Key = 3", "n"));
  std::string log = install.LogText();
  EXPECT_EQ(1u, tavtest::CountOf(log, "ExecuteSQLQuery failed."));
  // Counting the bare word as well shows that no second error block was written under another
  // operation's name.
  EXPECT_EQ(1u, tavtest::CountOf(log, "failed."));
  EXPECT_EQ(1u, tavtest::CountOf(log, "Query = INSERT INTO No_Such_Table (x) VALUES (1)"));
  EXPECT_EQ(0u, tavtest::CountOf(log, "Query = " + Row(3)));
  // The error details outlive CloseConnection, so they can still be read after the connection is
  // gone.
  EXPECT_EQ("ExecuteSQLQuery", db.GetErrorOperation());

  // Not connected: the list stays, nothing is logged.
  std::vector<std::string> kept = {Row(4)};
  EXPECT_FALSE(db.ExecuteSQLQuery(kept));
  EXPECT_EQ(1u, kept.size());
  EXPECT_EQ(log, install.LogText());
}

TEST(RUXDatabaseInterface, AFailedStatementKeepsTheCodesLowestByte) {
  TestInstallation install;
  RUXDatabaseInterface db;
  ASSERT_TRUE(db.OpenConnection());
  EXPECT_FALSE(db.ExecuteQuery("select No_Such_Column from Server_Cfg"));
  // 0x80040E14: a statement the provider refused.
  EXPECT_EQ(20, db.GetErrorNumber());
  EXPECT_EQ("ExecuteQuery", db.GetErrorOperation());
  // The number in the text is the code's distance from 0x80040200: 0x80040E14 less that is 0xC14,
  // or 3092.
  EXPECT_EQ("IDispatch error #3092", db.GetErrorMessage());
  EXPECT_EQ("Invalid column name 'No_Such_Column'.", db.GetErrorDescription());
  std::string log = install.LogText();
  for (const char* line : {"ExecuteQuery failed.", "Error = 20", "Message = IDispatch error #3092",
                           "Description = Invalid column name 'No_Such_Column'.",
                           "Query = select No_Such_Column from Server_Cfg"})
    EXPECT_EQ(1u, tavtest::CountOf(log, line)) << line;
}

TEST(RUXDatabaseInterface, DescribeComErrorNumbersAndFallbackTexts) {
  struct Case { const char* name; uint32_t code; const char* message; int32_t number; const char* text; };
  // A message that came with the error wins and loses its line break. With an empty message the
  // text is built from the code: an IDispatch number when the code lies in that range, otherwise
  // the whole code in hex. The number is the lowest byte in each case, as in 0x80004005, which
  // gives 5.
  const Case cases[] = {
      {"statement failed", 0x80040E14u, "", 20, "IDispatch error #3092"},
      {"system text kept", 0x80004005u, "Unspecified error\r\n", 5, "Unspecified error"},
      {"outside the IDispatch range", 0x800A0E78u, "", 0x78, "Unknown error 0x800A0E78"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::database::Error e;
    e.code = static_cast<int32_t>(c.code);
    e.message = c.message;
    ComErrorText t = DescribeComError(e);
    EXPECT_EQ(c.number, t.iNumber);
    EXPECT_EQ(c.text, t.sMessage);
    EXPECT_EQ("", t.sDescription);
  }
}

// With several rows the last argument decides whether the set and the connection stay open. It
// does not decide the other cases shown: one row stays open with false, and no row closes the
// connection with true.
TEST(RUXDatabaseInterface, OpenAndGetRecordSetClosesOrKeepsSeveralRows) {
  TestInstallation install;
  {
    // The rows are added through an object of their own, because OpenAndGetRecordSet refuses an
    // object that is already connected.
    RUXDatabaseInterface db;
    ASSERT_TRUE(db.OpenConnection());
    for (int key : {1, 2, 3}) ASSERT_TRUE(db.ExecuteQuery(Row(key)));
  }
  const char* query = "select TAV_Device_Key from Server_Cfg order by TAV_Device_Key";
  {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    // The count is returned even though the rows can no longer be read, so this form suits a
    // caller who expects one row and treats more as an error.
    EXPECT_EQ(3, db.OpenAndGetRecordSet(query, rs, false));
    EXPECT_EQ(-1, rs.GetRecordCount());  // closed
    EXPECT_FALSE(db.CloseConnection());  // closed already
  }
  {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    EXPECT_EQ(3, db.OpenAndGetRecordSet(query, rs, true));
    std::vector<int32_t> keys;
    for (; !rs.IsEOF(); rs.MoveNext()) keys.push_back(rs.GetFieldInt("TAV_Device_Key"));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), keys);
    // Refused while connected: nothing runs, the open set stays.
    AdoRecordSet other;
    // A refusal returns 0, the same as a query that finds no row; the -1 from the untouched set is
    // what tells them apart here.
    EXPECT_EQ(0, db.OpenAndGetRecordSet(query, other, true));
    EXPECT_EQ(-1, other.GetRecordCount());
    // One call ends both, which is why the set reports -1 and the CloseConnection after it has
    // nothing left to close.
    db.CloseConnectionAndSet(rs);
    EXPECT_EQ(-1, rs.GetRecordCount());
    EXPECT_FALSE(db.CloseConnection());
  }
  {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    // A single row is kept open despite the false, so the caller must close the connection, and
    // the next OpenAndGetRecordSet on this object depends on that.
    EXPECT_EQ(1, db.OpenAndGetRecordSet("select Server_Name from Server_Cfg where TAV_Device_Key = 2", rs, false));
    EXPECT_EQ("server 2", rs.GetFieldValue("Server_Name"));
    EXPECT_TRUE(db.CloseConnection());
    EXPECT_EQ(0, db.OpenAndGetRecordSet("select Server_Name from Server_Cfg where TAV_Device_Key = 9", rs, true));
    EXPECT_FALSE(db.CloseConnection());
  }
  EXPECT_EQ("", install.LogText());
}

TEST(RUXDatabaseInterface, ASecondOpenIsRefusedAndTheConnectionStays) {
  TestInstallation install;
  RUXDatabaseInterface db;
  ASSERT_TRUE(db.OpenConnection());
  // The transaction serves as the proof: a rollback that succeeds, and a count of 0 afterwards,
  // show that the refused open neither replaced the connection nor ended the work on it.
  ASSERT_TRUE(db.BeginTransaction());
  EXPECT_TRUE(db.ExecuteQuery(Row(1)));
  EXPECT_FALSE(db.OpenConnection());
  // Still the same connection, inside the same transaction.
  EXPECT_TRUE(db.RollBackTransaction());
  EXPECT_TRUE(db.CloseConnection());
  EXPECT_EQ(0, RUXDatabaseInterface().ExecuteForIntValue("select count(*) as n from Server_Cfg", "n"));
  EXPECT_EQ("", install.LogText());

  // Not connected: everything answers false without a log line.
  EXPECT_FALSE(db.CloseConnection());
  EXPECT_FALSE(db.BeginTransaction());
  EXPECT_FALSE(db.CommitTransation());
  EXPECT_FALSE(db.RollBackTransaction());
  EXPECT_FALSE(db.ExecuteQuery(Row(2)));
  // A set that could not be opened reports -1 rather than 0, so it differs from a query that ran
  // and found nothing.
  EXPECT_EQ(-1, db.ExeGetRecordSet("select * from Server_Cfg").GetRecordCount());
  EXPECT_EQ("", install.LogText());
}

TEST(RUXDatabaseInterface, ExecuteForFieldValueFailuresAndAnOpenConnection) {
  TestInstallation install;
  {
    RUXDatabaseInterface db;
    ASSERT_TRUE(db.OpenConnection());
    ASSERT_TRUE(db.ExecuteQuery(Row(1)));
    // Server_Name is left out so that the row holds a null there; the "null value" case below
    // reads this row.
    ASSERT_TRUE(db.ExecuteQuery("INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time) VALUES (2, '2006-01-31 10:20:30')"));
    // Already open: the value is read and the connection stays open.
    std::string value;
    EXPECT_TRUE(db.ExecuteForFieldValue("select Server_Name from Server_Cfg where TAV_Device_Key = 1", "Server_Name", value));
    EXPECT_EQ("server 1", value);
    // Another insert on the same object shows that the read did not close a connection it had not
    // opened itself.
    EXPECT_TRUE(db.ExecuteQuery(Row(3)));
    EXPECT_TRUE(db.CloseConnection());
  }
  struct Case { const char* name; const char* query; const char* column; };
  const Case cases[] = {
      {"no row", "select Server_Name from Server_Cfg where TAV_Device_Key = 9", "Server_Name"},
      {"null value", "select Server_Name from Server_Cfg where TAV_Device_Key = 2", "Server_Name"},
      {"unknown column", "select Server_Name from Server_Cfg where TAV_Device_Key = 1", "OS_Name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The installation and its log are shared by the cases, so each one looks only at the text
    // added after this point.
    std::string before = install.LogText();
    RUXDatabaseInterface db;
    std::string value = "unchanged";
    EXPECT_FALSE(db.ExecuteForFieldValue(c.query, c.column, value));
    // On failure the output argument keeps what the caller put in it, so a default set beforehand
    // survives.
    EXPECT_EQ("unchanged", value);
    EXPECT_FALSE(db.CloseConnection());  // the call closed what it opened
    std::string added = install.LogText().substr(before.size());
    EXPECT_EQ(1u, tavtest::CountOf(added, "ExecuteForFieldValue failed."));
    EXPECT_EQ(1u, tavtest::CountOf(added, std::string("Query = ") + c.query));
    // The int form turns each of these failures into 0, which a caller cannot tell from a stored
    // 0. It runs after the log text was taken, so nothing it logs enters the counts above.
    EXPECT_EQ(0, RUXDatabaseInterface().ExecuteForIntValue(c.query, c.column));
  }
}

TEST(RUXDatabaseInterface, QueryTimeoutFile) {
  struct Case { const char* name; const char* content; int32_t want; };
  // The value is what follows the =, or the whole text when there is none, with blanks and line
  // breaks removed: " 1\n 5 \r\n" becomes 15. Anything that is not a positive number within 32
  // bits gives the default of 60.
  const Case cases[] = {
      {"zero", "Query_Timeout_Value=0", 60},
      {"letters", "Query_Timeout_Value=12x", 60},
      {"negative", "Query_Timeout_Value=-30", 60},
      {"empty value", "Query_Timeout_Value=", 60},
      {"beyond 32 bits", "Query_Timeout_Value=99999999999", 60},
      {"blank after = and a line break", "Query_Timeout_Value= 120\n", 120},
      {"blanks around, lines joined", "Query_Timeout_Value = 1\n 5 \r\n", 15},
      {"no =", "90", 90},
      {"key plays no part", "Other=45", 45},
  };
  TestInstallation install("MSSQL", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install.WriteBaseFile("Query_Timeout.txt", c.content);
    EXPECT_EQ(c.want, RUXDatabaseInterface().GetQueryTimeout());
    // A refused value is not corrected in the file; the default applies to the result alone.
    EXPECT_EQ(c.content, tavtest::ReadFile(install.BaseFolder() + "/Query_Timeout.txt"));
  }
  std::string path = install.BaseFolder() + "/Query_Timeout.txt";
  std::remove(path.c_str());
  EXPECT_EQ(60, RUXDatabaseInterface().GetQueryTimeout());
  // Only an absent file is written, and it then holds the default in the form the reader accepts.
  EXPECT_EQ("Query_Timeout_Value=60", tavtest::ReadFile(path));
}

TEST(RUXDatabaseInterface, SqlServerSettings) {
  struct Case { const char* name; const char* props; const char* dataSource; const char* user; };
  const Case cases[] = {
      {"plain host", "dv.Database.hostName=dbhost\n", "dbhost", ""},
      {"instance form", "dv.Database.hostName=dbhost\ndv.Database.instance=dbhost\\\\SQLTAV  \n", "dbhost\\SQLTAV", ""},
      {"instance no longer than host + 2", "dv.Database.hostName=dbhost\ndv.Database.instance=dbhost\\\\\n", "dbhost", ""},
      {"instance without a backslash kept whole", "dv.Database.hostName=h\ndv.Database.instance=SQLTAV\n", "h\\SQLTAV", ""},
      {"user after the domain", "dv.Database.hostName=h\ndv.Database.username=CORP\\\\tavsvc \n", "h", "tavsvc"},
      {"user without a backslash kept whole", "dv.Database.hostName=h\ndv.Database.username=tavsvc\n", "h", "tavsvc"},
      {"blank before = is another key", "dv.Database.hostName =x\ndv.Database.hostName=h\ndv.Database.username =A\\\\b\n", "h", ""},
      {"later line wins", "dv.Database.hostName=a\ndv.Database.hostName=b\n", "b", ""},
      {"a ; in a value cannot add a key", "dv.Database.hostName=h;Initial Catalog=x\n", "\"h;Initial Catalog=x\"", ""},
  };
  TestInstallation install("MSSQL", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The schema user is static and is not cleared when no user name is configured; without this
    // reset the tavsvc of an earlier case would show up in the later ones.
    RUXDatabaseInterface::SetSchemaUser("");
    install.WriteManagementConfig("database.props", c.props);
    RUXDatabaseInterface db;
    EXPECT_EQ(std::string("Provider=sqloledb;Data Source=") + c.dataSource +
                  ";Initial Catalog=TAV_v3_0;Integrated Security=SSPI",
              db.GetSqlServerDatabaseParameters());
    EXPECT_EQ("TAV_v3_0", db.GetDatabaseName());
    EXPECT_EQ(c.user, RUXDatabaseInterface::GetSchemaUser());
  }
}

TEST(RUXDatabaseInterface, OnlyExactlyOracleGivesTheOracleConnection) {
  struct Case { const char* type; bool oracle; };
  // The match depends on case but not on a blank at the end: "Oracle " counts as Oracle and
  // "oracle" does not. The other types here, the empty one included, give the SQL Server form.
  const Case cases[] = {{"MSSQL", false}, {"", false}, {"oracle", false}, {"Oracle ", true}, {"Oracle", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("type '") + c.type + "'");
    TestInstallation install(c.type);
    EXPECT_TRUE(install.ProductOpened()) << install.LogText();
    std::string connection = RUXDatabaseInterface::GetGlobalConnectionString();
    EXPECT_EQ(c.oracle, connection.rfind("Provider=OraOLEDB.Oracle;", 0) == 0) << connection;
    EXPECT_EQ(!c.oracle, connection.find("Initial Catalog=TAV_v3_0;") != std::string::npos) << connection;
  }
}

TEST(RUXDatabaseInterface, OraclePasswordComesFromTheStoreAndNeverReachesTheLog) {
  TestInstallation install("Oracle");
  ASSERT_TRUE(install.ProductOpened()) << install.LogText();
  EXPECT_EQ(std::string("Provider=OraOLEDB.Oracle;User ID=TAVOWNER;Password=") + TestInstallation::kPassword +
                ";Data Source=TAV_v3_0",
            RUXDatabaseInterface::GetGlobalConnectionString());
  EXPECT_EQ("TAVOWNER", RUXDatabaseInterface::GetSchemaUser());

  std::string host = ThisHostName();
  std::vector<std::string> calls = install.PasswordToolCalls();
  // This must stop the test when it fails, because the next lines index the first two calls.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ("-e|" + host + "|", calls[0]);
  // The store is asked twice: the first call passes the host name and yields the key text, and the
  // second hands that key over to get the password.
  EXPECT_EQ(std::string("-l|-x|QeTAVPassword|-k|") + TestInstallation::kKeyText + "|", calls[1]);

  // A local object works through the Oracle form too.
  EXPECT_EQ(0, RUXDatabaseInterface().ExecuteForIntValue("select count(*) as n from Server_Cfg", "n"));

  // A failing open on the same string logs its error, but no secret.
  install.WriteBaseFile("tavdatabase.props", "tav.Database.username=TAVOWNER\ntav.Database.databaseName=NOWHERE\n");
  EXPECT_FALSE(RUXDatabaseInterface().OpenGlobalConnection());
  std::string log = install.LogText();
  EXPECT_NE(std::string::npos, log.find("RUXDatabaseInterface - GetPassword()"));
  EXPECT_NE(std::string::npos, log.find("RUXDatabaseInterface - password extracted"));
  EXPECT_NE(std::string::npos, log.find("RUXDatabaseInterface - OpenGlobalConnection failed"));
  EXPECT_NE(std::string::npos, log.find("OpenGlocalConnection failed."));
  EXPECT_NE(std::string::npos, log.find("ORA-12500"));
  EXPECT_EQ(std::string::npos, log.find(TestInstallation::kPassword));
  EXPECT_EQ(std::string::npos, log.find(TestInstallation::kKeyText));
  // Looking for the key name too shows that the connection string is not logged at all, not even
  // with its value cut out.
  EXPECT_EQ(std::string::npos, log.find("Password="));
}

TEST(RUXDatabaseInterface, PasswordStoreOutputs) {
  struct Case { const char* name; const char* keyOut; const char* passwordOut; const char* keyArg; const char* password; };
  // The two outputs are read differently. The key joins all its lines, so "ab\ncd\n" gives abcd,
  // while the password is the first line alone, so an output that begins with a line break gives
  // an empty one. Blanks are removed from both.
  const Case cases[] = {
      {"first line, blanks removed", "ab cd\n", " pw 1 \nsecond\n", "abcd", "pw1"},
      {"key of several lines joined", "ab\ncd\n", "pw\n", "abcd", "pw"},
      {"empty password output", "k\n", "", "k", ""},
      {"password after a line break is lost", "k\n", "\npw\n", "k", ""},
  };
  TestInstallation install("MSSQL", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install.SetPasswordToolOutput(c.keyOut, c.passwordOut);
    size_t before = install.PasswordToolCalls().size();
    EXPECT_EQ(c.password, RUXDatabaseInterface().GetPassword());
    std::vector<std::string> calls = install.PasswordToolCalls();
    // One GetPassword makes two tool calls, even when the password comes back empty. The calls
    // pile up over the cases, hence the count taken before and the look at the last entry.
    ASSERT_EQ(before + 2, calls.size());
    EXPECT_EQ(std::string("-l|-x|QeTAVPassword|-k|") + c.keyArg + "|", calls.back());
  }
}

TEST(RUXDatabaseInterface, MissingSettingsFiles) {
  // The engine's form throws for database.props; the Tools service's form gives empty texts.
  TestInstallation install("MSSQL", false);
  std::string props = install.ManagementFolder() + "/config/database.props";
  std::remove(props.c_str());
  try {
    RUXDatabaseInterface().GetSqlServerDatabaseParameters();
    // Reached only when nothing was thrown; without it the test would pass in that case. The catch
    // is written out, rather than EXPECT_THROW, so that the code and the system's error number can
    // be read.
    ADD_FAILURE() << "no exception";
  } catch (const CWOLKException& e) {
    EXPECT_EQ(FileOpenFailed, e.GetCode());
    EXPECT_NE(0, e.GetOsError());
  }
  EXPECT_THROW(RUXDatabaseInterface().GetPassword(), CWOLKException);
  EXPECT_THROW(RUXDatabaseInterface().OpenGlobalConnection(), CWOLKException);
  RUXDatabaseInterface tools(DatabaseService::Tools);
  EXPECT_EQ("", tools.GetSqlServerDatabaseParameters());
  EXPECT_EQ("", tools.GetPassword());
  // Neither form got as far as the password tool: with database.props gone, GetPassword ends
  // before the first call.
  EXPECT_TRUE(install.PasswordToolCalls().empty());

  std::string global = install.ManagementFolder() + "/config/globalsettings.props";
  std::remove(global.c_str());
  EXPECT_THROW(RUXDatabaseInterface().OpenGlobalConnection(), CWOLKException);
  std::string before = install.LogText();
  EXPECT_FALSE(tools.OpenGlobalConnection());  // SQL Server form with an empty string
  std::string added = install.LogText().substr(before.size());
  EXPECT_NE(std::string::npos, added.find("RUXDatabaseInterface - OpenGlobalConnection started"));
  EXPECT_NE(std::string::npos, added.find("OpenGlocalConnection failed."));
  // The Tools form leaves the error block as the only sign of failure, without the closing line
  // that the engine's form writes in the Oracle test above.
  EXPECT_EQ(std::string::npos, added.find("OpenGlobalConnection failed"));

  // Without tavdatabase.props the Oracle string is empty: logged in the engine's form only.
  std::remove((install.BaseFolder() + "/tavdatabase.props").c_str());
  EXPECT_EQ("", RUXDatabaseInterface().GetOracleDatabaseParameters());
  EXPECT_NE(std::string::npos, install.LogText().find("TAVInstallDir - file not opened"));
  before = install.LogText();
  EXPECT_EQ("", tools.GetOracleDatabaseParameters());
  // The engine's call has already logged this text, so only what was added after the new mark is
  // searched.
  EXPECT_EQ(std::string::npos, install.LogText().substr(before.size()).find("file not opened"));
}

}  // namespace

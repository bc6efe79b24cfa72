/*
 * Runs ZR7DatabaseInterface against a temporary installation that supplies settings files, a
 * password tool and a log. Single statements and field queries work without a connection of the
 * caller's, while transactions and record sets need OpenConnection first. Results are judged by
 * return values, rows and counted log lines. An interface made for DatabaseService::Tools differs
 * from the default one in what it logs and in how it answers missing settings files.
 */
#include "foundation/zr7_database_interface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/cwolk_exception.h"
#include "platform/process/process.h"
#include "tests/fakes/test_installation.h"
#include "tests/fakes/text_count.h"

namespace {

using tavtest::TestInstallation;

// An empty name is written as a null, which the partial list test relies on. The name is put
// between quotes as it stands, so it must not contain one.
std::string Device(int key, const std::string& name) {
  return "INSERT INTO Devices (DeviceKey, Name, fullDNSName) VALUES (" + std::to_string(key) + ", " +
         (name.empty() ? "NULL" : "'" + name + "'") + ", NULL)";
}

TEST(ZR7DatabaseInterface, GlobalOpenThenStatementsOpenAndCloseByThemselves) {
  TestInstallation install;
  ASSERT_TRUE(install.ManagementOpened()) << install.LogText();
  EXPECT_EQ("Provider=sqloledb;Data Source=localhost;Initial Catalog=DVKOR;Integrated Security=SSPI",
            ZR7DatabaseInterface::GetGlobalConnectionString());
  EXPECT_EQ(60, ZR7DatabaseInterface::GetGlobalQueryTimeout());

  // No OpenConnection comes before these calls; they find their way by the global connection
  // string checked above.
  ZR7DatabaseInterface db;
  EXPECT_TRUE(db.ExecuteQuery(Device(1, "alpha")));
  EXPECT_TRUE(db.ExecuteSQLQuery({Device(2, "beta"), Device(3, "gamma")}));
  std::vector<std::string> names;
  EXPECT_TRUE(db.ExecuteForFieldValue("select Name from Devices order by DeviceKey", "Name", names));
  EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma"}), names);
  // No matching row counts as success, and the three names left from the query before are cleared.
  EXPECT_TRUE(db.ExecuteForFieldValue("select Name from Devices where DeviceKey = 9", "Name", names));
  EXPECT_TRUE(names.empty());

  ASSERT_TRUE(db.OpenConnection());
  EXPECT_EQ("DVKOR", db.GetDatabaseName());
  ASSERT_TRUE(db.BeginTransaction());
  // The record set runs on the connection opened above, inside its transaction, and must be read
  // before the rollback and close that follow.
  AdoRecordSet rs = db.ExeGetRecordSet("select DeviceKey from Devices");
  EXPECT_EQ(3, rs.GetRecordCount());
  EXPECT_TRUE(db.RollBackTransaction());
  EXPECT_TRUE(db.CloseConnection());
  EXPECT_EQ("", install.LogText());
}

TEST(ZR7DatabaseInterface, ExecuteForFieldValueTellsAPartialList) {
  TestInstallation install;
  ZR7DatabaseInterface db;
  ASSERT_TRUE(db.ExecuteSQLQuery({Device(1, "alpha"), Device(2, ""), Device(3, "gamma")}));
  const char* query = "select Name from Devices order by DeviceKey";
  std::vector<std::string> names;
  // The second device has no name. Reading stops at that null, so alpha stays in the list, gamma
  // is not reached, and false tells the caller that the list is incomplete.
  EXPECT_FALSE(db.ExecuteForFieldValue(query, "Name", names));
  EXPECT_EQ((std::vector<std::string>{"alpha"}), names);
  std::string log = install.LogText();
  EXPECT_EQ(1u, tavtest::CountOf(log, "ZR7 ExecuteForFieldValue failed."));
  EXPECT_EQ(1u, tavtest::CountOf(log, std::string("Query = ") + query));
  EXPECT_EQ(1u, tavtest::CountOf(log, "Description = \n"));  // a null carries no description

  EXPECT_FALSE(db.ExecuteForFieldValue("select Name from No_Such_Table", "Name", names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(2u, tavtest::CountOf(install.LogText(), "ZR7 ExecuteForFieldValue failed."));
}

// The statements run in order without a common transaction: alpha stays written although the
// second statement fails, and gamma is not tried.
TEST(ZR7DatabaseInterface, ExecuteSQLQueryStopsAtTheFailingStatement) {
  TestInstallation install;
  ZR7DatabaseInterface db;
  EXPECT_FALSE(db.ExecuteSQLQuery({Device(1, "alpha"), "INSERT INTO No_Such_Table (x) VALUES (1)", Device(3, "gamma")}));
  std::vector<std::string> names;
  EXPECT_TRUE(db.ExecuteForFieldValue("select Name from Devices", "Name", names));
  EXPECT_EQ((std::vector<std::string>{"alpha"}), names);
  std::string log = install.LogText();
  // Counting the bare word shows that the failure is logged once in total, not a second time under
  // another operation's name.
  EXPECT_EQ(1u, tavtest::CountOf(log, "failed."));
  EXPECT_EQ(1u, tavtest::CountOf(log, "ZR7 ExecuteSQLQuery failed."));
  EXPECT_EQ(1u, tavtest::CountOf(log, "Query = INSERT INTO No_Such_Table (x) VALUES (1)"));
  EXPECT_EQ("ZR7 ExecuteSQLQuery", db.GetErrorOperation());
}

TEST(ZR7DatabaseInterface, WithoutAConnection) {
  TestInstallation install;
  ZR7DatabaseInterface db;
  // Without an open connection, closing and the three transaction calls simply answer false and
  // leave the log empty.
  EXPECT_FALSE(db.CloseConnection());
  EXPECT_FALSE(db.BeginTransaction());
  EXPECT_FALSE(db.CommitTransation());
  EXPECT_FALSE(db.RollBackTransaction());
  EXPECT_EQ("", install.LogText());
  // A query needs the caller's connection; its absence is logged as the query's error.
  EXPECT_EQ(-1, db.ExeGetRecordSet("select Name from Devices").GetRecordCount());
  EXPECT_EQ(1u, tavtest::CountOf(install.LogText(), "ZR7 ExeGetRecordSet failed."));
}

TEST(ZR7DatabaseInterface, Settings) {
  struct Case { const char* name; const char* props; const char* connection; const char* user; };
  // Two backslashes in the file stand for one in the value. The part of the instance after its
  // backslash is appended to the host: dbhost\DV gives Data Source=dbhost\DV, and with nothing
  // after the backslash the host stands alone. A key with a blank before its = is passed over, and
  // blanks after a value are cut.
  const Case cases[] = {
      {"sql server", "dv.Database.hostName=dbhost\ndv.Database.databaseName=DVKOR  \n",
       "Provider=sqloledb;Data Source=dbhost;Initial Catalog=DVKOR;Integrated Security=SSPI", ""},
      {"instance form", "dv.Database.hostName=dbhost\ndv.Database.instance=dbhost\\\\DV\ndv.Database.databaseName=D\n",
       "Provider=sqloledb;Data Source=dbhost\\DV;Initial Catalog=D;Integrated Security=SSPI", ""},
      {"short instance ignored", "dv.Database.hostName=dbhost\ndv.Database.instance=dbhost\\\\\ndv.Database.databaseName=D\n",
       "Provider=sqloledb;Data Source=dbhost;Initial Catalog=D;Integrated Security=SSPI", ""},
      {"instance without a backslash kept whole", "dv.Database.hostName=h\ndv.Database.instance=DVINST\ndv.Database.databaseName=D\n",
       "Provider=sqloledb;Data Source=h\\DVINST;Initial Catalog=D;Integrated Security=SSPI", ""},
      {"blank before =", "dv.Database.hostName =x\ndv.Database.hostName=h\ndv.Database.databaseName =E\ndv.Database.databaseName=D\n",
       "Provider=sqloledb;Data Source=h;Initial Catalog=D;Integrated Security=SSPI", ""},
      {"username and dsn play no part", "dv.Database.hostName=h\ndv.Database.username=A\\\\b\ndv.Database.dsn=x\ndv.Database.databaseName=D\n",
       "Provider=sqloledb;Data Source=h;Initial Catalog=D;Integrated Security=SSPI", ""},
  };
  TestInstallation install("MSSQL", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install.WriteManagementConfig("database.props", c.props);
    // A new interface for each case reads the file just written.
    ZR7DatabaseInterface db;
    EXPECT_EQ(c.connection, db.GetSqlServerDatabaseParameters());
  }
  // The blank after dvadmin must not reach the connection string or GetUserName.
  install.WriteManagementConfig("database.props",
                                "dv.Database.databaseName=DVKOR\ndv.Database.adminUser=dvadmin \ndv.Database.hostName=h\n");
  ZR7DatabaseInterface oracle;
  EXPECT_EQ(std::string("Provider=OraOLEDB.Oracle;User ID=dvadmin;Password=") + TestInstallation::kPassword +
                ";Data Source=DVKOR",
            oracle.GetOracleDatabaseParameters());
  EXPECT_EQ("dvadmin", oracle.GetUserName());
  EXPECT_EQ(60, oracle.GetQueryTimeout());
}

TEST(ZR7DatabaseInterface, OraclePasswordFromTheStoreNeverLogged) {
  TestInstallation install("Oracle");
  ASSERT_TRUE(install.ManagementOpened()) << install.LogText();
  EXPECT_EQ(std::string("Provider=OraOLEDB.Oracle;User ID=dvadmin;Password=") + TestInstallation::kPassword +
                ";Data Source=DVKOR",
            ZR7DatabaseInterface::GetGlobalConnectionString());
  std::string host = FirstLineWithoutBlanks(platform::process::Run("hostname", {}).output);
  std::vector<std::string> calls = install.PasswordToolCalls();
  ASSERT_EQ(4u, calls.size());  // two for the product database, two for this one
  // The password takes two calls of the tool: the first passes the host name and yields the key,
  // the second passes that key and yields the password.
  EXPECT_EQ("-e|" + host + "|", calls[2]);
  EXPECT_EQ(std::string("-l|-x|EOBibgsSobudkar|-k|") + TestInstallation::kKeyText + "|", calls[3]);
  std::vector<std::string> names;
  EXPECT_TRUE(ZR7DatabaseInterface().ExecuteForFieldValue("select Name from Devices", "Name", names));

  // The engine's form writes nothing about the password; a failing open logs no secret.
  EXPECT_EQ(std::string::npos, install.LogText().find("ZR7DatabaseInterface - GetPassword()"));
  install.WriteManagementConfig("database.props", "dv.Database.databaseName=NOWHERE\ndv.Database.adminUser=dvadmin\n");
  // Unlike the default form, the Tools form logs its steps while it gets the password, so the log
  // has more to search here.
  ZR7DatabaseInterface tools(DatabaseService::Tools);
  EXPECT_FALSE(tools.OpenGlobalConnection());
  std::string log = install.LogText();
  EXPECT_NE(std::string::npos, log.find("ZR7DatabaseInterface - OpenGlobalConnection started"));
  EXPECT_NE(std::string::npos, log.find("ZR7DatabaseInterface - GetPassword()"));
  EXPECT_NE(std::string::npos, log.find("ZR7DatabaseInterface - password extracted"));
  // The odd spelling of the operation is what the log holds, so the text must match it letter for
  // letter.
  EXPECT_NE(std::string::npos, log.find("ZR7 OpenGlocalConnection failed."));
  EXPECT_NE(std::string::npos, log.find("ORA-12500"));
  EXPECT_EQ(std::string::npos, log.find(TestInstallation::kPassword));
  EXPECT_EQ(std::string::npos, log.find(TestInstallation::kKeyText));
  EXPECT_EQ(std::string::npos, log.find("Password="));
}

TEST(ZR7DatabaseInterface, PasswordStoreOutputs) {
  struct Case { const char* name; const char* keyOut; const char* passwordOut; const char* keyArg; const char* password; };
  // The key is the first line with its blanks removed, so "ab cd" becomes abcd; if the output
  // starts with a line break, all its lines are joined instead. The password is the first line
  // alone, so a leading line break leaves it empty.
  const Case cases[] = {
      {"key on its first line", "ab cd\nef\n", "pw\nsecond\n", "abcd", "pw"},
      {"key after a line break taken whole", "\nab\ncd\n", "pw\n", "abcd", "pw"},
      {"password after a line break is lost", "k\n", "\npw\n", "k", ""},
  };
  TestInstallation install("MSSQL", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install.SetPasswordToolOutput(c.keyOut, c.passwordOut);
    EXPECT_EQ(c.password, ZR7DatabaseInterface().GetPassword());
    EXPECT_EQ(std::string("-l|-x|EOBibgsSobudkar|-k|") + c.keyArg + "|", install.PasswordToolCalls().back());
  }
}

TEST(ZR7DatabaseInterface, MissingSettingsFiles) {
  TestInstallation install("MSSQL", false);
  std::remove((install.ManagementFolder() + "/config/database.props").c_str());
  // With database.props gone the default form throws from both builders, whereas the Tools form
  // below answers an empty string.
  EXPECT_THROW(ZR7DatabaseInterface().GetSqlServerDatabaseParameters(), CWOLKException);
  EXPECT_THROW(ZR7DatabaseInterface().GetOracleDatabaseParameters(), CWOLKException);
  try {
    ZR7DatabaseInterface().OpenGlobalConnection();
    ADD_FAILURE() << "no exception";
  } catch (const CWOLKException& e) {
    EXPECT_EQ(FileOpenFailed, e.GetCode());
  }
  ZR7DatabaseInterface tools(DatabaseService::Tools);
  EXPECT_EQ("", tools.GetSqlServerDatabaseParameters());
  EXPECT_EQ("", tools.GetOracleDatabaseParameters());

  std::remove((install.ManagementFolder() + "/config/globalsettings.props").c_str());
  // Without the global settings the default form still throws, so callers of either form have to
  // handle a different kind of failure.
  EXPECT_THROW(ZR7DatabaseInterface().OpenGlobalConnection(), CWOLKException);
  EXPECT_FALSE(tools.OpenGlobalConnection());  // empty connection string: a logged failure
  EXPECT_EQ(1u, tavtest::CountOf(install.LogText(), "ZR7 OpenGlocalConnection failed."));
  // The failed open leaves no usable string behind for later statements.
  EXPECT_EQ("", ZR7DatabaseInterface::GetGlobalConnectionString());
}

}  // namespace

#include "tools/service/tools_sql_dialect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "foundation/rux_database_interface.h"
#include "tests/fakes/test_installation.h"
#include "tests/fakes/text_count.h"

namespace {

using tavtest::TestInstallation;

// dbType as the settings file gives it; nullptr: the file is missing. Date columns as text take
// the Oracle form only for "Oracle", the literal openings the SQL Server form only for "MSSQL",
// so an opening made for any other value is removed again as it was made.
struct DialectCase { const char* name; const char* dbType; bool oracleColumns; bool oracleLiterals; };
const DialectCase kDialects[] = {
    {"SQL Server", "MSSQL", false, false},
    {"Oracle", "Oracle", true, true},
    {"empty type", "", false, true},
    {"type in other case", "ORACLE", false, true},
    {"settings file missing", nullptr, false, true},
};

TEST(ToolsSqlDialect, EveryHelperFollowsTheDatabaseType) {
  for (const auto& c : kDialects) {
    SCOPED_TRACE(c.name);
    TestInstallation install(c.dbType ? c.dbType : "MSSQL", false);
    if (!c.dbType) std::remove((install.ManagementFolder() + "/config/globalsettings.props").c_str());
    EXPECT_EQ(c.dbType ? c.dbType : "", TAVTools::ReadDatabaseType());
    const std::string type = c.dbType ? c.dbType : "";
    EXPECT_EQ(type == "MSSQL", TAVTools::IsSqlServerDatabase());
    EXPECT_EQ(type == "Oracle", TAVTools::IsOracleDatabase());

    EXPECT_EQ(c.oracleColumns ? "to_char ( max(b.sample_Time),'YYYY-MM-DD HH24:MI:SS' )"
                              : "convert (nvarchar(20) , max(b.sample_Time) , 120)",
              SqlDateAsText("nvarchar(20)", "max(b.sample_Time)", "120"));
    const std::string us = "10/17/2005 09:31:27 PM";
    const std::string literal = c.oracleLiterals ? "TIMESTAMP'2005-10-17 21:31:27" : "'" + us;
    EXPECT_EQ(literal, ToSqlDateLiteral(us));
    std::string inPlace = us;
    ToSqlDateLiteralInPlace(inPlace);
    EXPECT_EQ(literal, inPlace);

    const std::string iso = "2005-10-17 21:31:27";
    const std::string opening = c.oracleLiterals ? "TIMESTAMP'" : "'";
    EXPECT_EQ(opening + iso, PrefixSqlDate(iso));
    EXPECT_EQ(iso, StripSqlDatePrefix(PrefixSqlDate(iso)));
    EXPECT_EQ(us, StripSqlDatePrefix(PrefixSqlDate(us)));
    std::string prefixed = iso;
    PrefixSqlDateInPlace(prefixed);
    EXPECT_EQ(opening + iso, prefixed);
    EXPECT_EQ(" ", PrefixSqlDate(" "));
    std::string empty;
    PrefixSqlDateInPlace(empty);
    EXPECT_EQ("", empty);
    EXPECT_EQ("", ToSqlDateLiteral(""));
    EXPECT_EQ("", StripSqlDatePrefix(""));
    EXPECT_EQ(c.oracleLiterals ? "select to_char(sysdate,'MM/DD/YYYY') as currentdate from dual"
                       : "select convert(char(20),GETDATE (),101) as currentdate",
              GetCurrentDate("ignored"));

    // Page texts that are no dates never reach a statement.
    for (const char* hostile : {"x' OR 1=1", "10/17/2005'; DELETE FROM Server_Cfg --", "10/17/2005 09:31:27 pm", "x"}) {
      SCOPED_TRACE(hostile);
      EXPECT_EQ("", ToSqlDateLiteral(hostile));
      std::string text = hostile;
      ToSqlDateLiteralInPlace(text);
      EXPECT_EQ("", text);
      EXPECT_EQ(opening, PrefixSqlDate(hostile));
      text = hostile;
      PrefixSqlDateInPlace(text);
      EXPECT_EQ("", text);
    }
    // Texts of date characters that name no moment are no time in either dialect.
    for (const char* none : {"13/45/2005 09:31:27 AM", "2005-10-17 25:00:00", "12", "--", "02/30/2005"}) {
      SCOPED_TRACE(none);
      EXPECT_FALSE(ReadPageTime(none, nullptr));
      EXPECT_EQ(opening, PrefixSqlDate(none));
      std::string text = none;
      PrefixSqlDateInPlace(text);
      EXPECT_EQ("", text);
    }
    for (const char* time : {"2005-10-17 21:31:27", "10/17/2005 09:31:27 PM", "10/17/2005 21:31:27", "2005-10-17"}) {
      SCOPED_TRACE(time);
      std::string iso;
      EXPECT_TRUE(ReadPageTime(time, &iso));
      EXPECT_EQ(std::string(time).size() == 10 ? "2005-10-17 00:00:00" : "2005-10-17 21:31:27", iso);
    }

    // A value that is neither is logged once, however many statements read it; a missing one
    // is logged as missing.
    const size_t logged = tavtest::CountOf(install.LogText(), "is neither MSSQL nor Oracle");
    const size_t missing = tavtest::CountOf(install.LogText(), "no dbType in globalsettings.props: statements take");
    if (type == "MSSQL" || type == "Oracle") EXPECT_EQ(0u, logged + missing);
    else if (type == "ORACLE") EXPECT_EQ(1u, logged) << install.LogText();
    else EXPECT_EQ(0u, logged) << install.LogText();
    // (The missing file follows "ORACLE", so its note is always written.)
    if (type != "") EXPECT_EQ(0u, missing) << install.LogText();
    else if (!c.dbType) EXPECT_EQ(1u, missing) << install.LogText();
    else EXPECT_LE(missing, 1u) << install.LogText();
  }
}

TEST(ToolsSqlDialect, UsDatesBecomeIsoDates) {
  struct Case { const char* us; const char* iso; const char* oracleLiteral; };
  const Case cases[] = {
      {"10/17/2005 09:31:27 PM", "2005-10-17 21:31:00", "TIMESTAMP'2005-10-17 21:31:27"},
      {"10/17/2005 12:05:00 AM", "2005-10-17 00:05:00", "TIMESTAMP'2005-10-17 00:05:00"},
      {"10/17/2005 12:05:09 PM", "2005-10-17 12:05:00", "TIMESTAMP'2005-10-17 12:05:09"},
      {"10/17/2005 23:59:59 PM", "2005-10-17 23:59:00", "TIMESTAMP'2005-10-17 23:59:59"},
      {"10/17/2005 11:00:01 AM", "2005-10-17 11:00:00", "TIMESTAMP'2005-10-17 11:00:01"},
      {"1/15/2005 9:05:07 AM", "2005-01-15 09:05:00", "TIMESTAMP'2005-01-15 09:05:07"},
      {"2005-10-17 09:31:27 AM", nullptr, "TIMESTAMP'2005-10-17 09:31:27"},
      {"10-17-2005 9:31:27 PM", nullptr, "TIMESTAMP'2005-10-17 21:31:27"},
      {"2005/10/17 09:31:27 AM", "2005-10-17 09:31:00", "TIMESTAMP'2005-10-17 09:31:27"},
      // The display form, without AM or PM, keeps its seconds too.
      {"2005-10-17 21:31:27", nullptr, "TIMESTAMP'2005-10-17 21:31:27"},
      {"10/17/2005 07:10:31", nullptr, "TIMESTAMP'2005-10-17 07:10:31"},
  };
  TestInstallation install("Oracle", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.us);
    if (c.iso) EXPECT_EQ(c.iso, UsDateToIsoDate(c.us));
    EXPECT_EQ(c.oracleLiteral, ToSqlDateLiteral(c.us));
  }
}

// The literals and the current-date query run on the database in both dialects and name
// the same moment.
TEST(ToolsSqlDialect, StatementsRunInBothDialects) {
  for (const char* type : {"MSSQL", "Oracle"}) {
    SCOPED_TRACE(type);
    TestInstallation install(type);
    RUXDatabaseInterface db(DatabaseService::Tools);
    std::string value;
    ASSERT_TRUE(db.ExecuteForFieldValue(
        "SELECT " + SqlDateAsText("nvarchar(20)", ToSqlDateLiteral("1/5/2005 09:31:27 PM") + "'", "120") + " AS d",
        "d", value));
    EXPECT_EQ("2005-01-05 21:31:27", value);
    ASSERT_TRUE(db.ExecuteForFieldValue(
        "SELECT " + SqlDateAsText("nvarchar(20)", PrefixSqlDate("2005-01-05 21:31:27") + "'", "120") + " AS d", "d",
        value));
    EXPECT_EQ("2005-01-05 21:31:27", value);
    ASSERT_TRUE(db.ExecuteForFieldValue(GetCurrentDate(), "currentdate", value));
    EXPECT_TRUE(std::regex_search(value, std::regex("^[01][0-9]/[0-3][0-9]/20[0-9][0-9]"))) << value;
    EXPECT_EQ(std::string::npos, install.LogText().find("failed")) << install.LogText();
  }
}

}  // namespace

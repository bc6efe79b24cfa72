/*
 * Exercises the layer that runs SQL Server and Oracle statements on SQLite catalogs: date texts,
 * translation, transactions, the write queue, pooled handles and recordsets. The Database fixture
 * builds two catalogs from scripts before its tests. Statements go in through a Connection in
 * either dialect, and their rows come back through a Recordset, which Rows or ForwardRows turns
 * into one comparable text. The handle pool, the mapped size, the batch limits and the fault plan
 * are shared by the whole process, so tests clear or restore what they change.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock/clock.h"
#include "platform/database/catalog_builder.h"
#include "platform/database/catalog_folder.h"
#include "platform/database/catalog_handle.h"
#include "platform/database/connection.h"
#include "platform/database/date_text.h"
#include "platform/database/fault_plan.h"
#include "platform/database/handle_pool.h"
#include "platform/database/lock_wait_figures.h"
#include "platform/database/sql_translator.h"
#include "platform/database/statement_recorder.h"
#include "tests/fakes/catalog_map.h"
#include "tests/fakes/open_descriptors.h"
#include "tests/fakes/read_only_file.h"
#include "tests/fakes/temp_dir.h"

namespace db = platform::database;

namespace {

// Both strings name the same catalog. The provider decides which dialect's error texts come back,
// so many tests run the same steps over the two.
const char* kSqlServer = "Provider=sqloledb;Data Source=dbhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI";
const char* kOracle = "Provider=OraOLEDB.Oracle;User ID=tav;Password=s3cret;Data Source=TAV_v3_0";

std::string Fixture(const std::string& name) { return std::string(TAV_FIXTURES_DIR) + "/database/" + name; }

// Every row of a statement as "a|b;c|d", NULL for a null; "ERR: description" on failure.
std::string Rows(db::Connection& c, const std::string& sql, const std::vector<db::Parameter>& params = {}) {
  std::shared_ptr<db::Recordset> rs;
  if (!c.Execute(sql, params, &rs)) return "ERR: " + c.GetLastError().description;
  std::string out;
  bool eof = false;
  // IsEOF returns whether the call worked and puts the answer in eof, so the loop needs both: a
  // recordset that cannot answer ends it too.
  while (rs->IsEOF(&eof) && !eof) {
    if (!out.empty()) out += ";";
    for (int i = 0; i < rs->GetFieldCount(); ++i) {
      db::Value v;
      std::string text;
      rs->GetValue(i, &v);
      // ToText fails for a null, which is how a null is told from an empty text. A stored text
      // NULL would look the same in the result.
      out += (i ? "|" : "") + (v.ToText(&text) ? text : std::string("NULL"));
    }
    rs->MoveNext();
  }
  return out;
}

// Gives each test newly built TAV_v3_0 and DVKOR catalogs in a folder of its own. The registry
// text names that folder and defines the link TAV_DVKOR, through which Oracle statements reach
// DVKOR.
class Database : public ::testing::Test {
 protected:
  void SetUp() override {
    tavtest::UseTestCatalogMap();
    m_pRegistry = std::make_unique<tavtest::TempRegistry>(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" + m_dir.path() +
        "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database\\Links]\nTAV_DVKOR=DVKOR\n");
    db::Error e;
    // Replacing is switched off by the `false`, so the call would fail if a catalog of this name
    // were already in the folder.
    ASSERT_TRUE(db::CreateCatalog(m_dir.path(), "TAV_v3_0", {Fixture("product.sql")}, false, &e)) << e.description;
    ASSERT_TRUE(db::CreateCatalog(m_dir.path(), "DVKOR", {Fixture("management.sql")}, false, &e)) << e.description;
  }
  // Handles wait in the pool after their connections have closed. They are let go here, while the
  // folder of the catalogs still exists, because TearDown runs before the members are destroyed.
  void TearDown() override { db::HandlePool::Clear(); }

  // Declared before the registry, whose text contains this folder's path, and therefore destroyed
  // after it.
  tavtest::TempDir m_dir;
  std::unique_ptr<tavtest::TempRegistry> m_pRegistry;
};

struct DateCase { const char* text; const char* want; };  // want null: not a date
// The year needs four digits, so 10/01/05 is refused, and with slashes or dashes a leading month
// comes before the day. 12:05 AM becomes 00:05, while a PM after 23:59:59 changes nothing. A time
// alone is placed on 1900-01-01, and a fraction of a second is dropped. The calendar is checked:
// 29 February passes for 2004 and fails for 2005.
const DateCase kDates[] = {
    {"2005-10-03 09:15:12", "2005-10-03 09:15:12"},
    {"10/03/2005 09:15:12", "2005-10-03 09:15:12"},
    {"10/3/2005 9:15:12 AM", "2005-10-03 09:15:12"},
    {"10/17/2005 09:31:27 PM", "2005-10-17 21:31:27"},
    {"10/17/2005 12:05:00 AM", "2005-10-17 00:05:00"},
    {"10/17/2005 12:05:00 PM", "2005-10-17 12:05:00"},
    {"10/31/2005 23:59:59 PM", "2005-10-31 23:59:59"},
    {"10-01-2005 00:00:00 AM", "2005-10-01 00:00:00"},
    {"10/01/2005", "2005-10-01 00:00:00"},
    {"2005-10-01", "2005-10-01 00:00:00"},
    {"2005/1/2 3:04", "2005-01-02 03:04:00"},
    {"2005-10-03T09:15:12.250", "2005-10-03 09:15:12"},
    {" 2004-02-29 00:00:00 ", "2004-02-29 00:00:00"},
    {"2005-02-29 00:00:00", nullptr},
    {"13/01/2005", nullptr},
    {"10/01/05", nullptr},
    {"2005-10-03 24:00:00", nullptr},
    {"1234", nullptr},
    {"abc", nullptr},
    {"2005-10-03 09:15:12 x", nullptr},
    {"12:00 PM", "1900-01-01 12:00:00"},
    {"9:05", "1900-01-01 09:05:00"},
    {"12:00 PM x", nullptr},
    {"0000-01-01 00:00:00", nullptr},
    {"2005-1-03 09:15:12", "2005-01-03 09:15:12"},
};

TEST(DatabaseDates, NormalisedToStoredForm) {
  for (const auto& c : kDates) {
    SCOPED_TRACE(c.text);
    // The preset shows that a refused text leaves the output alone; callers can rely on keeping
    // what they had.
    std::string out = "unchanged";
    EXPECT_EQ(c.want != nullptr, db::NormalizeDateText(c.text, &out));
    EXPECT_EQ(c.want ? c.want : "unchanged", out);
    // Texts already in the stored form are kept without normalising.
    EXPECT_EQ(c.want != nullptr && std::string(c.want) == c.text, db::IsStoredDateText(c.text));
  }
}

struct TranslateCase { const char* name; const char* sql; const char* want; };
// Row limits become a LIMIT at the end of the select they belong to, even inside a subquery. The
// ROWNUM condition is replaced by 1=1 so that the rest of the WHERE stays valid, and `3 > ROWNUM`
// gives LIMIT 2, since 1 and 2 are the row numbers below 3. An offset alone is given LIMIT -1,
// because SQLite accepts no OFFSET without a LIMIT. Words inside literals are left untouched.
const TranslateCase kTranslations[] = {
    {"top", "Select Top 25 a from T order by a desc", "Select a from T order by a desc LIMIT 25"},
    {"top in subquery", "select x from (select top 1 a from T order by a) q", "select x from (select a from T order by a LIMIT 1) q"},
    {"rownum", "select * from (select a from T order by a) where rownum <= 25", "select * from (select a from T order by a) where 1=1 LIMIT 25"},
    {"rownum reversed", "select a from T where 3 > ROWNUM and b = 1", "select a from T where 1=1 and b = 1 LIMIT 2"},
    {"offset and fetch", "select a from T order by a OFFSET 99 ROWS FETCH NEXT 1 ROWS ONLY",
     "select a from T order by a LIMIT 1 OFFSET 99"},
    {"offset alone", "select a from (select b a from T order by b desc offset 1 row) q", "select a from (select b a from T order by b desc LIMIT -1 OFFSET 1 ) q"},
    {"not inside literals", "select 'TOP 5 from dual' from T where c = 'rownum <= 1'",
     "select 'TOP 5 from dual' from T where c = 'rownum <= 1' COLLATE SQLTEXT"},
    {"null functions", "select ISNULL(a, 0) x, NVL(b, ' ') y from T", "select ifnull(a, 0) x, ifnull(b, ' ') y from T"},
    {"unnamed column keeps its name", "select NVL(b, 1) from T", "select ifnull(b, 1) AS \"NVL(b, 1)\" from T"},
    {"convert type", "select convert (nvarchar(20) , c , 120) d from T", "select convert ('nvarchar(20)' , c , 120) d from T"},
    {"dateadd part", "select dateadd(day, -1, getdate()) d", "select dateadd('day', -1, getdate()) d"},
    {"timestamp literal", "where t = TIMESTAMP'10/01/2005 9:00:00 PM'", "where t = '2005-10-01 21:00:00'"},
    {"sysdate arithmetic", "select to_char(sysdate -1) d from dual", "select to_char(tav_date_sub(getdate(),1)) d"},
    {"truncate", "Truncate table X", "DELETE FROM X"},
    {"delete without from", "DELETE X WHERE a = 1", "DELETE FROM X WHERE a = 1"},
    {"other catalog", "select a from D.dbo.T x join own.dbo.U y on x.a = y.a", "select a from \"D\".T x join U y on x.a = y.a"},
    {"link and owner", "insert into U.X select a from T@LNK join U.S s on 1=1", "insert into X select a from \"LNK\".T join S s on 1=1"},
    {"brackets", "select [a b] from [dbo].[T]", "select \"a b\" from \"T\""},
    {"ddl", "CREATE TABLE [dbo].[T] ([a] [int] NOT NULL, b nvarchar (20) NULL, c datetime, CONSTRAINT PK PRIMARY KEY CLUSTERED (a)) ON [PRIMARY]",
     "CREATE TABLE \"T\" (\"a\" INTEGER NOT NULL, b TEXT COLLATE NOCASE NULL, c DATETEXT, CONSTRAINT PK PRIMARY KEY (a))"},
};

TEST(DatabaseTranslation, RewritesEachConstruct) {
  // The argument is the connection's own catalog. That is why own.dbo.U shrinks to U in the table
  // above, while D.dbo.T keeps its catalog as "D".T.
  db::SqlTranslator t("own");
  for (const auto& c : kTranslations) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, t.Translate(c.sql).text);
  }
}

// When the inserted values are literals or markers, each gives way to a question mark and is
// described in binds at the same position. An entry holds either the literal itself or the number
// of the caller's parameter.
TEST(DatabaseTranslation, InsertValuesBecomeParametersInMarkerOrder) {
  db::TranslatedSql r = db::SqlTranslator().Translate(
      "INSERT INTO T (a, b, c, d, e) VALUES (-12, 'it''s', ?, TIMESTAMP'10/01/2005 09:00:00', 1.5)");
  EXPECT_EQ("INSERT INTO T (a, b, c, d, e) VALUES (?, ?, ?, ?, ?)", r.text);
  ASSERT_EQ(5u, r.binds.size());
  EXPECT_EQ(-12, r.binds[0].literal.GetInteger());
  EXPECT_EQ("it's", r.binds[1].literal.GetText());
  // The third value is the caller's first parameter, so its index is 0 although its position in
  // binds is 2.
  EXPECT_EQ(0, r.binds[2].userIndex);
  EXPECT_EQ("2005-10-01 09:00:00", r.binds[3].literal.GetText());
  EXPECT_DOUBLE_EQ(1.5, r.binds[4].literal.GetDouble());
  // Values that are not all literals take the full translation.
  r = db::SqlTranslator().Translate("INSERT INTO T (a, b, c) VALUES (GETDATE(), -1, NULL)");
  // The function call keeps this row out of the literal form: GETDATE() and NULL stay in the text,
  // and the -1 is still bound.
  EXPECT_EQ("INSERT INTO T (a, b, c) VALUES (GETDATE(), ?, NULL)", r.text);
  ASSERT_EQ(1u, r.binds.size());
  EXPECT_EQ(-1, r.binds[0].literal.GetInteger());
  r = db::SqlTranslator().Translate("insert into T values (NULL, N'x'), ('y', 2);");
  // The values of both rows land in one list, row after row, so binds[2] would be the 'y'. Here
  // NULL is bound as well, unlike in the statement before, and the closing semicolon is dropped.
  EXPECT_EQ("insert into T VALUES (?, ?), (?, ?)", r.text);
  EXPECT_TRUE(r.binds[0].literal.IsNull());
  EXPECT_EQ("x", r.binds[1].literal.GetText());
}

// Number literals of inserted rows bind the value the C library reads from the same text.
TEST(DatabaseTranslation, InsertedNumbersAreReadExactly) {
  // The list covers signs, leading zeros, a point at either end, both 64-bit limits and fractions
  // with more digits than a double can hold.
  const char* numbers[] = {"0", "-0", "+7", "00012", "9223372036854775807", "-9223372036854775808",
                           "123456789012345678", "0.1", "-0.5", ".5", "5.", "1234.25", "0.30000000000000004",
                           "123456789012345.6", "999999999999999", "0.0000000000000000000001234",
                           "1.7976931348623157", "-0.0"};
  db::SqlTranslator t;
  for (const char* number : numbers) {
    SCOPED_TRACE(number);
    db::TranslatedSql r = t.Translate(std::string("INSERT INTO T (a) VALUES (") + number + ")");
    ASSERT_EQ(1u, r.binds.size());
    const db::Value& v = r.binds[0].literal;
    // A number without a point must come out as an integer and one with a point as a double, even
    // when its value is whole, as with "5.".
    if (std::string(number).find('.') == std::string::npos) {
      ASSERT_EQ(db::DataType::Integer, v.Type());
      EXPECT_EQ(std::strtoll(number, nullptr, 10), v.GetInteger());
    } else {
      ASSERT_EQ(db::DataType::Double, v.Type());
      double want = std::strtod(number, nullptr);
      double got = v.GetDouble();
      // Comparing the bytes is stricter than ==, which takes -0.0 and 0.0 for equal and would miss
      // a lost sign.
      EXPECT_EQ(0, std::memcmp(&want, &got, sizeof want)) << got;
    }
  }
}

// One translation reused from statement to statement holds what a fresh one would.
TEST(DatabaseTranslation, ReusedTranslationHoldsOnlyTheLastStatement) {
  // Neighbours differ on purpose: many values after few, a query without binds after an insert,
  // and one statement that names another catalog. Anything left over from the statement before
  // would change a count or a text below.
  const char* statements[] = {
      "INSERT INTO T (a, b) VALUES (1, 'x')",
      "UPDATE T SET b = 'y' WHERE a = 1",
      "INSERT INTO T (a, b) VALUES (2, 'it''s'), (3, NULL)",
      "INSERT INTO D.dbo.U (c) VALUES ('z')",
      "INSERT INTO T (a, b) VALUES (?, 4.5)",
      "SELECT a FROM T",
      "INSERT INTO T (a, b) VALUES (5, '2005-10-01')",
  };
  db::SqlTranslator t("own");
  db::TranslatedSql reused;
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    db::TranslatedSql fresh = t.Translate(sql);
    t.Translate(sql, &reused);
    EXPECT_EQ(fresh.text, reused.text);
    ASSERT_EQ(fresh.binds.size(), reused.binds.size());
    for (size_t i = 0; i < fresh.binds.size(); ++i) {
      // Both start as the same word because ToText fails on a null, and on the entry of a caller's
      // marker if that holds none; the comparison then still has equal texts.
      std::string a = "null", b = "null";
      fresh.binds[i].literal.ToText(&a);
      reused.binds[i].literal.ToText(&b);
      EXPECT_EQ(fresh.binds[i].userIndex, reused.binds[i].userIndex);
      EXPECT_EQ(fresh.binds[i].literal.Type(), reused.binds[i].literal.Type());
      EXPECT_EQ(a, b);
    }
    // Whether there is a shape at all is compared first, since the pointers of two translations
    // need not be equal. The hints are counted only where both have one.
    EXPECT_EQ(fresh.shape == nullptr, reused.shape == nullptr);
    if (fresh.shape && reused.shape) EXPECT_EQ(fresh.shape->hints.size(), reused.shape->hints.size());
    EXPECT_EQ(fresh.attaches.size(), reused.attaches.size());
  }
}

// A query asked again is answered from the translations kept, which are told apart by the
// asking connection's own catalog: the same text names another catalog from one of them.
TEST(DatabaseTranslation, RepeatedQueriesKeepTheirOwnCatalog) {
  const char* sql = "SELECT a FROM own.dbo.T WHERE b = 'x'";
  // The second round asks for texts that the first round has already translated, so both answers
  // may then come from the kept translations.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    db::TranslatedSql mine = db::SqlTranslator("own").Translate(sql);
    db::TranslatedSql theirs = db::SqlTranslator("other").Translate(sql);
    // For the connection to `own` the prefix names its own catalog, so nothing is attached. For
    // `other` the same prefix names a foreign catalog that has to be attached first.
    EXPECT_TRUE(mine.attaches.empty());
    ASSERT_EQ(1u, theirs.attaches.size());
    EXPECT_EQ("own", theirs.attaches[0].name);
    EXPECT_NE(mine.text, theirs.text);
  }
}

TEST(DatabaseTranslation, ScriptSplitsAtGoAndSemicolons) {
  // A line with GO on it ends a part, in any case and with blanks around it, and so does a
  // semicolon. Those inside the comment and inside the literal 'go;' do not count, which leaves
  // three parts.
  auto parts = db::SqlTranslator::SplitScript(
      "CREATE TABLE a (x int)\nGO\n-- note; not a split\ninsert into a values (1); insert into a values ('go;')\n  go  \n");
  ASSERT_EQ(3u, parts.size());
  EXPECT_EQ("CREATE TABLE a (x int)", parts[0]);
  EXPECT_EQ("insert into a values ('go;')", parts[2]);
}

struct ConstructCase { const char* name; const char* connection; const char* sql; std::string want; };

TEST_F(Database, EachDialectConstructRunsOnSqlite) {
  std::time_t now = 1128340800;  // a fixed instant; getdate() gives its local time
  // Fixes the clock for the whole test. Without it a second could pass between building the
  // expected texts and running getdate().
  platform::clock::ScopedFixedTime fixed(now);
  db::DateTime today = db::FromCalendarSeconds(0);
  {
    // The expected date is taken from local time, as getdate() gives it, so the test does not
    // depend on the time zone of the machine.
    std::tm tm = platform::clock::LocalTime(now);
    today = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
  std::string nowText = db::FormatDateText(today);
  // 86400 is the number of seconds in a day. The subtraction is done on calendar seconds and
  // turned back into a date, which also carries over the start of a month.
  std::string yesterday = db::FormatDateText(db::FromCalendarSeconds(db::ToCalendarSeconds(today) - 86400));
  char us[32];
  // Style 101 writes ten characters, and char(20) fills the rest, hence the ten blanks at the end
  // of the format.
  std::snprintf(us, sizeof us, "%02d/%02d/%04d          ", today.month, today.day, today.year);
  // Each construct is run and not just translated. Day differences count the midnights crossed:
  // from 11:59:59 PM on 1 October to one second past midnight on 3 October is little more than 24
  // hours, yet datediff gives 2. The Name of a device without a software row still comes back,
  // with a blank for its version.
  const ConstructCase cases[] = {
      {"top", kSqlServer, "Select Top 2 Sample_Time from Server_Metrics where TAV_Device_Key = 1 order by Sample_Time desc",
       "2005-10-03 00:00:00;2005-10-02 23:59:59"},
      {"rownum around ordered subquery", kOracle,
       "select * from (select Sample_Time from Server_Metrics where TAV_Device_Key = 1 order by Sample_Time desc) where rownum <= 2",
       "2005-10-03 00:00:00;2005-10-02 23:59:59"},
      {"rownum one row", kOracle, "Select Performance from Server_Metrics where TAV_Device_Key = 2 and ROWNUM <=1", "0"},
      {"offset", kSqlServer,
       "Select Sample_Time from Server_Metrics where TAV_Device_Key = 1 order by Sample_Time desc offset 1 rows fetch next 1 rows only",
       "2005-10-02 23:59:59"},
      {"offset oracle", kOracle,
       "select Sample_Time from Server_Metrics where TAV_Device_Key = 1 order by Sample_Time OFFSET 0 ROWS FETCH FIRST 1 ROW ONLY",
       "2005-10-01 09:15:12"},
      {"convert 120", kSqlServer, "select convert(nvarchar(20), Sample_Time, 120) as T from Server_Metrics where Performance = 3",
       "2005-10-01 09:15:12"},
      {"convert with blanks", kSqlServer,
       "Select Min(convert (nvarchar(20) , Sample_Time , 120)) First_Time from Server_Metrics where Performance = 2",
       "2005-10-02 23:59:59"},
      {"convert char 101 pads", kSqlServer, "select convert(char(20), Sample_Time, 101) as d from Server_Metrics where Performance = 2",
       "10/02/2005          "},
      {"to_char", kOracle, "select to_char(Sample_Time) from Server_Metrics where Performance = 1", "2005-10-03 00:00:00"},
      {"to_char format", kOracle,
       "select to_char ( Sample_Time,'YYYY-MM-DD HH24:MI:SS' ) s from Server_Metrics where Performance = 3", "2005-10-01 09:15:12"},
      {"getdate", kSqlServer, "select convert(char(20),GETDATE (),101) as currentdate", us},
      {"sysdate from dual", kOracle, "select to_char(sysdate) as currentdate from dual", nowText},
      {"dateadd", kSqlServer, "select convert(nvarchar(20), dateadd(day, -1, getdate()),120) as PrevDate", yesterday},
      {"sysdate minus a day", kOracle, "select TO_CHAR(sysdate -1, 'YYYY-MM-DD HH24:MI:SS') as PrevDate FROM DUAL", yesterday},
      {"datediff", kSqlServer, "select datediff(day, '10/01/2005 11:59:59 PM', '2005-10-03 00:00:01') as n", "2"},
      {"oracle day difference", kOracle,
       "select round(TIMESTAMP'2005-10-31 23:59:59' - TIMESTAMP'2005-10-01 23:59:59') as no_of_days from dual", "30"},
      {"isnull", kSqlServer, "SELECT ISNULL(MAX(Performance), 0) as m from Server_Metrics where TAV_Device_Key = 9", "0"},
      {"nvl", kOracle, "SELECT NVL(Busy, -1) b from Server_Metrics where Performance = 1", "-1"},
      {"timestamp literals", kOracle,
       "select count(*) from Server_Metrics where Sample_Time between TIMESTAMP'2005-10-01 00:00:00' And TIMESTAMP'2005-10-02 23:59:59'",
       "2"},
      {"US date literals", kSqlServer,
       "select count(*) from Server_Metrics where Sample_Time between '10/01/2005 00:00:00 AM' And '10/2/2005 11:59:59 PM'", "2"},
      {"date only", kSqlServer, "select count(*) from Server_Metrics where Sample_Time >= '10/3/2005'", "2"},
      {"catalog.dbo.table", kSqlServer,
       "SELECT a.Name, ISNULL(e.VERSIONSTRING, ' ') FROM DVKOR.dbo.DEVICES a LEFT OUTER JOIN DVKOR.dbo.CIM_SOFTWAREIDENTITY e "
       "ON a.DeviceKey = e.NodeId ORDER BY a.DeviceKey",
       "alpha|7.1;beta| "},
      {"catalog name in another case", kSqlServer, "select count(*) from dvkor.dbo.devices", "2"},
      {"own catalog", kSqlServer, "select count(*) from TAV_V3_0.dbo.Server_Metrics", "4"},
      {"link", kOracle, "SELECT a.Name, NVL(a.GUID, ' ') FROM DEVICES@TAV_DVKOR a ORDER BY a.DeviceKey", "alpha|g-10;beta| "},
      {"schema owner", kOracle, "select count(*) from tav.Server_Metrics", "4"},
      {"text compares as SQL Server does", kSqlServer, "select count(*) from Server_Metrics where Tree_Status = 'C'", "1"},
      {"reals", kSqlServer, "select Busy from Server_Metrics where Performance in (0, 2) order by Performance", "7.25;50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The dialect belongs to the connection, so each case opens one with its own string.
    db::Connection conn;
    ASSERT_TRUE(conn.Open(c.connection)) << conn.GetLastError().description;
    EXPECT_EQ(c.want, Rows(conn, c.sql));
  }
}

// A whole table is replaced from the other catalog: SQL Server reaches it by DVKOR.dbo, Oracle by
// @TAV_DVKOR.
TEST_F(Database, CopyFromTheOtherCatalogInOneTransaction) {
  struct Form { const char* connection; const char* copy; };
  const Form forms[] = {
      {kSqlServer,
       "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Agent_Version) SELECT distinct a.DeviceKey, a.Name, "
       "ISNULL(e.VERSIONSTRING, ' ') FROM DVKOR.dbo.DEVICES a LEFT OUTER JOIN DVKOR.dbo.CIM_SOFTWAREIDENTITY e ON a.DeviceKey = e.NodeId "
       "ORDER BY a.DeviceKey"},
      {kOracle,
       "INSERT INTO tav.TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Agent_Version) SELECT distinct a.DeviceKey, a.Name, "
       "NVL(e.VERSIONSTRING, ' ') FROM DEVICES@TAV_DVKOR a LEFT OUTER JOIN CIM_SOFTWAREIDENTITY@TAV_DVKOR e ON a.DeviceKey = e.NodeId "
       "ORDER BY a.DeviceKey"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.connection);
    db::Connection c;
    ASSERT_TRUE(c.Open(f.connection));
    ASSERT_TRUE(c.BeginTrans());
    ASSERT_TRUE(c.Execute("Truncate table TAV_Discovered_Servers")) << c.GetLastError().description;
    ASSERT_TRUE(c.Execute(f.copy)) << c.GetLastError().description;
    ASSERT_TRUE(c.CommitTrans());
    // Both forms must leave exactly these two rows. The truncate makes that possible in the second
    // round, when the table still holds the first round's copy. Device 11 has no version, and
    // ISNULL or NVL turns the null of the outer join into a blank.
    EXPECT_EQ("10|alpha|7.1;11|beta| ", Rows(c, "select * from TAV_Discovered_Servers order by 1"));
  }
}

TEST_F(Database, ExpressionColumnsKeepTheirNamesInAnyCase) {
  db::Connection c;
  ASSERT_TRUE(c.Open(kOracle));
  std::shared_ptr<db::Recordset> rs;
  // Neither column has an alias, so each is known by the text of its expression.
  ASSERT_TRUE(c.Execute("Select to_char(Sample_Time), NVL(Busy, 0) from Server_Metrics where Performance = 3", &rs));
  db::Value v;
  ASSERT_TRUE(rs->GetValue("TO_CHAR(SAMPLE_TIME)", &v));
  EXPECT_EQ("2005-10-01 09:15:12", v.GetText());
  ASSERT_TRUE(rs->GetValue("nvl(busy, 0)", &v));
  EXPECT_DOUBLE_EQ(12.5, v.GetDouble());
  // The column inside the expression is not a column of the result, so asking for it by its own
  // name fails.
  EXPECT_FALSE(rs->GetValue("Sample_Time", &v));
  EXPECT_EQ(db::kErrItemNotFound, rs->GetLastError().code);
}

TEST_F(Database, ParametersAreBoundAndDatesNormalised) {
  db::Connection c;
  ASSERT_TRUE(c.Open(kSqlServer));
  // Three parameters are bound in marker order. The date parameter is written with a 12-hour time
  // and is stored as 13:02:03.
  ASSERT_TRUE(c.Execute("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Tree_Status) VALUES (?, ?, ?)",
                        {{db::Value::Integer(5)}, {db::Value::Date("10/05/2005 1:02:03 PM")}, {db::Value::Text("it's")}}));
  EXPECT_EQ("2005-10-05 13:02:03|it's",
            Rows(c, "select Sample_Time, Tree_Status from Server_Metrics where TAV_Device_Key = ?", {{db::Value::Integer(5)}}));
  // The text parameter meets a date column here, so it is normalised before the comparison;
  // 10/5/2005 as written would equal no stored text.
  EXPECT_EQ("1", Rows(c, "select count(*) from Server_Metrics where Sample_Time = ?", {{db::Value::Text("10/5/2005 13:02:03")}}));
  // A marker without a parameter is an error with the provider's text. It is not treated as a
  // null, which would quietly count no rows.
  EXPECT_EQ("ERR: No value given for one or more required parameters.",
            Rows(c, "select count(*) from Server_Metrics where TAV_Device_Key = ?"));
}

// Texts that read as dates are dates only in date columns; anywhere else they are stored
// and compared as written.
TEST_F(Database, OnlyDateColumnsNormaliseDateLikeTexts) {
  struct Form { const char* text; const char* stored; };
  // Each text is written to a date column and to a text column by the same statement: the first
  // must hold `stored`, the second `text`.
  const Form forms[] = {
      {"1/2/2003", "2003-01-02 00:00:00"},
      {"2003-01-02", "2003-01-02 00:00:00"},
      {"12:00 PM", "1900-01-01 12:00:00"},
      {"10/03/2005 2:05:09 PM", "2005-10-03 14:05:09"},
  };
  // A value can arrive as a literal or as a parameter, in an insert or in an update, and the
  // column it belongs to has to be found for each of the four.
  enum Way { kLiteralInsert, kParameterInsert, kLiteralUpdate, kParameterUpdate };
  // Raised before each use, so the rows start at 101 and clear of the fixture's. Two dialects,
  // four texts and four ways make 32 rows, none of which meets another's key.
  int key = 100;
  for (const char* connection : {kSqlServer, kOracle}) {
    db::Connection c;
    ASSERT_TRUE(c.Open(connection));
    for (const auto& f : forms) {
      for (Way way : {kLiteralInsert, kParameterInsert, kLiteralUpdate, kParameterUpdate}) {
        SCOPED_TRACE(std::string(connection).substr(0, 20) + " " + f.text + " way " + std::to_string(way));
        std::string k = std::to_string(++key), lit = std::string("'") + f.text + "'";
        db::Value text = db::Value::Text(f.text), number = db::Value::Integer(key);
        bool ok = false;
        switch (way) {
          case kLiteralInsert:
            ok = c.Execute("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Tree_Status) VALUES (" + k + ", " +
                           lit + ", " + lit + ")");
            break;
          case kParameterInsert:
            ok = c.Execute("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Tree_Status) VALUES (?, ?, ?)",
                           {{number}, {text}, {text}});
            break;
          case kLiteralUpdate:
          case kParameterUpdate:
            // An update needs a row to change. It starts with a different date and no status, so
            // an update that did nothing would be noticed.
            ASSERT_TRUE(c.Execute("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (" + k + ", '2001-01-01')"));
            ok = way == kLiteralUpdate
                     ? c.Execute("UPDATE Server_Metrics SET Tree_Status = " + lit + ", Sample_Time = " + lit +
                                 " WHERE TAV_Device_Key = " + k)
                     : c.Execute("UPDATE Server_Metrics SET Tree_Status = ?, Sample_Time = ? WHERE TAV_Device_Key = ?",
                                 {{text}, {text}, {number}});
            break;
        }
        ASSERT_TRUE(ok) << c.GetLastError().description;
        EXPECT_EQ(std::string(f.stored) + "|" + f.text,
                  Rows(c, "select Sample_Time, Tree_Status from Server_Metrics where TAV_Device_Key = " + k));
        // Looked up by either column, in either form, the row is found.
        EXPECT_EQ(k, Rows(c, "select TAV_Device_Key from Server_Metrics where Tree_Status = " + lit + " and Sample_Time = " +
                                 lit + " and TAV_Device_Key = " + k));
        // The marker stands before the column in `? = Sample_Time`, so the column has to be
        // recognised on the right side of the comparison as well.
        EXPECT_EQ(k, Rows(c, "select TAV_Device_Key from Server_Metrics where Tree_Status = ? and ? = Sample_Time and "
                             "TAV_Device_Key = ?", {{text}, {text}, {number}}));
      }
    }
  }
}

// Rows of one statement shape share its translation: each must still carry its own values,
// and a changed number of rows or values, or another column order, its own columns.
TEST_F(Database, RowsOfOneShapeKeepTheirOwnValuesAndColumns) {
  db::Connection c;
  ASSERT_TRUE(c.Open(kSqlServer));
  const std::string insert = "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Tree_Status) VALUES ";
  // The first two rows have the same shape but different values. Then come a TIMESTAMP with a
  // null, two rows in one statement, and a signed number put in a text column, which reads back as
  // 8.5.
  const char* rows[] = {
      "(101, '1/2/2003', '1/2/2003')",
      "(102, '2003-01-03', 'it''s')",
      "(103, TIMESTAMP'2003-01-04 05:06:07', NULL)",
      "(104, '2003-01-05', '12:00 PM'), (105, '10/03/2005 2:05:09 PM', '-7')",
      "(106, '2003-01-06', +8.5)",
  };
  for (const char* row : rows) ASSERT_TRUE(c.Execute(insert + row)) << row << ": " << c.GetLastError().description;
  // The same columns in another order. If positions were carried over from the earlier shape, the
  // status would be normalised and the date stored as written.
  ASSERT_TRUE(c.Execute("INSERT INTO Server_Metrics (Tree_Status, TAV_Device_Key, Sample_Time) VALUES ('1/2/2003', 107, '1/2/2003')"));
  EXPECT_EQ("101|2003-01-02 00:00:00|1/2/2003;102|2003-01-03 00:00:00|it's;103|2003-01-04 05:06:07|NULL;"
            "104|2003-01-05 00:00:00|12:00 PM;105|2005-10-03 14:05:09|-7;106|2003-01-06 00:00:00|8.5;"
            "107|2003-01-02 00:00:00|1/2/2003",
            Rows(c, "SELECT TAV_Device_Key, Sample_Time, Tree_Status FROM Server_Metrics WHERE TAV_Device_Key > 100 ORDER BY TAV_Device_Key"));
}

TEST_F(Database, RecorderKeepsWhatConnectionsRanInOrder) {
  db::Connection c;
  ASSERT_TRUE(c.Open(kSqlServer));
  // Runs before the recorder exists and must therefore be absent from what it returns.
  ASSERT_TRUE(c.Execute("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (1, '2003-01-02')"));
  db::StatementRecorder recorder;
  ASSERT_TRUE(c.BeginTrans());
  ASSERT_TRUE(c.Execute("UPDATE Server_Metrics SET Tree_Status = ? WHERE TAV_Device_Key = 1", {{db::Value::Text("x")}}));
  // The failed update leaves no entry: begin, update, commit, begin and rollback make the five
  // counted below.
  EXPECT_FALSE(c.Execute("UPDATE No_Such_Table SET a = 1"));
  ASSERT_TRUE(c.CommitTrans());
  ASSERT_TRUE(c.BeginTrans());
  ASSERT_TRUE(c.RollbackTrans());
  std::vector<db::RecordedStatement> r = recorder.Take();
  using Kind = db::RecordedStatement::Kind;
  ASSERT_EQ(5u, r.size());
  EXPECT_EQ(Kind::Begin, r[0].kind);
  EXPECT_EQ(Kind::Statement, r[1].kind);
  EXPECT_EQ("UPDATE Server_Metrics SET Tree_Status = ? WHERE TAV_Device_Key = 1", r[1].sql);
  ASSERT_EQ(1u, r[1].params.size());
  EXPECT_EQ("x", r[1].params[0].value.GetText());
  EXPECT_EQ(Kind::Commit, r[2].kind);
  EXPECT_EQ(Kind::Begin, r[3].kind);
  EXPECT_EQ(Kind::Rollback, r[4].kind);
  // The first Take handed over the entries and emptied the recorder.
  EXPECT_TRUE(recorder.Take().empty());
}

// A writer kept from the write lock by another connection's transaction goes on as soon as
// that commits, and gives up with the time-out text when it never does.
TEST_F(Database, WritersWaitForTheWriteLockUpToTheirTimeOut) {
  db::Connection holder, waiter;
  ASSERT_TRUE(holder.Open(kSqlServer));
  ASSERT_TRUE(waiter.Open(kSqlServer));
  // The time-out is in seconds; one keeps the failing wait short.
  waiter.SetCommandTimeout(1);
  ASSERT_TRUE(holder.BeginTrans());
  // The delete stays uncommitted while the waiter tries, so the write lock is still held when the
  // second runs out.
  ASSERT_TRUE(holder.Execute("delete from Server_Metrics"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiter.BeginTrans());
  EXPECT_EQ("Timeout expired", waiter.GetLastError().description);
  // The waiter has to use its full second; giving up at the first refusal would fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

  waiter.SetCommandTimeout(60);
  // From here until the join the holder is touched by this thread alone. The 50 ms let the waiter
  // reach its wait before the commit frees the lock.
  std::thread commit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(holder.CommitTrans());
  });
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(waiter.BeginTrans());
  // The limit is half the time-out of 60 seconds, so passing means that the commit let the waiter
  // go on, not the end of its waiting time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  commit.join();
  // The waiter's transaction began after the commit, so it sees the table emptied by the holder.
  EXPECT_EQ("0", Rows(waiter, "select count(*) from Server_Metrics"));
  EXPECT_TRUE(waiter.RollbackTrans());
}

// One interval's writes as the engine makes them: a new connection, a transaction and a
// statement of its own; the failures' descriptions, one a line.
std::string WriteInterval(int interval) {
  std::string failures;
  db::Connection c;
  if (!c.Open(kSqlServer)) return "open: " + c.GetLastError().description + "\n";
  // Keys from 1001 up keep these rows apart from the fixture's and show which interval wrote them.
  const std::string key = std::to_string(1000 + interval);
  db::Connection::TransactionStep step;
  size_t index = 0;
  if (!c.ExecuteTransaction({"INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (" + key +
                             ", '2003-01-02')"}, &step, &index))
    failures += "transaction: " + c.GetLastError().description + "\n";
  // A second date is used because key and date together must be unique; repeating the first would
  // fail as a duplicate whenever the transaction had worked.
  if (!c.Execute("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (" + key + ", '2003-01-03')"))
    failures += "statement: " + c.GetLastError().description + "\n";
  return failures;
}

const char* kRefusedInterval =
    "transaction: attempt to write a readonly database\nstatement: attempt to write a readonly database\n";

// A catalog that was read-only when the engine started is written again from the first
// interval after the file became writable: no handle SQLite opened read-only is kept, not
// the connection's own (pooled) nor the catalog's writer.
TEST_F(Database, ReadOnlyCatalogIsWrittenFromTheFirstIntervalItIsWritable) {
  tavtest::ReadOnlyFile catalog(db::FindCatalogFile(m_dir.path(), "TAV_v3_0"));
  // A privileged user may write in spite of the file's mode, and then there is no refusal to test.
  if (!catalog.Holds()) GTEST_SKIP() << "this thread writes read-only files";
  db::HandlePool::Clear();  // the engine starts: no handle is open yet
  // Two intervals are refused, so the second one meets whatever handles the first one left in the
  // pool.
  for (int interval = 1; interval <= 2; ++interval) EXPECT_EQ(kRefusedInterval, WriteInterval(interval));
  catalog.MakeWritable();
  for (int interval = 3; interval <= 4; ++interval) EXPECT_EQ("", WriteInterval(interval)) << "interval " << interval;
  db::Connection reader;
  ASSERT_TRUE(reader.Open(kSqlServer));
  // Two rows for each of intervals 3 and 4, one by transaction and one by single statement;
  // nothing of the refused intervals 1 and 2 may appear.
  EXPECT_EQ("1003|2;1004|2", Rows(reader, "select TAV_Device_Key, count(*) from Server_Metrics "
                                          "where TAV_Device_Key > 1000 group by TAV_Device_Key order by 1"));
}

// The same when the catalog's log and shared memory were left behind read-only too, by a
// process that ended without closing the catalog, and a connection opened at the start
// stays open without a statement (as the engine's first connection does): SQLite keeps the
// shared memory of the first open read-only while any handle holds it: the refused writes
// keep the read-only handles, and once the file is writable the next open lets every idle
// one go first. No interval leaves descriptors behind.
TEST_F(Database, ReadOnlyCatalogWithItsLogIsWrittenOnceWritableWhileAConnectionStaysOpen) {
  const std::string path = db::FindCatalogFile(m_dir.path(), "TAV_v3_0");
  // Handles still pooled from the fixture would keep the catalog open, so they go before the log
  // is left behind.
  db::HandlePool::Clear();
  ASSERT_TRUE(tavtest::LeaveLogAndSharedMemory(kSqlServer, "update Server_Metrics set Busy = Busy"));
  std::vector<std::unique_ptr<tavtest::ReadOnlyFile>> files = tavtest::ReadOnlyCatalogFiles(path);
  if (files.empty()) GTEST_SKIP() << "this thread writes read-only files";
  db::Connection first;
  // Opened while the files are read-only and given no statement until the end, so this connection
  // is present through the whole change.
  ASSERT_TRUE(first.Open(kSqlServer));
  EXPECT_EQ(kRefusedInterval, WriteInterval(1));
  // Taken after the first refused interval, when the read-only handles are already open. The
  // second interval must find and use those instead of opening more.
  const int readOnlyOpen = tavtest::OpenDescriptors(path);
  EXPECT_EQ(kRefusedInterval, WriteInterval(2));
  EXPECT_EQ(readOnlyOpen, tavtest::OpenDescriptors(path));  // the read-only handles are kept and reused
  for (auto& f : files) f->MakeWritable();
  for (int interval = 3; interval <= 4; ++interval) EXPECT_EQ("", WriteInterval(interval)) << "interval " << interval;
  EXPECT_EQ("1003|2;1004|2", Rows(first, "select TAV_Device_Key, count(*) from Server_Metrics "
                                         "where TAV_Device_Key > 1000 group by TAV_Device_Key order by 1"));
  EXPECT_EQ("", WriteInterval(5));
  // Measured after a successful interval, so the handles needed for writing are open already and
  // the next interval has no reason to add any.
  const int open = tavtest::OpenDescriptors(path);
  EXPECT_EQ("", WriteInterval(6));
  EXPECT_EQ(open, tavtest::OpenDescriptors(path));  // none left behind by an interval
}

// Stamps taken from here on come after `mark`: the clock has moved past its millisecond.
void AfterTheMark(std::chrono::steady_clock::time_point mark) {
  // Counts whole milliseconds. A later time within the same millisecond would give the same
  // number, so the loop goes on until the number itself is larger.
  const auto ms = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  while (ms(std::chrono::steady_clock::now()) <= ms(mark)) std::this_thread::yield();
}

// A handle nothing has used for the pool's idle time is closed at the next look, wherever
// it waits: in the pool, in an open connection sitting idle, as the catalog's writer between
// turns; one used since is kept (each live handle holds a descriptor of the catalog's log).
// Once the last is closed every descriptor of the catalog is given back, those SQLite kept
// of the handles closed while others held the file's lock too, and the open connection
// takes a fresh handle at its next statement.
TEST_F(Database, HandlesUnusedForTheIdleTimeAreClosedAndThoseUsedSinceKept) {
  const std::string path = db::FindCatalogFile(m_dir.path(), "TAV_v3_0");
  // Counts descriptors of the write-ahead log, one for each live handle. The catalog file itself
  // can keep descriptors of closed handles and would give a higher number.
  const auto live = [&] { return tavtest::OpenDescriptors(path + "-wal"); };
  const auto idle = std::chrono::milliseconds(db::HandlePool::kIdleMs);
  enum class Since { Nothing, Pooled, OpenConnection, Writer };
  const struct {
    const char* name;
    Since usedSince;
    // How many handles outlive the first clearing. A transaction uses the connection's own handle
    // as well as the writer, which makes 2 in the last case.
    int kept;
  } kCases[] = {{"nothing used since", Since::Nothing, 0},
                {"a pooled handle taken and given back since", Since::Pooled, 1},
                {"the open connection used since", Since::OpenConnection, 1},
                {"the writer used since (by the open connection)", Since::Writer, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    db::HandlePool::Clear();
    ASSERT_EQ(0, tavtest::OpenDescriptors(path));
    // Lies before the first use of any handle, while `mark` below lies after the last use of the
    // setting up. The two bound the times at which handles may become due.
    const auto start = std::chrono::steady_clock::now();
    db::Connection open;
    ASSERT_TRUE(open.Open(kSqlServer));
    EXPECT_EQ("4", Rows(open, "select count(*) from Server_Metrics"));
    ASSERT_TRUE(open.BeginTrans());  // the catalog's writer, put back between turns
    ASSERT_TRUE(open.Execute("update Server_Metrics set Busy = Busy"));
    ASSERT_TRUE(open.CommitTrans());
    {
      db::Connection others[3];  // their handles are given back to the pool together
      // All three are open at once, so none can take over another's handle and three end up in the
      // pool.
      for (auto& o : others) ASSERT_TRUE(o.Open(kSqlServer));
    }
    ASSERT_EQ(3u, db::HandlePool::IdleCount());
    // The five are the open connection's handle, the catalog's writer and the three in the pool.
    ASSERT_EQ(5, live());
    const auto mark = std::chrono::steady_clock::now();
    AfterTheMark(mark);
    if (c.usedSince == Since::Pooled) {
      db::Connection again;
      ASSERT_TRUE(again.Open(kSqlServer));
    } else if (c.usedSince == Since::OpenConnection) {
      EXPECT_EQ("4", Rows(open, "select count(*) from Server_Metrics"));
    } else if (c.usedSince == Since::Writer) {
      ASSERT_TRUE(open.BeginTrans());
      ASSERT_TRUE(open.CommitTrans());
    }

    // The time is passed in, so nobody has to wait. One millisecond before `start` plus the idle
    // time, no handle can have been unused for long enough, and asking must close nothing.
    EXPECT_FALSE(db::Connection::IdleHandlesDue(start + idle - std::chrono::milliseconds(1)));
    EXPECT_FALSE(db::Connection::LetIdleHandlesGo(start + idle - std::chrono::milliseconds(1)));
    EXPECT_EQ(5, live());
    EXPECT_TRUE(db::Connection::IdleHandlesDue(mark + idle));
    EXPECT_TRUE(db::Connection::LetIdleHandlesGo(mark + idle));
    // At `mark` plus the idle time, the handles not used since the mark are due. Five less those
    // leaves 0, 1 or 2, as the case says.
    EXPECT_EQ(c.kept, live());
    // Just the first of these cases puts its kept handle in the pool; elsewhere it belongs to the
    // open connection or is the writer.
    EXPECT_EQ(c.usedSince == Since::Pooled ? 1u : 0u, db::HandlePool::IdleCount());
    // What was due has gone, so the same moment asked again finds nothing.
    EXPECT_FALSE(db::Connection::IdleHandlesDue(mark + idle));

    // Taken after the last use in all cases, so the handles kept so far are due now too. The
    // answer tells whether there was one to close, which is false where none had been kept.
    const auto later = std::chrono::steady_clock::now() + idle;
    EXPECT_EQ(c.kept > 0, db::Connection::LetIdleHandlesGo(later));
    EXPECT_EQ(0, tavtest::OpenDescriptors(path));
    EXPECT_FALSE(db::Connection::IdleHandlesDue(later + idle));
    // The connection stayed open without a handle. Its next statement works as before, so callers
    // need not know about the clearing.
    EXPECT_EQ("4", Rows(open, "select count(*) from Server_Metrics"));
    EXPECT_TRUE(open.Close());
  }
}

// While a long read holds the catalog's lock, the idle handles closed beside it leave SQLite
// their descriptors, and the next opens take those again, on a writable catalog as on a
// read-only one: however often a burst of connections fills the pool and its handles are
// closed, the catalog's descriptors stay at what one burst needs. Once the read has ended and
// its handle has been idle too, every one is given back.
TEST_F(Database, IdleHandlesClosedBesideALongReadLeaveNoDescriptorsPilingUp) {
  const std::string path = db::FindCatalogFile(m_dir.path(), "TAV_v3_0");
  constexpr int kBurst = 8;
  constexpr int kRounds = 4;
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    db::HandlePool::Clear();
    std::unique_ptr<tavtest::ReadOnlyFile> file;
    // The file is declared outside the `if` so that it stays read-only until the end of this round
    // of the outer loop.
    if (readOnly) {
      file = std::make_unique<tavtest::ReadOnlyFile>(path);
      if (!file->Holds()) continue;  // this thread writes read-only files
    }
    db::Connection reader;
    ASSERT_TRUE(reader.Open(kSqlServer));
    std::shared_ptr<db::Recordset> rs;
    // The result is left unread on purpose: while it is open, the reader's handle is in use and
    // holds the lock on the catalog.
    ASSERT_TRUE(reader.ExecuteForwardOnly("select TAV_Device_Key from Server_Metrics", {}, &rs));
    int firstBurst = 0;
    for (int round = 0; round < kRounds; ++round) {
      {
        // Eight connections live at the same time, each with a handle of its own, and give them
        // all back when the block ends.
        db::Connection burst[kBurst];
        for (auto& b : burst) {
          ASSERT_TRUE(b.Open(kSqlServer));
          ASSERT_EQ("4", Rows(b, "select count(*) from Server_Metrics"));
        }
        const int open = tavtest::OpenDescriptors(path);
        // The first round sets the measure. Later rounds may reach it but not pass it; one
        // descriptor lost per closed handle would add eight a round.
        if (round == 0) firstBurst = open;
        EXPECT_LE(open, firstBurst) << "round " << round;
      }
      // Looks ahead by the idle time, so the pooled handles count as due at once. The reader's
      // handle is in use and must stay.
      EXPECT_TRUE(db::Connection::LetIdleHandlesGo(std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(db::HandlePool::kIdleMs)));
      EXPECT_EQ(0u, db::HandlePool::IdleCount());
      EXPECT_TRUE(rs->IsOpen());
    }
    EXPECT_LE(tavtest::OpenDescriptors(path), firstBurst);
    bool eof = false;
    int rows = 0;
    for (; rs->IsEOF(&eof) && !eof; rs->MoveNext()) ++rows;
    // The four rows of the fixture: clearing the handles around it four times has cost the result
    // nothing.
    EXPECT_EQ(4, rows);
    // The result goes before its connection closes, so nothing holds the reader's handle in use
    // when the last clearing asks for it.
    rs.reset();
    EXPECT_TRUE(reader.Close());
    db::Connection::LetIdleHandlesGo(std::chrono::steady_clock::now() + std::chrono::milliseconds(db::HandlePool::kIdleMs));
    EXPECT_EQ(0, tavtest::OpenDescriptors(path));
  }
}

// Writers queued behind a transaction get the write lock one after another in the order
// they came, each as the one before it ends, whether they begin a transaction or write one
// statement on its own.
TEST_F(Database, QueuedWritersTakeTheWriteLockInArrivalOrder) {
  db::Connection holder;
  ASSERT_TRUE(holder.Open(kSqlServer));
  // Emptying the table first makes the row numbers start afresh, so they follow the order of the
  // inserts checked at the end.
  ASSERT_TRUE(holder.Execute("delete from Server_Metrics"));
  ASSERT_TRUE(holder.BeginTrans());
  // The holder's row 0 is written before the others and must come first in the final list.
  ASSERT_TRUE(holder.Execute("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (0, '2003-01-02')"));
  constexpr int kWriters = 5;
  std::vector<std::thread> writers;
  for (int i = 1; i <= kWriters; ++i) {
    writers.emplace_back([i] {
      db::Connection c;
      ASSERT_TRUE(c.Open(kSqlServer));
      const std::string row =
          "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (" + std::to_string(i) + ", '2003-01-02')";
      // Even numbers write a single statement and odd ones a transaction, so both kinds stand in
      // the same queue side by side.
      if (i % 2 == 0) {
        EXPECT_TRUE(c.Execute(row)) << c.GetLastError().description;
        return;
      }
      ASSERT_TRUE(c.BeginTrans()) << c.GetLastError().description;
      EXPECT_TRUE(c.Execute(row));
      EXPECT_TRUE(c.CommitTrans());
    });
    // The next writer starts once this one waits in the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Without this wait the threads could queue in any order and the expected list would mean
    // nothing. The 20 seconds only keep a fault from hanging the test.
    while (db::QueuedWriters() < i && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(i, db::QueuedWriters());
  }
  ASSERT_TRUE(holder.CommitTrans());
  for (auto& t : writers) t.join();
  EXPECT_EQ(0, db::QueuedWriters());
  // The row number grows with each insert, so this order shows who wrote first: 0 by the holder,
  // then 1 to 5 as they queued.
  EXPECT_EQ("0;1;2;3;4;5", Rows(holder, "select TAV_Device_Key from Server_Metrics order by rowid"));
}

// Transactions handed whole to the write turn and queued behind a holder are run by the
// first of them in one transaction, each in its own savepoint: the failing ones leave
// nothing behind and undo nothing of the others, which commit together.
TEST_F(Database, QueuedTransactionsShareOneCommitAndKeepTheirOwnOutcomes) {
  db::CatalogHandle::SetWriteBatchLimits(32, 60LL * 1000 * 1000);  // none cut short by a slow build
  const std::string path = db::FindCatalogFile(m_dir.path(), "TAV_v3_0");
  db::Error e;
  // Works on a catalog handle directly and not through a Connection, as the jobs are handed over
  // at this level.
  std::unique_ptr<db::CatalogHandle> holder = db::CatalogHandle::Open(path, false, &e);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->Run("DELETE FROM Server_Metrics", &e));
  // BEGIN IMMEDIATE takes the write lock at once, not at the first write, so the jobs find it held
  // from the start.
  ASSERT_TRUE(holder->Run("BEGIN IMMEDIATE", &e));
  ASSERT_TRUE(holder->Run("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (0, '2003-01-02')", &e));
  auto row = [](int key) {
    return "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (" + std::to_string(key) + ", '2003-01-02')";
  };
  // The second job writes key 2 before it fails, so its savepoint has something to undo. The third
  // writes key 3 and then repeats key 1, which the first job has inserted in the same transaction
  // but not yet committed.
  const struct {
    const char* name;
    std::vector<std::string> statements;
    bool committed;
  } kJobs[] = {
      {"first", {row(1), row(11)}, true},
      {"missing table", {row(2), "INSERT INTO Missing (x) VALUES (1)"}, false},
      {"duplicate key", {row(3), row(1)}, false},
      {"last", {row(4)}, true},
  };
  constexpr size_t kCount = sizeof kJobs / sizeof kJobs[0];
  // One element per thread, declared outside them. The fields are read after the threads have been
  // joined.
  db::WriteJob jobs[kCount];
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kCount; ++i) {
    threads.emplace_back([&, i] {
      db::Error openError;
      std::unique_ptr<db::CatalogHandle> own = db::CatalogHandle::Open(path, false, &openError);
      ASSERT_TRUE(own);
      jobs[i].prepare = [](std::unique_ptr<db::CatalogHandle>*) {};
      jobs[i].run = [&, i](std::unique_ptr<db::CatalogHandle>* pWriter) {
        // A writer may be handed to the job, and then the statements have to run on it, since it
        // carries the shared transaction. Otherwise the job uses the handle its thread opened.
        db::CatalogHandle& h = *pWriter ? **pWriter : *own;
        db::Error error;
        for (const std::string& sql : kJobs[i].statements)
          if (!h.Run(sql, &error)) return false;
        return true;
      };
      own->RunWriteJob(&jobs[i]);
    });
    // Waits until the job stands in the queue before the next thread starts. This fixes the order,
    // so that job 1 has written key 1 by the time job 3 tries it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (db::QueuedWriters() < static_cast<int>(i + 1) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(static_cast<int>(i + 1), db::QueuedWriters());
  }
  ASSERT_TRUE(holder->Run("COMMIT", &e));
  for (auto& t : threads) t.join();
  // The limits hold for the whole process, so other tests would otherwise run with the long one.
  db::CatalogHandle::SetWriteBatchLimits(32, 2000);
  for (size_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(kJobs[i].name);
    // A failed job has still run: `ran` is true for all four, and the other two flags tell the
    // outcomes apart.
    EXPECT_TRUE(jobs[i].ran);
    EXPECT_EQ(kJobs[i].committed, jobs[i].succeeded);
    EXPECT_EQ(kJobs[i].committed, jobs[i].committed);
    // All four report a batch of four, the failing ones too, which shows that one transaction
    // served them all.
    EXPECT_EQ(kCount, jobs[i].batchJobs);
  }
  db::Connection c;
  ASSERT_TRUE(c.Open(kSqlServer));
  // Keys 1, 11 and 4 came from the two jobs that succeeded, 0 from the holder. Keys 2 and 3 are
  // missing although their inserts had worked.
  EXPECT_EQ("0;1;4;11", Rows(c, "select TAV_Device_Key from Server_Metrics order by TAV_Device_Key"));
}

// A transaction handed whole fails at its own step with the provider's error, as begin,
// statement and commit one by one would, and leaves nothing written.
TEST_F(Database, ATransactionHandedWholeFailsAtItsStepWithTheProvidersError) {
  using Step = db::Connection::TransactionStep;
  db::ScopedFaultPlan plan;
  const std::string count = "select count(*) from Server_Metrics";
  const std::string row = "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (9, '2003-01-02')";
  for (const char* connection : {kSqlServer, kOracle}) {
    SCOPED_TRACE(connection);
    const bool oracle = std::string(connection) == kOracle;
    const std::string timeout = oracle ? "ORA-01013: user requested cancel of current operation" : "Timeout expired";
    db::Connection c, holder;
    ASSERT_TRUE(c.Open(connection));
    ASSERT_TRUE(holder.Open(connection));
    // Both start with values that the first failure does not give, so the checks below show that
    // the call really sets them.
    Step step = Step::Commit;
    size_t index = 99;

    EXPECT_FALSE(c.ExecuteTransaction({row, "INSERT INTO Missing (x) VALUES (1)"}, &step, &index));
    EXPECT_EQ(Step::Statement, step);
    // The index counts from 0, so 1 is the second statement.
    EXPECT_EQ(1u, index);
    EXPECT_EQ(oracle ? "ORA-00942: table or view does not exist" : "Invalid object name 'Missing'.",
              c.GetLastError().description);
    // The first statement had inserted a row; the count is back at the fixture's 4, so that row
    // went with the failure.
    EXPECT_EQ("4", Rows(c, count));

    // Plans a failure for the next begin. The transaction then stops before its statement runs.
    db::FaultPlan::Fail(db::FaultPoint::Begin, 1);
    EXPECT_FALSE(c.ExecuteTransaction({row}, &step, &index));
    EXPECT_EQ(Step::Begin, step);
    EXPECT_EQ(timeout, c.GetLastError().description);

    db::FaultPlan::Fail(db::FaultPoint::Commit, 1);
    EXPECT_FALSE(c.ExecuteTransaction({row}, &step, &index));
    EXPECT_EQ(Step::Commit, step);
    EXPECT_EQ(timeout, c.GetLastError().description);
    EXPECT_EQ("4", Rows(c, count));

    // Here the time-out is a real one: the holder has the write lock, and the call gives up after
    // a second. Step and text must be the same as for the planned failure.
    ASSERT_TRUE(holder.BeginTrans());
    c.SetCommandTimeout(1);
    EXPECT_FALSE(c.ExecuteTransaction({row}, &step, &index));
    EXPECT_EQ(Step::Begin, step);
    EXPECT_EQ(db::kErrTimeout, c.GetLastError().code);
    EXPECT_EQ(timeout, c.GetLastError().description);
    ASSERT_TRUE(holder.RollbackTrans());

    // A transaction of the caller's is already open, so the whole one is refused. The rollback
    // still succeeds, which shows that the refusal left the open one alone.
    ASSERT_TRUE(c.BeginTrans());
    EXPECT_FALSE(c.ExecuteTransaction({row}, &step, &index));
    EXPECT_EQ(db::kErrTransactionActive, c.GetLastError().code);
    ASSERT_TRUE(c.RollbackTrans());

    ASSERT_TRUE(c.ExecuteTransaction({row, "delete from Server_Metrics where TAV_Device_Key = 2"}, &step, &index));
    // One row was added and the single row of device 2 deleted, so the total stays at 4; the next
    // line is what proves the insert.
    EXPECT_EQ("4", Rows(c, count));
    EXPECT_EQ("1", Rows(c, "select count(*) from Server_Metrics where TAV_Device_Key = 9"));
    ASSERT_TRUE(c.Execute("delete from Server_Metrics where TAV_Device_Key = 9"));
    // Puts back the row deleted above, so the second dialect starts from the same four rows.
    ASSERT_TRUE(c.Execute("INSERT INTO Server_Metrics VALUES (2, '2005-10-03 12:00:00', '2005-10-02 10:00:00', 0, 7.25, 'd')"));
  }
}

TEST(LockWaitFigures, PercentilesCountStatementsThatNeverWaited) {
  db::LockWaitFigures f;
  // 1000 statements ran and 20 of them waited, which leaves 980 with a wait of zero in front of
  // the others.
  f.llStatements = 1000;
  for (int i = 0; i < 10; ++i) f.Add(50);        // 0.05 ms
  for (int i = 0; i < 9; ++i) f.Add(50000);      // 50 ms
  f.Add(20000000);                               // 20 s: beyond the last bucket
  const struct {
    double p;
    bool ofAll;
    // Times are answered as the upper end of a bucket: 50 gives 100, and 50000 gives 50100. With
    // all 1000 in order, position 980 is the first that waited, hence 100 for 0.98, and position
    // 990 is the first of the 50 ms waits. Of the 20 that waited, 0.4 falls on position 8, among
    // the ten short ones, and 0.5 on position 10, the first long one.
    long long wantUs;
  } cases[] = {{0.5, true, 0}, {0.98, true, 100}, {0.99, true, 50100}, {0.999, true, 20000000},
               {0.4, false, 100}, {0.5, false, 50100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.p) + (c.ofAll ? " of all" : " of those that waited"));
    EXPECT_EQ(c.wantUs, f.PercentileUs(c.p, c.ofAll));
  }
}

TEST_F(Database, RecordsetMovesAndPages) {
  db::Connection c;
  ASSERT_TRUE(c.Open(kSqlServer));
  std::shared_ptr<db::Recordset> rs;
  ASSERT_TRUE(c.Execute("select Performance from Server_Metrics order by Performance", &rs));
  long n = 0;
  bool eof = true, bof = false;
  ASSERT_TRUE(rs->GetRecordCount(&n));
  EXPECT_EQ(4, n);
  EXPECT_TRUE(rs->MoveLast());
  db::Value v;
  rs->GetValue(0, &v);
  EXPECT_EQ(3, v.GetInteger());
  // From the last record one more step is allowed and lands past the end. The step after that has
  // no current record to leave and fails.
  EXPECT_TRUE(rs->MoveNext());
  EXPECT_TRUE(rs->IsEOF(&eof) && eof);
  EXPECT_FALSE(rs->MoveNext());
  EXPECT_EQ(db::kErrNoCurrentRecord, rs->GetLastError().code);
  EXPECT_FALSE(rs->GetValue(0, &v));
  // Going back from past the end returns to the last record, so the recordset is still usable
  // after the failed step.
  EXPECT_TRUE(rs->MovePrevious());
  EXPECT_TRUE(rs->SetPageSize(3));
  long pages = 0;
  EXPECT_TRUE(rs->GetPageCount(&pages));
  // Four records at three a page make two pages, the second with one record. Its value is the 3
  // read after SetAbsolutePage(2).
  EXPECT_EQ(2, pages);
  EXPECT_TRUE(rs->SetAbsolutePage(2));
  rs->GetValue(0, &v);
  EXPECT_EQ(3, v.GetInteger());
  EXPECT_FALSE(rs->SetAbsolutePage(3));
  EXPECT_TRUE(rs->MoveFirst());
  // The front mirrors the end: one step before the first record succeeds and sets BOF, and the
  // next one fails.
  EXPECT_TRUE(rs->MovePrevious());
  EXPECT_TRUE(rs->IsBOF(&bof) && bof);
  EXPECT_FALSE(rs->MovePrevious());
  EXPECT_TRUE(rs->Close());
  EXPECT_FALSE(rs->Close());
  EXPECT_FALSE(rs->GetRecordCount(&n));
  EXPECT_EQ(db::kErrObjectClosed, rs->GetLastError().code);

  std::shared_ptr<db::Recordset> none;
  ASSERT_TRUE(c.Execute("update Server_Metrics set Busy = 1 where 1 = 0", &none));
  // An update has no rows to give, so the recordset is handed back closed. A select that finds
  // nothing, as below, gives an open one that is already at its end.
  EXPECT_FALSE(none->IsOpen());
  ASSERT_TRUE(c.Execute("select Busy from Server_Metrics where 1 = 0", &none));
  EXPECT_TRUE(none->IsEOF(&eof) && eof);
  EXPECT_FALSE(none->MoveLast());
}

// Hands out numbered records and counts what was asked of it; fails after `failAfter`.
class CountingSource : public db::RowSource {
 public:
  CountingSource(int records, int failAfter, int* pRead) : m_iRecords(records), m_iFailAfter(failAfter), m_pRead(pRead) {}
  Fetch Next(std::vector<db::Value>* pRow, db::Error* pError) override {
    // Tested before the end, so a failure planned at the last record wins. With -1 it does not
    // happen, since the count starts at 0 and grows.
    if (*m_pRead == m_iFailAfter) {
      *pError = db::MakeError(db::kErrTimeout, "Timeout expired");
      return Fetch::Failed;
    }
    if (*m_pRead == m_iRecords) return Fetch::End;
    *pRow = {db::Value::Integer(++*m_pRead)};
    return Fetch::Row;
  }

 private:
  int m_iRecords, m_iFailAfter;
  // Belongs to the test and serves as counter and as the number of the last record. It must
  // outlive the recordset that owns this source.
  int* m_pRead;
};

TEST(ForwardOnlyRecordset, HoldsOneCacheAtATimeAndRefusesToGoBack) {
  int read = 0;
  db::Recordset rs({"N"}, std::make_unique<CountingSource>(7, -1, &read));
  EXPECT_EQ(1, read);  // the first record, at the cache size of 1 until set
  EXPECT_TRUE(rs.SetCacheSize(3));
  long count = 0;
  EXPECT_TRUE(rs.GetRecordCount(&count));
  // The total is unknown until the source has been read through, and the call answers -1 without
  // failing.
  EXPECT_EQ(-1, count);
  std::vector<int64_t> seen;
  std::vector<int> readWhenSeen;
  bool eof = false;
  while (rs.IsEOF(&eof) && !eof) {
    db::Value v;
    ASSERT_TRUE(rs.GetValue("n", &v));
    seen.push_back(v.GetInteger());
    readWhenSeen.push_back(read);
    // Tries to restart in the middle of reading. The list checked below has no gap or repeat, so
    // the refused move has not shifted the position.
    if (seen.size() == 2) {
      EXPECT_FALSE(rs.MoveFirst());
      EXPECT_EQ(db::kErrCannotRestart, rs.GetLastError().code);
    }
    ASSERT_TRUE(rs.MoveNext());
  }
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}), seen);
  // Shows when the source was asked: record 1 came alone, before the cache size was set, then 2 to
  // 4 and 5 to 7 in threes. The counts stay at 4 and 7 while the records of one cache are used up.
  EXPECT_EQ((std::vector<int>{1, 4, 4, 4, 7, 7, 7}), readWhenSeen);
  // These moves would need records that are not held, and are refused with a different code than
  // the restart above.
  for (bool moved : {rs.MovePrevious(), rs.MoveLast(), rs.SetAbsolutePage(1)}) {
    EXPECT_FALSE(moved);
    EXPECT_EQ(db::kErrCannotFetchBackwards, rs.GetLastError().code);
  }
  long pages = 0;
  EXPECT_FALSE(rs.GetPageCount(&pages));
  EXPECT_FALSE(rs.MoveNext());
  EXPECT_EQ(db::kErrNoCurrentRecord, rs.GetLastError().code);
}

TEST(ForwardOnlyRecordset, ASourceFailingMidwayEndsTheRecordsWithItsError) {
  int read = 0;
  // The source gives two records and fails when asked for the third. The first was read by the
  // constructor.
  db::Recordset rs({"N"}, std::make_unique<CountingSource>(7, 2, &read));
  EXPECT_TRUE(rs.MoveNext());  // onto record 2
  bool eof = true;
  EXPECT_TRUE(rs.IsEOF(&eof));
  EXPECT_FALSE(eof);
  EXPECT_FALSE(rs.MoveNext());
  EXPECT_EQ(db::kErrTimeout, rs.GetLastError().code);
  // After the failure the recordset stands at its end, so a loop that looks at IsEOF alone would
  // take the short list for a whole one.
  EXPECT_TRUE(rs.IsEOF(&eof) && eof);
  EXPECT_TRUE(rs.Close());
}

// The rows of a forward-only result as "a|b;c|d", read at the given cache size.
std::string ForwardRows(db::Recordset& rs, long cache) {
  rs.SetCacheSize(cache);
  std::string out;
  bool eof = false;
  while (rs.IsEOF(&eof) && !eof) {
    if (!out.empty()) out += ";";
    for (int i = 0; i < rs.GetFieldCount(); ++i) {
      db::Value v;
      std::string text;
      rs.GetValue(i, &v);
      out += (i ? "|" : "") + (v.ToText(&text) ? text : std::string("NULL"));
    }
    // The mark keeps a result cut short by an error apart from one that ended, since both are at
    // EOF afterwards.
    if (!rs.MoveNext()) return out + ";ERR";
  }
  return out;
}

// A handle maps as much of its catalog as the process set before it opened, and one given
// back after a forward-only read (which reads without the map) has that setting again, not
// the default, for the next connection that takes it from the pool.
TEST_F(Database, HandlesMapTheCatalogAsTheProcessSetIt) {
  // The destructor puts the default back even when an ASSERT leaves the test early.
  struct Restore {
    ~Restore() { db::CatalogHandle::SetMappedBytes(db::CatalogHandle::kMappedBytes); }
  } restore;
  // The first size switches mapping off and the second is 4194304 bytes, neither of them taken
  // from the default.
  for (long long bytes : {0LL, 4LL << 20}) {
    SCOPED_TRACE(bytes);
    // A pooled handle was opened under the earlier setting and would answer with that, so the pool
    // is emptied before the size is changed.
    db::HandlePool::Clear();
    db::CatalogHandle::SetMappedBytes(bytes);
    db::Connection reader;
    ASSERT_TRUE(reader.Open(kSqlServer));
    EXPECT_EQ(std::to_string(bytes), Rows(reader, "PRAGMA mmap_size"));
    std::shared_ptr<db::Recordset> rs;
    ASSERT_TRUE(reader.ExecuteForwardOnly("select TAV_Device_Key from Server_Metrics", {}, &rs));
    // The forward-only result is still open here, and the handle that serves it reads without the
    // map until it is given back.
    EXPECT_EQ("0", Rows(reader, "PRAGMA mmap_size"));
    ASSERT_TRUE(reader.Close());
    db::Connection next;
    ASSERT_TRUE(next.Open(kSqlServer));
    EXPECT_EQ(std::to_string(bytes), Rows(next, "PRAGMA mmap_size"));
  }
}

TEST_F(Database, ForwardOnlyResultsGiveTheRowsOfTheStaticOneAndCloseWithTheirConnection) {
  db::Connection c;
  ASSERT_TRUE(c.Open(kSqlServer));
  const std::string sql = "select TAV_Device_Key, Sample_Time, Busy from Server_Metrics where TAV_Device_Key = ? "
                          "and Sample_Time between ? and ? order by Sample_Time";
  const std::vector<db::Parameter> params = {{db::Value::Integer(1)}, {db::Value::Text("10/01/2005")},
                                             {db::Value::Text("12/31/2005 11:59:59 PM")}};
  const std::string whole = Rows(c, sql, params);
  // Counts the separators plus one. The check also makes sure that `whole` holds rows and not an
  // error text, which the comparisons below would otherwise happily repeat.
  ASSERT_EQ(3u, std::count(whole.begin(), whole.end(), ';') + 1) << whole;
  // The result has three rows, so the sizes cover a cache of one, one that is filled twice, and
  // one larger than the whole.
  for (long cache : {1L, 2L, 20L}) {
    SCOPED_TRACE(cache);
    std::shared_ptr<db::Recordset> rs;
    ASSERT_TRUE(c.ExecuteForwardOnly(sql, params, &rs));
    ASSERT_TRUE(rs->IsForwardOnly());
    // Other statements on the same connection meanwhile, the same one among them.
    EXPECT_EQ(whole, Rows(c, sql, params));
    // Changes nothing in the rows being read, but takes the way of a write while the result is
    // open.
    EXPECT_TRUE(c.Execute("update Server_Metrics set Busy = Busy where TAV_Device_Key = 2"));
    EXPECT_EQ(whole, ForwardRows(*rs, cache));
  }

  std::shared_ptr<db::Recordset> none;
  ASSERT_TRUE(c.ExecuteForwardOnly("select Busy from Server_Metrics where 1 = 0", {}, &none));
  bool eof = false, bof = false;
  EXPECT_TRUE(none->IsEOF(&eof) && eof);
  // With no rows there is no record on either side, so both ends are reported at once.
  EXPECT_TRUE(none->IsBOF(&bof) && bof);
  EXPECT_FALSE(c.ExecuteForwardOnly("select Missing from Server_Metrics", {}, &none));
  EXPECT_EQ("Invalid column name 'Missing'.", c.GetLastError().description);

  std::shared_ptr<db::Recordset> open;
  ASSERT_TRUE(c.ExecuteForwardOnly(sql, params, &open));
  // Closing the connection ends a result that still has rows to give. The caller's pointer stays
  // valid, but its moves fail as on a closed object.
  ASSERT_TRUE(c.Close());
  EXPECT_FALSE(open->IsOpen());
  EXPECT_FALSE(open->MoveNext());
  EXPECT_EQ(db::kErrObjectClosed, open->GetLastError().code);

  // Inside a transaction the result comes whole: the writer it ran on goes back at the commit.
  ASSERT_TRUE(c.Open(kSqlServer));
  ASSERT_TRUE(c.BeginTrans());
  std::shared_ptr<db::Recordset> inside;
  ASSERT_TRUE(c.ExecuteForwardOnly(sql, params, &inside));
  ASSERT_TRUE(c.CommitTrans());
  long count = 0;
  // A count of 3, where a forward-only result answers -1, shows that all rows were read before the
  // commit.
  EXPECT_TRUE(inside->GetRecordCount(&count));
  EXPECT_EQ(3, count);
  EXPECT_EQ(whole, ForwardRows(*inside, 20));
}

// A connection writes while its forward-only result is open and another connection has
// committed since the result began: the write is not refused for the result's older view,
// and the result reads on to its end.
TEST_F(Database, AWriteBesideAnOpenForwardOnlyResultMeetsOthersCommits) {
  db::Connection reader, other;
  ASSERT_TRUE(reader.Open(kSqlServer));
  ASSERT_TRUE(other.Open(kSqlServer));
  std::shared_ptr<db::Recordset> rs;
  ASSERT_TRUE(reader.ExecuteForwardOnly("select TAV_Device_Key from Server_Metrics order by rowid", {}, &rs));
  auto row = [](int key) {
    return "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (" + std::to_string(key) + ", '2003-01-02')";
  };
  // The other connection commits first in both rounds, so the reader's own write comes after a
  // change that its open result does not know of. SQLite refuses to turn such an older read into a
  // write, so the insert cannot simply run inside it.
  for (int key : {7, 8}) {
    ASSERT_TRUE(other.Execute(row(key))) << other.GetLastError().description;
    long affected = 0;
    EXPECT_TRUE(reader.Execute(row(key + 10), nullptr, &affected)) << reader.GetLastError().description;
    EXPECT_EQ(1, affected);
  }
  // The result keeps the view it began with: the four rows of the fixture, none of the four added
  // while it was open.
  EXPECT_EQ("1;1;1;2", ForwardRows(*rs, 1));
  // The row numbers show the writes in turn, each of the reader's following the other
  // connection's.
  EXPECT_EQ("7;17;8;18", Rows(other, "select TAV_Device_Key from Server_Metrics where TAV_Device_Key > 2 order by rowid"));
}

// A table of labelled rows that a statement of three bound values (two texts and a date)
// reads in key order, so that a forward-only result compares them again at every row it
// reads (no sort reads every row at the first step): more rows than three of the reports'
// caches of 20.
constexpr int kLabelRows = 65;

bool MakeBoundLabels(db::Connection& c) {
  if (!c.Execute("CREATE TABLE Bound_Labels (Label_Id int NOT NULL PRIMARY KEY, Label varchar(64), "
                 "Note varchar(64), Seen datetime)"))
    return false;
  // The day is 1 plus the remainder by 9, so it runs from 1 to 9 and one digit after the 0 is
  // enough.
  for (int i = 1; i <= kLabelRows; ++i)
    if (!c.Execute("INSERT INTO Bound_Labels (Label_Id, Label, Note, Seen) VALUES (" + std::to_string(i) +
                   ", 'label number " + std::to_string(i) + " of the bound set', 'note', '2005-10-0" +
                   std::to_string(1 + i % 9) + " 08:00:00')"))
      return false;
  return true;
}

// Runs the statement with parameters that are temporaries of this call, each a text too long
// to be kept inside its string: they are gone before the result reads its second row.
bool ExecuteBoundLabels(db::Connection& c, std::shared_ptr<db::Recordset>* pRs) {
  return c.ExecuteForwardOnly(
      "select Label_Id, Seen from Bound_Labels where Label <> ? and substr(Note, 1, 60) <> ? and Seen <> ? "
      "order by Label_Id",
      {{db::Value::Text(std::string("label number 3 of the bound set"))},
       {db::Value::Text(std::string("a note that no row of the set carries"))},
       {db::Value::Date("10/05/2005 8:00:00 AM")}},
      pRs);
}

// The rows the statement gives, "id|seen", in order: none of the 5th of October, nor label 3.
std::vector<std::string> BoundLabelRows() {
  std::vector<std::string> rows;
  for (int i = 1; i <= kLabelRows; ++i)
    if (1 + i % 9 != 5 && i != 3) rows.push_back(std::to_string(i) + "|2005-10-0" + std::to_string(1 + i % 9) + " 08:00:00");
  return rows;
}

std::string JoinedRows(const std::vector<std::string>& rows, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < rows.size(); ++i) out += (i ? ";" : "") + rows[i];
  return out;
}

// A record that cannot be read ends a forward-only result where it stands, whatever the
// cache: the records before it are read, the move onto it fails with the provider's error.
// In both dialects, on a short result and on one read past several caches whose bound
// values are gone, failing inside a cache, at its first record and at its last.
TEST_F(Database, ForwardOnlyResultsAnswerARecordThatCannotBeRead) {
  {
    // The extra table is made once and its connection closed before either dialect reads it.
    db::Connection maker;
    ASSERT_TRUE(maker.Open(kSqlServer));
    ASSERT_TRUE(MakeBoundLabels(maker));
  }
  const std::vector<std::string> labels = BoundLabelRows();
  struct Dialect { const char* connection; const char* timeout; };
  const Dialect dialects[] = {{kSqlServer, "Timeout expired"},
                              {kOracle, "ORA-01013: user requested cancel of current operation"}};
  for (const Dialect& d : dialects) {
    SCOPED_TRACE(std::string(d.connection).substr(0, 20));
    db::Connection c;
    ASSERT_TRUE(c.Open(d.connection));
    const std::string sql = "select TAV_Device_Key, Busy from Server_Metrics where TAV_Device_Key = 1 order by Sample_Time";
    const std::string whole = Rows(c, sql);
    const std::string first = whole.substr(0, whole.find(';'));
    // The search starts behind the first separator and finds the second, so this is the text of
    // the first two rows.
    const std::string two = whole.substr(0, whole.find(';', first.size() + 1));
    const std::string labelled = JoinedRows(labels, labels.size());
    // There are 57: 65 less the seven rows of the 5th (4, 13, 22, 31, 40, 49 and 58) and label 3.
    // More than 40 are needed for the failures planned inside the second cache and beyond.
    ASSERT_LT(40u, labels.size());
    struct ReadCase { bool bound; long cache; int failing; std::string want; };
    // The first record does not count for the plan, so a failure at fetch 1 spoils the move onto
    // record 2, and `first` is all that is read. For the three-row result a failure planned at 3
    // would need a fourth record, so the rows come whole.
    const ReadCase cases[] = {
        {false, 1, 1, first + ";ERR"}, {false, 20, 1, first + ";ERR"}, {false, 1, 2, two + ";ERR"},
        {false, 2, 2, two + ";ERR"},   {false, 20, 3, whole},
        {true, 20, 30, JoinedRows(labels, 30) + ";ERR"},  // halfway, in the second cache
        {true, 20, 20, JoinedRows(labels, 20) + ";ERR"},  // the first record of the second cache
        {true, 20, 39, JoinedRows(labels, 39) + ";ERR"},  // the last record of the second cache
        {true, 1, 45, JoinedRows(labels, 45) + ";ERR"},
        {true, 20, static_cast<int>(labels.size()), labelled}};
    db::ScopedFaultPlan plan;
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.bound ? "labels " : "") + std::to_string(k.cache) + " " + std::to_string(k.failing));
      db::FaultPlan::Fail(db::FaultPoint::Fetch, k.failing);
      std::shared_ptr<db::Recordset> rs;
      ASSERT_TRUE(k.bound ? ExecuteBoundLabels(c, &rs) : c.ExecuteForwardOnly(sql, {}, &rs));
      // Cases that expect all rows must not meet the planned failure at all.
      const bool complete = k.want == whole || k.want == labelled;
      EXPECT_EQ(k.want, ForwardRows(*rs, k.cache));
      if (!complete) {
        EXPECT_EQ(d.timeout, rs->GetLastError().description);
      }
      EXPECT_EQ(complete, db::FaultPlan::IsPending(db::FaultPoint::Fetch));  // the end is no record
      // In those cases the failure is still waiting and would strike in the next one.
      db::FaultPlan::Clear();
    }
  }
}

// A forward-only result reads its statement's values as it moves on, long after the
// caller's parameters went: every row compares the bound texts and date again, in both
// dialects, a record at a time and past several caches of 20.
TEST_F(Database, ForwardOnlyResultsKeepTheirOwnCopiesOfTheBoundValues) {
  {
    db::Connection maker;
    ASSERT_TRUE(maker.Open(kSqlServer));
    ASSERT_TRUE(MakeBoundLabels(maker));
  }
  const std::vector<std::string> labels = BoundLabelRows();
  for (const char* connection : {kSqlServer, kOracle}) {
    db::Connection c;
    ASSERT_TRUE(c.Open(connection));
    for (long cache : {1L, 20L}) {
      SCOPED_TRACE(std::string(connection).substr(0, 20) + " " + std::to_string(cache));
      std::shared_ptr<db::Recordset> rs;
      ASSERT_TRUE(ExecuteBoundLabels(c, &rs));
      // The freed texts' storage taken again by others of the same size.
      std::vector<std::string> others(64, std::string(40, 'z'));
      EXPECT_EQ(JoinedRows(labels, labels.size()), ForwardRows(*rs, cache));
    }
  }
}

TEST_F(Database, UnreachableAndRefusedOpensGiveTheProviderTexts) {
  struct OpenCase { const char* name; std::string connection; int32_t code; std::string description; };
  // A name with a path in it is answered like a missing catalog, so a name cannot lead out of the
  // folder. The empty password is refused although the catalog exists.
  const OpenCase cases[] = {
      {"missing catalog", "Provider=sqloledb;Data Source=h;Initial Catalog=Nowhere;Integrated Security=SSPI", db::kErrUnspecified,
       db::kSqlServerUnreachableText},
      {"path in the name", "Provider=sqloledb;Initial Catalog=../TAV_v3_0", db::kErrUnspecified, db::kSqlServerUnreachableText},
      {"missing oracle catalog", "Provider=OraOLEDB.Oracle;User ID=u;Password=secret;Data Source=Nowhere", db::kErrUnspecified,
       db::kOracleUnreachableText},
      {"empty password", "Provider=OraOLEDB.Oracle;User ID=u;Password=;Data Source=TAV_v3_0", db::kErrUnspecified,
       "ORA-01017: invalid username/password; logon denied"},
      {"no connection string", "", db::kErrUnspecified,
       "[Microsoft][ODBC Driver Manager] Data source name not found and no default driver specified"},
      {"unknown provider", "Provider=Other;Password=secret", db::kErrProviderNotFound,
       "Provider cannot be found. It may not be properly installed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db::Connection conn;
    EXPECT_FALSE(conn.Open(c.connection));
    EXPECT_EQ(c.code, conn.GetLastError().code);
    EXPECT_EQ(c.description, conn.GetLastError().description);
    // Two of the strings carry this password, and an error text that quoted its connection string
    // would show it.
    EXPECT_EQ(std::string::npos, conn.GetLastError().description.find("secret"));
    // After the refused open the connection is closed, and a statement on it reports that instead
    // of repeating the open's error.
    EXPECT_FALSE(conn.Execute("select 1"));
    EXPECT_EQ(db::kErrObjectClosed, conn.GetLastError().code);
  }
  db::Connection quoted;
  // Names and provider are read in any case, with blanks around the signs, with quotes round a
  // value and with a version number after the provider.
  EXPECT_TRUE(quoted.Open("provider = SQLOLEDB.1 ; Initial Catalog = \"tav_v3_0\" ; Integrated Security=SSPI"));
}

TEST_F(Database, StatementErrorsCarryCodeAndProviderDescription) {
  struct ErrorCase { const char* connection; const char* sql; int32_t code; const char* description; };
  // The code depends on the kind of error, the text on the dialect: a missing table gives
  // kErrNoTable in both, with a wording of its own. An unknown catalog and an unknown link are not
  // missing tables and come back as kErrCommand.
  const ErrorCase cases[] = {
      {kSqlServer, "select * from Missing_Table", db::kErrNoTable, "Invalid object name 'Missing_Table'."},
      {kOracle, "select * from Missing_Table", db::kErrNoTable, "ORA-00942: table or view does not exist"},
      {kSqlServer, "select Missing_Column from Server_Metrics", db::kErrCommand, "Invalid column name 'Missing_Column'."},
      {kSqlServer, "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time) VALUES (1, '2005-10-03 00:00:00')", db::kErrIntegrity,
       "Violation of PRIMARY KEY constraint. Cannot insert duplicate key in object 'Server_Metrics'."},
      {kSqlServer, "select from where", db::kErrCommand, "Incorrect syntax near 'from'."},
      {kSqlServer, "select * from Nowhere.dbo.DEVICES", db::kErrCommand,
       "Database 'Nowhere' does not exist. Make sure that the name is entered correctly."},
      {kOracle, "select * from DEVICES@NO_LINK", db::kErrCommand, "ORA-02019: connection description for remote database not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    db::Connection conn;
    ASSERT_TRUE(conn.Open(c.connection));
    EXPECT_FALSE(conn.Execute(c.sql));
    EXPECT_EQ(c.code, conn.GetLastError().code);
    EXPECT_EQ(c.description, conn.GetLastError().description);
  }
}

TEST_F(Database, TransactionsCommitRollBackAndDoNotNest) {
  db::Connection a, b;
  ASSERT_TRUE(a.Open(kSqlServer));
  ASSERT_TRUE(b.Open(kSqlServer));
  EXPECT_FALSE(a.CommitTrans());
  ASSERT_TRUE(a.BeginTrans());
  // The second begin is refused, and the first transaction goes on: the delete and the rollback
  // below still belong to it.
  EXPECT_FALSE(a.BeginTrans());
  EXPECT_EQ(db::kErrTransactionActive, a.GetLastError().code);
  ASSERT_TRUE(a.Execute("delete from Server_Metrics where TAV_Device_Key = 2"));
  // The other connection goes on seeing the row while the delete is uncommitted.
  EXPECT_EQ("1", Rows(b, "select count(*) from Server_Metrics where TAV_Device_Key = 2"));
  ASSERT_TRUE(a.RollbackTrans());
  EXPECT_EQ("1", Rows(a, "select count(*) from Server_Metrics where TAV_Device_Key = 2"));
  ASSERT_TRUE(a.BeginTrans());
  ASSERT_TRUE(a.Execute("delete from Server_Metrics where TAV_Device_Key = 2"));
  ASSERT_TRUE(a.CommitTrans());
  EXPECT_EQ("0", Rows(b, "select count(*) from Server_Metrics where TAV_Device_Key = 2"));
  // Closing with a transaction open rolls it back; the pooled handle is clean again.
  ASSERT_TRUE(a.BeginTrans());
  ASSERT_TRUE(a.Execute("delete from Server_Metrics"));
  ASSERT_TRUE(a.Close());
  ASSERT_TRUE(a.Open(kSqlServer));
  // Three is the fixture's four less the row of device 2 committed above. The delete of everything
  // left no trace.
  EXPECT_EQ("3", Rows(a, "select count(*) from Server_Metrics"));
}

TEST_F(Database, CatalogsAreMadeOnlyByTheBuilder) {
  db::Error e;
  // The name differs from the fixture's in case alone and still counts as taken.
  EXPECT_FALSE(db::CreateCatalog(m_dir.path(), "tav_v3_0", {Fixture("product.sql")}, false, &e));
  // GO splits the script in two, and the second part fails on a missing table. The error has to
  // name the file and the statement's number.
  std::string broken = m_dir.Write("broken.sql", "CREATE TABLE A (x int)\nGO\nINSERT INTO Missing VALUES (1)\n");
  EXPECT_FALSE(db::CreateCatalog(m_dir.path(), "Broken", {broken}, false, &e));
  EXPECT_NE(std::string::npos, e.description.find("broken.sql, statement 2")) << e.description;
  // The first statement had worked, so a half-made catalog could have been left on the disk under
  // the final name.
  EXPECT_FALSE(tavtest::FileExists(m_dir.File("Broken.sqlite")));
  db::Connection c;
  EXPECT_FALSE(c.Open("Provider=sqloledb;Initial Catalog=Broken"));
  // Replacing gives a fresh catalog, also to a handle that was pooled before and to the
  // catalog's writer, which transactions share.
  ASSERT_TRUE(c.Open(kSqlServer));
  ASSERT_TRUE(c.BeginTrans());
  ASSERT_TRUE(c.Execute("delete from Server_Metrics"));
  ASSERT_TRUE(c.CommitTrans());
  ASSERT_TRUE(c.Close());
  ASSERT_TRUE(db::CreateCatalog(m_dir.path(), "TAV_v3_0", {Fixture("product.sql")}, true, &e)) << e.description;
  ASSERT_TRUE(c.Open(kSqlServer));
  // All four rows are back although the closed connection had deleted them. A handle of the old
  // file taken from the pool would still show none.
  EXPECT_EQ("4", Rows(c, "select count(*) from Server_Metrics"));
  // Begins a transaction to reach the writer, which was used on the old file before. The count of
  // 3 after reopening shows that its delete went to the new one.
  ASSERT_TRUE(c.BeginTrans());
  ASSERT_TRUE(c.Execute("delete from Server_Metrics where TAV_Device_Key = 2"));
  ASSERT_TRUE(c.CommitTrans());
  ASSERT_TRUE(c.Close());
  ASSERT_TRUE(c.Open(kSqlServer));
  EXPECT_EQ("3", Rows(c, "select count(*) from Server_Metrics"));
}

// Planned failures: the n-th begin, statement, commit or open fails with the provider's
// text, once; a failed commit leaves nothing written.
TEST_F(Database, PlannedFaultsFailTheOperationOnceWithTheProvidersError) {
  db::ScopedFaultPlan plan;
  const std::string count = "select count(*) from Server_Metrics";
  for (const char* connection : {kSqlServer, kOracle}) {
    SCOPED_TRACE(connection);
    bool oracle = std::string(connection) == kOracle;
    std::string timeout = oracle ? "ORA-01013: user requested cancel of current operation" : "Timeout expired";
    db::Connection c;
    ASSERT_TRUE(c.Open(connection));

    db::FaultPlan::Fail(db::FaultPoint::Begin, 1);
    EXPECT_FALSE(c.BeginTrans());
    EXPECT_EQ(db::kErrTimeout, c.GetLastError().code);
    EXPECT_EQ(timeout, c.GetLastError().description);
    // The failure was for one begin, so the same call now works on the same connection.
    ASSERT_TRUE(c.BeginTrans());
    ASSERT_TRUE(c.RollbackTrans());

    // Counts from now, so the first query passes, the second fails and the third passes again. An
    // error given to the plan replaces the provider's usual one.
    db::FaultPlan::Fail(db::FaultPoint::Statement, 2, db::MakeError(db::kErrCommand, "planned"));
    EXPECT_EQ("4", Rows(c, count));
    EXPECT_EQ("ERR: planned", Rows(c, count));
    EXPECT_EQ("4", Rows(c, count));

    db::FaultPlan::Fail(db::FaultPoint::Commit, 1);
    ASSERT_TRUE(c.BeginTrans());
    ASSERT_TRUE(c.Execute("delete from Server_Metrics"));
    EXPECT_FALSE(c.CommitTrans());
    EXPECT_EQ(timeout, c.GetLastError().description);
    // The delete inside the failed transaction is undone, though no rollback was called.
    EXPECT_EQ("4", Rows(c, count));
    EXPECT_FALSE(c.RollbackTrans());  // the failed commit ended the transaction
    // Beginning again shows that the connection is free for a new transaction after the failed
    // commit.
    ASSERT_TRUE(c.BeginTrans());
    ASSERT_TRUE(c.CommitTrans());

    // The second open from now fails as an unreachable database.
    db::FaultPlan::Fail(db::FaultPoint::Open, 2);
    db::Connection first, second, third;
    EXPECT_TRUE(first.Open(connection));
    EXPECT_FALSE(second.Open(connection));
    EXPECT_EQ(std::string(oracle ? db::kOracleUnreachableText : db::kSqlServerUnreachableText),
              second.GetLastError().description);
    // The connection opened after the failed one works, so the plan is used up before the loop
    // turns to the other dialect.
    EXPECT_TRUE(third.Open(connection));
  }
}

}  // namespace

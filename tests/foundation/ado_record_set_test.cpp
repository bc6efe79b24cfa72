/*
 * Tests how AdoRecordSet turns database values into text and numbers, what it answers without
 * data, and how its cursor and pages move. Two tests read rows that Query puts into a fresh
 * product catalog, while the number test builds its record set in memory. The helper inserts
 * before it selects, so it needs an open connection and a table without its three keys. Tests that
 * step through rows keep their own row position in line with the cursor.
 */
#include "foundation/ado_record_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "platform/database/connection.h"
#include "tests/fakes/test_catalogs.h"

namespace db = platform::database;

namespace {

// Three Server_Cfg rows, read back in key order.
AdoRecordSet Query(db::Connection& c) {
  // Each row brings its own hard cases: blanks at the end and a null number, then empty text and a
  // number with a blank before and a letter after it, then an exponent followed by a unit.
  const char* rows[] = {
      "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, OS_Name, Phy_Processor_Qty, Schema_Version) "
      "VALUES (1, '2005-10-01 00:00:00', 'two blanks  ', '12.7', NULL, 3.1)",
      "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, OS_Name, Phy_Processor_Qty, Schema_Version) "
      "VALUES (2, '2005-10-01 00:00:00', '', ' -42x', 4, NULL)",
      "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, OS_Name, Phy_Processor_Qty, Schema_Version) "
      "VALUES (3, '2005-10-01 00:00:00', 'third', '1.5e2 MB', 2, 3)",
  };
  // EXPECT is used here because ASSERT needs a function that returns void.
  for (const char* r : rows) EXPECT_TRUE(c.Execute(r)) << c.GetLastError().description;
  std::shared_ptr<db::Recordset> rs;
  // The order by key makes the row number the key less one, which the tests' expected values
  // depend on.
  EXPECT_TRUE(c.Execute("select Server_Name, OS_Name, Phy_Processor_Qty, Schema_Version, Cfg_Time from Server_Cfg "
                        "order by TAV_Device_Key", &rs));
  return AdoRecordSet(rs);
}

TEST(AdoRecordSet, AFailedQueryGivesEveryDefault) {
  AdoRecordSet never;  // what a failed query hands back
  EXPECT_EQ(-1, never.GetRecordCount());
  EXPECT_TRUE(never.IsEOF());
  EXPECT_EQ(" ", never.GetFieldValue("Server_Name"));
  EXPECT_EQ(" ", never.GetRawFieldValue("Server_Name"));
  EXPECT_EQ(-1, never.GetFieldInt("Server_Name"));
  EXPECT_DOUBLE_EQ(-1.0, never.GetFieldDouble("Server_Name"));
  EXPECT_DOUBLE_EQ(-1.0, never.GetFieldDoubleByIndex(0));
  EXPECT_FALSE(never.MoveNext());
  EXPECT_FALSE(never.MoveLast());
  EXPECT_FALSE(never.MovePrevious());
  EXPECT_EQ(-1, never.GetPageCount());
  // Without a record set this call still reports success, unlike the moves above.
  EXPECT_TRUE(never.SetAbsolutePage(1));
  EXPECT_FALSE(never.Close());

  // A set built from a null pointer is not the same as a default one: SetAbsolutePage(1) returned
  // true above and returns false here.
  AdoRecordSet empty(nullptr);
  EXPECT_FALSE(empty.SetAbsolutePage(1));
  EXPECT_FALSE(empty.SetPageSize(10));
  EXPECT_FALSE(empty.SetCacheSize(10));
  EXPECT_EQ(-1, empty.GetPageSize());
  EXPECT_TRUE(empty.IsEOF());
}

TEST(AdoRecordSet, FieldsAsTextNumbersAndDefaults) {
  tavtest::TestCatalogs catalogs;
  db::Connection c;
  ASSERT_TRUE(c.Open(tavtest::TestCatalogs::kProductConnection));
  AdoRecordSet rs = Query(c);
  ASSERT_EQ(3, rs.GetRecordCount());
  // The fields after the column are the expected results of GetFieldValue, GetRawFieldValue,
  // GetFieldInt and GetFieldDouble, in that order.
  struct FieldCase { int row; const char* column; const char* value; const char* raw; int32_t i; double d; };
  // Cases must stay sorted by row, since the loop only moves forward. Null and an unknown column
  // give a blank and -1, while empty text gives 0. Text is read as far as it forms a number:
  // "1.5e2 MB" is 1 as an integer, which stops at the point, but 150 as a real, which takes the
  // exponent. The column name "schema_version" shows that case does not matter.
  const FieldCase cases[] = {
      {0, "Server_Name", "two blanks", "two blanks  ", 0, 0.0},
      {0, "OS_Name", "12.7", "12.7", 12, 12.7},
      {0, "Phy_Processor_Qty", " ", " ", -1, -1.0},  // null
      {0, "schema_version", "3.1", "3.1", 3, 3.1},
      {0, "Cfg_Time", "2005-10-01 00:00:00", "2005-10-01 00:00:00", 2005, 2005.0},
      {0, "No_Such_Column", " ", " ", -1, -1.0},
      {1, "Server_Name", "", "", 0, 0.0},
      {1, "OS_Name", " -42x", " -42x", -42, -42.0},
      {1, "Phy_Processor_Qty", "4", "4", 4, 4.0},
      {2, "OS_Name", "1.5e2 MB", "1.5e2 MB", 1, 150.0},
  };
  int row = 0;
  for (const auto& f : cases) {
    SCOPED_TRACE(f.column);
    // The row counter lives outside the case loop, so cases of the same row move nothing. A failed
    // move ends the test, as later cases would read the wrong row.
    for (; row < f.row; ++row) ASSERT_TRUE(rs.MoveNext());
    EXPECT_EQ(f.value, rs.GetFieldValue(f.column));
    EXPECT_EQ(f.raw, rs.GetRawFieldValue(f.column));
    EXPECT_EQ(f.i, rs.GetFieldInt(f.column));
    EXPECT_DOUBLE_EQ(f.d, rs.GetFieldDouble(f.column));
  }
  // The cursor still stands on the third row, whose column 3 is Schema_Version with the value 3.
  // Index 9 lies past the five selected columns and gives the default.
  EXPECT_DOUBLE_EQ(3.0, rs.GetFieldDoubleByIndex(3));
  EXPECT_DOUBLE_EQ(-1.0, rs.GetFieldDoubleByIndex(9));
}

// Numbers read straight from their values give what reading their text gives: a real's 15
// significant digits ("%.15g") read back by strtod, an integer's decimal text clamped to 32
// bits; by name and by position alike. Halves at the fourth decimal, values past 15 digits,
// tiny and huge ones, and a sweep of reals over every magnitude the rows hold.
TEST(AdoRecordSet, NumbersReadFromTheirValuesAsFromTheirText) {
  std::vector<db::Value> reals;
  // Fifteen digits can change a value: 0.1 + 0.2 prints as 0.3 and is read back as exactly 0.3,
  // not as the sum's nearest double.
  for (double d : {0.0, -0.0, 1.0 / 3, 0.1 + 0.2, 2.675, 0.00015, 0.12345, 1e-5, 9.99995, 123456789012345678.0,
                   -4.5e-300, 1.7976931348623157e308, std::numeric_limits<double>::denorm_min(),
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()})
    reals.push_back(db::Value::Double(d));
  // The fixed seed gives the same values at each run, so a failure can be repeated.
  std::mt19937_64 random(90);
  std::uniform_real_distribution<double> mantissa(0.0, 10.0);
  // The exponent runs from -12 to 11. The remainder is cast to int before 12 is taken off, since
  // the unsigned type would wrap below zero.
  for (int i = 0; i < 20000; ++i)
    reals.push_back(db::Value::Double(mantissa(random) * std::pow(10.0, static_cast<int>(random() % 24) - 12)));
  // The values stand on and just past the 32-bit limits: 2147483648 must come back as 2147483647
  // from the integer getters. The last one is 2^53 + 1, which a double cannot hold, so it reads as
  // 9007199254740992.
  const std::vector<db::Value> integers = {db::Value::Integer(0), db::Value::Integer(-7),
                                           db::Value::Integer(2147483647), db::Value::Integer(2147483648LL),
                                           db::Value::Integer(-2147483649LL), db::Value::Integer(9007199254740993LL)};
  std::vector<std::vector<db::Value>> rows;
  for (const db::Value& v : reals) rows.push_back({v});
  for (const db::Value& v : integers) rows.push_back({v});
  AdoRecordSet rs(std::make_shared<db::Recordset>(std::vector<std::string>{"Value"}, rows));
  for (const auto& row : rows) {
    const db::Value& v = row[0];
    double fromText = 0.0;
    int32_t intFromText = -1;
    if (v.Type() == db::DataType::Double) {
      // The longest text has 22 characters: a sign, 15 digits, the point and an exponent such as
      // "e-300".
      char text[40];
      std::snprintf(text, sizeof text, "%.15g", v.GetDouble());
      // Infinities and NaN are expected to read as 0. The largest double is finite but rounds up
      // to 1.79769313486232e+308, which is out of range, so strtod gives infinity and the record
      // set must too.
      fromText = std::isfinite(v.GetDouble()) ? std::strtod(text, nullptr) : 0.0;
    } else {
      fromText = std::strtod(std::to_string(v.GetInteger()).c_str(), nullptr);
      // The clamp works in 64 bits and comes before the cast, which would otherwise drop the high
      // bits.
      intFromText = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v.GetInteger())));
    }
    SCOPED_TRACE(fromText);
    // The comparison is exact; EXPECT_DOUBLE_EQ would let a difference in the last bits pass.
    EXPECT_EQ(fromText, rs.GetFieldDouble("value"));
    // Zero and minus zero compare equal, so only the sign bit can tell them apart.
    EXPECT_EQ(std::signbit(fromText), std::signbit(rs.GetFieldDouble("value")));  // a zero's sign too
    EXPECT_EQ(fromText, rs.GetFieldDoubleByIndex(0));
    if (v.Type() == db::DataType::Integer) {
      EXPECT_EQ(intFromText, rs.GetFieldInt("Value"));
      EXPECT_EQ(intFromText, rs.GetFieldIntByIndex(0));
    }
    // Keeps the cursor on the same row as the loop.
    rs.MoveNext();
  }
}

TEST(AdoRecordSet, WalkPagesAndSharedCopies) {
  tavtest::TestCatalogs catalogs;
  db::Connection c;
  ASSERT_TRUE(c.Open(tavtest::TestCatalogs::kProductConnection));
  AdoRecordSet rs = Query(c);
  EXPECT_TRUE(rs.MoveLast());
  EXPECT_EQ("third", rs.GetFieldValue("Server_Name"));
  EXPECT_TRUE(rs.MovePrevious());
  EXPECT_EQ("", rs.GetFieldValue("Server_Name"));
  EXPECT_TRUE(rs.MoveNext());
  EXPECT_TRUE(rs.MoveNext());  // from the last record past the end
  EXPECT_TRUE(rs.IsEOF());
  // Leaving the last record still counts as a move; only a move from past the end fails.
  EXPECT_FALSE(rs.MoveNext());
  EXPECT_EQ(" ", rs.GetFieldValue("Server_Name"));

  EXPECT_TRUE(rs.SetCacheSize(20));
  EXPECT_TRUE(rs.SetPageSize(2));
  EXPECT_EQ(2, rs.GetPageSize());
  // Three rows at two to a page make two pages, and the second begins at the third row.
  EXPECT_EQ(2, rs.GetPageCount());
  EXPECT_TRUE(rs.SetAbsolutePage(2));
  EXPECT_EQ("third", rs.GetFieldValue("Server_Name"));
  EXPECT_TRUE(rs.SetAbsolutePage(5));  // past the last page: not reported
  EXPECT_EQ("third", rs.GetFieldValue("Server_Name"));

  // A copy shares the cursor and the open state with its source. Paging through the copy puts rs
  // on the first row, and closing the copy leaves rs without records, so its own Close has nothing
  // left to close.
  AdoRecordSet copy = rs;
  EXPECT_TRUE(copy.SetAbsolutePage(1));
  EXPECT_EQ("two blanks", rs.GetFieldValue("Server_Name"));
  EXPECT_TRUE(copy.Close());
  EXPECT_EQ(-1, rs.GetRecordCount());
  EXPECT_FALSE(rs.Close());
}

}  // namespace

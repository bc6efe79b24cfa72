#include "foundation/ado_record_set.h"

#include <gtest/gtest.h>

#include "platform/database/connection.h"
#include "tests/fakes/test_catalogs.h"

namespace db = platform::database;

namespace {

// Three Server_Cfg rows, read back in key order.
AdoRecordSet Query(db::Connection& c) {
  const char* rows[] = {
      "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, OS_Name, Phy_Processor_Qty, Schema_Version) "
      "VALUES (1, '2005-10-01 00:00:00', 'two blanks  ', '12.7', NULL, 3.1)",
      "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, OS_Name, Phy_Processor_Qty, Schema_Version) "
      "VALUES (2, '2005-10-01 00:00:00', '', ' -42x', 4, NULL)",
      "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, OS_Name, Phy_Processor_Qty, Schema_Version) "
      "VALUES (3, '2005-10-01 00:00:00', 'third', '1.5e2 MB', 2, 3)",
  };
  for (const char* r : rows) EXPECT_TRUE(c.Execute(r)) << c.GetLastError().description;
  std::shared_ptr<db::Recordset> rs;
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
  EXPECT_TRUE(never.SetAbsolutePage(1));
  EXPECT_FALSE(never.Close());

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
  struct FieldCase { int row; const char* column; const char* value; const char* raw; int32_t i; double d; };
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
    for (; row < f.row; ++row) ASSERT_TRUE(rs.MoveNext());
    EXPECT_EQ(f.value, rs.GetFieldValue(f.column));
    EXPECT_EQ(f.raw, rs.GetRawFieldValue(f.column));
    EXPECT_EQ(f.i, rs.GetFieldInt(f.column));
    EXPECT_DOUBLE_EQ(f.d, rs.GetFieldDouble(f.column));
  }
  EXPECT_DOUBLE_EQ(3.0, rs.GetFieldDoubleByIndex(3));
  EXPECT_DOUBLE_EQ(-1.0, rs.GetFieldDoubleByIndex(9));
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
  EXPECT_FALSE(rs.MoveNext());
  EXPECT_EQ(" ", rs.GetFieldValue("Server_Name"));

  EXPECT_TRUE(rs.SetCacheSize(20));
  EXPECT_TRUE(rs.SetPageSize(2));
  EXPECT_EQ(2, rs.GetPageSize());
  EXPECT_EQ(2, rs.GetPageCount());
  EXPECT_TRUE(rs.SetAbsolutePage(2));
  EXPECT_EQ("third", rs.GetFieldValue("Server_Name"));
  EXPECT_TRUE(rs.SetAbsolutePage(5));  // past the last page: not reported
  EXPECT_EQ("third", rs.GetFieldValue("Server_Name"));

  AdoRecordSet copy = rs;
  EXPECT_TRUE(copy.SetAbsolutePage(1));
  EXPECT_EQ("two blanks", rs.GetFieldValue("Server_Name"));
  EXPECT_TRUE(copy.Close());
  EXPECT_EQ(-1, rs.GetRecordCount());
  EXPECT_FALSE(rs.Close());
}

}  // namespace

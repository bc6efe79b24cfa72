/*
 * Builds insert and update statements through chained calls and compares the finished text.
 * Columns come out in the order of the calls, and Text doubles the quotes inside its value, while
 * Literal and Where put their text in as written. An update without Where touches every row.
 */
#include "foundation/sql_statement.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlStatement, BuildsInsertAndUpdateWithQuotedTexts) {
  const struct {
    const char* name;
    // Holds the finished statement, built while the table is initialised, so the loop has nothing
    // left but the comparison.
    std::string got;
    const char* want;
  } cases[] = {
      {"insert",
       SqlStatement::Insert("Node_Cfg")
           .Int("Node_Seq", 7)
           .Text("Node_Name", "O'Brien's \"disk\"")
           .Number("Busy", 1500.0)
           .Literal("Cfg_Issues", "NULL")
           .GetSql(),
       "INSERT INTO Node_Cfg (Node_Seq, Node_Name, Busy, Cfg_Issues) VALUES "
       "(7, 'O''Brien''s \"disk\"', 1500, NULL)"},
      {"one column", SqlStatement::Insert("T").Int("A", -1).GetSql(), "INSERT INTO T (A) VALUES (-1)"},
      {"update with condition",
       SqlStatement::Update("TAV_Monitored_Servers")
           .Int("Sample_Seconds", 30)
           .Text("Note", "x'; DROP TABLE T; --")
           .Where("Server_Serial = 'S1'")
           .GetSql(),
       "UPDATE TAV_Monitored_Servers SET Sample_Seconds = 30, Note = 'x''; DROP TABLE T; --' "
       "WHERE Server_Serial = 'S1'"},
      {"update of every row", SqlStatement::Update("T").Int("A", 1).GetSql(), "UPDATE T SET A = 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, c.got);
  }
}

}  // namespace

/*
 * Checks that SqlText encloses a text in single quotes and doubles those inside, so a text of two
 * quotes comes back as six.
 */
#include "foundation/sql_literal.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlText, QuotesAreDoubledInsideOneLiteral) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {{"", "''"}, {"Kelvador QZ410", "'Kelvador QZ410'"}, {"O'Brien's", "'O''Brien''s'"},
               {"x'; DROP TABLE Server_Cfg; --", "'x''; DROP TABLE Server_Cfg; --'"}, {"''", "''''''"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, SqlText(c.in));
  }
}

}  // namespace

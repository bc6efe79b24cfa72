/*
 * Runs JsEscape over a table of raw texts and compares each result with the escaped form expected.
 */
#include "foundation/js_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(JsEscape, QuotedTextsStayInsideTheirString) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  // The control case splits its literal because a hex escape takes in every hex digit after it:
  // \x01b would be the one character 0x1B.
  const Case cases[] = {
      {"plain", "Port 1", "Port 1"},
      {"quotes", "a'b\"c", "a\\'b\\\"c"},
      {"backslash", "C:\\x", "C:\\\\x"},
      {"line ends", "a\r\nb\tc", "a\\r\\nb\\tc"},
      {"control", std::string("a\x01" "b\x7f", 4), "a\\x01b\\x7F"},
      {"script close", "</script>", "\\x3C/script>"},
      {"markup", "<!=K=RUXMSG>T<!/K>", "\\x3C!=K=RUXMSG>T\\x3C!/K>"},
      {"line separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
      {"other utf-8 kept", "\xE6\x97\xA5\xE2\x82\xAC", "\xE6\x97\xA5\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, JsEscape(c.in));
  }
}

}  // namespace

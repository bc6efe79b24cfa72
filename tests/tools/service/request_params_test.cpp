/*
 * Checks how RequestParams splits a request's text into pairs and gives back decoded values by
 * name, first with a fresh object for each table row and then with one object that is parsed again
 * and cleared.
 */
#include "tools/service/request_params.h"

#include <gtest/gtest.h>

namespace {

struct ParamCase {
  const char* name;
  const char* text;
  const char* ask;
  const char* want;
};

// Absent names and empty values both give "", so a caller cannot tell them apart. Decoding touches
// values alone and runs once: %2541 becomes %41 and stops there, and a broken escape stays as
// written.
const ParamCase kParams[] = {
    {"first pair", "a=1&b=2", "a", "1"},
    {"without regard to case", "a=1&b=2", "A", "1"},
    {"second pair", "a=1&b=2", "b", "2"},
    {"absent", "a=1&b=2", "c", ""},
    {"the first of a repeated name", "a=1&a=2", "a", "1"},
    {"empty value", "a=&b=2", "a", ""},
    {"after an empty value", "a=&b=2", "b", "2"},
    {"empty name ends the list", "=x&a=1", "a", ""},
    {"the first = ends the name", "flag&b=2", "flag&b", "2"},
    {"no pair named by the part after &", "flag&b=2", "b", ""},
    {"line feed separates", "a=1\nb=2", "b", "2"},
    {"line feed ends the first value", "a=1\nb=2", "a", "1"},
    {"plus and escapes", "v=x%2By+z", "v", "x+y z"},
    {"an escaped percent is not decoded again", "v=%2541", "v", "%41"},
    {"names stay undecoded", "a%20b=1", "a%20b", "1"},
    {"decoded name not found", "a%20b=1", "a b", ""},
    {"percent at the end", "v=50%", "v", "50%"},
    {"percent and one digit at the end", "v=5%4", "v", "5%4"},
    {"percent without hex digits", "v=%zz1", "v", "%zz1"},
    {"escaped zero ends the value", "v=ab%00cd&w=1", "v", "ab"},
    {"mixed-case hex", "v=%2f%2F", "v", "//"},
    {"empty text", "", "a", ""},
};

TEST(RequestParams, ParsesAndLooksUp) {
  for (const auto& c : kParams) {
    SCOPED_TRACE(c.name);
    RequestParams params(c.text);
    EXPECT_EQ(c.want, params.Get(c.ask));
  }
}

TEST(RequestParams, ParseReplacesAndClearEmpties) {
  RequestParams params("a=1");
  // A second Parse must drop the earlier pairs and not add to them, so a is gone afterwards.
  params.Parse("b=2");
  EXPECT_EQ("", params.Get("a"));
  EXPECT_EQ("2", params.Get("b"));
  params.Clear();
  EXPECT_EQ("", params.Get("b"));
}

}  // namespace

/*
 * Checks how a raw query string turns into parameter values. A table drives
 * DecodedQuery::GetParam, a second test covers repeated names, and the rest cover the decoding and
 * number helpers.
 */
#include "foundation/request_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ParamCase {
  const char* name;
  const char* text;
  const char* param;
  const char* want;
};

// Pairs are split before they are decoded, so in a=x%26b%3D1&b=2 the value of a is x&b=1 and b is
// still 2. An absent name and an empty value both give an empty text.
const ParamCase kParams[] = {
    {"plain pair", "key=K1&device_key=S1", "key", "K1"},
    {"second pair", "key=K1&device_key=S1", "device_key", "S1"},
    {"name inside a longer name", "device_key=S1&key=K1", "key", "K1"},
    {"longer name not matched by its tail", "device_key=S1", "key", ""},
    {"case differs", "Key=K1", "key", ""},
    {"encoded ampersand stays in the value", "a=x%26b%3D1&b=2", "b", "2"},
    {"encoded ampersand value", "a=x%26b%3D1&b=2", "a", "x&b=1"},
    {"plus and percent pairs", "s=a%41b+c", "s", "aAb c"},
    {"encoded name", "search%54ext=x", "searchText", "x"},
    {"bad percent kept", "s=100%zz", "s", "100%zz"},
    {"percent at the end", "s=5%", "s", "5%"},
    {"percent with one digit", "s=%4", "s", "%4"},
    {"zero byte dropped", "s=a%00b", "s", "ab"},
    {"name without value", "flag&x=1", "flag", ""},
    {"equals inside value", "q=a=b", "q", "a=b"},
    {"absent", "x=1", "y", ""},
    {"empty text", "", "x", ""},
    {"first of repeated", "x=1&x=2", "x", "1"},
};

TEST(DecodedQuery, GetParam) {
  for (const auto& c : kParams) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, DecodedQuery(c.text).GetParam(c.param));
  }
}

TEST(DecodedQuery, RepeatedNamesGiveEveryNonEmptyValue) {
  // Of the four monitor pairs the empty one is skipped; monitors is another name, and the && adds
  // nothing.
  DecodedQuery q("monitor=S1&x=&monitor=&monitor=S%202&monitors=S9&&monitor=S3");
  EXPECT_EQ((std::vector<std::string>{"S1", "S 2", "S3"}), q.GetParamValues("monitor"));
  EXPECT_TRUE(q.GetParamValues("none").empty());
  EXPECT_TRUE(q.HasParam("x"));
  EXPECT_FALSE(q.HasParam("y"));
}

TEST(UrlDecode, HighBytesAndUtf8) {
  EXPECT_EQ("\xc3\xa9", UrlDecode("%C3%a9"));
  EXPECT_EQ(0xff, HexPairToByte('F', 'f'));
}

struct IntCase {
  const char* text;
  int want;
};

TEST(ParamToInt, LeadingDigitsOnly) {
  // Numbers beyond 32 bits stop at the nearest int limit. The lowest int is written as a
  // subtraction because 2147483648 itself does not fit an int.
  const IntCase cases[] = {{"", 0},        {"12", 12},  {"  7x", 7},         {"-3", -3},
                           {"+4", 4},      {"abc", 0},  {"99999999999", 2147483647},
                           {"-99999999999", -2147483647 - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, ParamToInt(c.text));
  }
}

}  // namespace

/*
 * Pins the number, rounding, text, time and registry helpers at the points where their results
 * change. Most tests run a table of inputs through one helper. The time and registry tests depend
 * on process-wide state, the TZ variable and the registry file, which they set up before calling.
 */
#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "tests/fakes/temp_dir.h"

namespace {

struct NumberCase {
  double x;
  const char* want;
};

// The size of the unrounded value picks the decimals: four below 1, three below 10, two below 100,
// one below 1000, then none. So 0.99999 keeps four and gives 1.0000, while 1 gives 1.000. Values
// under 0.0001, negatives and NaN give 0.
TEST(FormatNumber, AdaptiveTextAcrossEveryThreshold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const NumberCase cases[] = {
      {0.00005, "0"},       {0.00009999, "0"},    {0.0001, "0.0001"},  {0.12345, "0.1235"},
      {0.99999, "1.0000"},  {1, "1.000"},         {5.5, "5.500"},      {9.9994, "9.999"},
      {10, "10.00"},        {99.996, "100.00"},   {99.994, "99.99"},   {100, "100.0"},
      {999.94, "999.9"},    {999.96, "1000.0"},   {1000, "1000"},      {1234.5, "1235"},
      {1234.4999, "1234"},  {3e9, "3000000000"},  {-5, "0"},           {-0.5, "0"},
      {0, "0"},             {nan, "0"},           {-INFINITY, "0"},
      {INFINITY, "9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.want, FormatNumber(c.x));
  }
}

TEST(Rounding, HalfUpAndDecimalsIn64Bits) {
  struct Case {
    double x;
    int64_t want;
  };
  // A half goes towards positive infinity, so -2.5 gives -2 and not -3. Infinities stop at the
  // 64-bit limits, and NaN gives 0.
  const Case halfUp[] = {{2.5, 3},          {2.4999, 2},          {-2.5, -2},
                         {0, 0},            {2147483647.5, 2147483648LL},
                         {4294967296.0, 4294967296LL},
                         {std::numeric_limits<double>::quiet_NaN(), 0},
                         {INFINITY, std::numeric_limits<int64_t>::max()},
                         {-INFINITY, std::numeric_limits<int64_t>::min()}};
  for (const auto& c : halfUp) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.want, RoundHalfUp(c.x));
  }
  // Asking for five decimals gives 0, not the value unrounded.
  EXPECT_DOUBLE_EQ(0, RoundToDecimals(1.23456, 5));
  EXPECT_DOUBLE_EQ(1.2346, RoundToDecimals(1.23456, 4));
  EXPECT_DOUBLE_EQ(1.23, RoundToDecimals(1.23456, 2));
  EXPECT_DOUBLE_EQ(2, RoundToDecimals(1.5, 0));
  EXPECT_DOUBLE_EQ(3000000000.5, RoundToDecimals(3000000000.45, 1));
}

TEST(TextHelpers, DigitsTrimAndIntegerTexts) {
  struct Case {
    const char* text;
    int64_t want;
  };
  // One character that is no digit, even a leading blank, makes the whole text 0; the 6 of "6a" is
  // not kept.
  const Case digits[] = {{"60", 60}, {" 60", 0}, {"6a", 0}, {"", 0}, {"4294967296", 4294967296LL}};
  for (const auto& c : digits) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, ParseDigits(c.text));
  }
  std::string t = "abc \t\r\n";
  EXPECT_EQ("abc", TrimRight(t));
  // TrimRight shortens its argument as well as returning it.
  EXPECT_EQ("abc", t);
  std::string b = " a b\tc ";
  RemoveBlanks(b);
  EXPECT_EQ("abc", b);
  EXPECT_EQ("-7", IntToText(-7));
  EXPECT_EQ("07", IntToTwoDigitText(7));
  EXPECT_EQ("007", IntToThreeDigitText(7));
  EXPECT_EQ("1234", IntToThreeDigitText(1234));
}

TEST(TextHelpers, TimestampTextsInLocalTime) {
  // The value is copied because setenv may reuse the storage getenv points into. Afterwards `old`
  // only tells whether TZ has to be restored or unset.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  std::string iso;
  // 7 March 2004 09:05:02 UTC
  EXPECT_EQ("03/07/2004 09:05:02", GetTimestampText(1078650302, iso));
  EXPECT_EQ("2004-03-07 09:05:02", iso);
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ("03/07/2004 04:05:02", GetTimestampText(1078650302, iso));
  EXPECT_EQ("2004-03-07 04:05:02", iso);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(TextHelpers, Utf16ToUtf8) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string want;
  };
  // A surrogate without its partner is encoded as three bytes of its own, and a zero unit ends the
  // text early.
  const Case cases[] = {
      {"mixed", u"\u0041\u00E9\u65E5\U0001F600", "\x41\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "\xED\xB0\x80"},
      {"high surrogate at the end", std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},
      {"stops at zero unit", std::u16string(u"ab\0cd", 5), "ab"},
      {"empty", u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, Utf16ToUtf8(c.units));
  }
}

TEST(TextHelpers, RegistryStringsAnswerOneBlankWhenMissing) {
  tavtest::TempRegistry reg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\n"
      "ExtensionBase=/opt/tav\n"
      "Empty=\n");
  EXPECT_EQ("/opt/tav", GetExtensionBase());
  // The key is found although "software" is written in another case than in the file.
  EXPECT_EQ(" ", ReadRegistryString("HKEY_LOCAL_MACHINE", "software\\DV\\Workload Advisor Kit",
                                    "Empty"));
  EXPECT_EQ(" ", ReadRegistryString("HKEY_LOCAL_MACHINE", "software\\DV\\Workload Advisor Kit",
                                    "Missing"));
  EXPECT_EQ(" ", ReadRegistryString("HKEY_LOCAL_MACHINE", "software\\Nothing", "ExtensionBase"));
  // The file named here does not exist, and the next call already answers a blank, so the earlier
  // value is not remembered.
  setenv("TAV_REGISTRY", reg.dir().File("absent.ini").c_str(), 1);
  EXPECT_EQ(" ", GetExtensionBase());
}

}  // namespace

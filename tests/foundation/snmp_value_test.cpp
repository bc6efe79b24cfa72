/*
 * Checks, without a session, how dotted text becomes the numbers of an SnmpOid and which getters
 * an SnmpValue answers for the type it was given. The parsing rules tested first also show in what
 * NameStartsWith accepts at the end. A getter called for another type throws CWOLKException, which
 * CodeOf turns into a code that the table can compare.
 */
#include "foundation/snmp_value.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "foundation/cwolk_exception.h"
#include "foundation/snmp_oid.h"
#include "platform/snmp/snmp_manager.h"

namespace {

struct OidCase {
  const char* text;
  std::vector<uint32_t> want;
};

TEST(SnmpOid, ParsesDottedTexts) {
  // Digits count up to the first other character, so "7x" gives 7 and "y" gives 0. An empty part
  // counts 0, but a dot at the end adds none: "1.3." has two components. 99999999999 is past 32
  // bits and becomes 4294967295.
  const OidCase cases[] = {
      {".1.3.6.1.2.1.1.3.0", {0, 1, 3, 6, 1, 2, 1, 1, 3, 0}},
      {"1.3.6", {1, 3, 6}},
      {"1..3", {1, 0, 3}},
      {"1.3.", {1, 3}},
      {"", {}},
      {"7x.y.12", {7, 0, 12}},
      {"4294967295.99999999999", {4294967295u, 4294967295u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SnmpOid oid(c.text);
    EXPECT_EQ(c.text, oid.GetText());
    ASSERT_EQ(c.want.size(), oid.GetLength());
    for (uint32_t i = 0; i < oid.GetLength(); ++i) EXPECT_EQ(c.want[i], oid.GetComponent(i));
    EXPECT_THROW(oid.GetComponent(oid.GetLength()), std::out_of_range);
  }
  SnmpOid copy = SnmpOid(".1.3");
  copy = SnmpOid("1.2.3.4");
  EXPECT_EQ(4u, copy.GetLength());
}

// A reply's name arrives in numbers and is formatted once: held that way it must read as
// the same identifier its text parses to, the leading 0 included.
TEST(SnmpOid, NameInNumbersReadsAsItsText) {
  // {1, 3} is formatted as ".1.3", which parses to 0, 1, 3, so the identifier built from two
  // numbers must report length 3.
  const std::vector<std::vector<uint32_t>> names = {{1, 3, 6, 1, 2, 1, 1, 3, 0}, {1, 3}, {0, 4294967295u, 10}};
  for (const auto& numbers : names) {
    const std::string text = platform::snmp::FormatOid(numbers);
    SCOPED_TRACE(text);
    const SnmpOid parsed(text), given(text, numbers);
    EXPECT_EQ(parsed.GetText(), given.GetText());
    ASSERT_EQ(parsed.GetLength(), given.GetLength());
    for (uint32_t i = 0; i < parsed.GetLength(); ++i) EXPECT_EQ(parsed.GetComponent(i), given.GetComponent(i));
  }
}

// Returns the exception's code, or -1 if read returns normally; exceptions of other types pass
// through. The OS error must be 0, as a wrong type is no system failure.
int32_t CodeOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const CWOLKException& e) {
    EXPECT_EQ(0, e.GetOsError());
    return e.GetCode();
  }
  return -1;
}

TEST(SnmpValue, TypedGettersAcceptOnlyTheirTypes) {
  struct Case {
    const char* name;
    std::function<void(SnmpValue&)> set;
    // Which getters must succeed. Time ticks answer to GetInteger as well, and a text also gives
    // its bytes.
    bool integer, text, bytes, ticks;
  };
  const std::vector<uint8_t> abc = {'A', 'B', 'C', ' ', ' '};
  const Case cases[] = {
      {"none", [](SnmpValue&) {}, false, false, false, false},
      {"integer", [](SnmpValue& v) { v.SetInteger(-5); }, true, false, false, false},
      {"counter", [](SnmpValue& v) { v.SetCounter(4294967295u); }, true, false, false, false},
      {"gauge", [](SnmpValue& v) { v.SetGauge(7); }, true, false, false, false},
      {"timeticks", [](SnmpValue& v) { v.SetTimeTicks(360000); }, true, false, false, true},
      {"text", [&](SnmpValue& v) { v.SetText("ABC", abc); }, false, true, true, false},
      {"bytes", [&](SnmpValue& v) { v.SetBytes({0, 1, 2}); }, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnmpValue v;
    c.set(v);
    // The getters are asked of a copy, so copying must carry the type along.
    SnmpValue copy(v);
    EXPECT_EQ(c.integer ? -1 : SnmpValueTypeMismatch, CodeOf([&] { copy.GetInteger(); }));
    EXPECT_EQ(c.text ? -1 : SnmpValueTypeMismatch, CodeOf([&] { copy.GetText(); }));
    EXPECT_EQ(c.bytes ? -1 : SnmpValueTypeMismatch, CodeOf([&] { copy.GetBytes(); }));
    EXPECT_EQ(c.ticks ? -1 : SnmpValueTypeMismatch, CodeOf([&] { copy.GetTimeTicks(); }));
  }
  SnmpValue counter;
  counter.SetCounter(4294967295u);
  EXPECT_EQ(-1, counter.GetInteger()) << "the 32 bits unchanged";
  SnmpValue text;
  text.SetText("ABC", abc);
  EXPECT_EQ(abc, text.GetBytes()) << "trailing blanks stay in the bytes";
}

TEST(SnmpValue, NameStartsWithComparesWholeComponents) {
  const char* column1 = ".1.3.6.1.4.1.32473.1.2.2.1.1";
  // An equal name counts as below the prefix, a shorter one doesn't. The last prefix ends in a dot
  // that adds no component, so column 10 still lies below it.
  struct Case {
    const char* name;
    const char* prefix;
    bool want;
  } cases[] = {
      {".1.3.6.1.4.1.32473.1.2.2.1.1.4", column1, true},
      {".1.3.6.1.4.1.32473.1.2.2.1.10.1", column1, false},  // column 10 is not below column 1
      {".1.3.6.1.4.1.32473.1.2.2.1.1", column1, true},
      {".1.3.6.1.4.1.32473.1.2.2.1", column1, false},
      {".1.3.6.1.4.1.32473.1.2.2.1.10.1", "", true},
      {".1.3.6.1.4.1.32473.1.2.2.1.10.1", ".1.3.6.1.4.1.32473.1.2.2.1.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " under " + c.prefix);
    SnmpValue v;
    v.SetName(c.name);
    EXPECT_EQ(c.want, v.NameStartsWith(c.prefix));
  }
}

}  // namespace

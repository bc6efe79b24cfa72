/*
 * Checks two text helpers against tables of inputs and exact expected texts; a mismatch is
 * reported with its input and the remaining rows still run.
 */
#include "tools/service/tools_text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ToolsTextHelpers, GraphScaleFactor) {
  struct Case { double maximum, cap; const char* want; };
  // A cap of 0 sets no limit: 0.5 gives 100 uncapped, 10 under a cap of 10, and 100 under 1000.
  const Case cases[] = {
      {0, 0, "1"},           {50, 0, "1"},           {5, 0, "10"},         {5, 5, "?"},
      {0.0002, 0, "100000"}, {0.00004, 0, "1"},      {0.00005, 0, "100000"}, {0.001, 0, "100000"},
      {0.0011, 0, "10000"},  {0.5, 0, "100"},        {1, 0, "100"},        {10, 0, "10"},
      {100, 0, "1"},         {100.5, 0, "0.1"},      {5e4, 0, "0.001"},    {5e10, 0, "0.000000001"},
      {1e11, 0, "0.000000001"}, {2e11, 0, "1"},      {-3, 0, "1"},         {NAN, 0, "1"},
      {0.5, 10, "10"},       {0.5, 1000, "100"},     {50, 0.01, "0.01"},   {5, 1, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maximum << " cap " << c.cap);
    EXPECT_EQ(c.want, GetGraphScaleFactor(c.maximum, c.cap));
  }
}

TEST(ToolsTextHelpers, NodeKeySegment) {
  struct Case { const char* key; const char* want; };
  // The expected segment lies between the last two hyphens, empty for a--b; a key with fewer than
  // two comes back whole.
  const Case cases[] = {
      {"Server-NA-1", "NA"}, {"srv-01-NA-1", "NA"}, {"CPU", "CPU"}, {"Server-1", "Server-1"},
      {"a--b", ""},          {"-x-", "x"},          {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.want, GetNodeKeySegment(c.key));
  }
}

}  // namespace

/*
 * Feeds texts of '#'-separated numbers, newest first, to ValueSeriesSet and checks the series
 * built for each position. A table pairs the texts with the expected current, minimum, maximum,
 * average and values; one test walks it, then clears each set and expects it to be empty.
 */
#include "tools/playback/value_series_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Want {
  double current, minimum, maximum, average;
  std::vector<double> values;  // newest first
};

struct SeriesCase {
  const char* name;
  std::vector<std::string> texts;  // newest first
  int count;
  std::vector<Want> series;
};

// The expected count follows the oldest text, not the widest: 1#2#3 over 4#5 gives a count of 2
// but three series. A position missing from a text adds no value, so 8 and 2 average 5 over two
// samples, not three.
const SeriesCase kCases[] = {
    {"two samples of three processors", {"10#20#30", "30#10#20"}, 3,
     {{10, 10, 30, 20, {10, 30}}, {20, 10, 20, 15, {20, 10}}, {30, 20, 30, 25, {30, 20}}}},
    {"one value", {"5"}, 1, {{5, 5, 5, 5, {5}}}},
    {"decimals dropped, the empty last token reads 0", {"5.7#"}, 2, {{5, 5, 5, 5, {5}}, {0, 0, 0, 0, {0}}}},
    {"the oldest text holds fewer positions", {"1#2#3", "4#5"}, 2,
     {{1, 1, 4, 2.5, {1, 4}}, {2, 2, 5, 3.5, {2, 5}}, {3, 3, 3, 3, {3}}}},
    {"a later text adds a position", {"1", "3#8", "5#2"}, 2, {{1, 1, 5, 3, {1, 3, 5}}, {8, 2, 8, 5, {8, 2}}}},
    {"a blank reads 0", {" "}, 1, {{0, 0, 0, 0, {0}}}},
    {"signs and leading blanks", {" -4# +6x"}, 2, {{-4, -4, -4, -4, {-4}}, {6, 6, 6, 6, {6}}}},
    {"no texts", {}, 0, {}},
};

TEST(ValueSeriesSet, BuildsOneSeriesPerPosition) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ValueSeriesSet set(c.texts);
    EXPECT_EQ(c.count, set.GetCount());
    ASSERT_EQ(c.series.size(), set.GetSeriesCount());
    for (size_t p = 0; p < c.series.size(); ++p) {
      SCOPED_TRACE(p);
      const Want& w = c.series[p];
      EXPECT_DOUBLE_EQ(w.current, set[p].m_dCurrent);
      EXPECT_DOUBLE_EQ(w.minimum, set[p].m_dMinimum);
      EXPECT_DOUBLE_EQ(w.maximum, set[p].m_dMaximum);
      EXPECT_DOUBLE_EQ(w.average, set[p].m_dAverage);
      EXPECT_EQ(w.values, set[p].m_values);
    }
    set.Clear();
    EXPECT_EQ(0, set.GetCount());
    EXPECT_EQ(0u, set.GetSeriesCount());
  }
}

}  // namespace

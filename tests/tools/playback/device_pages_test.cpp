// Tree status and state changes over the logged-history fixture, in both dialects: server 150
// (changes at 08:50, 16:50, 18:40 and 20:10 of 2021-03-15), server 151 (schema version 2 with
// Tree_Status rows) and enclosure 250 (changes at 11:25 and 18:05).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/logged_history.h"
#include "tests/fakes/test_installation.h"
#include "tools/playback/logged_playback_analysis.h"
#include "tools/playback/logged_playback_lookups.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

using Texts = std::vector<std::string>;

// Each test runs once per dialect with the same expected values, so a result that differs between
// the two SQL forms fails under the dialect's name.
class DevicePagesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_TRUE(tavtest::LoadLoggedHistory()) << m_install.LogText(); }
  // Built before SetUp runs, so the installation for the dialect already exists when the history
  // is loaded; each test gets a new one.
  tavtest::TestInstallation m_install{GetParam()};
};

// GetTreeStatus answers twice: it returns the entries and writes the schema version into the
// analyzer, -1 when the device has no configuration row at that time.
TEST_P(DevicePagesTest, TreeStatusBySchemaVersion) {
  const std::string ones(35, '1');
  struct Case {
    const char* name;
    int key;
    const char* type;
    const char *cfgTime, *sampleTime;
    int version;
    Texts entries;
  };
  // No data looks different by version: schema 3 without a sample row gives one entry holding a
  // blank, schema 2 without rows gives an empty list. Schema 2 yields one entry per row, so three
  // rows become "1,2", "2,2" and "3,1".
  const Case cases[] = {
      {"3.1: the sample row's text", 150, "", "2021-03-15 16:00:00", "2021-03-15 16:50:00", 3, {"3113331" + ones}},
      {"3.1 without a sample row", 150, "", "2021-03-15 16:00:00", "2021-03-15 16:55:00", 3, {" "}},
      {"version 2, three rows", 151, "", "2021-03-14 08:00:00", "2021-03-14 08:10:00", 2, {"1,2", "2,2", "3,1"}},
      {"version 2, one row", 151, "", "2021-03-14 08:00:00", "2021-03-14 08:20:00", 2, {"1,1"}},
      {"version 2, no row", 151, "", "2021-03-14 08:00:00", "2021-03-14 08:30:00", 2, {}},
      {"no configuration row", 150, "", "2021-03-15 17:00:00", "2021-03-15 17:10:00", -1, {}},
      {"an enclosure", 250, "storage", "2021-03-15 07:30:00", "2021-03-15 11:25:00", 3, {"21121111"}},
      {"\"Storage\" reads the server tables", 250, "Storage", "2021-03-15 07:30:00", "2021-03-15 11:25:00", -1, {}},
  };
  LoggedPlaybackAnalysis analysis;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new analyzer for each case, since a version left from the case before could hide one that
    // was not set.
    PlaybackAnalyzer analyzer;
    analyzer.m_iDeviceKey = c.key;
    analyzer.m_strDeviceType = c.type;
    analyzer.m_strCfgTime = PrefixSqlDate(c.cfgTime);
    analyzer.m_strSampleTime = PrefixSqlDate(c.sampleTime);
    EXPECT_EQ(c.entries, analysis.GetTreeStatus(analyzer));
    EXPECT_EQ(c.version, analyzer.m_iSchemaVersion);
  }
}

// The search excludes the given time itself: from 16:50, forward gives 18:40 and backward 08:50.
// One blank, not an empty text, means that no change was found.
TEST_P(DevicePagesTest, NearestStateChange) {
  struct Case {
    const char* name;
    const char *key, *type, *time, *direction, *change;
  };
  const Case cases[] = {
      {"two changes on each side: the later earlier one", "150", "", "2021-03-15 17:30:00", "<", "2021-03-15 16:50:00"},
      {"two changes on each side: the earlier later one", "150", "", "2021-03-15 17:30:00", ">", "2021-03-15 18:40:00"},
      {"a change at the time is skipped forward", "150", "", "2021-03-15 16:50:00", ">", "2021-03-15 18:40:00"},
      {"a change at the time is skipped backward", "150", "", "2021-03-15 16:50:00", "<", "2021-03-15 08:50:00"},
      {"back from the first change", "150", "", "2021-03-15 08:50:00", "<", " "},
      {"on from the last change", "150", "", "2021-03-15 20:10:00", ">", " "},
      {"an enclosure", "250", "storage", "2021-03-15 08:05:00", ">", "2021-03-15 11:25:00"},
      {"\"Storage\" reads the server table", "250", "Storage", "2021-03-15 08:05:00", ">", " "},
      {"no direction", "150", "", "2021-03-15 17:30:00", "=", " "},
      {"a key that is no number", "150 or 1=1", "", "2021-03-15 17:30:00", ">", " "},
  };
  LoggedPlaybackLookups lookups;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The time goes in through PrefixSqlDate, but the change comes back as plain text in both
    // dialects, so the expected value takes no prefix.
    EXPECT_EQ(c.change, lookups.FindPerformanceChange(c.key, c.type, PrefixSqlDate(c.time), c.direction));
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, DevicePagesTest, ::testing::Values("MSSQL", "Oracle"));

}  // namespace

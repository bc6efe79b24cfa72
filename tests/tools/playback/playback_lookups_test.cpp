// The session and sample lookups over the logged-history fixture, each case in both
// dialects: server 150 (samples 2021-03-15 08:10-09:40 under t1, 12:10-13:40 under t2,
// 16:10-21:00 under t3), enclosure 250 (samples every 20 minutes from 08:05) linked through
// node 36, and serial SRV0152Q under the keys 152 (older) and 153 (newer).
#include "tools/playback/logged_playback_lookups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/logged_history.h"
#include "tests/fakes/test_installation.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

using Texts = std::vector<std::string>;

const char* const kDialects[] = {"MSSQL", "Oracle"};
// The history gives server 150 this product under t1 and t2 and the G2 name under t3, so the
// product in an answer tells which configuration row it was read from.
const char* const kProduct = "Kelvador QZ410 V4";
const char* const kProductT3 = "Kelvador QZ410 V4 G2";

// Each test runs once for each dialect, with the dialect's name as its parameter. Expected values
// are written once in display form, and At adds the dialect's opening where a lookup takes or
// returns a literal.
class LookupsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_TRUE(tavtest::LoadLoggedHistory()) << m_install.LogText(); }
  // The literal opening of a display-form time in this dialect.
  static std::string At(const std::string& time) { return PrefixSqlDate(time); }

  // Declared before the lookups because members are built in this order and destroyed in reverse:
  // the installation stands before the lookups object is made and outlasts it.
  tavtest::TestInstallation m_install{GetParam()};
  LoggedPlaybackLookups m_lookups;
};

TEST_P(LookupsTest, SampleBeforeAndMatching) {
  struct Case {
    const char* name;
    bool storage;
    const char* serial;
    const char* time;  // display form, or a text that is no time
    const char* comparison;
    Texts answer;
    // The three output times come back in display form, without the literal opening that the input
    // time needs.
    const char *previous, *found, *cfgTime;  // "p", "f", "c": left as they were
  };
  // For 12:05 with ">", the previous sample is 09:40, the found one 12:10, and the configuration
  // time 12:00 belongs to the found one. A filled answer does not promise a found sample: at 21:30
  // the device is still described, but only the previous time is set. An empty answer leaves all
  // three outputs alone.
  const Case cases[] = {
      {"'>' with samples on both sides", false, "SRV0150Q", "2021-03-15 12:05:00", ">",
       {"150", "grebe", "10.20.0.50", kProduct}, "2021-03-15 09:40:00", "2021-03-15 12:10:00", "2021-03-15 12:00:00"},
      {"'>' with samples only before", false, "SRV0150Q", "2021-03-15 21:30:00", ">",
       {"150", "grebe", "10.20.0.50", kProductT3}, "2021-03-15 21:00:00", "f", "c"},
      {"'>' with samples only after", false, "SRV0150Q", "2021-03-15 07:00:00", ">",
       {"150", "grebe", "10.20.0.50", kProduct}, "p", "2021-03-15 08:10:00", "2021-03-15 08:00:00"},
      {"'=' without a sample at the time", false, "SRV0150Q", "2021-03-15 12:05:00", "=", {}, "p", "f", "c"},
      {"'=' never searches the previous sample", false, "SRV0150Q", "2021-03-15 16:50:00", "=",
       {"150", "grebe", "10.20.0.50", kProductT3}, "p", "2021-03-15 16:50:00", "2021-03-15 16:00:00"},
      {"the enclosure answers the serial given", true, "NSE-SER-0001", "2021-03-15 08:15:00", ">",
       {"250", "Shelf-Aux", "NSE-SER-0001", "QZE2400"}, "2021-03-15 08:05:00", "2021-03-15 08:25:00",
       "2021-03-15 07:30:00"},
      // The key of the serial's newest configuration row (153), not the first row found (152).
      {"a serial under two keys", false, "SRV0152Q", "2021-03-10 00:00:00", ">",
       {"153", "dipper", "10.20.0.53", kProduct}, "p", "2021-03-13 08:10:00", "2021-03-13 08:00:00"},
      {"a serial under two keys, '='", false, "SRV0152Q", "2021-03-10 08:10:00", "=", {}, "p", "f", "c"},
      {"an unknown serial", false, "SRV9999Q", "2021-03-15 12:05:00", ">", {}, "p", "f", "c"},
      {"a time that is no time", false, "SRV0150Q", "x' or 1=1 --", ">", {}, "p", "f", "c"},
      {"no fixed operator", false, "SRV0150Q", "2021-03-15 12:05:00", "<", {}, "p", "f", "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three different marks, so that an output left alone can be told from one that was written or
    // mixed up with another.
    std::string previous = "p", found = "f", cfgTime = "c";
    const Texts answer =
        c.storage ? m_lookups.FindStorageSampleBefore(c.serial, At(c.time), c.comparison, previous, found, cfgTime)
                  : m_lookups.FindServerSampleBefore(c.serial, At(c.time), c.comparison, previous, found, cfgTime);
    EXPECT_EQ(c.answer, answer);
    EXPECT_EQ(c.previous, previous);
    EXPECT_EQ(c.found, found);
    EXPECT_EQ(c.cfgTime, cfgTime);
  }
}

TEST_P(LookupsTest, SessionDevices) {
  struct Case {
    const char* name;
    const char* guid;  // FindServerByGuid when the key is null
    // Null selects the lookup by GUID, whereas an empty text is itself a key to be tried, as the
    // last row does.
    const char* key;
    Texts answer;
  };
  // An answer mixes two moments: for key 150 the product is the one recorded under t3, while the
  // time is the first sample, 08:10, logged under t1. A serial held under two keys resolves to 153
  // by GUID, but asking for key 152 still reaches the older device. Serials come back without
  // their trailing blanks.
  const Case cases[] = {
      // The earliest sample with the identity of the newest configuration row.
      {"by GUID", "a1f0c150-0000-4000-8000-000000001150", nullptr,
       {"150", "grebe", "10.20.0.50", kProductT3, "2021-03-15 08:10:00", "SRV0150Q"}},
      {"by key", "", "150", {"150", "grebe", "10.20.0.50", kProductT3, "2021-03-15 08:10:00", "SRV0150Q"}},
      {"a serial stored with trailing blanks", "a1f0c151-0000-4000-8000-000000001151", nullptr,
       {"151", "gadwall", "10.20.0.51", kProduct, "2021-03-14 08:10:00", "SRV0151Q"}},
      {"a serial under two keys by GUID: the newest", "a1f0c152-0000-4000-8000-000000001152", nullptr,
       {"153", "dipper", "10.20.0.53", kProduct, "2021-03-13 08:10:00", "SRV0152Q"}},
      {"the older key by key", "", "152",
       {"152", "dipper-old", "10.20.0.52", kProduct, "2021-03-10 08:10:00", "SRV0152Q"}},
      {"a device that never logged", "a1f0c199-0000-4000-8000-000000001199", nullptr, {}},
      {"an unknown GUID", "no-such-guid' or '1'='1", nullptr, {}},
      {"a key without samples", "", "130", {}},
      {"a key that is no whole number", "", "150 or 1=1", {}},
      {"an empty key", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer, c.key ? m_lookups.FindServerByKey(c.guid, c.key) : m_lookups.FindServerByGuid(c.guid));
  }
}

TEST_P(LookupsTest, SampleTimes) {
  struct Range {
    const char *key, *type, *first, *latest, *latestText;
  };
  // An empty time yields the opening alone, which the last line of this test expects to be
  // non-empty in both dialects.
  const std::string o = At("");  // the bare opening
  const Range ranges[] = {
      {"150", "server", "2021-03-15 08:10:00", "2021-03-15 21:00:00", "2021-03-15 21:00:00"},
      {"250", "storage", "2021-03-15 08:05:00", "2021-03-15 21:05:00", "2021-03-15 21:05:00"},
      {"250", "Storage", " ", " ", ""},  // only "storage" is the enclosure
      {"103", "server", "2021-03-03 12:00:00", "2021-03-03 12:00:00", "2021-03-03 12:00:00"},  // one sample
      {"130", "server", " ", " ", ""},  // no sample
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::string(r.key) + " " + r.type);
    std::string first = "f", latest = "l";
    m_lookups.GetSampleTimeRange(r.key, r.type, first, latest);
    // A device without samples gets a single blank for both ends, with no opening, so that blank
    // is compared as it is. Real ends carry the opening, whereas GetLatestSampleTime answers in
    // display form and gives an empty text for none.
    EXPECT_EQ(std::string(r.first) == " " ? " " : At(r.first), first);
    EXPECT_EQ(std::string(r.latest) == " " ? " " : At(r.latest), latest);
    EXPECT_EQ(r.latestText, m_lookups.GetLatestSampleTime(r.key, r.type));
  }
  std::string first = "f", latest = "l";
  // A key that is no whole number is different from a key without samples: the outputs are not
  // even set to a blank, so a caller sees whatever it put there before.
  m_lookups.GetSampleTimeRange("1x", "server", first, latest);
  EXPECT_EQ("f", first);
  EXPECT_EQ("", m_lookups.GetLatestSampleTime("1x", "server"));

  struct AtOrAfter {
    const char* name;
    int key;
    const char* type;
    const char* time;
    // The time is both input and output. It goes in with the literal opening and comes back in
    // display form when a sample is found: 12:05 becomes 12:10, and the configuration time 12:00
    // is returned. An empty return value is the sign that nothing was found.
    const char *cfgTime, *sampleTime;  // "" and the time unchanged when none
  };
  const AtOrAfter cases[] = {
      {"the earliest later sample", 150, "server", "2021-03-15 12:05:00", "2021-03-15 12:00:00", "2021-03-15 12:10:00"},
      {"the sample at the time", 150, "server", "2021-03-15 16:50:00", "2021-03-15 16:00:00", "2021-03-15 16:50:00"},
      {"the latest sample", 150, "server", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "2021-03-15 21:00:00"},
      {"after the latest", 150, "server", "2021-03-15 21:00:01", "", nullptr},
      {"an enclosure", 250, "storage", "2021-03-15 08:06:00", "2021-03-15 07:30:00", "2021-03-15 08:25:00"},
      {"no sample", 130, "server", "2021-03-01 00:00:00", "", nullptr},
      {"a time that is no time", 150, "server", "soon", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string time = At(c.time);
    // Kept because the call may overwrite time; where no sample is expected, the text must still
    // equal this one, opening included.
    const std::string given = time;
    EXPECT_EQ(c.cfgTime, m_lookups.GetSampleAtOrAfter(c.key, time, c.type));
    EXPECT_EQ(c.sampleTime ? std::string(c.sampleTime) : given, time);
  }
  EXPECT_NE("", o);
}

TEST_P(LookupsTest, LinkedSamples) {
  struct Case {
    const char* name;
    bool toStorage;
    const char* key;     // the server's key, or the enclosure's
    const char* detail;  // the node number, or the server's serial
    const char* time;
    bool linked;
    const char* out;  // display form when linked; else the text left
  };
  // The two directions are not inverse. Server sample 08:20 leads to enclosure sample 08:05, but
  // 08:05 leads back to 08:10, the earliest server sample linked to it. Without a link the output
  // may be a blank or left untouched, depending on how far the lookup got, so only the returned
  // flag tells whether a time was found.
  const Case cases[] = {
      {"server to enclosure", true, "150", "36", "2021-03-15 08:20:00", true, "2021-03-15 08:05:00"},
      {"no enclosure time recorded", true, "150", "36", "2021-03-15 08:40:00", false, " "},
      {"another node", true, "150", "35", "2021-03-15 08:20:00", false, "o"},
      {"no such sample", true, "150", "36", "2021-03-15 08:25:00", false, "o"},
      {"a node that is no number", true, "150", "36 or 1=1", "2021-03-15 08:20:00", false, "o"},
      {"enclosure to the earliest of two server samples", false, "250", "SRV0150Q", "2021-03-15 08:05:00", true,
       "2021-03-15 08:10:00"},
      {"enclosure sample linked once", false, "250", "SRV0150Q", "2021-03-15 08:25:00", true, "2021-03-15 08:30:00"},
      {"an enclosure sample no server sample links", false, "250", "SRV0150Q", "2021-03-15 07:45:00", false, " "},
      {"another server's serial", false, "250", "SRV0151Q", "2021-03-15 08:05:00", false, " "},
      {"an enclosure key that is no number", false, "x", "SRV0150Q", "2021-03-15 08:05:00", false, "o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "o";
    // The two calls order their arguments differently: device key then node number in one, server
    // serial then enclosure key in the other. All are texts, so a swap would still compile.
    const bool linked = c.toStorage ? m_lookups.GetLinkedStorageSampleTime(c.key, c.detail, At(c.time), out)
                                    : m_lookups.GetLinkedServerSampleTime(c.detail, c.key, At(c.time), out);
    EXPECT_EQ(c.linked, linked);
    // A linked time comes back with the dialect's opening, unlike the times from the sample-before
    // lookups.
    EXPECT_EQ(c.linked ? At(c.out) : std::string(c.out), out);
  }
}

// Called on the class, without the fixture's lookups object, but still reading the history the
// fixture loaded. The second serial is the one stored with trailing blanks, and it is expected
// without them.
TEST_P(LookupsTest, SerialByGuid) {
  EXPECT_EQ("SRV0150Q", LoggedPlaybackLookups::GetSerialByGuid("a1f0c150-0000-4000-8000-000000001150"));
  EXPECT_EQ("SRV0151Q", LoggedPlaybackLookups::GetSerialByGuid("a1f0c151-0000-4000-8000-000000001151"));
  EXPECT_EQ("", LoggedPlaybackLookups::GetSerialByGuid("unknown"));
}

// The parameterized tests above run only through this line. A dialect added to kDialects is taken
// up by all of them.
INSTANTIATE_TEST_SUITE_P(Dialects, LookupsTest, ::testing::ValuesIn(kDialects));

}  // namespace

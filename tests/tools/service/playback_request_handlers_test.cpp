// The playback and device-page tags over HTTP against scripted logged data: every answer
// line in its order, the navigation and its messages, the session lookups and the launch
// between a server and its enclosure, the database tests, and page input that must reach
// neither a lookup nor the page as anything but a number or a string value.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/js_escape.h"
#include "foundation/zr7_database_interface.h"
#include "tests/fakes/answer_evaluator.h"
#include "tests/fakes/test_installation.h"
#include "tests/tools/service/scripted_playback.h"
#include "tests/tools/service/tools_tag_web.h"
#include "tools/service/tools_request_handlers.h"

namespace {

using tavtest::Json;

// This and kNoTimeFrame are whole answer lines with their line feed, so the cases append them as
// they stand. They are written msg = ' with blanks, a form that MessageOf does not find.
constexpr const char* kNoDevice =
    "msg = '<!=nodevicedata=ApplnLabels>No data available for the selected device<!/nodevicedata>' ;\n";
constexpr const char* kNoTimeFrame =
    "msg = '<!=notimeframedata=ApplnLabels>No data available for the selected time frame<!/notimeframedata>' ;\n";
// From here to kNoNext the constants are bare message texts; the tests put msg='...' around them
// or compare them with what MessageOf cuts out.
constexpr const char* kFof = "<!=Msg_FofReached=ApplnLabels>You have reached the first data for analysis.<!/Msg_FofReached>";
constexpr const char* kEof = "<!=Msg_EofReached=ApplnLabels>You have reached the latest data for analysis.<!/Msg_EofReached>";
constexpr const char* kNoPrev =
    "<!=Msg_NoPreviousBN=ApplnLabels>You are at the first performance state change.<!/Msg_NoPreviousBN>";
constexpr const char* kNoNext = "<!=Msg_NoNextBN=ApplnLabels>You are at the last performance state change.<!/Msg_NoNextBN>";

// The fixture's server samples and configurations; the fourth sample has a new configuration.
constexpr const char* kS1 = "2024-03-04 10:00:00";
constexpr const char* kS2 = "2024-03-04 10:05:00";
constexpr const char* kS3 = "2024-03-04 10:10:00";
constexpr const char* kS4 = "2024-03-04 10:15:00";
// kCfg2 lies between the third and fourth samples, so a move by two samples from kS2 to kS4
// crosses into another configuration, while a move by one stays in kCfg1.
constexpr const char* kCfg1 = "2024-03-04 09:00:00";
constexpr const char* kCfg2 = "2024-03-04 10:12:00";
// The enclosure's times equal none of the server's sample times, so an answer that took its sample
// from the wrong device fails the comparison.
constexpr const char* kPlaybackE1 = "2024-03-04 10:01:00";
constexpr const char* kPlaybackE2 = "2024-03-04 10:07:00";
constexpr const char* kEncCfg = "2024-03-04 08:00:00";

// name=value pairs joined by "&", each value URL-encoded.
std::string Form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Names go in as they stand, so they must need no encoding. The test on out being non-empty puts
  // the & between pairs and none in front.
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += "&";
    out += name + "=";
    // The unsigned type matters: std::isalnum is undefined for negative values other than EOF, and
    // %02X of a negative char would print more than two digits. The colon in 10:00 becomes %3A and
    // a blank becomes %20.
    for (unsigned char c : value) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out += static_cast<char>(c);
      } else {
        // Room for the percent sign, two hex digits and the terminating zero.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
  }
  return out;
}

// The value of the first "msg='...';" line; "" when there is none.
std::string MessageOf(const std::string& answer) {
  size_t at = answer.find("msg='");
  if (at == std::string::npos) return "";
  // The text ends where quote, semicolon and line feed stand together, so a quote alone inside a
  // message does not cut it short. The 5 skips msg=' itself; without a closing mark substr gives
  // the rest of the answer.
  size_t end = answer.find("';\n", at);
  return answer.substr(at + 5, end - at - 5);
}

// One server and one enclosure are logged in the double and served over HTTP. Googletest builds a
// new fixture for each test, so a test may change m_data between its requests without touching the
// next test.
class PlaybackTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and keeps the test body from running against a web server
    // that did not start.
    ASSERT_TRUE(m_web.Started());
    toolstest::LoggedDevice server;
    server.key = 12;
    server.type = "server";
    server.serial = "QX7702SRV";
    server.name = "orchard-db1";
    server.ip = "10.20.0.12";
    server.product = "Tessaly DS-44";
    server.guid = "guid-srv-12";
    server.os = "Hollin OS 3";
    // The fields are time, configuration time, state changed and status. Changes sit at the second
    // and fourth samples, which the <B and >B cases count on, and the fourth sample's status 1
    // becomes message 11 and action 21 in the double.
    server.samples = {{kS1, kCfg1, false, 0}, {kS2, kCfg1, true, 2}, {kS3, kCfg1, false, 2}, {kS4, kCfg2, true, 1}};
    toolstest::LoggedDevice enclosure;
    enclosure.key = 30;
    enclosure.type = "storage";
    enclosure.serial = "ENC-5501";
    enclosure.name = "shelf-east";
    enclosure.product = "Brevik NS-20";
    enclosure.samples = {{kPlaybackE1, kEncCfg, false, 0}, {kPlaybackE2, kEncCfg, false, 3}};
    // The server must stay first: AnswersRunAsScript renames it through devices[0].
    m_data.devices = {server, enclosure};
    // The server's enclosure node (sequence 3) recorded the second enclosure sample with two
    // of its samples; a server no longer logged recorded the first.
    m_data.links = {{12, "QX7702SRV", 3, kS3, 30, kPlaybackE2}, {12, "QX7702SRV", 3, kS2, 30, kPlaybackE2},
                    {40, "GONE-SRV", 3, "2024-03-04 09:59:00", 30, kPlaybackE1}};
    // Status lines are complete script statements that go out with a line feed added, whereas tree
    // and graph entries are argument lists that end up inside a constructor call.
    m_data.statusLines = {"Status[0] = new StatusDetails('Reads/s',3,4);", "Status[1] = new StatusDetails('Writes/s',1,2);"};
    m_data.treeStatus = {"'Server-DSK-1',2", "'Server-CPU-0',1"};
    // The quote and markup in the second issue let the tests see that issues are escaped on their
    // way out.
    m_data.configIssues = {"Drive cache off", "it's <b>"};
    m_data.graphLines = {"'Reads/s',0,1,2,'10'"};
    m_data.inventory = {"Disk 1: 'fast'", "Bus 0"};
  }

  // A status or graph request of the server's disk node.
  std::string NodeRequest(const std::string& stime, const std::string& sign, const std::string& steps,
                          const std::string& cfgTime = kCfg1) {
    // The node number goes out as 4 and the tests expect 5 in the analyzer; a request without
    // nodeseq gives 1.
    return Form({{"stime", stime}, {"devicekey", "12"}, {"device_type", "server"}, {"cfgtime", cfgTime},
                 {"nodeseq", "4"}, {"nodekey", "Server-DSK-1"}, {"qsign", sign}, {"qnum", steps}});
  }

  // Members are destroyed in reverse order, so the web goes first, then the double that its
  // requests are answered from, then the installation. Keep m_web last.
  tavtest::TestInstallation m_install;
  toolstest::ScriptedPlayback m_data;
  toolstest::ToolsTagWeb m_web;
};

// GET opens a session by GUID or key and gives the key as a string; POST starts at a chosen time
// and gives key and rate as bare numbers. A key wins over the GUID, as the second case shows with
// a GUID that no device has.
TEST_F(PlaybackTagsTest, SessionStartsByGuidByKeyAndAtAChosenTime) {
  // These lines carry the six texts of the double's Session in the same order; the start time is
  // the device's first sample.
  const std::string sessionLines = std::string("DeviceKey = '12';\nServerName = 'orchard-db1';\n") +
                                   "ServerIP = '10.20.0.12';\nProductName = 'Tessaly DS-44';\n" +
                                   "StartSampleTime = '" + kS1 + "';\nSerialNo = 'QX7702SRV';\n";
  struct Case { const char* name; bool post; std::string form; std::string want; };
  // A chosen time moves to the first sample at or after it: 10:03 gives the server's 10:05, and
  // 10:02 gives the enclosure's 10:07. Past the last sample there is none, yet device_type has
  // already been written and so stands before the message.
  const Case cases[] = {
      {"by GUID", false, Form({{"guid", "guid-srv-12"}}), sessionLines},
      {"by key, the GUID not used", false, Form({{"guid", "guid-other"}, {"devicekey", "12"}}), sessionLines},
      {"unknown GUID", false, Form({{"guid", "guid-none"}}), kNoDevice},
      {"neither", false, "", kNoDevice},
      {"server, US form", true,
       Form({{"devicekey", "12"}, {"device_type", "server"}, {"sampletime", "03/04/2024 10:03:00 AM"}, {"rate", "5"}}),
       std::string("device_type = 'server';\nDeviceKey = 12;\nSampleTime = '") + kS2 + "';\nCfgTime = '" + kCfg1 +
           "';\nRate = 5;\nStartSampleTime = '" + kS2 + "';\n"},
      {"enclosure, display form", true,
       Form({{"devicekey", "30"}, {"device_type", "storage"}, {"sampletime", "2024-03-04 10:02:00"}, {"rate", "2.5"}}),
       std::string("device_type = 'storage';\nDeviceKey = 30;\nSampleTime = '") + kPlaybackE2 + "';\nCfgTime = '" + kEncCfg +
           "';\nRate = 2.5;\nStartSampleTime = '" + kPlaybackE2 + "';\n"},
      {"after the latest sample", true,
       Form({{"devicekey", "12"}, {"device_type", "server"}, {"sampletime", "03/05/2024 01:00:00 PM"}, {"rate", "5"}}),
       std::string("device_type = 'server';\n") + kNoTimeFrame},
      {"key and rate written as the numbers they hold", true,
       Form({{"devicekey", "12;alert(1)"}, {"device_type", "server"}, {"sampletime", "03/04/2024 10:00:00 AM"},
             {"rate", "1;x"}}),
       std::string("device_type = 'server';\nDeviceKey = 12;\nSampleTime = '") + kS1 + "';\nCfgTime = '" + kCfg1 +
           "';\nRate = 1;\nStartSampleTime = '" + kS1 + "';\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, c.post ? m_web.Post("PlaybackSessionDetails", c.form) : m_web.Get("PlaybackSessionDetails", c.form));
  }
  // The handler is called directly here, with a method other than GET and POST, and answers
  // nothing even for a GUID that is logged.
  EXPECT_EQ("", toolstest::CallHandler(TAVTools::PlaybackSessionDetails, "PUT", Form({{"guid", "guid-srv-12"}})));
}

// The missing-sample line comes first whether or not the device is known. For an unknown serial a
// second msg assignment follows, and since the answer runs as script, the later one is the value
// that remains.
TEST_F(PlaybackTagsTest, RedirectAlwaysNamesTheMissingSample) {
  // Left open inside the quoted time; each case adds its own time and the closing marks.
  const std::string missing = "msg = '<!=nosampledata=ApplnLabels>No data available for the selected sample "
                              "<!/nosampledata>- ' + GetDisplayDate('";
  struct Case { const char* name; std::string form; std::string want; };
  // The guid field carries a serial number here. For 10:07 the server's neighbours are 10:05 and
  // 10:10. Text that does not read as a time goes out as an empty time, so nothing of it stands in
  // the script.
  const Case cases[] = {
      {"server between two samples", Form({{"device_type", "server"}, {"guid", "QX7702SRV"}, {"stime", "2024-03-04 10:07:00"}}),
       missing + "2024-03-04 10:07:00') ;\ndevice_type = 'server';\nDeviceKey = '12';\nServerName = 'orchard-db1';\n" +
           "ServerIP = '10.20.0.12';\nProductName = 'Tessaly DS-44';\nNextSampleTime = '" + kS3 +
           "';\nSerialNo = 'QX7702SRV';\nPrevSampleTime = '" + kS2 + "';\n"},
      {"enclosure: its serial in the address place",
       Form({{"device_type", "storage"}, {"guid", "ENC-5501"}, {"stime", "2024-03-04 10:03:00"}}),
       missing + "2024-03-04 10:03:00') ;\ndevice_type = 'storage';\nDeviceKey = '30';\nServerName = 'shelf-east';\n" +
           "ServerIP = 'ENC-5501';\nProductName = 'Brevik NS-20';\nNextSampleTime = '" + kPlaybackE2 +
           "';\nSerialNo = 'ENC-5501';\nPrevSampleTime = '" + kPlaybackE1 + "';\n"},
      {"unknown serial", Form({{"device_type", "server"}, {"guid", "NOPE"}, {"stime", kS1}}),
       missing + kS1 + "') ;\ndevice_type = 'server';\n" + kNoDevice + "action = 0 ;\n"},
      {"a time that is no time", Form({{"device_type", "server"}, {"guid", "NOPE"}, {"stime", "x') + alert(1) + ('"}}),
       missing + "') ;\ndevice_type = 'server';\n" + kNoDevice + "action = 0 ;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, m_web.Get("RedirectSessionDetails", c.form));
  }
  // The same form that gave a full answer by GET gives nothing by POST.
  EXPECT_EQ("", m_web.Post("RedirectSessionDetails", cases[0].form));
}

// device_type names the side to open, and the other fields change meaning with it. For storage,
// guid is the enclosure's serial, skey the server's key and id its node sequence; for server, guid
// is the server's serial and skey the enclosure's key.
TEST_F(PlaybackTagsTest, LaunchBetweenServerAndEnclosure) {
  struct Case { const char* name; std::string form; std::string want; };
  // SampleTime shows how far a failed launch came: with a link it is the linked time, 10:07 for
  // ENC-0000, and without one the requested time comes back. Going back from 10:07, links from
  // 10:10 and 10:05 both match, and the earlier one must win although it is listed second.
  const Case cases[] = {
      {"server node to its enclosure",
       Form({{"guid", "ENC-5501"}, {"skey", "12"}, {"stime", kS2}, {"id", "3"}, {"device_type", "storage"}}),
       std::string("DeviceKey = '30';\nSampleTime = '") + kPlaybackE2 + "';\nCfgTime = '" + kEncCfg +
           "';\nmsg = 'success' ;\nSerialNo = 'ENC-5501';\nskey = '12';\n"},
      {"linked, enclosure not logged",
       Form({{"guid", "ENC-0000"}, {"skey", "12"}, {"stime", kS2}, {"id", "3"}, {"device_type", "storage"}}),
       std::string(kNoDevice) + "SampleTime = '" + kPlaybackE2 + "';\nSerialNo = 'ENC-0000';\nskey = '12';\n"},
      {"no link from that sample",
       Form({{"guid", "ENC-5501"}, {"skey", "12"}, {"stime", kS1}, {"id", "3"}, {"device_type", "storage"}}),
       std::string(kNoDevice) + "SampleTime = '" + kS1 + "';\nSerialNo = 'ENC-5501';\nskey = '12';\n"},
      {"back to the earliest linked server sample",
       Form({{"guid", "QX7702SRV"}, {"skey", "30"}, {"stime", kPlaybackE2}, {"device_type", "server"}}),
       std::string("device_type = 'server';\nDeviceKey = 12;\nSampleTime = '") + kS2 + "';\nCfgTime = '" + kCfg1 +
           "';\nmsg = 'success' ;\nSampleTime = '" + kS2 + "';\nSerialNo = 'QX7702SRV';\nskey = '30';\n"},
      {"linked, server not logged", Form({{"guid", "GONE-SRV"}, {"skey", "30"}, {"stime", kPlaybackE1}, {"device_type", "server"}}),
       std::string("device_type = 'server';\n") + kNoTimeFrame +
           "SampleTime = '2024-03-04 09:59:00';\nSerialNo = 'GONE-SRV';\nskey = '30';\n"},
      {"no server sample links there", Form({{"guid", "QX7702SRV"}, {"skey", "30"}, {"stime", kPlaybackE1}, {"device_type", "server"}}),
       std::string(kNoDevice) + "SampleTime = '" + kPlaybackE1 + "';\nSerialNo = 'QX7702SRV';\nskey = '30';\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, m_web.Post("LaunchSessionDetails", c.form));
  }
}

// Keys and node sequences reach the lookups as the numbers they hold.
TEST_F(PlaybackTagsTest, KeysReachTheLookupsAsNumbers) {
  // Emptied so that the comparison at the end covers just the lookups of these three requests.
  m_data.seenKeys.clear();
  // The lookups get the number at the front of each text, 12 and 3, while skey is echoed as the
  // whole text given, escaped.
  EXPECT_EQ(std::string("DeviceKey = '30';\nSampleTime = '") + kPlaybackE2 + "';\nCfgTime = '" + kEncCfg +
                "';\nmsg = 'success' ;\nSerialNo = 'ENC-5501';\nskey = '" + JsEscape("12 OR 1=1") + "';\n",
            m_web.Post("LaunchSessionDetails", Form({{"guid", "ENC-5501"}, {"skey", "12 OR 1=1"}, {"stime", kS2},
                                                     {"id", "3;drop"}, {"device_type", "storage"}})));
  m_web.Post("StatusDetails", Form({{"devicekey", "12' --"}, {"stime", kS1}}));
  // Text that does not begin with a digit counts as 0, a key that no logged device has.
  m_web.Get("PlaybackSessionDetails", Form({{"devicekey", "x12"}}));
  // In order: server key, node sequence and serial from the launch, the key from the status page,
  // then the 0. The link is thus looked up before the enclosure, and an added or reordered lookup
  // of this kind changes the list.
  EXPECT_EQ((std::vector<std::string>{"12", "3", "ENC-5501", "12", "0"}), m_data.seenKeys);
}

// Jumps are settled before the analyzer runs: the sample named by |<, >|, <B or >B is handed over
// with the sign = and one step. The signs < and > go through with their count and the double does
// the moving, unless the request already stands at that end.
TEST_F(PlaybackTagsTest, NavigationAndItsMessages) {
  struct Case {
    const char* name;
    const char* sign;
    const char* stime;
    const char* steps;
    const char* message;   // "" for none
    // The handed fields are what the double's analyzer got, which differs from the request
    // wherever a jump or an end was settled first.
    const char* handedSign;
    const char* handedTime;
    const char* handedSteps;
    const char* sample;    // the sample the answer shows
  };
  // An empty count becomes 1. Back two from kS4 goes from index 3 to index 1, which is kS2.
  // Changes are at kS2 and kS4 and the search leaves out the sample stood on, so <B from kS2 finds
  // none and stays there with a message.
  const Case cases[] = {
      {"first from a later sample", "|<", kS3, "", "", "=", kS1, "1", kS1},
      {"first at the first", "|<", kS1, "", kFof, "=", kS1, "1", kS1},
      {"back at the first", "<", kS1, "3", kFof, "=", kS1, "1", kS1},
      {"back one by default", "<", kS3, "", "", "<", kS3, "1", kS2},
      {"back two", "<", kS4, "2", "", "<", kS4, "2", kS2},
      {"latest from an earlier sample", ">|", kS1, "", "", "=", kS4, "1", kS4},
      {"latest at the latest", ">|", kS4, "", kEof, "=", kS4, "1", kS4},
      {"forward at the latest", ">", kS4, "1", kEof, "=", kS4, "1", kS4},
      {"forward one", ">", kS1, "", "", ">", kS1, "1", kS2},
      {"previous change at the first change", "<B", kS2, "", kNoPrev, "=", kS2, "1", kS2},
      {"previous change", "<B", kS4, "", "", "=", kS2, "1", kS2},
      {"next change", ">B", kS2, "", "", "=", kS4, "1", kS4},
      {"next change at the last change", ">B", kS4, "", kNoNext, "=", kS4, "1", kS4},
      {"stay", "=", kS3, "", "", "=", kS3, "1", kS3},
      // Only "<" and ">" move by the step count; the other signs name their sample.
      {"back three", "<", kS4, "3", "", "<", kS4, "3", kS1},
      {"first with a step count", "|<", kS3, "10", "", "=", kS1, "1", kS1},
      {"latest with a step count", ">|", kS1, "10", "", "=", kS4, "1", kS4},
      {"previous change with a step count", "<B", kS4, "10", "", "=", kS2, "1", kS2},
      {"next change with a step count", ">B", kS2, "10", "", "=", kS4, "1", kS4},
      {"stay with a step count", "=", kS3, "10", "", "=", kS3, "1", kS3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = m_web.Post("StatusDetails", NodeRequest(c.stime, c.sign, c.steps));
    EXPECT_EQ(c.message, MessageOf(answer)) << answer;
    // Both searches give the same position for a single message and npos for none; with two
    // messages they would differ.
    EXPECT_EQ(answer.find("msg='"), answer.rfind("msg='")) << "one message at most";
    EXPECT_EQ(c.handedSign, m_data.seen.m_strNavOperator);
    // The analyzer takes its times with an opening quote and no closing one.
    EXPECT_EQ(std::string("'") + c.handedTime, m_data.seen.m_strRequestedSampleTime);
    EXPECT_EQ(c.handedSteps, m_data.seen.m_strStepCount);
    // The leading line feed keeps startsample_time, endsample_time and reqsample_time from
    // matching.
    EXPECT_NE(std::string::npos, answer.find(std::string("\nsample_time='") + c.sample + "';\n")) << answer;
    // The requested time is echoed unchanged even when the sample shown is another one.
    EXPECT_NE(std::string::npos, answer.find(std::string("reqsample_time='") + c.stime + "';\n")) << answer;
  }
  // The sign A goes through as it is. The double fills seen when the status is computed, so the
  // graph selection has to be in the analyzer before that call.
  m_web.Post("GraphDetails", NodeRequest(kS2, "A", "") + "&gr=1101");
  EXPECT_EQ("A", m_data.seen.m_strNavOperator);
  EXPECT_EQ("1101", m_data.seen.m_strGraphSelection);
}

TEST_F(PlaybackTagsTest, StatusAndGraphAnswerEveryLineInOrder) {
  const std::string statusLines = "Status[0] = new StatusDetails('Reads/s',3,4);\n"
                                  "Status[1] = new StatusDetails('Writes/s',1,2);\n";
  // These are the values of the fourth sample: its status 1 gives the meter picture, and the
  // double adds 10 to it for the message number.
  const std::string moved = std::string("sample_time='") + kS4 + "';\ncfg_time='" + kCfg2 + "';\nstatus_meter='1.gif';\n" +
                            "status_text='message 11';\n";
  const std::string tree = "TreeArray[0] = new TreeStatus('Server-DSK-1',2);\n"
                           "TreeArray[1] = new TreeStatus('Server-CPU-0',1);\n";
  // First and last logged samples, then the request's own time and configuration, which keep their
  // values from before the move.
  const std::string tail = std::string("Version='4';\nstartsample_time='") + kS1 + "';\nendsample_time='" + kS4 +
                           "';\nreqsample_time='" + kS2 + "';\nreqcfg_time='" + kCfg1 + "';\n";

  // Two samples forward reach the fourth, whose configuration is another one.
  EXPECT_EQ("action=3;\n" + statusLines + moved + "action_text='action 21';\nanalysis_samples=4;\n" + tree + tail +
                "Inventory[0] = 'Drive cache off';\nInventory[1] = '" + JsEscape("it's <b>") + "';\n",
            m_web.Post("StatusDetails", NodeRequest(kS2, ">", "2")));
  // The double's number for a server node; KindSet shows that the same number was passed on to
  // SetNodeKind.
  EXPECT_EQ(7, m_data.seen.m_iNodeKind);
  EXPECT_EQ(7, m_data.KindSet());
  // The type code is the part of Server-DSK-1 between the dashes.
  EXPECT_EQ("DSK", m_data.seen.m_strNodeTypeCode);
  EXPECT_EQ("Server-DSK-1", m_data.seen.m_strNodeKey);
  EXPECT_EQ(5, m_data.seen.m_iNodeSeq);
  EXPECT_EQ(12, m_data.seen.m_iDeviceKey);
  EXPECT_EQ(std::string("'") + kS1, m_data.seen.m_strFirstSampleTime);
  EXPECT_EQ(std::string("'") + kCfg1, m_data.seen.m_strCfgTime);

  // On a change of configuration the graph answer gives cfg_time twice, right after action and
  // again after sample_time. Unlike the status answer it has no action_text and no configuration
  // issues.
  EXPECT_EQ("action=3;\ncfg_time='" + std::string(kCfg2) + "';\n" + statusLines + moved +
                "analysis_samples=4;\nGraphValues[0] = new GraphDetails('Reads/s',0,1,2,'10') ;\n" + tree + tail,
            m_web.Post("GraphDetails", NodeRequest(kS2, ">", "2") + "&gr=1101"));

  // The same configuration under another time: no action line; one tree entry is a string.
  m_data.sameConfiguration = true;
  // A single entry goes out as TreeString, where two entries went out as TreeArray lines.
  m_data.treeStatus = {"Server:2;Server-DSK-1:2"};
  const std::string answer = m_web.Post("StatusDetails", NodeRequest(kS2, ">", "2"));
  // Position 0 means that nothing, and so no action line, stands before the status lines.
  EXPECT_EQ(0u, answer.find(statusLines)) << answer;
  EXPECT_NE(std::string::npos, answer.find("analysis_samples=4;\nTreeString='Server:2;Server-DSK-1:2';\nVersion='4';\n"));
  EXPECT_EQ(std::string::npos, answer.find("TreeArray"));

  // An enclosure's node resolves as a storage node.
  m_web.Post("StatusDetails", Form({{"stime", kPlaybackE1}, {"devicekey", "30"}, {"device_type", "storage"}, {"cfgtime", kEncCfg},
                                    {"nodekey", "Encl-CTL-0"}, {"qsign", "="}}));
  EXPECT_EQ(28, m_data.seen.m_iNodeKind);
  EXPECT_EQ(28, m_data.KindSet());
  // No nodeseq was sent, and the node number becomes 1.
  EXPECT_EQ(1, m_data.seen.m_iNodeSeq);
}

// Inventory holds the node's items here and the configuration issues go out as CfgInventory,
// whereas the status page gives the issues under the name Inventory.
TEST_F(PlaybackTagsTest, InventoryOfANode) {
  // Takes the configuration time apart from the sample time, so that a case can ask for a sample
  // under a configuration it does not have.
  const auto request = [](const std::string& stime, const std::string& cfgTime, const std::string& sign) {
    return Form({{"devicekey", "12"}, {"device_type", "server"}, {"nodekey", "Server-DSK-1"}, {"cfgtime", cfgTime},
                 {"stime", stime}, {"qsign", sign}});
  };
  const std::string items = "Inventory[0] = '" + JsEscape("Disk 1: 'fast'") + "';\nInventory[1] = 'Bus 0';\n";
  const std::string tail = std::string("endsample_time='") + kS4 +
                           "';\nCfgInventory[0] = 'Drive cache off';\nCfgInventory[1] = '" + JsEscape("it's <b>") +
                           "';\nTreeArray[0] = new TreeStatus('Server-DSK-1',2);\n"
                           "TreeArray[1] = new TreeStatus('Server-CPU-0',1);\nVersion='4';\n";
  const std::string at4 = std::string("sample_time='") + kS4 + "';\ncfg_time='" + kCfg2 + "';\n";
  struct Case { const char* name; std::string form; std::string want; };
  // Asking for kS4 under kCfg1 makes the double return 3 before it sets items or status, which
  // leaves 0.gif; the sample, issue and tree lines still come. The first two cases differ in the
  // message alone, since forward at the latest sample stays there.
  const Case cases[] = {
      {"forward at the latest", request(kS4, kCfg2, ">"),
       "msg='" + std::string(kEof) + "';\n" + items + at4 + "status_meter='1.gif';\n" + tail},
      {"staying at the latest", request(kS4, kCfg2, "="), items + at4 + "status_meter='1.gif';\n" + tail},
      // The inventory stops at the other configuration: no items and no status.
      {"another configuration: its time in the form of the graph page's", request(kS4, kCfg1, "="),
       "action=3;\ncfg_time='" + std::string(kCfg2) + "';\n" + at4 + "status_meter='0.gif';\n" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, m_web.Post("InventoryDetails", c.form));
  }
  // An enclosure's node resolves in the enclosure's tree, and the node's number is read as
  // the status page reads it.
  m_web.Post("InventoryDetails", Form({{"devicekey", "30"}, {"device_type", "storage"}, {"nodekey", "Encl-CTL-0"},
                                       {"nodeseq", "4"}, {"cfgtime", kEncCfg}, {"stime", kPlaybackE1}, {"qsign", ">"}}));
  EXPECT_EQ(28, m_data.seen.m_iNodeKind);
  EXPECT_EQ(28, m_data.KindSet());
  EXPECT_EQ(5, m_data.seen.m_iNodeSeq);
  EXPECT_EQ(">", m_data.seen.m_strNavOperator);
}

TEST_F(PlaybackTagsTest, TreeStaticAnalysisAndMenu) {
  m_data.configTree = {"'','0','Server','Tessaly DS-44'", "'Server','1','CPU','Processors'"};
  EXPECT_EQ("Tree[0] =  new TreeDetails('','0','Server','Tessaly DS-44');\n"
            "Tree[1] =  new TreeDetails('Server','1','CPU','Processors');\nVersion='4';\n",
            m_web.Post("TreePageFile", Form({{"devicekey", "12"}, {"cfgtime", kCfg1}, {"device_type", "server"}})));
  EXPECT_EQ(std::string("'") + kCfg1, m_data.seen.m_strCfgTime);
  // The tree request hands the key over as text, where the status test reads it from the numeric
  // m_iDeviceKey.
  EXPECT_EQ("12", m_data.seen.m_strDeviceKey);
  EXPECT_EQ("server", m_data.seen.m_strDeviceType);

  const std::string hostile = "a \"quoted\" </script><script>alert(1)</script>";
  // Items arrive with double quotes around them. That outer pair is kept and what lies between is
  // escaped, so the inner quotes of the second item cannot end the string.
  m_data.staticItems = {"\"Memory low\"", "\"" + hostile + "\""};
  const std::string sa =
      m_web.Post("StaticAnalysisPageDetails", Form({{"devicekey", "12"}, {"device_type", "server"}, {"cfgtime", kCfg1}}));
  // An item's own quotes stay in its text; the text goes out escaped.
  EXPECT_EQ("SAData[0] = \"Memory low\";\nSAData[1] = \"" + JsEscape(hostile) +
                "\";\ncfg_time='" + kCfg1 + "';\n",
            sa);
  // A </script in the answer would close the script element that holds it in a page, so the text's
  // closing tags must go out in another form.
  EXPECT_EQ(std::string::npos, sa.find("</"));

  struct MenuCase { const char* name; std::string form; std::string want; std::string cfgSeen; };
  // The double gives two texts for an enclosure and three for a server, and the menu answers
  // nothing for two although the lookup was made. An unreadable time arrives as "", and the server
  // is still found because the double does not choose by time.
  const MenuCase menus[] = {
      {"server", Form({{"devicekey", "12"}, {"cfgtime", kCfg1}, {"device_type", "server"}}),
       "server_name='orchard-db1';\nserver_ip='10.20.0.12';\nos_name='Hollin OS 3';\n", std::string("'") + kCfg1},
      {"two texts answer nothing", Form({{"devicekey", "30"}, {"cfgtime", kEncCfg}, {"device_type", "storage"}}), "",
       std::string("'") + kEncCfg},
      {"a time that is no time reaches no lookup",
       Form({{"devicekey", "12"}, {"cfgtime", "x' OR 1=1"}, {"device_type", "server"}}),
       "server_name='orchard-db1';\nserver_ip='10.20.0.12';\nos_name='Hollin OS 3';\n", ""},
  };
  for (const auto& c : menus) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, m_web.Post("MenuDetails", c.form));
    EXPECT_EQ(c.cfgSeen, m_data.seenIdentityCfgTime);
  }
}

// Two things are taken away in turn: first the database that the global connection string names,
// then the catalog folder of the test installation.
TEST_F(PlaybackTagsTest, EitherDatabaseOutOfReach) {
  const char* tags[] = {"PlaybackSessionDetails", "RedirectSessionDetails", "LaunchSessionDetails",
                        "StatusDetails",          "GraphDetails",           "InventoryDetails",
                        "TreePageFile",           "StaticAnalysisPageDetails", "MenuDetails"};
  // The string is global and would carry over into later tests, so it is kept for putting back.
  const std::string kept = ZR7DatabaseInterface::GetGlobalConnectionString();
  ZR7DatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=Gone_DB;Integrated Security=SSPI");
  EXPECT_EQ("errno=0;\n ", m_web.Get("PlaybackSessionDetails", Form({{"guid", "guid-srv-12"}})));
  // Launch still gives its ordinary answer under the changed string. With no id in the form no
  // link matches, so the requested time comes back with the no-data message.
  EXPECT_EQ(std::string(kNoDevice) + "SampleTime = '" + kS1 + "';\nSerialNo = 'ENC-5501';\nskey = '12';\n",
            m_web.Post("LaunchSessionDetails", Form({{"guid", "ENC-5501"}, {"skey", "12"}, {"stime", kS1},
                                                     {"device_type", "storage"}})));
  // Put back before the next part, so that the renamed folder is the one cause of the error lines
  // there.
  ZR7DatabaseInterface::SetGlobalConnectionString(kept);

  const std::string catalogs = m_install.CatalogFolder();
  std::filesystem::rename(catalogs, catalogs + ".away");
  for (const char* tag : tags) {
    SCOPED_TRACE(tag);
    // Both methods get the error line, even RedirectSessionDetails by POST, which otherwise
    // answers nothing; the database is therefore tried before the method counts.
    EXPECT_EQ("errno=0;\n ", m_web.Get(tag, Form({{"guid", "guid-srv-12"}})));
    EXPECT_EQ("errno=0;\n ", m_web.Post(tag, NodeRequest(kS2, ">", "1")));
  }
  // A failed EXPECT does not leave the test, so the folder gets its name back even after one.
  std::filesystem::rename(catalogs + ".away", catalogs);
}

// The answers run as the pages run them, and the values they leave are the texts given.
TEST_F(PlaybackTagsTest, AnswersRunAsScript) {
  if (!tavtest::HaveNode()) GTEST_SKIP() << "node is not installed";
  // Holds what would end or break a script string: both kinds of quote, a closing script tag, a
  // line feed and a backslash.
  const std::string hostile = "it's \"q\" </script>\n\\x";
  m_data.devices[0].name = hostile;
  m_data.staticItems = {"\"" + hostile + "\""};
  // The last argument is a bare word and not a string, so the script reads a variable of that
  // name; under the evaluator its value is <Server>, as checked below.
  m_data.configTree = {"'','0','Server',Server"};
  // A braced list is evaluated from left to right, so the index into all follows the requests: 0
  // and 1 sessions, 2 redirect, 3 launch, 4 status, 5 graph, 6 inventory, 7 tree, 8 static
  // analysis, 9 menu. Add new requests at the end, or the checks below read the wrong answers.
  auto all = tavtest::EvaluateAll({
      m_web.Get("PlaybackSessionDetails", Form({{"guid", "guid-srv-12"}})),
      m_web.Post("PlaybackSessionDetails", Form({{"devicekey", "12;alert(1)"}, {"device_type", "server"},
                                                 {"sampletime", "03/04/2024 10:00:00 AM"}, {"rate", "1;x"}})),
      m_web.Get("RedirectSessionDetails", Form({{"device_type", "server"}, {"guid", "QX7702SRV"}, {"stime", kS3}})),
      m_web.Post("LaunchSessionDetails", Form({{"guid", "QX7702SRV"}, {"skey", "30"}, {"stime", kPlaybackE2}, {"device_type", "server"}})),
      m_web.Post("StatusDetails", NodeRequest(kS2, ">", "2")),
      m_web.Post("GraphDetails", NodeRequest(kS1, "<", "1")),
      m_web.Post("InventoryDetails", Form({{"devicekey", "12"}, {"nodekey", "Server-DSK-1"}, {"cfgtime", kCfg1},
                                           {"stime", kS1}, {"qsign", "="}})),
      m_web.Post("TreePageFile", Form({{"devicekey", "12"}, {"cfgtime", kCfg1}})),
      m_web.Post("StaticAnalysisPageDetails", Form({{"devicekey", "12"}, {"cfgtime", kCfg1}})),
      m_web.Post("MenuDetails", Form({{"devicekey", "12"}, {"cfgtime", kCfg1}})),
  });
  EXPECT_EQ(Json(hostile), all[0]["ServerName"]);
  EXPECT_EQ("\"12\"", all[0]["DeviceKey"]);
  // Values come back as JSON, so the quotes tell the type: a string from the GET answer above, a
  // number here, taken from 12;alert(1).
  EXPECT_EQ("12", all[1]["DeviceKey"]);
  EXPECT_EQ("1", all[1]["Rate"]);
  EXPECT_EQ(Json(kS1), all[1]["StartSampleTime"]);
  // Under the evaluator GetDisplayDate gives its argument inside date(...), which shows that the
  // call ran and what it was given.
  EXPECT_EQ(Json(std::string("<!=nosampledata=ApplnLabels>No data available for the selected sample <!/nosampledata>- "
                             "date(") + kS3 + ")"),
            all[2]["msg"]);
  // kS3 is itself a logged sample, so this shows that the next one must lie strictly after it.
  EXPECT_EQ(Json(kS4), all[2]["NextSampleTime"]);
  EXPECT_EQ("12", all[3]["DeviceKey"]);
  // This answer assigns SampleTime twice; the check sees the value left at the end.
  EXPECT_EQ(Json(kS2), all[3]["SampleTime"]);
  EXPECT_EQ("\"success\"", all[3]["msg"]);
  EXPECT_EQ("2", all[4]["Status.length"]);
  EXPECT_EQ("\"Writes/s\"", all[4]["Status[1][0]"]);
  EXPECT_EQ("\"Server-CPU-0\"", all[4]["TreeArray[1][0]"]);
  EXPECT_EQ(Json("it's <b>"), all[4]["Inventory[1]"]);
  EXPECT_EQ("3", all[4]["action"]);
  // The graph request steps back from the first sample, so it stays there and leaves the message.
  EXPECT_EQ(Json(kFof), all[5]["msg"]);
  // The value is quoted in the graph line and so stays a string beside the bare numbers before it.
  EXPECT_EQ("\"10\"", all[5]["GraphValues[0][4]"]);
  EXPECT_EQ(Json("Disk 1: 'fast'"), all[6]["Inventory[0]"]);
  EXPECT_EQ(Json("it's <b>"), all[6]["CfgInventory[1]"]);
  EXPECT_EQ("\"<Server>\"", all[7]["Tree[0][3]"]);
  EXPECT_EQ("\"4\"", all[7]["Version"]);
  EXPECT_EQ(Json(hostile), all[8]["SAData[0]"]);
  EXPECT_EQ(Json(hostile), all[9]["server_name"]);
}

}  // namespace

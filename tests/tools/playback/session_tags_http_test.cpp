// The session tags over HTTP with TAVTools itself as a process on the logged-history fixture:
// a session opened by GUID and by device key, a post at a chosen time, a redirect around a
// time and the jump from server 150's enclosure node to enclosure 250 and back, every answer
// read by the pages' answer parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/logged_history.h"
#include "tests/fakes/test_installation.h"
#include "tests/tools/playback/page_answers.h"
#include "tests/tools/service/tools_process_support.h"

namespace {

TEST(SessionTagsHttp, SessionsRedirectAndLaunchOnTheFixture) {
  if (!platform::process::Run("node", {"--version"}).Succeeded()) GTEST_SKIP() << "node is not installed";
  const int port = toolstest::FreeTcpPort();
  tavtest::TestInstallation install("MSSQL", true, toolstest::ToolsWebSection(port));
  ASSERT_TRUE(tavtest::LoadLoggedHistory());
  const pid_t pid = toolstest::StartTools();
  ASSERT_GT(pid, 0);
  httptest::Client web("127.0.0.1", port);
  ASSERT_TRUE(toolstest::WaitFor([&] {
    auto res = web.Get("/tavtools/MenuDetails");
    return res && res->status == 200;
  }));
  auto get = [&](const std::string& target) {
    auto res = web.Get("/tavtools/" + target);
    return res && res->status == 200 ? res->body : std::string("<no answer>");
  };
  auto post = [&](const std::string& tag, const std::string& form) {
    auto res = web.Post("/tavtools/" + tag, form, "application/x-www-form-urlencoded");
    return res && res->status == 200 ? res->body : std::string("<no answer>");
  };
  const std::vector<std::string> answers = {
      get("PlaybackSessionDetails?guid=a1f0c150-0000-4000-8000-000000001150"),
      get("PlaybackSessionDetails?devicekey=152"),
      post("PlaybackSessionDetails", "devicekey=150&device_type=server&rate=2&sampletime=03%2F15%2F2021+12%3A05%3A00+PM"),
      post("PlaybackSessionDetails", "devicekey=250&device_type=storage&rate=1&sampletime=2021-03-15+08%3A06%3A00"),
      get("RedirectSessionDetails?device_type=server&guid=SRV0150Q&stime=2021-03-15%2012%3A05%3A00"),
      get("LaunchSessionDetails?guid=NSE-SER-0001&skey=150&id=36&device_type=storage&stime=2021-03-15%2008%3A20%3A00"),
      get("LaunchSessionDetails?guid=SRV0150Q&skey=250&device_type=server&stime=2021-03-15%2008%3A05%3A00"),
  };
  EXPECT_EQ(0, WEXITSTATUS(toolstest::StopTools(pid)));

  std::vector<playbacktest::Values> v = playbacktest::ParseAnswers(answers);
  ASSERT_EQ(answers.size(), v.size());

  // Opened by GUID: the newest configuration's identity and the first sample.
  EXPECT_EQ("\"150\"", v[0]["DeviceKey"]) << answers[0];
  EXPECT_EQ("\"grebe\"", v[0]["ServerName"]);
  EXPECT_EQ("\"Kelvador QZ410 V4 G2\"", v[0]["ProductName"]);
  EXPECT_EQ("\"2021-03-15 08:10:00\"", v[0]["StartSampleTime"]);
  EXPECT_EQ("\"SRV0150Q\"", v[0]["SerialNo"]);
  EXPECT_EQ("\"152\"", v[1]["DeviceKey"]) << answers[1];
  EXPECT_EQ("\"dipper-old\"", v[1]["ServerName"]);
  EXPECT_EQ("\"2021-03-10 08:10:00\"", v[1]["StartSampleTime"]);

  // A chosen time: the server's page sends the US form, the enclosure's the display form.
  EXPECT_EQ("150", v[2]["DeviceKey"]) << answers[2];
  EXPECT_EQ("\"2021-03-15 12:10:00\"", v[2]["SampleTime"]);
  EXPECT_EQ("\"2021-03-15 12:00:00\"", v[2]["CfgTime"]);
  EXPECT_EQ("2", v[2]["Rate"]);
  EXPECT_EQ("250", v[3]["DeviceKey"]) << answers[3];
  EXPECT_EQ("\"2021-03-15 08:25:00\"", v[3]["SampleTime"]);
  EXPECT_EQ("\"2021-03-15 07:30:00\"", v[3]["CfgTime"]);

  // The redirect offers the samples on both sides.
  EXPECT_EQ("\"150\"", v[4]["DeviceKey"]) << answers[4];
  EXPECT_EQ("\"2021-03-15 12:10:00\"", v[4]["NextSampleTime"]);
  EXPECT_EQ("\"2021-03-15 09:40:00\"", v[4]["PrevSampleTime"]);
  EXPECT_EQ("\"<!=nosampledata=ApplnLabels>No data available for the selected sample <!/nosampledata>- "
            "2021-03-15 12:05:00\"",
            v[4]["msg"]);
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ("0", v[i]["skipped"]) << answers[i];

  // To the enclosure at the linked sample, and back to the earliest server sample linking it.
  EXPECT_EQ("\"250\"", v[5]["DeviceKey"]) << answers[5];
  EXPECT_EQ("\"2021-03-15 08:05:00\"", v[5]["SampleTime"]);
  EXPECT_EQ("\"2021-03-15 07:30:00\"", v[5]["CfgTime"]);
  EXPECT_EQ("\"success\"", v[5]["msg"]);
  EXPECT_EQ("0", v[5]["skipped"]);
  EXPECT_EQ("150", v[6]["DeviceKey"]) << answers[6];
  EXPECT_EQ("\"2021-03-15 08:10:00\"", v[6]["SampleTime"]);
  EXPECT_EQ("\"2021-03-15 08:00:00\"", v[6]["CfgTime"]);
  EXPECT_EQ("\"success\"", v[6]["msg"]);
  EXPECT_EQ("0", v[6]["skipped"]);
}

}  // namespace

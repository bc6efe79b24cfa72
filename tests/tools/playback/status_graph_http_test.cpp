// The status and graph tags over HTTP with TAVTools itself as a process on the logged-history
// fixture (server 150, NIC port 0 = node 6; state changes at 08:50, 16:50, 18:40 and 20:10;
// samples from 08:10 to 21:00), every answer read by the pages' answer parser: the shown
// sample after each navigation sign, the first- and last-data messages, and the graph values.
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

TEST(StatusGraphHttp, NavigationStatusAndGraphsOnTheFixture) {
  if (!platform::process::Run("node", {"--version"}).Succeeded()) GTEST_SKIP() << "node is not installed";
  const int port = toolstest::FreeTcpPort();
  tavtest::TestInstallation install("MSSQL", true, toolstest::ToolsWebSection(port));
  install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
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
  const std::string port0 = "devicekey=150&device_type=server&nodekey=NIC-NA-0-NP-0&nodeseq=5&";
  const std::string t1 = "cfgtime=2021-03-15%2008:00:00&", t3 = "cfgtime=2021-03-15%2016:00:00&";
  auto at = [](const char* hhmm) { return std::string("stime=2021-03-15%20") + hhmm + ":00&"; };
  const std::vector<std::string> answers = {
      get("StatusDetails?" + port0 + t3 + at("16:50") + "qsign=%3D&qnum=1"),
      get("StatusDetails?" + port0 + t3 + at("16:50") + "qsign=%7C%3C"),    // |<: into t1
      get("StatusDetails?" + port0 + t3 + at("16:50") + "qsign=%3E%7C"),    // >|
      get("StatusDetails?" + port0 + t3 + at("17:40") + "qsign=%3C&qnum=5"),
      get("StatusDetails?" + port0 + t3 + at("16:50") + "qsign=%3EB"),      // >B
      get("StatusDetails?" + port0 + t3 + at("20:10") + "qsign=%3EB"),      // no later change
      get("StatusDetails?" + port0 + t1 + at("08:10") + "qsign=%3C"),       // at the first sample
      get("StatusDetails?" + port0 + t3 + at("21:00") + "qsign=%3E"),       // at the latest
      get("StatusDetails?" + port0 + t3 + at("16:50") + "qsign=%3E&qnum=1%20desc"),
      get("GraphDetails?" + port0 + t3 + at("16:50") + "qsign=A&gr=011111"),
      get("GraphDetails?devicekey=150&device_type=server&nodekey=CPU&nodeseq=1&cfgtime=2021-03-15%2012:00:00&" +
          at("12:50") + "qsign=%3D"),
  };
  EXPECT_EQ(0, WEXITSTATUS(toolstest::StopTools(pid)));

  std::vector<playbacktest::Values> v =
      playbacktest::ParseAnswers(answers, {"StatusDetails", "GraphDetails", "TreeStatus"});
  ASSERT_EQ(answers.size(), v.size());
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ("0", v[i]["skipped"]) << answers[i];

  EXPECT_EQ("\"2021-03-15 16:50:00\"", v[0]["sample_time"]) << answers[0];
  EXPECT_EQ("\"3.gif\"", v[0]["status_meter"]);
  EXPECT_EQ("5", v[0]["analysis_samples"]);
  EXPECT_NE(std::string::npos, v[0]["Status"].find("{\"args\":[\"<!=NSST_Network_MBytes_Sec=RUXMSG>Network MBytes/Sec"
                                                   "<!/NSST_Network_MBytes_Sec>\",36,33,30,36,1]}"))
      << v[0]["Status"];
  EXPECT_EQ(0u, v[0].count("action"));
  // RX MBits/Sec (line 2) was not logged at 16:30: its average holds 4 of the window's 5
  // values; every other line holds all 5 and has no count of its own.
  EXPECT_EQ("[null,null,4]", v[0]["ValueCounts"]) << answers[0];
  EXPECT_EQ(0u, v[2].count("ValueCounts")) << answers[2];

  // The first sample lies in another configuration.
  EXPECT_EQ("\"2021-03-15 08:10:00\"", v[1]["sample_time"]) << answers[1];
  EXPECT_EQ("\"2021-03-15 08:00:00\"", v[1]["cfg_time"]);
  EXPECT_EQ("3", v[1]["action"]);
  EXPECT_EQ(0u, v[1].count("Status"));
  EXPECT_EQ("\"2021-03-15 21:00:00\"", v[2]["sample_time"]) << answers[2];
  EXPECT_EQ("\"2021-03-15 16:50:00\"", v[3]["sample_time"]) << answers[3];
  EXPECT_EQ("\"2021-03-15 18:40:00\"", v[4]["sample_time"]) << answers[4];
  EXPECT_EQ("\"2021-03-15 20:10:00\"", v[5]["sample_time"]) << answers[5];
  EXPECT_NE(std::string::npos, v[5]["msg"].find("Msg_NoNextBN"));
  EXPECT_EQ("\"2021-03-15 08:10:00\"", v[6]["sample_time"]) << answers[6];
  EXPECT_NE(std::string::npos, v[6]["msg"].find("Msg_FofReached"));
  EXPECT_EQ("\"2021-03-15 21:00:00\"", v[7]["sample_time"]) << answers[7];
  EXPECT_NE(std::string::npos, v[7]["msg"].find("Msg_EofReached"));
  // A step count that is no number is not analysed: the sample stays, without a status.
  EXPECT_EQ("\"2021-03-15 16:50:00\"", v[8]["sample_time"]) << answers[8];
  EXPECT_EQ(0u, v[8].count("Status")) << answers[8];

  // "A": the selection reaches the lines as their flags; one graph per metric.
  EXPECT_NE(std::string::npos, v[9]["Status"].find(",36,33,30,36,0]}")) << v[9]["Status"];
  EXPECT_NE(std::string::npos, v[9]["GraphValues"].find("{\"args\":[\"30,32,33,35,36\",1]}")) << answers[9];
  EXPECT_EQ(0u, v[9].count("action_text"));
  // The processor node of a 3.1 configuration: four metrics and four processors.
  EXPECT_NE(std::string::npos, v[10]["GraphValues"].find("{\"args\":[\"50,51,53,54\",1]}")) << answers[10];
  EXPECT_NE(std::string::npos, v[10]["Status"].find("Processor ( <!/CSST_Ind_Processor1>4")) << v[10]["Status"];
}

}  // namespace

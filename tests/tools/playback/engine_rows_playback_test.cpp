// The playback status on rows the engine itself wrote: the fixture server loaded and sampled
// through the managed server's own writers, then its CPU's status asked for in-process. The
// engine's rows carry its label markup and fill every column, which a hand fixture forgets.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/engine/server/server_fixture.h"
#include "tests/fakes/product_rows.h"
#include "tests/tools/service/logged_history_support.h"
#include "tools/service/tools_request_handlers.h"

namespace {

std::string CpuStatus(const std::string& stime, const std::string& cfgtime, const std::string& sign,
                      const std::string& steps) {
  auto encoded = [](std::string text) { return std::regex_replace(text, std::regex(" "), "%20"); };
  return toolstest::Answer(TAVTools::StatusDetails, "POST",
                           "devicekey=7&device_type=server&nodekey=CPU&nodeseq=1&stime=" + encoded(stime) +
                               "&cfgtime=" + encoded(cfgtime) + "&qsign=" + sign + "&qnum=" + steps);
}

std::string SampleTime(const std::string& answer) {
  std::smatch m;
  return std::regex_search(answer, m, std::regex("\nsample_time='([^']*)';")) ? m[1].str() : "";
}

// A count past the samples the engine logged goes to its latest or first sample with the
// message; a value the engine's row holds as NULL is shown empty, the others as numbers.
TEST(PlaybackOfEngineRows, StepsPastTheEndAndAValueNotLogged) {
  servertest::ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  for (int i = 0; i < 4; ++i) s.SampleNow();
  const std::vector<std::string> times =
      servertest::Column("SELECT Sample_Time FROM Server_Metrics ORDER BY Sample_Time", "Sample_Time");
  const std::vector<std::string> configurations =
      servertest::Column("SELECT Cfg_Time FROM Server_Metrics ORDER BY Sample_Time", "Cfg_Time");
  ASSERT_EQ(4u, times.size());
  const std::string& cfg = configurations[0];

  const std::string forward = CpuStatus(times[0], cfg, ">", "5000");
  EXPECT_EQ(times.back(), SampleTime(forward)) << forward;
  EXPECT_NE(std::string::npos, forward.find("Msg_EofReached")) << forward;
  EXPECT_NE(std::string::npos, forward.find("Status[0] = new StatusDetails(")) << forward;
  const std::string exact = CpuStatus(times[0], cfg, ">", "3");
  EXPECT_EQ(times.back(), SampleTime(exact)) << exact;
  EXPECT_EQ(std::string::npos, exact.find("Msg_EofReached")) << exact;
  const std::string back = CpuStatus(times.back(), cfg, "<", "5000");
  EXPECT_EQ(times[0], SampleTime(back)) << back;
  EXPECT_NE(std::string::npos, back.find("Msg_FofReached")) << back;

  ASSERT_TRUE(tavtest::RunProductStatements(
      {"UPDATE Server_Metrics SET Interrupts_Per_Sec = NULL WHERE Sample_Time = '" + times[2] + "'"}));
  const std::string status = CpuStatus(times[2], cfg, "=", "1");
  const std::regex line("new StatusDetails\\('([^']*)',([^,]*),([^,]*),([^,]*),([^,]*),[01]\\);");
  int lines = 0;
  for (auto it = std::sregex_iterator(status.begin(), status.end(), line); it != std::sregex_iterator(); ++it) {
    ++lines;
    const std::smatch& m = *it;
    const bool interrupts = m[1].str().find("Interrupts") != std::string::npos;
    SCOPED_TRACE(m[0].str());
    // The window's statistics of the value not logged hold only what the window logged.
    for (int i = 2; i <= 5; ++i)
      if (!interrupts || i > 2) EXPECT_TRUE(std::regex_match(m[i].str(), std::regex(interrupts ? "''|[0-9.]+" : "[0-9.]+")));
    if (interrupts) EXPECT_EQ("''", m[2].str());
  }
  EXPECT_LE(4, lines) << status;
}

}  // namespace

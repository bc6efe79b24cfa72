// The playback and device-page tags in-process over the logged-history fixture with the
// logged analysis and lookups, in both dialects: where each navigation sign goes with a step
// count of 1 and of 10 and the analysis window shown there, node sequences and times that are
// no such thing, a session started at a time with seconds, and static-analysis items the
// engine's own list writer stored holding quotes and "|".
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/framework/cfg_item_list.h"
#include "tests/fakes/logged_history.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"
#include "tests/tools/service/logged_history_support.h"
#include "tools/service/tools_request_handlers.h"

namespace {

constexpr const char* kBothDialects[] = {"MSSQL", "Oracle"};
constexpr const char* kThirdCfg = "2021-03-15 16:00:00";

// One dialect's installation with the fixture loaded; the handlers use the built analysis.
class LoggedPlayback {
 public:
  explicit LoggedPlayback(const char* dbType) : m_install(dbType) {
    m_loaded = tavtest::LoadLoggedHistory();
  }
  bool Loaded() const { return m_loaded; }

 private:
  tavtest::TestInstallation m_install;
  bool m_loaded = false;
};

// The value of "name=...;" in an answer (quotes removed); "" without one. The last one counts,
// as on the page.
std::string ValueOf(const std::string& answer, const std::string& name) {
  std::string value;
  const std::regex line("(^|\n)" + name + " ?= ?'?([^';\n]*)'? ?;");
  for (auto it = std::sregex_iterator(answer.begin(), answer.end(), line); it != std::sregex_iterator(); ++it)
    value = (*it)[2];
  return value;
}

std::string Form(const std::map<std::string, std::string>& values) {
  std::string form;
  for (const auto& [name, value] : values) {
    form += (form.empty() ? "" : "&") + name + "=";
    for (unsigned char c : value) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      form += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
    }
  }
  return form;
}

// A status request of NIC port 0 of server 150 (page position 5, Node_Seq 6).
std::map<std::string, std::string> PortRequest(const std::string& stime, const std::string& cfgtime,
                                               const std::string& sign, const std::string& steps) {
  return {{"devicekey", "150"}, {"device_type", "server"}, {"nodekey", "NIC-NA-0-NP-0"}, {"nodeseq", "5"},
          {"stime", stime},     {"cfgtime", cfgtime},      {"qsign", sign},             {"qnum", steps}};
}

std::string Status(const std::map<std::string, std::string>& request) {
  return toolstest::Answer(TAVTools::StatusDetails, "POST", Form(request));
}

// The window the engine logged with the port's row at that sample.
std::string LoggedWindow(const std::string& sample) {
  const std::vector<std::string> rows = tavtest::ProductRows(
      "SELECT Analyzed_Samples FROM NIC_Port_Metrics WHERE TAV_Device_Key = 150 AND Node_Seq = 6 AND Sample_Time = '" +
          sample + "'",
      {"Analyzed_Samples"});
  return rows.size() == 1 ? rows[0] : "none";
}

// From 18:00 of the fixture's third configuration (state changes at 16:50 and 18:40, the
// first sample 08:10 in another configuration, the latest 21:00), with a window that differs
// from sample to sample: each sign answers the sample it names, only "<" and ">" move by the
// step count, and every sample shows its own logged window however it was reached.
TEST(PlaybackNavigation, SevenSignsWithStepCountsOneAndTen) {
  struct Sign { const char* sign; const char* at1; const char* at10; };
  const Sign signs[] = {
      {"|<", "2021-03-15 08:10:00", "2021-03-15 08:10:00"}, {"<B", "2021-03-15 16:50:00", "2021-03-15 16:50:00"},
      {"<", "2021-03-15 17:50:00", "2021-03-15 16:20:00"},  {"=", "2021-03-15 18:00:00", "2021-03-15 18:00:00"},
      {">", "2021-03-15 18:10:00", "2021-03-15 19:40:00"},  {">B", "2021-03-15 18:40:00", "2021-03-15 18:40:00"},
      {">|", "2021-03-15 21:00:00", "2021-03-15 21:00:00"},
  };
  for (const char* dbType : kBothDialects) {
    SCOPED_TRACE(dbType);
    LoggedPlayback playback(dbType);
    ASSERT_TRUE(playback.Loaded());
    ASSERT_TRUE(tavtest::RunProductStatements(
        {"UPDATE NIC_Port_Metrics SET Analyzed_Samples = 2 + (Port_Utilization % 7) WHERE TAV_Device_Key = 150"}));
    std::cout << dbType << ": from 2021-03-15 18:00:00, NIC port 0 of server 150\n"
              << "sign | steps | sample answered    | analysis_samples | Analyzed_Samples of that row\n";
    for (const Sign& s : signs) {
      SCOPED_TRACE(s.sign);
      for (const char* steps : {"1", "10"}) {
        SCOPED_TRACE(steps);
        std::string answer = Status(PortRequest("2021-03-15 18:00:00", kThirdCfg, s.sign, steps));
        if (ValueOf(answer, "action") == "3") {
          // Another configuration: the page asks again for the sample reached in it.
          answer = Status(PortRequest(ValueOf(answer, "sample_time"), ValueOf(answer, "cfg_time"), "=", steps));
        }
        const std::string sample = ValueOf(answer, "sample_time");
        EXPECT_EQ(std::string(steps) == "1" ? s.at1 : s.at10, sample) << answer;
        EXPECT_EQ(LoggedWindow(sample), ValueOf(answer, "analysis_samples")) << answer;
        std::cout << s.sign << std::string(5 - std::string(s.sign).size(), ' ') << "| " << steps
                  << std::string(6 - std::string(steps).size(), ' ') << "| " << sample << "| "
                  << ValueOf(answer, "analysis_samples") << "                | " << LoggedWindow(sample) << "\n";
      }
    }
  }
}

// With ">" from 18:00 (18 samples left up to 21:00): a count past the samples left goes to
// the latest one with its message, a count that reaches it exactly shows no message, and a
// count that is no positive number is answered as a time that is no time, with the count's
// rule as its message.
TEST(PlaybackNavigation, StepCountsPastTheEndAndNoCounts) {
  struct Case { const char* steps; const char* sample; bool message; };
  const Case cases[] = {
      {"2000", "2021-03-15 21:00:00", true}, {"99999999999", "2021-03-15 21:00:00", true},
      {"18", "2021-03-15 21:00:00", false},  {"17", "2021-03-15 20:50:00", false},
      {"", "2021-03-15 18:10:00", false},
  };
  for (const char* dbType : kBothDialects) {
    SCOPED_TRACE(dbType);
    LoggedPlayback playback(dbType);
    ASSERT_TRUE(playback.Loaded());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.steps);
      const std::string answer = Status(PortRequest("2021-03-15 18:00:00", kThirdCfg, ">", c.steps));
      EXPECT_EQ(c.sample, ValueOf(answer, "sample_time")) << answer;
      EXPECT_EQ(c.message, answer.find("Msg_EofReached") != std::string::npos) << answer;
      EXPECT_NE(std::string::npos, answer.find("Status[0]")) << answer;
      std::cout << dbType << ": > by " << c.steps << " from 18:00: sample_time " << ValueOf(answer, "sample_time")
                << (c.message ? ", msg Msg_EofReached" : "") << "\n";
    }
    // Back past the first sample of the configuration: the first sample, with its message.
    const std::string back = Status(PortRequest("2021-03-15 18:00:00", kThirdCfg, "<", "2000"));
    EXPECT_NE(std::string::npos, back.find("Msg_FofReached")) << back;

    auto bad = PortRequest("2021-03-15 18:00:00", kThirdCfg, ">", "1");
    bad["stime"] = "x";
    const std::string noTime = Status(bad);
    for (const char* steps : {"-3", "x", "0", "2.5", "1e3", "1 desc", "+2"}) {
      SCOPED_TRACE(steps);
      const std::string answer = Status(PortRequest("2021-03-15 18:00:00", kThirdCfg, ">", steps));
      EXPECT_EQ(std::string::npos, answer.find("Status[")) << answer;
      EXPECT_EQ("2021-03-15 18:00:00", ValueOf(answer, "sample_time")) << answer;
      EXPECT_NE(std::string::npos, answer.find("msg='<!=Msg_BadStepCount=ApplnLabels>The number of samples must be "
                                               "a whole number of 1 or more.<!/Msg_BadStepCount>';"))
          << answer;
      const std::string graph = toolstest::Answer(
          TAVTools::GraphDetails, "POST", Form(PortRequest("2021-03-15 18:00:00", kThirdCfg, ">", steps)));
      EXPECT_EQ(std::string::npos, graph.find("GraphValues[")) << graph;
      EXPECT_NE(std::string::npos, graph.find("Msg_BadStepCount")) << graph;
      std::cout << dbType << ": > by " << steps << " from 18:00: no status, sample_time "
                << ValueOf(answer, "sample_time") << " (as for a time that is no time), msg Msg_BadStepCount\n";
    }
    EXPECT_EQ(std::string::npos, noTime.find("Status[")) << noTime;
  }
}

// Step counts from one to far beyond any history, both ways, from a sample of each of the
// fixture's three configurations, for NIC port 0 and for the server node: where each move
// lands (sample, configuration, the change of configuration, the end messages, the window)
// stays what the search always answered, and the node's values are those of the sample
// reached, in both dialects.
TEST(PlaybackNavigation, StepCountsOfAnySizeLandWhereTheyAlwaysDid) {
  struct Start { const char* node; const char* seq; const char* cfg; };
  const std::map<std::string, Start> starts = {
      {"NIC-NA-0-NP-0 2021-03-15 18:00:00", {"NIC-NA-0-NP-0", "5", kThirdCfg}},
      {"NIC-NA-0-NP-0 2021-03-15 13:00:00", {"NIC-NA-0-NP-0", "5", "2021-03-15 12:00:00"}},
      {"Server 2021-03-15 09:00:00", {"Server", "0", "2021-03-15 08:00:00"}},
      {"Server 2021-03-15 20:30:00", {"Server", "0", kThirdCfg}},
  };
  // node, from, sign, steps: sample_time, cfg_time, action, end message, analysis_samples,
  // status_meter ("3" and no window where the configuration changed: the page asks again).
  struct Move { const char* node; const char* from; const char* sign; const char* steps; const char* sample;
                const char* cfg; const char* action; const char* msg; const char* window; const char* meter; };
  const Move moves[] = {
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", "<", "1", "2021-03-15 17:50:00", "2021-03-15 16:00:00", "", "-", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", "<", "10", "2021-03-15 16:20:00", "2021-03-15 16:00:00", "", "-", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", "<", "2000", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "3", "fof", "0", "0.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", "<", "2147483647", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "3", "fof", "0", "0.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", "<", "1099511627776", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "3", "fof", "0", "0.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", ">", "1", "2021-03-15 18:10:00", "2021-03-15 16:00:00", "", "-", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", ">", "10", "2021-03-15 19:40:00", "2021-03-15 16:00:00", "", "-", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", ">", "2000", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "", "eof", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", ">", "2147483647", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "", "eof", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 18:00:00", ">", "1099511627776", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "", "eof", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", "<", "1", "2021-03-15 12:50:00", "2021-03-15 12:00:00", "", "-", "5", "2.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", "<", "10", "2021-03-15 09:00:00", "2021-03-15 08:00:00", "", "-", "5", "2.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", "<", "2000", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "", "fof", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", "<", "2147483647", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "", "fof", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", "<", "1099511627776", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "", "fof", "5", "1.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", ">", "1", "2021-03-15 13:10:00", "2021-03-15 12:00:00", "", "-", "5", "2.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", ">", "10", "2021-03-15 17:00:00", "2021-03-15 16:00:00", "3", "-", "0", "0.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", ">", "2000", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "3", "eof", "0", "0.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", ">", "2147483647", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "3", "eof", "0", "0.gif"},
      {"NIC-NA-0-NP-0", "2021-03-15 13:00:00", ">", "1099511627776", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "3", "eof", "0", "0.gif"},
      {"Server", "2021-03-15 09:00:00", "<", "1", "2021-03-15 08:50:00", "2021-03-15 08:00:00", "", "-", "5", "2.gif"},
      {"Server", "2021-03-15 09:00:00", "<", "10", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "", "fof", "5", "1.gif"},
      {"Server", "2021-03-15 09:00:00", "<", "2000", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "", "fof", "5", "1.gif"},
      {"Server", "2021-03-15 09:00:00", "<", "2147483647", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "", "fof", "5", "1.gif"},
      {"Server", "2021-03-15 09:00:00", "<", "1099511627776", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "", "fof", "5", "1.gif"},
      {"Server", "2021-03-15 09:00:00", ">", "1", "2021-03-15 09:10:00", "2021-03-15 08:00:00", "", "-", "5", "2.gif"},
      {"Server", "2021-03-15 09:00:00", ">", "10", "2021-03-15 13:00:00", "2021-03-15 12:00:00", "", "-", "5", "2.gif"},
      {"Server", "2021-03-15 09:00:00", ">", "2000", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "3", "eof", "0", "0.gif"},
      {"Server", "2021-03-15 09:00:00", ">", "2147483647", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "3", "eof", "0", "0.gif"},
      {"Server", "2021-03-15 09:00:00", ">", "1099511627776", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "3", "eof", "0", "0.gif"},
      {"Server", "2021-03-15 20:30:00", "<", "1", "2021-03-15 20:20:00", "2021-03-15 16:00:00", "", "-", "5", "3.gif"},
      {"Server", "2021-03-15 20:30:00", "<", "10", "2021-03-15 18:50:00", "2021-03-15 16:00:00", "", "-", "5", "2.gif"},
      {"Server", "2021-03-15 20:30:00", "<", "2000", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "3", "fof", "0", "0.gif"},
      {"Server", "2021-03-15 20:30:00", "<", "2147483647", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "3", "fof", "0", "0.gif"},
      {"Server", "2021-03-15 20:30:00", "<", "1099511627776", "2021-03-15 08:10:00", "2021-03-15 08:00:00", "3", "fof", "0", "0.gif"},
      {"Server", "2021-03-15 20:30:00", ">", "1", "2021-03-15 20:40:00", "2021-03-15 16:00:00", "", "-", "5", "3.gif"},
      {"Server", "2021-03-15 20:30:00", ">", "10", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "", "eof", "5", "3.gif"},
      {"Server", "2021-03-15 20:30:00", ">", "2000", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "", "eof", "5", "3.gif"},
      {"Server", "2021-03-15 20:30:00", ">", "2147483647", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "", "eof", "5", "3.gif"},
      {"Server", "2021-03-15 20:30:00", ">", "1099511627776", "2021-03-15 21:00:00", "2021-03-15 16:00:00", "", "eof", "5", "3.gif"},
  };
  std::map<std::string, std::string> landings;  // dialect's answers, to compare the two
  for (const char* dbType : kBothDialects) {
    SCOPED_TRACE(dbType);
    LoggedPlayback playback(dbType);
    ASSERT_TRUE(playback.Loaded());
    std::cout << dbType << ": node, from, sign, steps -> sample_time, cfg_time, action, msg, analysis_samples\n";
    for (const Move& m : moves) {
      SCOPED_TRACE(std::string(m.node) + " from " + m.from + " " + m.sign + " " + m.steps);
      const Start& start = starts.at(std::string(m.node) + " " + m.from);
      auto request = PortRequest(m.from, start.cfg, m.sign, m.steps);
      request["nodekey"] = start.node;
      request["nodeseq"] = start.seq;
      const std::string answer = Status(request);
      const std::string msg = answer.find("Msg_EofReached") != std::string::npos   ? "eof"
                              : answer.find("Msg_FofReached") != std::string::npos ? "fof"
                                                                                    : "-";
      EXPECT_EQ(m.sample, ValueOf(answer, "sample_time")) << answer;
      EXPECT_EQ(m.cfg, ValueOf(answer, "cfg_time"));
      EXPECT_EQ(m.action, ValueOf(answer, "action"));
      EXPECT_EQ(m.msg, msg);
      EXPECT_EQ(m.window, ValueOf(answer, "analysis_samples"));
      EXPECT_EQ(m.meter, ValueOf(answer, "status_meter"));
      std::cout << m.node << ", " << m.from << ", " << m.sign << ", " << m.steps << " -> " << ValueOf(answer, "sample_time")
                << ", " << ValueOf(answer, "cfg_time") << ", " << ValueOf(answer, "action") << ", " << msg << ", "
                << ValueOf(answer, "analysis_samples") << "\n";
      // The node's values are those of the sample reached, as the page shows it there.
      auto statusLines = [](const std::string& a) {
        std::string lines;
        for (size_t at = a.find("Status["); at != std::string::npos; at = a.find("Status[", at + 1))
          lines += a.substr(at, a.find('\n', at) - at) + "\n";
        return lines;
      };
      const std::string lines = statusLines(answer);
      if (std::string(m.action).empty()) {
        auto there = request;
        there["stime"] = m.sample;
        there["qsign"] = "=";
        EXPECT_EQ(statusLines(Status(there)), lines);
        EXPECT_FALSE(lines.empty());
      } else {
        EXPECT_TRUE(lines.empty()) << lines;
      }
      std::string& other = landings[std::string(m.node) + m.from + m.sign + m.steps];
      if (other.empty()) other = lines + msg;
      else EXPECT_EQ(other, lines + msg) << "the dialects differ";
    }
  }
}

// Port 0's TX Utilization% not logged at 17:00 (NULL in its row): its status value there is
// empty, not 0, and its graph has a gap at that point, in both dialects.
TEST(PlaybackNavigation, AValueNotLoggedIsEmptyBesideTheGraphsGap) {
  for (const char* dbType : kBothDialects) {
    SCOPED_TRACE(dbType);
    LoggedPlayback playback(dbType);
    ASSERT_TRUE(playback.Loaded());
    ASSERT_TRUE(tavtest::RunProductStatements({"UPDATE NIC_Port_Metrics SET Send_Utilization = NULL WHERE "
                                               "TAV_Device_Key = 150 AND Node_Seq = 6 AND Sample_Time = "
                                               "'2021-03-15 17:00:00'"}));
    const std::string status = Status(PortRequest("2021-03-15 17:00:00", kThirdCfg, "=", "1"));
    const std::regex tx("Status\\[3\\] = new StatusDetails\\('[^']*TX Utilization%[^']*','',[0-9.]+,[0-9.]+,[0-9.]+,1\\);");
    EXPECT_TRUE(std::regex_search(status, tx)) << status;
    EXPECT_EQ(std::string::npos, status.find("TX Utilization%<!/PNPT_Transmit_Utilization>',0,")) << status;
    const std::string graph = toolstest::Answer(TAVTools::GraphDetails, "POST",
                                                Form(PortRequest("2021-03-15 17:10:00", kThirdCfg, "=", "1")));
    EXPECT_TRUE(std::regex_search(graph, std::regex("GraphValues\\[3\\] = new GraphDetails\\('[0-9,]*,,[0-9]+',")))
        << graph;
  }
}

// A node position at the top of its range, a sample or configuration time that is no time:
// the answer is the one of any other such input in both dialects, and never mixes nodes.
TEST(PlaybackNavigation, BadNodeSequencesAndTimes) {
  std::map<std::string, std::vector<std::string>> byDialect;
  for (const char* dbType : kBothDialects) {
    SCOPED_TRACE(dbType);
    LoggedPlayback playback(dbType);
    ASSERT_TRUE(playback.Loaded());
    auto request = PortRequest("2021-03-15 16:50:00", kThirdCfg, "=", "1");
    const std::string port = Status(request);
    EXPECT_NE(std::string::npos, port.find(",36.00,33.00,30.00,36.00,1);")) << port;

    request["nodeseq"] = "2147483647";
    const std::string top = Status(request);
    request["nodeseq"] = "x";
    EXPECT_EQ(Status(request), top);
    EXPECT_EQ(std::string::npos, top.find("36.00")) << "the rows of another node: " << top;
    for (const auto handler : {TAVTools::GraphDetails, TAVTools::InventoryDetails}) {
      request["nodeseq"] = "2147483647";
      const std::string a = toolstest::Answer(handler, "POST", Form(request));
      request["nodeseq"] = "x";
      EXPECT_EQ(toolstest::Answer(handler, "POST", Form(request)), a);
    }

    // A configuration time that is no time is not analysed, as a sample time that is none.
    for (const auto handler : {TAVTools::StatusDetails, TAVTools::GraphDetails, TAVTools::InventoryDetails}) {
      for (const char* field : {"cfgtime", "stime"}) {
        SCOPED_TRACE(field);
        auto bad = PortRequest("2021-03-15 16:50:00", kThirdCfg, "=", "1");
        bad[field] = "x";
        const std::string a = toolstest::Answer(handler, "POST", Form(bad));
        EXPECT_EQ(std::string::npos, a.find("action=3")) << a;
        EXPECT_EQ(std::string::npos, a.find("Status[")) << a;
        EXPECT_EQ(std::string::npos, a.find("GraphValues[")) << a;
        EXPECT_EQ(std::string::npos, a.find("Inventory[")) << a;
        byDialect[field].push_back(a);
      }
    }
    // Without a configuration time the sample's own is taken, in both dialects alike.
    const std::string open = Status(PortRequest("2021-03-15 16:50:00", "", "=", "1"));
    EXPECT_EQ(std::string::npos, open.find("action=3")) << open;
    EXPECT_EQ(kThirdCfg, ValueOf(open, "cfg_time")) << open;
    EXPECT_NE(std::string::npos, open.find(",36.00,33.00,30.00,36.00,1);")) << open;
    const std::string inventory =
        toolstest::Answer(TAVTools::InventoryDetails, "POST", Form(PortRequest("2021-03-15 16:50:00", "", "=", "1")));
    EXPECT_EQ(std::string::npos, inventory.find("action=3")) << inventory;
  }
  for (const auto& [field, answers] : byDialect) {
    SCOPED_TRACE(field);
    ASSERT_EQ(6u, answers.size());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(answers[i], answers[i + 3]);
  }
}

// A server's session started at a time in display form keeps its seconds in both dialects:
// 16:50:01 lies after the sample of 16:50:00, so the session starts at the next one.
TEST(PlaybackNavigation, SessionStartKeepsItsSeconds) {
  struct Case { const char* sent; const char* found; };
  const Case cases[] = {
      {"2021-03-15 16:50:00", "2021-03-15 16:50:00"},
      {"2021-03-15 16:50:01", "2021-03-15 17:00:00"},
      {"03/15/2021 04:50:01 PM", "2021-03-15 17:00:00"},
      {"2021-03-15 16:50:01 PM", "2021-03-15 17:00:00"},
  };
  for (const char* dbType : kBothDialects) {
    SCOPED_TRACE(dbType);
    LoggedPlayback playback(dbType);
    ASSERT_TRUE(playback.Loaded());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sent);
      const std::string answer = toolstest::Answer(
          TAVTools::PlaybackSessionDetails, "POST",
          Form({{"devicekey", "150"}, {"device_type", "server"}, {"sampletime", c.sent}, {"rate", "1"}}));
      EXPECT_EQ(c.found, ValueOf(answer, "SampleTime")) << answer;
    }
  }
}

// Items as the engine's list writer stores them, a name holding quotes and "|" among them:
// every item keeps its whole text in the static-analysis list.
TEST(PlaybackNavigation, StaticAnalysisItemsKeepQuotesAndBars) {
  const std::vector<std::string> items = {"Enclosure Rack \"A\" | B: a controller runs without its cache.",
                                          "Share \"data|2\" of server kestrel is offline.", "Fans: 2"};
  for (const char* dbType : kBothDialects) {
    SCOPED_TRACE(dbType);
    LoggedPlayback playback(dbType);
    ASSERT_TRUE(playback.Loaded());
    const std::vector<std::string> cfg =
        tavtest::ProductRows("SELECT MIN(Cfg_Time) AS t FROM NS_Enclosure_Cfg WHERE TAV_Device_Key = 201", {"t"});
    ASSERT_EQ(1u, cfg.size());
    std::string stored = CfgItemList(items);
    std::string quoted;
    for (char c : stored) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    ASSERT_TRUE(tavtest::RunProductStatements({"UPDATE NS_Enclosure_Cfg SET Enclosure_Name = 'Rack \"A\" | B', "
                                               "Static_Analysis = '" + quoted + "' WHERE TAV_Device_Key = 201"}));
    const std::string answer = toolstest::Answer(
        TAVTools::StaticAnalysisPageDetails, "POST",
        Form({{"devicekey", "201"}, {"device_type", "storage"}, {"cfgtime", cfg[0]}}));
    EXPECT_EQ("SAData[0] = \"Enclosure Rack \\\"A\\\" | B: a controller runs without its cache.\";\n"
              "SAData[1] = \"Share \\\"data|2\\\" of server kestrel is offline.\";\n"
              "SAData[2] = \"Fans: 2\";\n"
              "cfg_time='" + cfg[0] + "';\n",
              answer);
  }
}

}  // namespace

// The device pages of a logged sample over HTTP with TAVTools itself as a process on the
// logged-history fixture, every answer read by the pages' answer parser: the inventory of one
// NIC port of server 150 while the other port's state differs, a step into a changed
// configuration, the configuration trees of t3 and of server 151's schema-2 configuration, the
// static analysis of t3 and the menu identity of a server and of an enclosure.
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

TEST(DevicePagesHttp, InventoryTreeStaticAnalysisAndMenu) {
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
  const std::string server = "devicekey=150&device_type=server&";
  // Port 0 (node 6) is at 2 from 08:50 to 13:40, port 1 (node 7) at 1.
  const std::string inventory = "InventoryDetails?" + server + "nodekey=NIC-NA-0-NP-";
  const std::vector<std::string> answers = {
      get(inventory + "1&nodeseq=6&cfgtime=2021-03-15%2012:00:00&stime=2021-03-15%2012:10:00&qsign=%3D"),
      get(inventory + "0&nodeseq=5&cfgtime=2021-03-15%2012:00:00&stime=2021-03-15%2012:10:00&qsign=%3D"),
      // The next sample after t2's last one lies in t3, a changed configuration.
      get(inventory + "0&nodeseq=5&cfgtime=2021-03-15%2012:00:00&stime=2021-03-15%2013:40:00&qsign=%3E"),
      // From t1's last sample into t2: nothing changed.
      get(inventory + "0&nodeseq=5&cfgtime=2021-03-15%2008:00:00&stime=2021-03-15%2009:40:00&qsign=%3E"),
      get("TreePageFile?" + server + "cfgtime=2021-03-15%2016:00:00"),
      get("TreePageFile?devicekey=151&device_type=server&cfgtime=2021-03-14%2008:00:00"),
      get("StaticAnalysisPageDetails?" + server + "cfgtime=2021-03-15%2016:00:00"),
      get("MenuDetails?" + server + "cfgtime=2021-03-15%2016:00:00"),
      get("MenuDetails?devicekey=250&device_type=storage&cfgtime=2021-03-15%2007:30:00"),
  };
  EXPECT_EQ(0, WEXITSTATUS(toolstest::StopTools(pid)));

  std::vector<playbacktest::Values> v = playbacktest::ParseAnswers(answers, {"TreeDetails", "TreeStatus"});
  ASSERT_EQ(answers.size(), v.size());
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ("0", v[i]["skipped"]) << answers[i];

  // Each port shows its own state at the same sample.
  EXPECT_EQ("\"1.gif\"", v[0]["status_meter"]) << answers[0];
  EXPECT_EQ("\"2.gif\"", v[1]["status_meter"]) << answers[1];
  EXPECT_EQ("\"2021-03-15 12:10:00\"", v[0]["sample_time"]);
  EXPECT_EQ(0u, v[0].count("action"));
  EXPECT_NE(std::string::npos, v[0]["Inventory"].find("\"")) << answers[0];

  EXPECT_EQ("3", v[2]["action"]) << answers[2];
  EXPECT_EQ("\"2021-03-15 16:00:00\"", v[2]["cfg_time"]);
  EXPECT_EQ("\"2021-03-15 16:10:00\"", v[2]["sample_time"]);
  EXPECT_EQ(0u, v[3].count("action")) << answers[3];
  EXPECT_EQ("\"2021-03-15 12:00:00\"", v[3]["cfg_time"]);
  EXPECT_EQ("\"2021-03-15 12:10:00\"", v[3]["sample_time"]);

  // Trees: one constructor per node, the schema version behind them.
  EXPECT_EQ("\"3\"", v[4]["Version"]) << answers[4];
  EXPECT_NE(std::string::npos, v[4]["Tree"].find("\"Storage-FCSB-9\"")) << v[4]["Tree"];
  EXPECT_EQ("\"2\"", v[5]["Version"]) << answers[5];
  EXPECT_NE(std::string::npos, v[5]["Tree"].find("\"NIC-NA-0-NP-1\""));

  EXPECT_EQ("\"Memory bank \\\"A\\\" holds < 4 GB\"", v[6]["SAData"].substr(1, v[6]["SAData"].find(',') - 1))
      << answers[6];
  EXPECT_NE(std::string::npos, v[6]["SAData"].find("\"Share C$ of the enclosure is offline\"")) << v[6]["SAData"];

  EXPECT_EQ("\"grebe\"", v[7]["server_name"]) << answers[7];
  EXPECT_EQ("\"10.20.0.50\"", v[7]["server_ip"]);
  EXPECT_EQ("\"Microsoft Windows Server 2003\"", v[7]["os_name"]);
  EXPECT_EQ("\"Shelf-Aux\"", v[8]["server_name"]) << answers[8];
  EXPECT_EQ("\"QZE2400\"", v[8]["server_ip"]);
  EXPECT_EQ("\" \"", v[8]["os_name"]);

  const std::string log = tavtest::ReadFile(install.BaseFolder() + "/TAVTools/TAVToolsLog.txt");
  EXPECT_NE(std::string::npos, log.find("Change in Cfg Time identified - Inventory")) << log;
}

}  // namespace

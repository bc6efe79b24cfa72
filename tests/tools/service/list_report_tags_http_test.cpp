// The purge, report and query-report tags over HTTP with TAVTools itself as a process: each
// answer is run by `node` against stub constructors of the pages, as the pages read it. Attempts to smuggle statements, paths or script in
// through the form fields leave the catalog, the file system and the answers' meaning intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"
#include "tests/tools/service/logged_history_support.h"
#include "tests/tools/service/tools_process_support.h"

namespace {

namespace fs = std::filesystem;

// Runs each answer in a fresh context holding the pages' arrays and constructors that keep
// their arguments; prints "name=json" for every value the answer left, "--" after each.
constexpr const char* kEvaluator = R"JS(
const vm = require('vm');
const fs = require('fs');
for (const file of process.argv.slice(2)) {
  const ctx = { serverlist: [], failedlist: [], reportlist: [] };
  for (const name of ['LoggedServer', 'ErrorList', 'queryreport'])
    ctx[name] = function (...args) { this.args = args; };
  vm.createContext(ctx);
  try {
    vm.runInContext(fs.readFileSync(file, 'utf8'), ctx);
    for (const k of Object.keys(ctx)) {
      if (typeof ctx[k] === 'function') continue;
      const v = Array.isArray(ctx[k]) ? ctx[k].map(o => o.args) : ctx[k];
      console.log(k + '=' + JSON.stringify(v));
    }
  } catch (e) {
    console.log('error=' + JSON.stringify(e.name + ': ' + e.message));
  }
  console.log('--');
}
)JS";

using Values = std::map<std::string, std::string>;

std::vector<Values> Evaluate(const tavtest::TempDir& dir, const std::vector<std::string>& answers) {
  std::vector<std::string> arguments{dir.Write("evaluate.js", kEvaluator)};
  for (size_t i = 0; i < answers.size(); ++i)
    arguments.push_back(dir.Write("answer" + std::to_string(i) + ".js", answers[i]));
  const platform::process::RunResult run = platform::process::Run("node", arguments);
  EXPECT_TRUE(run.Succeeded()) << run.output;
  std::vector<Values> all(1);
  size_t start = 0;
  while (start < run.output.size()) {
    size_t end = run.output.find('\n', start);
    if (end == std::string::npos) end = run.output.size();
    const std::string line = run.output.substr(start, end - start);
    start = end + 1;
    if (line == "--") {
      all.emplace_back();
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) all.back()[line.substr(0, eq)] = line.substr(eq + 1);
  }
  all.pop_back();
  return all;
}

std::vector<std::string> Rows(const std::string& query, const std::string& column) {
  return tavtest::ProductRows(query, {column});
}

TEST(ListReportTagsHttp, AnswersEvaluateAsThePagesReadThem) {
  if (!platform::process::Run("node", {"--version"}).Succeeded()) GTEST_SKIP() << "node is not installed";
  const int port = toolstest::FreeTcpPort();
  tavtest::TestInstallation install("MSSQL", true, toolstest::ToolsWebSection(port));
  ASSERT_TRUE(toolstest::LoadLoggedHistory());
  // A server whose name would end the page's script block and its string.
  ASSERT_TRUE(tavtest::RunProductStatements(
      {"INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Is_Monitored) VALUES (140, 'SRV0140Q', 1)",
       "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Server_Serial, Server_IP, "
       "Server_IP_Number) VALUES (1140, 'a''</script><b>', 'SRV0140Q', '10.20.0.140', 169083020)",
       "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time) VALUES (140, '2021-03-03 10:00:00', "
       "'2021-03-01 06:00:00')"}));
  const std::string content = install.BaseFolder() + "/TAVTools/htm";
  fs::create_directories(content);

  const pid_t pid = toolstest::StartTools();
  ASSERT_GT(pid, 0);
  httptest::Client web("127.0.0.1", port);
  ASSERT_TRUE(toolstest::WaitFor([&] {
    auto res = web.Get("/tavtools/GetSAReportList");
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
  const std::string purge = "postfunction=Delete+Selected+Data&page_no=1&";
  const std::vector<std::string> answers = {
      get("GetLoggedServerList?page_no=1&sort_column=1&sort_order=0"),
      post("GetLoggedServerList", purge + "delete=201&delete=12+OR+1%3D1&HDate=03%2F06%2F2021"),
      post("GetLoggedServerList", purge + "delete=101&HDate=x%26delete%3D12"),
      post("GetLoggedServerList", purge + "delete=101&HDate=&HDays=0%3B+delete+from+Server_Metrics"),
      get("GetLoggedServerList?page_no=1&sort_column=1%3B+drop+table+Server_Metrics&sort_order=0"),
      post("GetCSVReportList", "postfunction=Generate+File&report=101&FileURL=..%2Fx.csv&SDate=3%2F1%2F2021"),
      post("GetHTMReportList", "postfunction=Generate+Report&report=101&FileURL=week.htm&page_no=2"),
      get("GetSAReportList?page_no=1"),
      post("GetCSVQueryReportList", "sno=101&sdate=3%2F1%2F2021&edate=3%2F9%2F2021"),
      post("GetHTMQueryReportList", "sno=101"),
      post("GetSAQueryReportList", "sno=101"),
  };
  EXPECT_EQ(0, WEXITSTATUS(toolstest::StopTools(pid)));

  tavtest::TempDir dir;
  std::vector<Values> values = Evaluate(dir, answers);
  ASSERT_EQ(answers.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(0u, values[i].count("error")) << answers[i];

  // The list: the server with the hostile name first, intact.
  Values list = values[0];
  EXPECT_EQ("1", list["page_no"]);
  EXPECT_EQ("28", list["total_servers"]);
  EXPECT_EQ(0u, list["serverlist"].find(
                    "[[140,\"SRV0140Q\",\"a'</script><b>\",\"10.20.0.140\",\"2021-03-03 10:00:00\",\"2021-03-03 "
                    "10:00:00\",1],[105,\"SRV0105Q\",\"avocet\","))
      << list["serverlist"];
  EXPECT_EQ(std::string::npos, answers[0].find("</script>"));
  EXPECT_EQ(10u, std::count(list["serverlist"].begin(), list["serverlist"].end(), ']') - 1);
  EXPECT_EQ(21u, list["prev_date"].size()) << list["prev_date"];
  EXPECT_EQ(21u, list["middletier_date"].size()) << list["middletier_date"];

  // Purges: the device key that is no number left out; page values that name no day refused.
  EXPECT_EQ("\"completed\"", values[1]["ret_msg"]);
  EXPECT_EQ("[]", values[1]["failedlist"]);
  EXPECT_EQ("\"error\"", values[2]["ret_msg"]);
  EXPECT_EQ("\"error\"", values[3]["ret_msg"]);
  EXPECT_EQ("1", values[4]["sort_column"]);
  EXPECT_EQ(list["serverlist"], values[4]["serverlist"]);

  // Reports: the name leading out of the report folder is refused; a summary without days
  // names the server without data.
  EXPECT_EQ("\"../x.csv\"", values[5]["path"]);
  EXPECT_EQ("\"error1\"", values[5]["ret_msg"]);
  EXPECT_EQ("0", values[5]["page_no"]);
  EXPECT_EQ("\"week.htm\"", values[6]["path"]);
  EXPECT_EQ("\"COMPLETED\"", values[6]["ret_msg"]);
  EXPECT_EQ("2", values[6]["page_no"]);
  EXPECT_EQ("24", values[6]["total_servers"]);
  // The devices with a stored static analysis, from the installed report generator.
  EXPECT_EQ(0u, values[7]["serverlist"].find("[[250,\"NSE-SER-0001\",\"Shelf-Aux\",\"\","))
      << values[7]["serverlist"];
  EXPECT_EQ("12", values[7]["total_servers"]);
  EXPECT_EQ(1u, values[7].count("prev_date"));
  EXPECT_EQ(0u, values[7].count("path"));
  // Query reports: the CSV kind lists the server's 70 lines; the summary kind, asked without
  // days, the server's four no-data lines; the static-analysis kind, asked without days, the
  // five lines of the server's latest analysis.
  EXPECT_EQ(0u, values[8]["reportlist"].find("[[\"SQL QUERY USED TO GENERATE CSV REPORT:\"],[\"Server Name : kestrel    "))
      << values[8]["reportlist"];
  EXPECT_EQ(70, std::count(values[8]["reportlist"].begin(), values[8]["reportlist"].end(), '[') - 1);
  EXPECT_EQ("[[\"SQL QUERY USED TO GENERATE SUMMARY REPORT:\"],[\"Server Name : kestrel\"],[\"No logged data found "
            "from ' 00:00:00 AM to ' 11:59:59 PM to generate Report\"],[\"No SQL Query generated.\"]]",
            values[9]["reportlist"]);
  EXPECT_EQ(0u, values[10]["reportlist"].find("[[\"SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:\"],[\"Server Name "
                                              ": kestrel    (Note: Following Queries use TAV_Device_Key = 101 "))
      << values[10]["reportlist"];
  EXPECT_EQ(5, std::count(values[10]["reportlist"].begin(), values[10]["reportlist"].end(), '[') - 1);
  for (size_t i = 8; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ("\"COMPLETEDQRY\"", values[i]["ret_msg"]);
    EXPECT_EQ("[]", values[i]["serverlist"]);
    EXPECT_EQ(1u, values[i].count("middletier_date"));
  }

  // The catalog: only enclosure 201 purged, up to 03/06; nothing written outside the folder.
  EXPECT_EQ((std::vector<std::string>{"2021-03-07 11:00:00", "2021-03-08 11:00:00"}),
            Rows("select Sample_Time from NS_Enclosure_Metrics where TAV_Device_Key = 201 order by Sample_Time",
                 "Sample_Time"));
  EXPECT_EQ(6u, Rows("select Sample_Time from Server_Metrics where TAV_Device_Key = 101", "Sample_Time").size());
  EXPECT_EQ(1u, Rows("select Sample_Time from NS_Enclosure_Metrics where TAV_Device_Key = 202", "Sample_Time").size());
  EXPECT_FALSE(fs::exists(content + "/x.csv"));
  EXPECT_FALSE(fs::exists(install.BaseFolder() + "/TAVTools/x.csv"));
  EXPECT_EQ((std::vector<fs::path>{content + "/Reports/week.htm"}),
            std::vector<fs::path>(fs::directory_iterator(content + "/Reports"), fs::directory_iterator()));
}

}  // namespace

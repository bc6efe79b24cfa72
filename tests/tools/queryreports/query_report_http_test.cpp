// The CSV query-report tag over HTTP with TAVTools itself as a process: listed lines that
// carry an agent-given name holding quotes, backslashes, CR, LF, U+2028 and "<" reach the
// page whole, read through the pages' one answer parser (htm/answer.js) under node, followed
// by the result word and the service's time.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/fakes/answer_evaluator.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/temp_dir.h"
#include "tests/tools/queryreports/query_report_fixture.h"
#include "tests/tools/service/tools_process_support.h"
#include "tools/queryreports/query_report_frame.h"

namespace {

// Parses the answer with the pages' parser; prints each report line as JSON, then the
// other values, then the number of lines it left out.
constexpr const char* kParse = R"JS(
const vm = require('vm');
const fs = require('fs');
const ctx = {};
vm.createContext(ctx);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8') + '\n;globalThis.parse = TAVAnswer.parse;', ctx);
function queryreport(line) { this.line = line; }
const { values, skipped } = ctx.parse(fs.readFileSync(process.argv[3], 'utf8'), { queryreport });
for (const r of values.reportlist || []) console.log('line=' + JSON.stringify(r.line));
console.log('ret_msg=' + JSON.stringify(values.ret_msg));
console.log('middletier_date=' + JSON.stringify(values.middletier_date));
console.log('skipped=' + skipped.length);
)JS";

constexpr const char* kAgentName = "q\"uote\\back\r\nnext\xE2\x80\xA8<script>'";

TEST(QueryReportHttp, LinesReachThePageWhole) {
  if (!tavtest::HaveNode()) GTEST_SKIP() << "node is not installed";
  const int port = toolstest::FreeTcpPort();
  querytest::QueryInstallation installation("MSSQL", toolstest::ToolsWebSection(port));
  ASSERT_TRUE(tavtest::RunProductStatements(
      {std::string("INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, Product_Name, Server_Serial) "
                   "VALUES (777, '2021-04-05 08:00:00', '") +
           "q\"uote\\back\r\nnext\xE2\x80\xA8<script>''" + "', 'Model <b>', 'SRV0777Q')",
       "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Performance) VALUES (777, "
       "'2021-04-05 09:00:00', '2021-04-05 08:00:00', 1)"}));
  std::vector<std::string> expected;
  ASSERT_EQ("'COMPLETEDQRY'", WriteQueryReport("CSV", expected, {"777", "5678"}, "04/05/2021", "04/08/2021"));
  ASSERT_EQ(70u + 1 + 5, expected.size());
  ASSERT_EQ(0u, expected[1].find(std::string("Server Name : ") + kAgentName));

  const pid_t pid = toolstest::StartTools();
  ASSERT_GT(pid, 0);
  httptest::Client web("127.0.0.1", port);
  ASSERT_TRUE(toolstest::WaitFor([&] {
    auto res = web.Get("/tavtools/GetCSVReportList");
    return res && res->status == 200;
  }));
  auto res = web.Post("/tavtools/GetCSVQueryReportList", "sno=777&sno=5678&sdate=04%2F05%2F2021&edate=04%2F08%2F2021",
                      "application/x-www-form-urlencoded");
  const std::string answer = res && res->status == 200 ? res->body : "<no answer>";
  EXPECT_EQ(0, WEXITSTATUS(toolstest::StopTools(pid)));

  tavtest::TempDir dir;
  const platform::process::RunResult run =
      platform::process::Run("node", {dir.Write("parse.js", kParse), std::string(TAV_SOURCE_DIR) + "/htm/answer.js",
                                      dir.Write("answer.txt", answer)});
  ASSERT_TRUE(run.Succeeded()) << run.output;
  std::string want;
  for (const std::string& line : expected) want += "line=" + tavtest::Json(line) + "\n";
  want += "ret_msg=\"COMPLETEDQRY\"\n";
  EXPECT_EQ(0u, run.output.find(want)) << run.output << "\n" << answer;
  const size_t date = run.output.find("middletier_date=\"");
  ASSERT_NE(std::string::npos, date) << run.output;
  // MM/DD/YYYY HH:MM:SS
  EXPECT_EQ('/', run.output[date + 19]) << run.output.substr(date);
  EXPECT_NE(std::string::npos, run.output.find("skipped=0\n")) << answer;
}

}  // namespace

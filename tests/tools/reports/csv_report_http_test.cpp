// The CSV and HTM pages' generate posts over HTTP with TAVTools itself as a process: the
// report file is written into the report folder, and the answer's path and ret_msg lines
// read as the pages read them, through the pages' one answer parser (htm/answer.js) under
// node.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/temp_dir.h"
#include "tests/tools/reports/report_fixture.h"
#include "tests/tools/service/tools_process_support.h"
#include "tools/service/tools_folder.h"

namespace {

// Parses each answer with the pages' parser; prints "name=json" per value, "--" after each.
constexpr const char* kParse = R"JS(
const vm = require('vm');
const fs = require('fs');
const ctx = {};
vm.createContext(ctx);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8') + '\n;globalThis.parse = TAVAnswer.parse;', ctx);
const LoggedServer = function (...args) { this.args = args; };
for (const file of process.argv.slice(3)) {
  const { values, skipped } = ctx.parse(fs.readFileSync(file, 'utf8'), { LoggedServer });
  for (const k of Object.keys(values)) console.log(k + '=' + JSON.stringify(values[k]));
  console.log('skipped=' + skipped.length);
  console.log('--');
}
)JS";

std::vector<std::map<std::string, std::string>> Parse(const std::vector<std::string>& answers) {
  tavtest::TempDir dir;
  std::vector<std::string> arguments{dir.Write("parse.js", kParse), std::string(TAV_SOURCE_DIR) + "/htm/answer.js"};
  for (size_t i = 0; i < answers.size(); ++i)
    arguments.push_back(dir.Write("answer" + std::to_string(i) + ".txt", answers[i]));
  const platform::process::RunResult run = platform::process::Run("node", arguments);
  EXPECT_TRUE(run.Succeeded()) << run.output;
  std::vector<std::map<std::string, std::string>> all(1);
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

TEST(CsvReportHttp, GeneratePostWritesTheFileAndAnswersPathAndResult) {
  if (!platform::process::Run("node", {"--version"}).Succeeded()) GTEST_SKIP() << "node is not installed";
  const int port = toolstest::FreeTcpPort();
  reporttest::ReportInstallation installation("MSSQL", toolstest::ToolsWebSection(port));
  installation.install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
  const pid_t pid = toolstest::StartTools();
  ASSERT_GT(pid, 0);
  httptest::Client web("127.0.0.1", port);
  ASSERT_TRUE(toolstest::WaitFor([&] {
    auto res = web.Get("/tavtools/GetCSVReportList");
    return res && res->status == 200;
  }));
  auto post = [&](const std::string& form) {
    auto res = web.Post("/tavtools/GetCSVReportList", form, "application/x-www-form-urlencoded");
    return res && res->status == 200 ? res->body : std::string("<no answer>");
  };
  const std::string generate = "postfunction=Generate+File&page_no=1&SDate=04%2F05%2F2021&EDate=04%2F08%2F2021&";
  const std::vector<std::string> answers = {
      post(generate + "report=501&report=601&FileURL=April+week.csv"),
      post(generate + "report=501&FileURL=April+week.csv"),
  };
  EXPECT_EQ(0, WEXITSTATUS(toolstest::StopTools(pid)));

  const std::vector<std::map<std::string, std::string>> values = Parse(answers);
  ASSERT_EQ(2u, values.size());
  EXPECT_EQ("\"April week.csv\"", values[0].at("path")) << answers[0];
  EXPECT_EQ("\"COMPLETED\"", values[0].at("ret_msg"))
      << answers[0] << reporttest::ReadAll(installation.install.BaseFolder() + "/TAVTools/TAVToolsLog.txt");
  EXPECT_EQ("0", values[0].at("skipped")) << answers[0];
  EXPECT_EQ("\"error4\"", values[1].at("ret_msg")) << answers[1];
  const std::string report = installation.Report("April week.csv");
  EXPECT_EQ(0u, report.find("Server Name : wren\r\n")) << report;
  EXPECT_NE(std::string::npos, report.find("Network Storage Enclosure Name: vault-a\r\n")) << report;
}

TEST(SummaryReportHttp, GeneratePostWritesTheFileAndAnswersPathAndResult) {
  if (!platform::process::Run("node", {"--version"}).Succeeded()) GTEST_SKIP() << "node is not installed";
  const int port = toolstest::FreeTcpPort();
  reporttest::SummaryReportInstallation installation("MSSQL", toolstest::ToolsWebSection(port));
  const pid_t pid = toolstest::StartTools();
  ASSERT_GT(pid, 0);
  httptest::Client web("127.0.0.1", port);
  ASSERT_TRUE(toolstest::WaitFor([&] {
    auto res = web.Get("/tavtools/GetHTMReportList");
    return res && res->status == 200;
  }));
  auto post = [&](const std::string& form) {
    auto res = web.Post("/tavtools/GetHTMReportList", form, "application/x-www-form-urlencoded");
    return res && res->status == 200 ? res->body : std::string("<no answer>");
  };
  const std::string generate = "postfunction=Generate+Report&page_no=1&SDate=04%2F05%2F2021&EDate=04%2F08%2F2021&";
  const std::vector<std::string> answers = {
      post(generate + "report=501&report=502&FileURL=April+summary.htm"),
      post(generate + "report=501&FileURL=April+summary.htm"),
  };
  EXPECT_EQ(0, WEXITSTATUS(toolstest::StopTools(pid)));

  const std::vector<std::map<std::string, std::string>> values = Parse(answers);
  ASSERT_EQ(2u, values.size());
  EXPECT_EQ("\"April summary.htm\"", values[0].at("path")) << answers[0];
  EXPECT_EQ("\"COMPLETED\"", values[0].at("ret_msg")) << answers[0];
  EXPECT_EQ("0", values[0].at("skipped")) << answers[0];
  EXPECT_EQ("\"error4\"", values[1].at("ret_msg")) << answers[1];
  const std::string report = installation.Report("April summary.htm");
  EXPECT_EQ(0u, report.find("<html>\r\n")) << report;
  EXPECT_NE(std::string::npos, report.find("Summary Report for thrush</font></b><br>")) << report;
}

}  // namespace

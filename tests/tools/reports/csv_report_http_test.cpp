// The CSV and HTM pages' generate posts over HTTP with TAVTools itself as a process: the
// report file is written into the report folder, and the answer's path and ret_msg lines
// read as the pages read them, through the pages' one answer parser (htm/answer.js) under
// node. The reports served from a report folder linked to another file system, and a CSV of
// several megabytes under a file-size limit set on the running service.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/temp_dir.h"
#include "tests/tools/reports/report_fixture.h"
#include "tests/tools/service/tools_process_support.h"
#include "tests/fakes/in_child.h"
#include "tests/fakes/product_rows.h"
#include "tools/reports/static_analysis_report.h"
#include "tools/service/tools_folder.h"

namespace {

namespace fs = std::filesystem;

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

// TAVTools on the report installation, its pages' posts and its files over HTTP.
class RunningTools {
 public:
  explicit RunningTools(const std::string& extraRegistry = "") : m_port(toolstest::FreeTcpPort()),
      installation("MSSQL", toolstest::ToolsWebSection(m_port) + extraRegistry) {
    installation.install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
  }
  ~RunningTools() {
    if (pid > 0) toolstest::StopTools(pid);
  }
  bool Start() {
    pid = toolstest::StartTools();
    web = std::make_unique<httptest::Client>("127.0.0.1", m_port);
    // A report of megabytes is answered only once written: under a sanitizer on a busy
    // machine that takes far longer than a page's answer.
    web->SetReadTimeout(std::chrono::milliseconds(180000));
    return pid > 0 && toolstest::WaitFor([&] {
             auto res = web->Get("/tavtools/GetCSVReportList");
             return res && res->status == 200;
           });
  }
  int Stop() {
    const int status = toolstest::StopTools(pid);
    pid = -1;
    return status;
  }
  std::string Post(const std::string& tag, const std::string& form) {
    auto res = web->Post("/tavtools/" + tag, form, "application/x-www-form-urlencoded");
    return res && res->status == 200 ? res->body : std::string("<no answer>");
  }
  // The report of every device of the history over its days (the static analysis too).
  std::string Csv(const std::string& file, const std::string& devices = kDevices) {
    return Post("GetCSVReportList", std::string(kGenerateFile) + devices + "FileURL=" + file);
  }
  std::string Summary(const std::string& file) {
    return Post("GetHTMReportList", std::string(kGenerateReport) + kDevices + "FileURL=" + file);
  }
  std::string StaticAnalysis() { return Post("GetSAReportList", std::string(kGenerateReport) + kDevices); }
  std::string Log() const { return reporttest::ReadAll(installation.install.BaseFolder() + "/TAVTools/TAVToolsLog.txt"); }

 private:
  static constexpr const char* kGenerateFile = "postfunction=Generate+File&page_no=1&SDate=04%2F05%2F2021&EDate=04%2F08%2F2021&";
  static constexpr const char* kGenerateReport =
      "postfunction=Generate+Report&page_no=1&SDate=04%2F05%2F2021&EDate=04%2F08%2F2021&";
  static constexpr const char* kDevices = "report=501&report=503&report=601&";
  int m_port;

 public:
  reporttest::ReportInstallation installation;
  pid_t pid = -1;
  std::unique_ptr<httptest::Client> web;
};

constexpr uid_t kNobody = 65534;

// Reports/ a link to a folder on another file system, as an administrator gives the reports
// a bigger disk: the three reports are served through it byte for byte. The same link given
// to another user is one the service did not get from the administrator: nothing behind it
// is served.
TEST(ReportsHttp, AReportFolderLinkedToAnotherFileSystemIsServedThroughItsLink) {
  if (!platform::process::Run("node", {"--version"}).Succeeded()) GTEST_SKIP() << "node is not installed";
  RunningTools tools;
  struct stat shm {}, here {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(GetReportFolder().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no /dev/shm on another file system here: the linked report folder is not tried";
  char outside[] = "/dev/shm/tav-linked-reports-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(outside));
  const std::string link = GetReportFolder().substr(0, GetReportFolder().size() - 1);
  fs::remove_all(link);
  fs::create_directory_symlink(outside, link);
  ASSERT_TRUE(tools.Start());

  const std::vector<std::string> answers = {tools.Csv("linked.csv"), tools.Summary("linked.htm"), tools.StaticAnalysis()};
  const std::vector<std::map<std::string, std::string>> values = Parse(answers);
  ASSERT_EQ(3u, values.size());
  const char* const names[] = {"linked.csv", "linked.htm", kStaticAnalysisReportName};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ("\"COMPLETED\"", values[i].at("ret_msg")) << answers[i] << tools.Log();
    const std::string written = reporttest::ReadAll(std::string(outside) + "/" + names[i]);
    EXPECT_GT(written.size(), 200u);
    auto res = tools.web->Get(std::string("/tavtools/Reports/") + names[i]);
    ASSERT_TRUE(res);
    EXPECT_EQ(200, res->status);
    EXPECT_TRUE(res->body == written) << "served " << res->body.size() << " bytes of " << written.size();
  }

  ASSERT_EQ(0, ::lchown(link.c_str(), kNobody, kNobody)) << "the test gives a link to another user: run it as root";
  for (const char* name : names) {
    auto res = tools.web->Get(std::string("/tavtools/Reports/") + name);
    ASSERT_TRUE(res);
    EXPECT_EQ(404, res->status) << name;
  }
  EXPECT_EQ(0, WEXITSTATUS(tools.Stop()));
  fs::remove_all(outside);
}

// Samples of server 501 every 5 s from the first day of the history on, each with the busy
// share of its 64 processors and the traffic of its 8 network cards: a CSV of megabytes. The
// server's rows come first, read in the order of their index; the cards' come last, sorted by
// card, which takes the database a temporary file of megabytes too.
bool AddSamples(int count) {
  std::string busy = "10";
  for (int p = 1; p < 64; ++p) busy += "#" + std::to_string(10 + p % 80);
  std::vector<std::string> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int seconds = 9 * 3600 + 5 * i;
    char time[32];
    std::snprintf(time, sizeof time, "2021-04-%02d %02d:%02d:%02d", 5 + seconds / 86400, seconds / 3600 % 24,
                  seconds / 60 % 60, seconds % 60);
    rows.push_back(std::string("INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Performance, "
                               "Processor_Performance, Average_Processor_Busy, Individual_Processor_Busy, "
                               "Interrupts_Per_Sec, Processor_Queue_Length, Context_Switches_Per_Sec, "
                               "Memory_Performance, Hard_Page_Fault_Pct, Pages_Input_Per_Sec, Page_Faults_Per_Sec, "
                               "Page_Reads_Per_Sec, Available_MBytes, NIC_Performance, NIC_MBytes_Per_Sec, "
                               "Storage_Performance, Storage_Transfers_Per_Sec, Storage_MBytes_Per_Sec, "
                               "Host_Bus_Performance, Host_Bus_MBytes_Per_Sec) VALUES (501, '") +
                   time + "', '2021-04-05 08:00:00', 1, 1, 12.3456, '" + busy + "', 1234.5, 0.00005, 950.25, 1, 0.5, 5, " +
                   std::to_string(i) + ".75, 1, 2048, 1, 1.5, 1, 42, 3.125, 1, 7.5)");
    for (int nic = 1; nic <= 8; ++nic)
      rows.push_back("INSERT INTO NIC_Metrics (TAV_Device_Key, Sample_Time, NIC_Id, Cfg_Time, Performance, "
                     "MBits_TX_Per_Sec, MBits_RX_Per_Sec) VALUES (501, '" + std::string(time) + "', " +
                     std::to_string(nic) + ", '2021-04-05 08:00:00', 1, " + std::to_string(i % 997) + ".25, " +
                     std::to_string(nic * 3) + ".5)");
  }
  return tavtest::RunProductStatements(rows);
}

// A file-size limit of an eighth of the CSV set on the running service: the report stops at
// its file's first failed write and answers it, 'error1' with "File too large", before the
// database's sort files meet the limit too; the log says it, nothing stands under the name,
// and the service answers the next report.
TEST(CsvReportHttp, AFileSizeLimitOfAnEighthOfTheReportIsAnsweredLoggedAndOutlived) {
  if (!platform::process::Run("node", {"--version"}).Succeeded()) GTEST_SKIP() << "node is not installed";
  RunningTools tools;
  ASSERT_TRUE(AddSamples(12000));
  ASSERT_TRUE(tools.Start());
  ASSERT_NE(std::string::npos, tools.Csv("whole.csv").find("ret_msg = 'COMPLETED'")) << tools.Log();
  const size_t size = tools.installation.Report("whole.csv").size();
  ASSERT_GT(size, 3u << 20);

  rlimit before{};
  ASSERT_EQ(0, ::prlimit(tools.pid, RLIMIT_FSIZE, nullptr, &before));
  const rlimit limited{size / 8, before.rlim_max};
  ASSERT_EQ(0, ::prlimit(tools.pid, RLIMIT_FSIZE, &limited, nullptr)) << std::strerror(errno);
  const std::vector<std::string> answers = {tools.Csv("limited.csv"), tools.Csv("none.csv", "")};
  EXPECT_EQ(0, ::prlimit(tools.pid, RLIMIT_FSIZE, &before, nullptr)) << std::strerror(errno);
  const std::vector<std::map<std::string, std::string>> values = Parse(answers);
  ASSERT_EQ(2u, values.size());
  EXPECT_EQ("\"error1\"", values[0].at("ret_msg")) << answers[0];
  EXPECT_EQ("\"File too large\"", values[0].at("ret_reason")) << answers[0];
  // The folder whose file failed, for the page's words (which one the file writer names is
  // the report file conditions' test's to check).
  EXPECT_EQ(1u, values[0].count("ret_folder")) << answers[0];
  EXPECT_FALSE(fs::exists(GetReportFolder() + "limited.csv"));
  EXPECT_TRUE(tavtest::FolderNames(GetReportWorkFolder()).empty());
  const std::string log = tools.Log();
  EXPECT_NE(std::string::npos, log.find("The report file was not written: writing ")) << log;
  EXPECT_NE(std::string::npos, log.find(": File too large")) << log;
  EXPECT_EQ(std::string::npos, log.find("disk I/O error")) << log;
  // The service lives on under the limit: the next report is written.
  EXPECT_EQ("\"COMPLETED\"", values[1].at("ret_msg")) << answers[1];
  EXPECT_TRUE(fs::exists(GetReportFolder() + "none.csv"));
  EXPECT_EQ(0, WEXITSTATUS(tools.Stop()));
}

}  // namespace

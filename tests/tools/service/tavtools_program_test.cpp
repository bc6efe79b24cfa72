// The Tools program end to end: a private installation, TAVTools started as a process (with
// a first argument it does not know, which runs the service as no argument does); it serves
// the Tools folder's content and request tags under "/tavtools", answers "errno=0;" while the
// product database is out of reach, and stops cleanly on SIGTERM.
#include <crypt.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/file/whole_file_writer.h"
#include "tests/fakes/in_child.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/test_installation.h"
#include "tests/tools/service/tools_process_support.h"
#include "tools/reports/report_file.h"

namespace {

namespace fs = std::filesystem;

TEST(TavToolsProgram, ServesContentAndTagsAndStops) {
  const int port = toolstest::FreeTcpPort();
  tavtest::TestInstallation install("MSSQL", false, toolstest::ToolsWebSection(port));
  const std::string log = install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
  install.WriteBaseFile("TAVTools/htm/LogPurge.htm", "<html>purge</html>");
  install.WriteBaseFile("TAVTools/htm/images/logo.gif", "GIF89a");
  install.WriteBaseFile("TAVTools/htm/tools.css", "body{}");
  install.WriteBaseFile("TAVTools/htm/answers.js", "var a;");
  install.WriteBaseFile("TAVTools/htm/LICENSE", "plain");
  install.WriteBaseFile("TAVTools/outside.txt", "not for the web");
  const std::string reports = install.BaseFolder() + "/TAVTools/htm/Reports";
  ASSERT_FALSE(fs::exists(reports));

  const pid_t pid = toolstest::StartTools({"run"});
  ASSERT_GT(pid, 0);
  httptest::Client web("127.0.0.1", port);
  // The pages are served as soon as the server listens; the tags once the service has opened
  // its database connections.
  ASSERT_TRUE(toolstest::WaitFor([&] {
    auto page = web.Get("/tavtools/LogPurge.htm");
    auto tag = web.Get("/tavtools/GetLoggedServerList?page_no=1");
    return page && page->status == 200 && tag && tag->status == 200;
  })) << tavtest::ReadFile(log);

  struct FileCase { const char* path; const char* body; const char* type; const char* cache; const char* expires; };
  const FileCase files[] = {
      {"/tavtools/images/logo.gif", "GIF89a", "image/gif", "max-age=7200, must-revalidate", ""},
      {"/tavtools/LogPurge.htm", "<html>purge</html>", "text/html", "", "0"},
      {"/tavtools/tools.css", "body{}", "text/css", "", "0"},
      {"/tavtools/answers.js", "var a;", "application/javascript", "", "0"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    auto res = web.Get(f.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(200, res->status);
    EXPECT_EQ(f.body, res->body);
    EXPECT_EQ(f.type, res->GetHeaderValue("Content-Type"));
    EXPECT_EQ(f.cache, res->GetHeaderValue("Cache-Control"));
    EXPECT_EQ(f.expires, res->GetHeaderValue("Expires"));
  }
  auto plain = web.Get("/tavtools/LICENSE");
  ASSERT_TRUE(plain);
  EXPECT_EQ("plain", plain->body);
  EXPECT_NE("text/html", plain->GetHeaderValue("Content-Type"));
  EXPECT_FALSE(plain->HasHeader("Expires"));
  EXPECT_NE("max-age=7200, must-revalidate", plain->GetHeaderValue("Cache-Control"));
  for (const char* path : {"/tavtools/../outside.txt", "/tavtools/%2e%2e/outside.txt", "/tavtools/%2E%2E%2Foutside.txt"}) {
    auto res = web.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(404, res->status) << path;
  }

  // The report folder was made at start; what is written there is served.
  ASSERT_TRUE(fs::is_directory(reports));
  install.WriteBaseFile("TAVTools/htm/Reports/r1.csv", "a,b\n");
  auto report = web.Get("/tavtools/Reports/r1.csv");
  ASSERT_TRUE(report);
  EXPECT_EQ("a,b\n", report->body);
  EXPECT_EQ("text/csv", report->GetHeaderValue("Content-Type"));

  // A tag by GET and by POST: the list answers its page, the menu without its texts nothing.
  auto get = web.Get("/tavtools/GetLoggedServerList?page_no=1");
  ASSERT_TRUE(get);
  EXPECT_EQ(200, get->status);
  EXPECT_NE(std::string::npos, get->body.find("page_no = 1;")) << get->body;
  auto post = web.Post("/tavtools/MenuDetails", "devicekey=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(200, post->status);
  EXPECT_EQ("", post->body);
  httptest::Headers otherOrigin = {{"Origin", "http://elsewhere.example:8080"}};
  auto refused = web.Post("/tavtools/StatusDetails", otherOrigin, "devicekey=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  EXPECT_EQ(403, refused->status);

  // The product catalog out of reach, then back.
  const std::string catalogs = install.CatalogFolder();
  fs::rename(catalogs, catalogs + ".away");
  for (const char* tag : {"/tavtools/GetCSVReportList", "/tavtools/RedirectSessionDetails"}) {
    auto res = web.Get(tag);
    ASSERT_TRUE(res) << tag;
    EXPECT_EQ("errno=0;\n ", res->body) << tag;
  }
  fs::rename(catalogs + ".away", catalogs);
  auto back = web.Post("/tavtools/MenuDetails", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(back);
  EXPECT_EQ("", back->body);

  const int status = toolstest::StopTools(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  const std::string text = tavtest::ReadFile(log);
  size_t at = 0;
  for (const char* line : {"Service Started", "in side the start wib server", "WIB HTTP Server started",
                           "RUXDatabaseInterface - OpenGlobalConnection started"}) {
    size_t found = text.find(line, at);
    EXPECT_NE(std::string::npos, found) << line << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(std::string::npos, text.find(tavtest::TestInstallation::kPassword));
}

// What a run killed in the middle of its reports left half written (in the work folder, and
// beside the name where the work folder could not be used) is gone once the service is back,
// and was never served; finished reports stay and are served, a user's ".~" report too.
TEST(TavToolsProgram, RemovesHalfWrittenReportsAtStart) {
  const int port = toolstest::FreeTcpPort();
  tavtest::TestInstallation install("MSSQL", false, toolstest::ToolsWebSection(port));
  const std::string log = install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
  install.WriteBaseFile("TAVTools/htm/Reports/week.csv", "a,b\n");
  install.WriteBaseFile("TAVTools/htm/Reports/.~month.csv.~Xy12Zq", "a,b\n1,");
  install.WriteBaseFile("TAVTools/htm/Reports/.~x.ab.csv", "c,d\n");
  const std::string reports = install.BaseFolder() + "/TAVTools/htm/Reports/";
  const std::string work = install.BaseFolder() + "/TAVTools/ReportWork";
  // A report writer killed before its file is complete.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::unique_ptr<ReportFile> file = OpenReportFile("month.csv");
    if (file != nullptr) WriteReportLine(std::string(100000, 'x'), *file);
    ::kill(::getpid(), SIGKILL);
  }
  int killed = 0;
  ASSERT_EQ(writer, waitpid(writer, &killed, 0));
  ASSERT_TRUE(WIFSIGNALED(killed));
  ASSERT_EQ(1, std::distance(fs::directory_iterator(work), fs::directory_iterator()));
  EXPECT_EQ(3, std::distance(fs::directory_iterator(reports), fs::directory_iterator()));
  const std::string half = fs::directory_iterator(work)->path().filename().string();

  const pid_t pid = toolstest::StartTools();
  ASSERT_GT(pid, 0);
  httptest::Client web("127.0.0.1", port);
  ASSERT_TRUE(toolstest::WaitFor([&] {
    auto tag = web.Get("/tavtools/GetLoggedServerList?page_no=1");
    return tag && tag->status == 200;
  })) << tavtest::ReadFile(log);
  EXPECT_FALSE(fs::exists(reports + ".~month.csv.~Xy12Zq"));
  EXPECT_TRUE(fs::is_empty(work));
  EXPECT_EQ(2, std::distance(fs::directory_iterator(reports), fs::directory_iterator()));
  for (const std::string& path : {std::string("/tavtools/Reports/.~month.csv.~Xy12Zq"),
                                   "/tavtools/Reports/" + half, "/tavtools/../ReportWork/" + half,
                                   "/tavtools/%2e%2e/ReportWork/" + half}) {
    auto res = web.Get(path.c_str());
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(404, res->status) << path;
  }
  auto kept = web.Get("/tavtools/Reports/week.csv");
  ASSERT_TRUE(kept);
  EXPECT_EQ("a,b\n", kept->body);
  // A report being written beside its name (the work folder unusable) is not served meanwhile.
  platform::file::WholeFileWriter::Options beside;
  beside.workPrefix = "report";
  std::string error;
  auto writing = platform::file::WholeFileWriter::Open(reports + "late.csv", beside, error);
  ASSERT_NE(nullptr, writing) << error;
  writing->Write(std::string(100000, 'w'));
  int beingWritten = 0;
  for (const std::string& name : tavtest::FolderNames(reports)) {
    if (!platform::file::IsWorkFileName(name)) continue;
    ++beingWritten;
    auto res = web.Get(("/tavtools/Reports/" + name).c_str());
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(404, res->status) << name;
  }
  EXPECT_EQ(1, beingWritten);
  writing.reset();
  auto users = web.Get("/tavtools/Reports/.~x.ab.csv");
  ASSERT_TRUE(users);
  EXPECT_EQ("c,d\n", users->body);
  const int status = toolstest::StopTools(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A port already taken: the server does not start, and the service ends by itself with
// status 1 and says why in its log.
TEST(TavToolsProgram, EndsWhenTheWebServerCannotStart) {
  const int port = toolstest::FreeTcpPort();
  tavtest::TestInstallation install("MSSQL", false, toolstest::ToolsWebSection(port));
  const std::string log = install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
  // A listening socket holds the port (a bound one alone may be shared).
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, listen(blocker, 1));
  const pid_t pid = toolstest::StartTools();
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = toolstest::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) status = toolstest::StopTools(pid);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string text = tavtest::ReadFile(log);
  EXPECT_NE(std::string::npos, text.find("cannot listen on 127.0.0.1:" + std::to_string(port))) << text;
  EXPECT_NE(std::string::npos, text.find("could not listen on its port")) << text;
  EXPECT_EQ(std::string::npos, text.find("WIB HTTP Server started")) << text;
  close(blocker);
}

// With an account, a wrong password is written to the Tools log with the caller's address,
// never the password; the right one is served.
TEST(TavToolsProgram, LogsWrongPasswordsInItsOwnLog) {
  const int port = toolstest::FreeTcpPort();
  crypt_data data{};
  const char* hash = crypt_r("right-pw", "$6$rounds=1000$k3Jd8sPq$", &data);
  ASSERT_NE(nullptr, hash);
  tavtest::TestInstallation install("MSSQL", false,
                                    toolstest::ToolsWebSection(port) + "User=admin\nPasswordHash=" + hash + "\n");
  const std::string log = install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
  install.WriteBaseFile("TAVTools/htm/LogPurge.htm", "<html>purge</html>");
  const pid_t pid = toolstest::StartTools();
  ASSERT_GT(pid, 0);
  httptest::Client right("127.0.0.1", port);
  right.SetBasicAuth("admin", "right-pw");
  ASSERT_TRUE(toolstest::WaitFor([&] {
    auto res = right.Get("/tavtools/LogPurge.htm");
    return res && res->status == 200;
  })) << tavtest::ReadFile(log);
  httptest::Client wrong("127.0.0.1", port);
  wrong.SetBasicAuth("admin", "guessed-pw");
  auto refused = wrong.Get("/tavtools/LogPurge.htm");
  ASSERT_TRUE(refused);
  EXPECT_EQ(401, refused->status);
  const int status = toolstest::StopTools(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string text = tavtest::ReadFile(log);
  EXPECT_NE(std::string::npos, text.find("wrong user name or password from 127.0.0.1")) << text;
  EXPECT_EQ(std::string::npos, text.find("guessed-pw")) << text;
}

}  // namespace

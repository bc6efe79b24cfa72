#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/web/connection_pool.h"
#include "platform/web/event_client.h"
#include "platform/web/kluv.h"
#include "platform/web/login_throttle.h"
#include "platform/web/request_guard.h"
#include "platform/web/web_log.h"
#include "platform/web/web_server.h"
#include "tests/fakes/free_port.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_http_server.h"

namespace {

namespace web = platform::web;
namespace fs = std::filesystem;
using tavtest::TempDir;

// Header rules of the engine's static-file extension: images cached, pages not.
uint32_t PageHeaders(web::ExtensionControlBlock* ecb) {
  std::string path = ecb->lpszPathInfo;
  auto send = [&](const char* line) {
    ecb->ServerSupportFunction(ecb->ConnID, web::kSendHeaderLine, const_cast<char*>(line), nullptr, nullptr);
  };
  if (path.find('.') != std::string::npos) {
    if (path.find(".gif") != std::string::npos) {
      send("Content-type: image/gif");
      send("Cache-Control: max-age=7200, must-revalidate");
    } else {
      send("Content-type: text/html");
      send("Cache-Control: no-cache");
    }
  }
  uint32_t length = static_cast<uint32_t>(std::strlen(ecb->lpszPathTranslated));
  ecb->ServerSupportFunction(ecb->ConnID, web::kSendFile, nullptr, &length,
                             const_cast<char*>(ecb->lpszPathTranslated));
  return 1;
}

int EchoTag(const web::TagRequest& req, web::TagWriter& out) {
  out.Printf("m=\"%s\";q=\"%s\";n=%d;\n", req.method.c_str(), req.query.c_str(), 7);
  out.Write("p=\"" + req.posted + "\";\n");
  return 0;
}

constexpr uid_t kNobody = 65534;

// Another user's link, as one who may write below the folder would plant it.
bool PlantOthersLink(const std::string& target, const std::string& link) {
  fs::create_symlink(target, link);
  return ::lchown(link.c_str(), kNobody, kNobody) == 0;
}

// A folder "htm" with pages, an image, links inside, and links leading out: the
// administrator's (this process's user) to a folder of pages kept elsewhere, with another
// user's link in it, and another user's to a secret.
struct Site {
  TempDir dir;
  std::string htm;
  bool othersLinks = true;  // false where this process may not give a link away (not root)
  Site() {
    htm = dir.path() + "/htm";
    dir.Write("htm/index.htm", "<html>index</html>");
    dir.Write("htm/images/a.gif", "GIF89a");
    dir.Write("htm/README", "plain");
    dir.Write("htm/.~fixture-srv1.txt.~Ab12Cd", "half a tree");  // the file writer's working files
    dir.Write("htm/images/.~a.gif.~ZZZZZZ", "GIF8");
    dir.Write("htm/.~x.ab.csv", "a user's");
    dir.Write("secret.txt", "top secret");
    dir.Write("elsewhere/page.htm", "<html>elsewhere</html>");
    othersLinks = PlantOthersLink("../secret.txt", htm + "/out.txt") && othersLinks;
    othersLinks = PlantOthersLink(dir.path(), htm + "/up") && othersLinks;
    othersLinks = PlantOthersLink("index.htm", htm + "/theirs.htm") && othersLinks;
    othersLinks = PlantOthersLink("../secret.txt", dir.path() + "/elsewhere/secret.htm") && othersLinks;
    fs::create_symlink("index.htm", htm + "/in.htm");
    fs::create_symlink("../elsewhere", htm + "/linked");
    fs::create_symlink(dir.path() + "/elsewhere/page.htm", htm + "/images/page.htm");
  }
};

web::WebSettings Loopback() {
  web::WebSettings s;
  s.port = 0;
  return s;
}

// "/TAV/Count" answers "counted" and counts the requests its handler was given: tests of
// requests that must be refused before any handler runs read the count.
void ExportCountingTag(web::WebServer& server, std::atomic<int>& served) {
  server.ExportTags("/TAV", {{"Count", [&served](const web::TagRequest&, web::TagWriter& out) {
                                ++served;
                                out.Write("counted");
                                return 0;
                              }}});
}

// The services' limits, with a window of the refused-password summary short enough to see
// it written.
web::WebServer::Limits ShortLogWindow() {
  web::WebServer::Limits limits;
  limits.login.logWindow = std::chrono::milliseconds(200);
  limits.sweep = std::chrono::milliseconds(20);
  return limits;
}

// What the refused-password lines of the web log tell: tries in all (those named one by one
// and those of the summaries) and how many of them were checked.
struct RefusedTries {
  long tries = 0;
  long checked = 0;
  long summaries = 0;
  explicit RefusedTries(const std::vector<std::string>& lines) {
    static const std::regex summary(R"(web server: (\d+) wrong password tr\w+(, and (\d+) tr\w+ refused unchecked,)? from (at least )?\d+ address\w* in the last \d+ s$)");
    for (const auto& line : lines) {
      std::smatch m;
      if (std::regex_search(line, m, summary)) {
        tries += std::stol(m[1]) + (m[3].matched ? std::stol(m[3]) : 0);
        checked += std::stol(m[1]);
        ++summaries;
      } else if (line.find("wrong user name or password from") != std::string::npos) {
        ++tries;
        ++checked;
      } else if (line.find("too many wrong passwords from") != std::string::npos) {
        ++tries;
      }
    }
  }
};

// Lines the web log receives while it lives; any thread may log.
class LogLines {
 public:
  LogLines() {
    web::SetLogSink([this](const std::string& line) {
      std::lock_guard lock(m_lock);
      m_lines.push_back(line);
    });
  }
  ~LogLines() { web::SetLogSink(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(m_lock);
    return m_lines;
  }
  // Waits (at most a generous while) until the lines tell of `tries` refused tries.
  RefusedTries WaitForTries(long tries) {
    for (int i = 0; i < 3000; ++i) {
      RefusedTries told(Lines());
      if (told.tries >= tries) return told;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return RefusedTries(Lines());
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

class WebServerTest : public ::testing::Test {
 protected:
  void StartWith(const web::WebSettings& settings) {
    ASSERT_TRUE(m_server.Start(settings));
    m_server.RegisterStaticFolder("/TAV", m_site.htm, &PageHeaders);
    m_server.ExportTags("/TAV", {{"Echo", &EchoTag}});
    m_client = std::make_unique<httptest::Client>("127.0.0.1", m_server.Port());
    m_client->SetConnectionTimeout(2, 0);
    m_client->SetReadTimeout(2, 0);
  }
  Site m_site;
  web::WebServer m_server{ShortLogWindow()};
  std::unique_ptr<httptest::Client> m_client;
};

TEST_F(WebServerTest, AnswersTagsByGetAndPost) {
  StartWith(Loopback());
  m_client->SetUrlEncode(false);
  auto get = m_client->Get("/TAV/Echo?a=1&b=%20x+y");
  ASSERT_TRUE(get);
  EXPECT_EQ(200, get->status);
  EXPECT_EQ("m=\"GET\";q=\"a=1&b=%20x+y\";n=7;\np=\"\";\n", get->body);
  // Pages read answers; no other site may run one as its script or frame a page.
  EXPECT_EQ("text/plain; charset=utf-8", get->GetHeaderValue("Content-Type"));
  EXPECT_EQ("no-cache", get->GetHeaderValue("Cache-Control"));
  EXPECT_EQ("nosniff", get->GetHeaderValue("X-Content-Type-Options"));
  EXPECT_EQ("DENY", get->GetHeaderValue("X-Frame-Options"));
  const std::string csp = get->GetHeaderValue("Content-Security-Policy");
  EXPECT_NE(std::string::npos, csp.find("frame-ancestors 'none'"));
  EXPECT_EQ(std::string::npos, csp.find("unsafe-eval"));
  EXPECT_EQ(std::string::npos, csp.find("script-src 'self' 'unsafe-inline'"));

  auto post = m_client->Post("/tav/echo", "x=1&y=a+b%26", "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(200, post->status);
  EXPECT_EQ("m=\"POST\";q=\"\";n=7;\np=\"x=1&y=a+b%26\";\n", post->body);

  // Forms longer than the HTTP library's own form limit still arrive whole.
  std::string big = "k=" + std::string(20000, 'v');
  auto large = m_client->Post("/TAV/Echo", big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(large);
  EXPECT_EQ(200, large->status);
  EXPECT_NE(std::string::npos, large->body.find(big));
}

struct FileCase {
  const char* path;
  int status;
  const char* contentType;
  const char* cacheControl;
  const char* body;
};

// Links: the administrator's are followed wherever they lead, anyone else's only where they
// end inside the folder.
TEST_F(WebServerTest, ServesFilesOnlyFromInsideTheFolder) {
  ASSERT_TRUE(m_site.othersLinks) << "the test gives links to another user: run it as root";
  StartWith(Loopback());
  m_client->SetUrlEncode(false);
  const FileCase cases[] = {
      {"/TAV/index.htm", 200, "text/html", "no-cache", "<html>index</html>"},
      {"/TAV/images/a.gif", 200, "image/gif", "max-age=7200, must-revalidate", "GIF89a"},
      {"/TAV/images/a.gif?x=1", 200, "image/gif", "max-age=7200, must-revalidate", "GIF89a"},
      {"/TAV/README", 200, "application/octet-stream", "", "plain"},  // a type nobody named: nothing guessed
      {"/TAV/in.htm", 200, "text/html", "no-cache", "<html>index</html>"},
      {"/TAV/images/../index.htm", 404, nullptr, nullptr, nullptr},
      {"/TAV/../secret.txt", 404, nullptr, nullptr, nullptr},
      {"/TAV/%2e%2e/secret.txt", 404, nullptr, nullptr, nullptr},
      {"/TAV/%2E%2E%2Fsecret.txt", 404, nullptr, nullptr, nullptr},
      {"/TAV/images/%2e%2e/%2e%2e/secret.txt", 404, nullptr, nullptr, nullptr},
      {"/TAV/./index.htm", 404, nullptr, nullptr, nullptr},
      {"/TAV/index.htm%00.gif", 404, nullptr, nullptr, nullptr},
      {"/TAV/out.txt", 404, nullptr, nullptr, nullptr},
      {"/TAV/up/secret.txt", 404, nullptr, nullptr, nullptr},
      {"/TAV/theirs.htm", 200, "text/html", "no-cache", "<html>index</html>"},
      {"/TAV/linked/page.htm", 200, "text/html", "no-cache", "<html>elsewhere</html>"},
      {"/TAV/images/page.htm", 200, "text/html", "no-cache", "<html>elsewhere</html>"},
      {"/TAV/linked/secret.htm", 404, nullptr, nullptr, nullptr},
      {"/TAV/linked/../index.htm", 404, nullptr, nullptr, nullptr},
      {"/TAV/linked/%2e%2e/secret.txt", 404, nullptr, nullptr, nullptr},
      {"/TAV/missing.htm", 404, nullptr, nullptr, nullptr},
      {"/TAV/images", 404, nullptr, nullptr, nullptr},
      {"/TAV/", 404, nullptr, nullptr, nullptr},
      {"/TAVX/index.htm", 404, nullptr, nullptr, nullptr},
      {"/index.htm", 404, nullptr, nullptr, nullptr},
      {"/TAV/.~fixture-srv1.txt.~Ab12Cd", 404, nullptr, nullptr, nullptr},
      {"/TAV/images/.~a.gif.~ZZZZZZ", 404, nullptr, nullptr, nullptr},
      {"/TAV/.~x.ab.csv", 200, "", "no-cache", "a user's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = m_client->Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(c.status, res->status);
    EXPECT_EQ("nosniff", res->GetHeaderValue("X-Content-Type-Options"));
    if (c.status != 200) {
      EXPECT_EQ(std::string::npos, res->body.find("secret"));
      continue;
    }
    if (*c.contentType) {
      EXPECT_EQ(c.contentType, res->GetHeaderValue("Content-Type"));
    }
    EXPECT_EQ(c.cacheControl, res->GetHeaderValue("Cache-Control"));
    EXPECT_EQ(c.body, res->body);
  }
}

uint32_t AsksForAnotherFile(web::ExtensionControlBlock* ecb) {
  static const char kOther[] = "/etc/hostname";
  uint32_t length = sizeof kOther - 1;
  int sent = ecb->ServerSupportFunction(ecb->ConnID, web::kSendFile, nullptr, &length, const_cast<char*>(kOther));
  ecb->ServerSupportFunction(ecb->ConnID, web::kSendHeaderLine,
                             const_cast<char*>(sent ? "X-Sent: yes" : "X-Sent: no"), nullptr, nullptr);
  return 1;
}

TEST(WebServer, ExtensionCanSendOnlyTheRequestsOwnFile) {
  Site site;
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  server.RegisterStaticFolder("/TAV", site.htm, &AsksForAnotherFile);
  httptest::Client client("127.0.0.1", server.Port());
  auto res = client.Get("/TAV/index.htm");
  ASSERT_TRUE(res);
  EXPECT_EQ("no", res->GetHeaderValue("X-Sent"));
  EXPECT_EQ("", res->body);
}

std::string HashOf(const char* password) {
  crypt_data data{};
  const char* h = crypt_r(password, "$6$rounds=1000$k3Jd8sPq$", &data);
  return h ? h : "";
}

std::string Basic(const std::string& userColonPassword) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : userColonPassword) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) out += kAlphabet[(bits >> (count -= 6)) & 63];
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  while (out.size() % 4) out += '=';
  return "Basic " + out;
}

TEST_F(WebServerTest, AccountNeedsBasicCredentials) {
  web::WebSettings s = Loopback();
  s.user = "admin";
  s.passwordHash = HashOf("s3cret:pw");
  ASSERT_FALSE(s.passwordHash.empty());
  StartWith(s);
  struct AuthCase {
    const char* name;
    std::string header;
    int status;
  };
  LogLines log;
  // Right credentials in between, so that no wrong run grows long enough to be held back.
  const AuthCase cases[] = {
      {"none", "", 401},
      {"wrong password", Basic("admin:s3cret"), 401},
      {"wrong user", Basic("root:s3cret:pw"), 401},
      {"right", Basic("admin:s3cret:pw"), 200},
      {"no colon", Basic("admin"), 401},
      {"not base64", "Basic ***", 401},
      {"other scheme", "Bearer abc", 401},
      {"scheme in capitals", "BASIC " + Basic("admin:s3cret:pw").substr(6), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httptest::Headers h;
    if (!c.header.empty()) h.emplace("Authorization", c.header);
    auto res = m_client->Get("/TAV/Echo?x", h);
    ASSERT_TRUE(res);
    EXPECT_EQ(c.status, res->status);
    if (c.status == 401) {
      EXPECT_NE("", res->GetHeaderValue("WWW-Authenticate"));
      EXPECT_EQ(std::string::npos, res->body.find("m=\""));
    }
  }
  // The first wrong try is logged with the address and the count in its user name's window,
  // the others in the window's summary; every one of them was checked, and no line holds
  // the password.
  const RefusedTries told = log.WaitForTries(5);
  EXPECT_EQ(5, told.tries);
  EXPECT_EQ(5, told.checked);
  const auto logged = log.Lines();
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(std::string::npos, logged[0].find("wrong user name or password from 127.0.0.1 (1 time recently)")) << logged[0];
  for (const auto& line : logged) EXPECT_EQ(std::string::npos, line.find("s3cret"));
}

// The windows on a clock of the test's own: five wrong checks per address and user name,
// one forgotten every 12 s; 100 of all clients together, one forgotten every half second.
TEST(WebLoginThrottle, WindowsFillAndDecay) {
  auto now = web::LoginThrottle::Clock::time_point() + std::chrono::hours(1);
  web::LoginThrottle throttle(web::LoginThrottle::Limits(), [&] { return now; });
  std::vector<bool> taken;
  for (int i = 0; i < 7; ++i) taken.push_back(throttle.TryCheck("10.0.0.7", "admin"));
  EXPECT_EQ((std::vector<bool>{true, true, true, true, true, false, false}), taken);
  EXPECT_EQ(5, throttle.WrongInWindow("10.0.0.7", "admin"));
  EXPECT_EQ(2, throttle.RefusedUnchecked("10.0.0.7", "admin"));
  // Counted per address and per user name.
  EXPECT_TRUE(throttle.TryCheck("10.0.0.8", "admin"));
  EXPECT_TRUE(throttle.TryCheck("10.0.0.7", "root"));
  // A right credential gives back only its own place.
  throttle.Right("10.0.0.7", "root");
  EXPECT_EQ(0, throttle.WrongInWindow("10.0.0.7", "root"));
  EXPECT_FALSE(throttle.TryCheck("10.0.0.7", "admin"));
  now += std::chrono::seconds(11);
  EXPECT_FALSE(throttle.TryCheck("10.0.0.7", "admin"));
  now += std::chrono::seconds(1);
  EXPECT_TRUE(throttle.TryCheck("10.0.0.7", "admin"));
  EXPECT_FALSE(throttle.TryCheck("10.0.0.7", "admin"));
  now += std::chrono::minutes(1);
  EXPECT_EQ(0, throttle.WrongInWindow("10.0.0.7", "admin"));

  // Many addresses at once fill the overall window.
  int checked = 0;
  for (int i = 0; i < 300; ++i) checked += throttle.TryCheck("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), "admin");
  EXPECT_EQ(100, checked);
  now += std::chrono::seconds(5);
  checked = 0;
  for (int i = 0; i < 20; ++i) checked += throttle.TryCheck("10.2.0." + std::to_string(i), "admin");
  EXPECT_EQ(10, checked);
}

// Wrong guesses interleaved with the owner's right logins from the same address stay limited;
// the right password is served throughout, also once the window is full.
TEST(WebServer, RightLoginsDoNotResetTheGuessLimit) {
  web::WebSettings s = Loopback();
  s.user = "admin";
  s.passwordHash = HashOf("right-pw");
  auto now = web::LoginThrottle::Clock::time_point() + std::chrono::hours(1);
  web::RequestGuard guard(s, 8410, web::LoginThrottle::Limits(), [&] { return now; });
  {
    LogLines log;
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(web::RequestGuard::Verdict::Allow,
                guard.Check("127.0.0.1", "GET", Basic("admin:right-pw"), "", "127.0.0.1:8410")) << i;
      EXPECT_EQ(web::RequestGuard::Verdict::Unauthorized,
                guard.Check("127.0.0.1", "GET", Basic("admin:guess" + std::to_string(i)), "", "127.0.0.1:8410"));
    }
    // The first is named at once; the rest wait for the window's end.
    EXPECT_EQ(std::vector<std::string>{"web server: wrong user name or password from 127.0.0.1 (1 time recently)"},
              log.Lines());
    EXPECT_FALSE(guard.RefusalsDue());
    now += std::chrono::minutes(1);
    EXPECT_TRUE(guard.RefusalsDue());
    guard.FlushRefusals();
    guard.FlushRefusals();  // written once
    const auto logged = log.Lines();
    ASSERT_EQ(2u, logged.size());
    // Five checked in all, the rest refused without a check, and not called wrong (any of
    // them may have held the right password).
    EXPECT_EQ("web server: 4 wrong password tries, and 7 tries refused unchecked, from 1 address in the last 60 s",
              logged[1]);
  }

  // Behind the configured reverse proxy the forwarded address is the client's.
  s.reverseProxy = "127.0.0.1";
  web::RequestGuard proxied(s, 8410);
  web::RequestGuard::Facts facts;
  facts.peerAddress = "127.0.0.1";
  facts.forwardedFor = "203.0.113.9, 198.51.100.4";
  EXPECT_EQ("198.51.100.4", proxied.ClientAddress(facts));
  facts.peerAddress = "127.0.0.2";
  EXPECT_EQ("127.0.0.2", proxied.ClientAddress(facts));
}

// 100 parallel wrong guesses for one user from one address: only the window's five (and one
// more per 12 s the run takes) are checked, the others refused at once; the right password
// is served meanwhile.
TEST_F(WebServerTest, ParallelGuessesAreCheckedAtTheWindowsRate) {
  web::WebSettings s = Loopback();
  s.user = "admin";
  s.passwordHash = HashOf("right-pw");
  StartWith(s);
  LogLines log;
  // One request's status; a connection over the address's cap is answered 503 with
  // Retry-After, and a client tries again then, as a browser does.
  auto status = [&](const std::string& credentials) {
    httptest::Client c("127.0.0.1", m_server.Port());
    c.SetReadTimeout(30, 0);
    for (int attempt = 0; attempt < 200; ++attempt) {
      auto res = c.Get("/TAV/Echo", {{"Authorization", Basic(credentials)}});
      if (res && res->status != 503) return res->status;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  };
  // The owner's page is open: its password was accepted before the guessing starts.
  EXPECT_EQ(200, status("admin:right-pw"));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> guessers;
  std::atomic<int> refused{0};
  for (int i = 0; i < 100; ++i)
    guessers.emplace_back([&, i] { refused += status("admin:guess" + std::to_string(i)) == 401; });
  const int right = status("admin:right-pw");
  for (auto& g : guessers) g.join();
  const int again = status("admin:right-pw");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(100, refused.load());
  EXPECT_EQ(200, right);
  EXPECT_EQ(200, again);
  const RefusedTries told = log.WaitForTries(100);
  EXPECT_EQ(100, told.tries);
  EXPECT_GE(told.checked, 5);
  EXPECT_LE(told.checked, 5 + static_cast<int>(took / std::chrono::seconds(12)));
}

// 10,000 guesses through the reverse proxy, each with a new forwarded address, on a clock of
// the test's own that moves a millisecond per guess: a few lines per log window, a few
// hundred bytes in all, however many addresses guess.
TEST(WebServer, ManyGuessersGiveAFewLinesPerWindow) {
  web::WebSettings s = Loopback();
  s.user = "admin";
  s.passwordHash = HashOf("right-pw");
  s.reverseProxy = "127.0.0.1";
  auto now = web::LoginThrottle::Clock::time_point() + std::chrono::hours(1);
  web::LoginThrottle::Limits limits;
  limits.logWindow = std::chrono::seconds(1);
  web::RequestGuard guard(s, 8410, limits, [&] { return now; });
  LogLines log;
  web::RequestGuard::Facts facts;
  facts.peerAddress = "127.0.0.1";
  facts.method = "GET";
  facts.host = "127.0.0.1:8410";
  for (int i = 0; i < 10000; ++i) {
    facts.authorization = Basic("admin:guess" + std::to_string(i));
    facts.forwardedFor = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
    ASSERT_EQ(web::RequestGuard::Verdict::Unauthorized, guard.Check(facts));
    now += std::chrono::milliseconds(1);
  }
  now += std::chrono::seconds(1);
  guard.FlushRefusals();
  const auto lines = log.Lines();
  const RefusedTries told(lines);
  EXPECT_EQ(10000, told.tries);
  // The overall window let about a hundred and two a second through to the check.
  EXPECT_GE(told.checked, 100);
  EXPECT_LE(told.checked, 130);
  // One line at the start, then one summary per window of the ten seconds.
  EXPECT_LE(lines.size(), 12u);
  EXPECT_GE(told.summaries, 9);
  size_t bytes = 0;
  for (const auto& line : lines) bytes += line.size() + 1;
  EXPECT_LT(bytes, 2000u);
  EXPECT_NE(std::string::npos, lines.back().find("from 1000 addresses")) << lines.back();
}

TEST(WebServer, AccountWithoutHashLetsNobodyIn) {
  web::WebSettings s = Loopback();
  s.user = "admin";
  web::RequestGuard guard(s, 8410);
  EXPECT_EQ(web::RequestGuard::Verdict::Unauthorized,
            guard.Check("127.0.0.1", "GET", Basic("admin:"), "", "127.0.0.1:8410"));
}

TEST(WebServer, WithoutAccountServesLoopbackPeersOnly) {
  web::RequestGuard guard(Loopback(), 8410);
  struct PeerCase {
    const char* address;
    bool allowed;
  };
  const PeerCase cases[] = {{"127.0.0.1", true},       {"127.8.9.10", true},  {"::1", true},
                            {"::ffff:127.0.0.1", true}, {"10.0.0.7", false},   {"192.168.1.2", false},
                            {"::ffff:10.0.0.7", false}, {"fe80::1", false},    {"", false},
                            {"1127.0.0.1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto v = guard.Check(c.address, "GET", "", "", "127.0.0.1:8410");
    EXPECT_EQ(c.allowed ? web::RequestGuard::Verdict::Allow : web::RequestGuard::Verdict::Forbidden, v);
  }
}

TEST_F(WebServerTest, RefusesRequestsOfOtherOriginsAndHosts) {
  StartWith(Loopback());
  const std::string port = std::to_string(m_server.Port());
  const std::string self = "http://127.0.0.1:" + port;
  struct OriginCase {
    const char* name;
    httptest::Headers headers;
    int status;
  };
  const OriginCase cases[] = {
      {"no origin", {}, 200},
      {"same origin", {{"Origin", self}}, 200},
      {"same origin by name", {{"Host", "localhost:" + port}, {"Origin", "http://LOCALHOST:" + port}}, 200},
      {"own page as referer", {{"Referer", self + "/TAV/MonitoredServers.htm?x=1"}}, 200},
      {"browser says same origin", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", self}}, 200},
      {"typed by the user", {{"Sec-Fetch-Site", "none"}}, 200},
      {"other port of this host", {{"Origin", "http://127.0.0.1:9999"}}, 403},
      {"other scheme", {{"Origin", "https://127.0.0.1:" + port}}, 403},
      {"other host", {{"Origin", "http://evil.example"}}, 403},
      {"other host with our port", {{"Origin", "http://evil.example:" + port}}, 403},
      {"opaque origin", {{"Origin", "null"}}, 403},
      {"origin of another name for us", {{"Origin", "http://localhost:" + port}}, 403},
      {"referer on another port", {{"Referer", "http://127.0.0.1:9999/attack.htm"}}, 403},
      {"browser says cross-site", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"browser says same-site", {{"Sec-Fetch-Site", "same-site"}}, 403},
      {"rebound name", {{"Host", "attacker.example:" + port}}, 403},
      {"our address, other port", {{"Host", "127.0.0.1:1"}}, 403},
      {"our address, no port", {{"Host", "127.0.0.1"}}, 403},
      {"user info in host", {{"Host", "a@127.0.0.1:" + port}}, 403},
  };
  for (bool post : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (post ? " (POST)" : " (GET)"));
      auto res = post ? m_client->Post("/TAV/Echo", c.headers, "a=1", "application/x-www-form-urlencoded")
                      : m_client->Get("/TAV/Echo", c.headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(c.status, res->status);
      if (c.status == 403) {
        EXPECT_EQ(std::string::npos, res->body.find("m=\""));
      }
    }
  }
}

TEST_F(WebServerTest, LinksFromOtherSitesOpenPagesButNoTags) {
  StartWith(Loopback());
  const httptest::Headers link = {{"Sec-Fetch-Site", "cross-site"},
                                 {"Sec-Fetch-Mode", "navigate"},
                                 {"Sec-Fetch-Dest", "document"},
                                 {"Referer", "http://wiki.example/servers"}};
  httptest::Headers framed = link;
  framed.erase("Sec-Fetch-Dest");
  framed.emplace("Sec-Fetch-Dest", "iframe");
  const struct {
    const char* path;
    const httptest::Headers* headers;
    int status;
  } cases[] = {{"/TAV/index.htm", &link, 200}, {"/TAV/Echo?x=1", &link, 403}, {"/TAV/index.htm", &framed, 403}};
  for (const auto& c : cases) {
    auto res = m_client->Get(c.path, *c.headers);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(c.status, res->status) << c.path;
  }
  auto post = m_client->Post("/TAV/index.htm", link, "a=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(403, post->status);
}

TEST(WebServer, PublicOriginOfAProxyCountsAsOwn) {
  web::WebSettings s = Loopback();
  s.publicOrigin = "https://Perf.Example.org/";
  web::RequestGuard guard(s, 8410);
  using V = web::RequestGuard::Verdict;
  auto check = [&](const std::string& host, const std::string& origin) {
    return guard.Check(web::RequestGuard::Facts{"127.0.0.1", "POST", "", host, origin, "", "", "", false});
  };
  EXPECT_EQ(V::Allow, check("perf.example.org", "https://perf.example.org"));
  EXPECT_EQ(V::Allow, check("perf.example.org:443", "https://perf.example.org:443"));
  EXPECT_EQ(V::Forbidden, check("perf.example.org", "http://perf.example.org"));
  EXPECT_EQ(V::Allow, check("127.0.0.1:8410", "http://127.0.0.1:8410"));
  EXPECT_EQ(V::Forbidden, check("127.0.0.1:8410", "https://perf.example.org"));
}

TEST(WebServer, HomePageIsWhereTheRootLeads) {
  Site site;
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  server.RegisterStaticFolder("/TAV", site.htm, &PageHeaders);
  server.SetHomePage("/TAV/index.htm");
  server.SetHomePage("/TAV/other.htm");  // the first one stays
  httptest::Client client("127.0.0.1", server.Port());
  for (const char* path : {"/", "/TAV", "/TAV/", "/tav/"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(302, res->status) << path;
    EXPECT_EQ("/TAV/index.htm", res->GetHeaderValue("Location")) << path;
  }
  auto missing = client.Get("/nothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(404, missing->status);
}

// A raw loopback connection to `port` from `from` (any address of 127.0.0.0/8 is this
// machine's), with generous send and receive time-outs.
int ConnectTo(int port, const char* from = "127.0.0.1") {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendText(int fd, const std::string& text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string ReceiveSome(int fd) {
  char buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST_F(WebServerTest, KeepAliveConnectionAnswersEveryRequestAtOnce) {
  StartWith(Loopback());
  m_client->SetKeepAlive(true);
  // Each request waited for a delayed acknowledgement (about 40 ms) and every fifth found
  // its connection closed; 100 in a row now take a few milliseconds.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    auto res = m_client->Get("/TAV/Echo?i=" + std::to_string(i));
    ASSERT_TRUE(res) << i;
    ASSERT_EQ(200, res->status) << i;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Idle and slow connections from one address hold no thread and stop at that address's
// cap (64): the rest are closed as they come, and a client elsewhere is served at once.
TEST_F(WebServerTest, IdleAndSlowClientsHoldUpNoOne) {
  StartWith(Loopback());
  m_client->SetReadTimeout(30, 0);  // a sanitizer build on a loaded machine is slow, never stuck
  std::vector<int> held;
  for (int i = 0; i < 80; ++i) held.push_back(ConnectTo(m_server.Port(), "127.0.0.2"));
  for (int i = 0; i < 16; ++i) {
    int fd = ConnectTo(m_server.Port(), "127.0.0.2");
    SendText(fd, "GET /TAV/Echo HTTP/1.1\r\nX-Slow: 1\r\n");  // the rest never comes
    held.push_back(fd);
  }
  auto res = m_client->Get("/TAV/Echo?x=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(200, res->status);
  for (int fd : held) close(fd);

  // Seventy-two more from another address: the eight over the cap are closed as they come,
  // long before any time-out closes an idle one.
  std::vector<pollfd> more;
  for (int i = 0; i < 72; ++i) more.push_back(pollfd{ConnectTo(m_server.Port(), "127.0.0.3"), POLLIN, 0});
  int closed = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (closed < 8 && std::chrono::steady_clock::now() < until) {
    if (poll(more.data(), more.size(), 100) <= 0) continue;
    for (auto& p : more) {
      if (p.fd < 0 || p.revents == 0) continue;
      char c;
      if (recv(p.fd, &c, 1, MSG_DONTWAIT) == 0) {
        ++closed;
        close(p.fd);
        p.fd = -1;
      }
    }
  }
  for (auto& p : more)
    if (p.fd >= 0) close(p.fd);
  EXPECT_EQ(8, closed);
}

TEST_F(WebServerTest, BodiesAreBoundedForEveryMethod) {
  StartWith(Loopback());
  // A GET announcing 100 MB is refused and its connection closed after the answer, so the
  // body is neither read nor taken for the next request.
  int fd = ConnectTo(m_server.Port());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(m_server.Port()) + "\r\n";
  ASSERT_TRUE(SendText(fd, "GET /TAV/Echo HTTP/1.1\r\n" + host + "Content-Length: 104857600\r\n\r\n"));
  const std::string answer = ReceiveSome(fd);
  EXPECT_EQ(0u, answer.rfind("HTTP/1.1 413", 0)) << answer;
  const std::string chunk(1 << 16, 'x');
  size_t sent = 0;
  while (sent < (100u << 20) && SendText(fd, chunk)) sent += chunk.size();
  close(fd);
  EXPECT_LT(sent, 32u << 20);

  // A POST announcing 100 MB is refused from its announced length alone.
  fd = ConnectTo(m_server.Port());
  ASSERT_TRUE(SendText(fd, "POST /TAV/Echo HTTP/1.1\r\n" + host +
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 104857600\r\n\r\n"));
  const std::string refused = ReceiveSome(fd);
  EXPECT_EQ(0u, refused.rfind("HTTP/1.1 413", 0)) << refused;
  close(fd);

  // A chunked body is cut at the bound, and the client reads why.
  fd = ConnectTo(m_server.Port());
  ASSERT_TRUE(SendText(fd, "POST /TAV/Echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n"));
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  size_t chunked = 0;
  while (chunked < (8u << 20) && SendText(fd, size + chunk + "\r\n")) chunked += chunk.size();
  const std::string cut = ReceiveSome(fd);
  EXPECT_EQ(0u, cut.rfind("HTTP/1.1 413", 0)) << cut;
  close(fd);

  // The client writes its whole body before it reads: the refusal is still there to read.
  auto post = m_client->Post("/TAV/Echo", "k=" + std::string(2 << 20, 'v'), "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(413, post->status) << post->body.size();
  auto after = m_client->Get("/TAV/Echo?still=1");
  ASSERT_TRUE(after);
  EXPECT_EQ(200, after->status);
}

// True once the server has closed `fd` (what it sends before is read and dropped); false
// when it is still open after a generous while.
bool ClosedByServer(int fd, std::string* received = nullptr) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    if (n > 0 && received != nullptr) received->append(buf, static_cast<size_t>(n));
  }
  return false;
}

// Whether the server has closed `fd` by now, without waiting.
bool ClosedNow(int fd) {
  char c;
  const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN);
}

// Whether the server has cut `fd` for a newcomer by now: closed, or the 503 it writes then
// waiting to be read.
bool CutNow(int fd) {
  char buf[64];
  const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_PEEK);
  if (n > 0) return std::string(buf, static_cast<size_t>(n)).rfind("HTTP/1.1 503", 0) == 0;
  return n == 0 || errno != EAGAIN;
}

// Waits until `count` of `fds` are closed (or cut) by the server; how many are.
int WaitUntilClosed(const std::vector<int>& fds, int count, bool (*closedNow)(int) = ClosedNow) {
  int closed = 0;
  for (int i = 0; i < 600 && closed < count; ++i) {
    closed = static_cast<int>(std::count_if(fds.begin(), fds.end(), closedNow));
    if (closed < count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return closed;
}

// Short bounds, so that the tests see them pass: a request within 300 ms and at 1,000
// body bytes a second; the idle time far beyond.
web::WebServer::Limits ShortRequestTime() {
  web::WebServer::Limits limits;
  limits.requestTime = std::chrono::milliseconds(300);
  limits.minimumRate = 1000;
  limits.idleSeconds = 60;
  limits.sweep = std::chrono::milliseconds(20);
  return limits;
}

// A request head or body trickling in one byte every 20 ms is answered 408 and closed once
// its request's bound has passed, long before it is whole; a body sent at once is served
// with the same bounds.
TEST(WebServer, SlowHeadsAndBodiesAreClosed) {
  web::WebServer server(ShortRequestTime());
  ASSERT_TRUE(server.Start(Loopback()));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  struct SlowCase {
    const char* name;
    std::string start;  // sent at once
    char trickled;      // then one of these every 20 ms, 3,000 at most (a minute)
  };
  const SlowCase cases[] = {
      {"head", "GET /TAV/Echo HTTP/1.1\r\n" + host + "X-Slow: ", 'x'},
      {"body", "POST /TAV/Echo HTTP/1.1\r\n" + host + form + "Content-Length: 3000\r\n\r\nk=", 'v'},
      {"chunked body", "POST /TAV/Echo HTTP/1.1\r\n" + host + form + "Transfer-Encoding: chunked\r\n\r\nbb8\r\n", 'v'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = ConnectTo(server.Port());
    ASSERT_TRUE(SendText(fd, c.start));
    int sent = 0;
    while (sent < 3000 && !ClosedNow(fd) && SendText(fd, std::string(1, c.trickled))) {
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(sent, 3000);
    // Told why before the close.
    std::string told;
    EXPECT_TRUE(ClosedByServer(fd, &told));
    EXPECT_EQ(0u, told.rfind("HTTP/1.1 408", 0)) << told.substr(0, 80);
    close(fd);
  }
  int fd = ConnectTo(server.Port());
  ASSERT_TRUE(SendText(fd, "POST /TAV/Echo HTTP/1.1\r\n" + host + form + "Content-Length: 2000\r\n\r\nk=" +
                               std::string(1998, 'v')));
  std::string answer;
  ClosedByServer(fd, &answer);
  EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << answer.substr(0, 80);
  EXPECT_NE(std::string::npos, answer.find("p=\"k=vvv")) << answer.substr(0, 200);
  close(fd);
}

// With an account, a request announcing a body is answered from its head: without
// credentials or with wrong ones it is refused before a byte of the body comes, and the
// connection closed; with the right ones the body is read and served.
TEST(WebServer, CredentialsAreCheckedBeforeTheBody) {
  web::WebSettings s = Loopback();
  s.user = "admin";
  s.passwordHash = HashOf("right-pw");
  web::WebServer server(ShortLogWindow());
  ASSERT_TRUE(server.Start(s));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const std::string head = "POST /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n";
  struct CredentialCase {
    const char* name;
    std::string authorization;
  };
  const CredentialCase refused[] = {{"none", ""},
                                    {"wrong", "Authorization: " + Basic("admin:wrong") + "\r\n"},
                                    {"waiting for 100-continue", "Expect: 100-continue\r\n"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    int fd = ConnectTo(server.Port());
    ASSERT_TRUE(SendText(fd, head + c.authorization + "\r\n"));
    std::string answer;
    EXPECT_TRUE(ClosedByServer(fd, &answer));
    EXPECT_EQ(0u, answer.rfind("HTTP/1.1 401", 0)) << answer.substr(0, 80);
    close(fd);
  }
  int fd = ConnectTo(server.Port());
  ASSERT_TRUE(SendText(fd, head + "Authorization: " + Basic("admin:right-pw") + "\r\n\r\n"));
  ASSERT_TRUE(SendText(fd, "k=" + std::string(99998, 'v')));
  const std::string answer = ReceiveSome(fd);
  EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << answer.substr(0, 80);
  close(fd);
}

// At the ceiling a newcomer takes the place of a connection that has sent nothing, at once,
// where it was closed before; each newcomer frees one place, no more.
TEST(WebServer, NewcomerAtTheCeilingTakesAnIdlePlace) {
  web::WebServer::Limits limits;
  limits.connections = 8;
  limits.idleSeconds = 60;
  web::WebServer server(limits);
  ASSERT_TRUE(server.Start(Loopback()));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) held.push_back(ConnectTo(server.Port(), ("127.0.0." + std::to_string(10 + i)).c_str()));
  const std::string request = "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n";
  for (int newcomer = 1; newcomer <= 3; ++newcomer) {
    SCOPED_TRACE(newcomer);
    // A newcomer keeps its connection once answered: an idle one too from then on.
    int fd = ConnectTo(server.Port());
    ASSERT_TRUE(SendText(fd, request));
    const std::string answer = ReceiveSome(fd);
    EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << answer.substr(0, 80);
    EXPECT_EQ(newcomer, WaitUntilClosed(held, newcomer, CutNow));
    held.push_back(fd);
  }
  for (int fd : held) close(fd);
}

// The limits of the ceiling tests: 8 places, no idle closing meanwhile, bounds looked at
// every 20 ms.
web::WebServer::Limits CeilingOfEight() {
  web::WebServer::Limits limits;
  limits.connections = 8;
  limits.idleSeconds = 60;
  limits.sweep = std::chrono::milliseconds(20);
  return limits;
}

// A kept-alive connection between requests owes nothing: at the ceiling newcomers take the
// places of connections that owe a head, and it serves its next request on the same
// connection (it was closed 9 times in 38 s under a siege).
TEST(WebServer, KeptAliveConnectionKeepsItsPlaceAtTheCeiling) {
  const web::WebServer::Limits limits = CeilingOfEight();
  web::WebServer server(limits);
  ASSERT_TRUE(server.Start(Loopback()));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const std::string request = "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n";
  const int kept = ConnectTo(server.Port(), "127.0.0.9");
  ASSERT_TRUE(SendText(kept, request));
  ASSERT_EQ(0u, ReceiveSome(kept).rfind("HTTP/1.1 200", 0));
  std::vector<int> idle;
  for (int i = 0; i < 7; ++i) idle.push_back(ConnectTo(server.Port(), ("127.0.0." + std::to_string(50 + i)).c_str()));
  std::this_thread::sleep_for(limits.grace * 2);  // past the grace of all eight
  std::vector<int> newcomers;
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    newcomers.push_back(ConnectTo(server.Port()));
    ASSERT_TRUE(SendText(newcomers.back(), request));
    EXPECT_EQ(0u, ReceiveSome(newcomers.back()).rfind("HTTP/1.1 200", 0));
    EXPECT_EQ(n, WaitUntilClosed(idle, n, CutNow));
    EXPECT_FALSE(ClosedNow(kept));
  }
  ASSERT_TRUE(SendText(kept, request));
  EXPECT_EQ(0u, ReceiveSome(kept).rfind("HTTP/1.1 200", 0));
  close(kept);
  for (int fd : idle) close(fd);
  for (int fd : newcomers) close(fd);
}

// At the ceiling the newcomer takes the place of the connection that owes most against its
// bound, on whichever serving thread it is: a body that has most of its bytes still to send
// goes before connections that owe only a head, and a newcomer still within its grace is
// never the one cut.
TEST(WebServer, NewcomerTakesThePlaceOfTheOneThatOwesMost) {
  const web::WebServer::Limits limits = CeilingOfEight();
  web::WebServer server(limits);
  ASSERT_TRUE(server.Start(Loopback()));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(ConnectTo(server.Port(), ("127.0.0." + std::to_string(30 + i)).c_str()));
  std::vector<int> bodies;
  for (int i = 0; i < 2; ++i) {
    bodies.push_back(ConnectTo(server.Port(), ("127.0.0." + std::to_string(40 + i)).c_str()));
    ASSERT_TRUE(SendText(bodies.back(), "POST /TAV/Echo HTTP/1.1\r\n" + host +
                                            "Content-Type: application/x-www-form-urlencoded\r\n"
                                            "Content-Length: 200000\r\n\r\nk=" + std::string(2000, 'v')));
  }
  // Past the grace of all eight.
  std::this_thread::sleep_for(limits.grace * 2);
  for (int newcomer = 0; newcomer < 2; ++newcomer) {
    SCOPED_TRACE(newcomer);
    int fd = ConnectTo(server.Port());
    ASSERT_TRUE(SendText(fd, "GET /TAV/Echo HTTP/1.1\r\n" + host + "\r\n"));
    EXPECT_EQ(0u, ReceiveSome(fd).rfind("HTTP/1.1 200", 0));
    EXPECT_EQ(newcomer + 1, WaitUntilClosed(bodies, newcomer + 1, CutNow));
    idle.push_back(fd);
  }
  EXPECT_EQ(0, std::count_if(idle.begin(), idle.end(), ClosedNow));
  for (int fd : idle) close(fd);
  // A body cut for a newcomer after its head was read is told so, and when to come back.
  for (int fd : bodies) {
    std::string told;
    EXPECT_TRUE(ClosedByServer(fd, &told));
    EXPECT_EQ(0u, told.rfind("HTTP/1.1 503", 0)) << told.substr(0, 80);
    EXPECT_NE(std::string::npos, told.find("\r\nRetry-After: ")) << told;
    close(fd);
  }
}

std::string ReadToEnd(int fd);

// An echo server of eight places that one address may take all of, as a crowd's does.
std::unique_ptr<web::WebServer> CrowdServer() {
  web::WebServer::Limits limits = CeilingOfEight();
  limits.perAddress = 1000;
  auto server = std::make_unique<web::WebServer>(limits);
  if (!server->Start(Loopback())) return nullptr;
  server->ExportTags("/TAV", {{"Echo", &EchoTag}});
  return server;
}

// A crowd over the ceiling and its allowance, each client writing its whole GET only once
// all have connected, as a busy client sees its connect done late: one cut for a newcomer
// before its request came reads a 503 with Retry-After as the answer to it (it read a bare
// end, 97 % of a crowd of 2,000 at the limit of 1,024), the rest their page.
TEST(WebServer, CrowdOverTheCeilingReadsAnAnswer) {
  const auto server = CrowdServer();
  ASSERT_NE(nullptr, server);
  const web::WebOccupancy places = server->Places();
  std::vector<int> crowd;
  for (unsigned i = 0; i < 2 * (places.ceiling + places.allowance); ++i) {
    crowd.push_back(ConnectTo(server->Port(), ("127.0.0." + std::to_string(60 + i % 16)).c_str()));
    ASSERT_GE(crowd.back(), 0);
  }
  ASSERT_GT(WaitUntilClosed(crowd, 1, CutNow), 0);  // cut before they wrote
  const std::string request =
      "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->Port()) + "\r\nConnection: close\r\n\r\n";
  for (int fd : crowd) ASSERT_TRUE(SendText(fd, request));
  int pages = 0, unavailable = 0;
  for (int fd : crowd) {
    std::string told;
    EXPECT_TRUE(ClosedByServer(fd, &told));
    close(fd);
    const std::string head = told.substr(0, told.find("\r\n\r\n"));
    if (head.rfind("HTTP/1.1 200", 0) == 0) {
      ++pages;
    } else {
      EXPECT_EQ(0u, head.rfind("HTTP/1.1 503", 0)) << "[" << head << "]";
      EXPECT_NE(std::string::npos, head.find("\r\nRetry-After: ")) << head;
      ++unavailable;
    }
  }
  EXPECT_GT(pages, 0);
  EXPECT_GT(unavailable, 0);
}

// A thousand newcomers waiting in the kernel's queue at once, from 25 addresses, are taken
// by the serving threads between them (each its share, the next woken for the rest) and
// every one is answered.
TEST(WebServer, NewcomersQueuedAtOnceAreAllTakenAndServed) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  std::atomic<int> served{0};
  ExportCountingTag(server, served);
  constexpr int kClients = 1000;
  std::vector<int> crowd;
  for (int i = 0; i < kClients; ++i) {
    crowd.push_back(ConnectTo(server.Port(), ("127.0.5." + std::to_string(1 + i % 25)).c_str()));
    ASSERT_GE(crowd.back(), 0) << i;
  }
  const std::string request =
      "GET /TAV/Count HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\nConnection: close\r\n\r\n";
  for (int fd : crowd) ASSERT_TRUE(SendText(fd, request));
  int pages = 0;
  for (int fd : crowd) {
    if (ReadToEnd(fd).rfind("HTTP/1.1 200", 0) == 0) ++pages;
    close(fd);
  }
  EXPECT_EQ(kClients, pages);
  EXPECT_EQ(kClients, served.load());
}

// The reverse proxy's connections count under a cap of their own, not the cap of one
// address; at that cap a new one takes the place of the proxy's idle connection.
TEST(WebServer, ReverseProxyHasACapOfItsOwn) {
  web::WebServer::Limits limits;
  limits.perAddress = 2;
  limits.proxyConnections = 6;
  web::WebSettings s = Loopback();
  s.reverseProxy = "127.0.0.5";
  web::WebServer server(limits);
  ASSERT_TRUE(server.Start(s));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  std::vector<int> proxied;
  for (int i = 0; i < 6; ++i) proxied.push_back(ConnectTo(server.Port(), "127.0.0.5"));
  // Another address still stops at its own cap, the one over it told so.
  std::vector<int> other;
  for (int i = 0; i < 3; ++i) other.push_back(ConnectTo(server.Port(), "127.0.0.6"));
  EXPECT_EQ(1, WaitUntilClosed(other, 1, CutNow));
  for (int fd : other) close(fd);
  // Six are within the proxy's cap; each further one takes the place of an idle one.
  for (int i = 0; i < 2; ++i) proxied.push_back(ConnectTo(server.Port(), "127.0.0.5"));
  EXPECT_EQ(2, WaitUntilClosed(proxied, 2, CutNow));
  int fd = ConnectTo(server.Port(), "127.0.0.5");
  ASSERT_TRUE(SendText(fd, "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n"));
  const std::string answer = ReceiveSome(fd);
  EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << answer.substr(0, 80);
  close(fd);
  EXPECT_EQ(3, WaitUntilClosed(proxied, 3, CutNow));
  for (int p : proxied) close(p);
}

// Header lines that decide how a request is read are refused when repeated in ways a proxy
// and this server could read differently; an over-long request line is answered 414.
TEST(WebServer, RefusesConflictingHeadsAndOverlongLines) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  const std::string form = "POST /TAV/Echo HTTP/1.1\r\n" + host + "Content-Type: application/x-www-form-urlencoded\r\n";
  struct HeadCase {
    const char* name;
    std::string request;
    const char* status;
  };
  const HeadCase cases[] = {
      {"one Host", "GET /TAV/Echo HTTP/1.1\r\n" + host + "\r\n", "200"},
      {"two Hosts", "GET /TAV/Echo HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", "400"},
      {"two equal Content-Lengths", form + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nk=v", "200"},
      {"two different Content-Lengths", form + "Content-Length: 3\r\nContent-Length: 30\r\n\r\nk=v", "400"},
      {"Content-Length and chunked", form + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nk=v\r\n0\r\n\r\n", "400"},
      {"request line over the limit", "GET /TAV/Echo?" + std::string(9000, 'q') + " HTTP/1.1\r\n" + host + "\r\n", "414"},
      {"request line near the library's buffer", "GET /TAV/Echo?" + std::string(32000, 'q') + " HTTP/1.1\r\n" + host + "\r\n", "414"},
      {"request line past the library's buffer", "GET /TAV/Echo?" + std::string(40000, 'q') + " HTTP/1.1\r\n" + host + "\r\n", "414"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = ConnectTo(server.Port());
    SendText(fd, c.request);
    const std::string answer = ReceiveSome(fd);
    EXPECT_EQ(0u, answer.rfind(std::string("HTTP/1.1 ") + c.status, 0)) << answer.substr(0, 80);
    close(fd);
  }
}

std::string ReadAnswer(int fd);

// Everything the server sends on `fd` until it closes it (a generous while at most).
std::string ReadToEnd(int fd) {
  std::string got;
  for (std::string more = ReceiveSome(fd); !more.empty(); more = ReceiveSome(fd)) got += more;
  return got;
}

// One answer read strictly: a status line, header lines of a token, a colon and a value,
// the empty line, exactly Content-Length body bytes and nothing after them. Its status, or
// 0 with what broke the rule in `why`.
int StrictStatus(const std::string& answer, std::string& why) {
  static const std::regex kStatusLine(R"(HTTP/1\.1 ([1-5][0-9][0-9]) [^\r\n]*)");
  static const std::regex kHeaderLine(R"([!#$%&'*+.^_`|~0-9A-Za-z-]+:[ \t]*[^\r\n]*)");
  const size_t headEnd = answer.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    why = "no whole head: [" + answer.substr(0, 80) + "]";
    return 0;
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at <= headEnd;) {
    const size_t end = answer.find("\r\n", at);
    lines.push_back(answer.substr(at, end - at));
    at = end + 2;
  }
  std::smatch status;
  if (!std::regex_match(lines[0], status, kStatusLine)) {
    why = "status line [" + lines[0] + "]";
    return 0;
  }
  long length = -1;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!std::regex_match(lines[i], kHeaderLine)) {
      why = "header line [" + lines[i] + "]";
      return 0;
    }
    if (strncasecmp(lines[i].c_str(), "Content-Length:", 15) == 0) {
      if (length >= 0) {
        why = "two Content-Lengths";
        return 0;
      }
      length = std::stol(lines[i].substr(15));
    }
  }
  const size_t body = answer.size() - headEnd - 4;
  if (length < 0 || body != static_cast<size_t>(length)) {
    why = "a body of " + std::to_string(body) + " bytes after Content-Length " + std::to_string(length) + ": [" +
          answer.substr(headEnd + 4, 80) + "]";
    return 0;
  }
  return std::stoi(status[1]);
}

// A request line the library would read past (spaces around or inside the target, control
// characters, a version out of form), a request of HTTP/1.1 naming no host and a
// Content-Length that is not one number are each answered one 400 (a length past any number
// 413) that a strict client reads whole, and the connection is closed; the library's own
// answer to such a length wrote its head twice.
TEST(WebServer, MalformedRequestsReadOneBadRequest) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  std::atomic<int> served{0};
  ExportCountingTag(server, served);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  const std::string post = "POST /TAV/Count HTTP/1.1\r\n" + host;
  struct LineCase {
    const char* name;
    std::string request;
    int status;
  };
  const LineCase cases[] = {
      {"well formed", "GET /TAV/Count?a=%20b HTTP/1.1\r\n" + host + "\r\n", 200},
      {"HTTP/1.0 without Host: not this server's", "GET /TAV/Count HTTP/1.0\r\n\r\n", 403},
      {"HTTP/1.1 without Host", "GET /TAV/Count HTTP/1.1\r\n\r\n", 400},
      {"two spaces before the target", "GET  /TAV/Count HTTP/1.1\r\n" + host + "\r\n", 400},
      {"two spaces before the version", "GET /TAV/Count  HTTP/1.1\r\n" + host + "\r\n", 400},
      {"a space inside the target", "GET /TAV/Co unt HTTP/1.1\r\n" + host + "\r\n", 400},
      {"a tab inside the target", "GET /TAV/Co\tunt HTTP/1.1\r\n" + host + "\r\n", 400},
      {"a space after the version", "GET /TAV/Count HTTP/1.1 \r\n" + host + "\r\n", 400},
      {"a tab for the first space", "GET\t/TAV/Count HTTP/1.1\r\n" + host + "\r\n", 400},
      {"no version", "GET /TAV/Count\r\n" + host + "\r\n", 400},
      {"a version out of form", "GET /TAV/Count HTTP/11\r\n" + host + "\r\n", 400},
      {"a method that is no token", "G(T /TAV/Count HTTP/1.1\r\n" + host + "\r\n", 400},
      {"Content-Length -1", post + "Content-Length: -1\r\n\r\n", 400},
      {"Content-Length 0x10", post + "Content-Length: 0x10\r\n\r\n0123456789abcdef", 400},
      {"Content-Length 3, 3", post + "Content-Length: 3, 3\r\n\r\nk=v", 400},
      {"Content-Length +3", post + "Content-Length: +3\r\n\r\nk=v", 400},
      {"Content-Length past any number", post + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
  };
  int served200 = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ConnectTo(server.Port());
    ASSERT_TRUE(SendText(fd, c.request));
    // A refusal closes the connection; an answer served keeps it, so it is read by its length.
    const std::string answer = c.status == 200 ? ReadAnswer(fd) : ReadToEnd(fd);
    close(fd);
    std::string why;
    EXPECT_EQ(c.status, StrictStatus(answer, why)) << why;
    EXPECT_EQ(std::string::npos, answer.find("HTTP/1.", 1)) << answer;
    if (c.status == 200) ++served200;
  }
  EXPECT_EQ(served200, served.load());
}

// A header name holding white space or a control character, a transfer coding other than
// chunked alone: refused at once, and nothing smuggled after them is served.
TEST(WebServer, HeaderNamesAndCodingsAreStrict) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  std::atomic<int> served{0};
  ExportCountingTag(server, served);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  const std::string smuggled = "GET /TAV/Count HTTP/1.1\r\n" + host + "\r\n";
  const std::string post = "POST /TAV/Count HTTP/1.1\r\n" + host + "Content-Type: application/x-www-form-urlencoded\r\n";
  struct NameCase {
    const char* name;
    std::string request;
    const char* status;
  };
  const NameCase cases[] = {
      {"blank before the colon of Transfer-Encoding",
       post + "Transfer-Encoding : chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n" + smuggled, "400"},
      {"a second Host with a blank", "GET /TAV/Count HTTP/1.1\r\n" + host + "Host : x\r\n\r\n" + smuggled, "400"},
      {"a tab before the colon", "GET /TAV/Count HTTP/1.1\r\n" + host + "Host\t: x\r\n\r\n" + smuggled, "400"},
      {"a bare CR in a name", "GET /TAV/Count HTTP/1.1\r\n" + host + "X-A\rb: 1\r\n\r\n" + smuggled, "400"},
      {"a NUL in a name", "GET /TAV/Count HTTP/1.1\r\n" + host + std::string("X-A\0b: 1\r\n\r\n", 12) + smuggled,
       "400"},
      {"a VT before the colon of Transfer-Encoding",
       post + "Transfer-Encoding\x0b: chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n" + smuggled, "400"},
      {"a FF in a name", "GET /TAV/Count HTTP/1.1\r\n" + host + "X-A\x0c: 1\r\n\r\n" + smuggled, "400"},
      {"a DEL in a name", "GET /TAV/Count HTTP/1.1\r\n" + host + "X-A\x7f: 1\r\n\r\n" + smuggled, "400"},
      {"a parenthesis in a name", "GET /TAV/Count HTTP/1.1\r\n" + host + "X-(A): 1\r\n\r\n" + smuggled, "400"},
      {"a byte above 127 in a name", "GET /TAV/Count HTTP/1.1\r\n" + host + "X-\xc3\xa9: 1\r\n\r\n" + smuggled, "400"},
      {"a NUL in the Host value", "GET /TAV/Count HTTP/1.1\r\n" + host.substr(0, host.size() - 2) +
                                      std::string("\0.evil\r\n\r\n", 10) + smuggled, "400"},
      {"a NUL in a value before the last line",
       "GET /TAV/Count HTTP/1.1\r\n" + std::string("X-A: 1\0\0b\r\n", 11) + host + "\r\n" + smuggled, "400"},
      {"a NUL after chunked", post + std::string("Transfer-Encoding: chunked\0gzip\r\n\r\n", 35) +
                                  "0\r\n\r\n" + smuggled, "400"},
      {"a line ended by LF alone", "GET /TAV/Count HTTP/1.1\r\n" + host + "X-A: 1\nX-B: 2\r\n\r\n" + smuggled, "400"},
      {"gzip before chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nk=v\r\n0\r\n\r\n" + smuggled, "501"},
      {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "501"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = ConnectTo(server.Port());
    ASSERT_TRUE(SendText(fd, c.request));
    std::string answer;
    EXPECT_TRUE(ClosedByServer(fd, &answer));
    close(fd);
    EXPECT_EQ(0u, answer.rfind(std::string("HTTP/1.1 ") + c.status, 0)) << answer.substr(0, 80);
    EXPECT_EQ(answer.find("HTTP/1.1 "), answer.rfind("HTTP/1.1 ")) << "one answer only";
    EXPECT_EQ(0, served.load());
  }
  // Chunked alone is read.
  int fd = ConnectTo(server.Port());
  ASSERT_TRUE(SendText(fd, post + "Transfer-Encoding: chunked\r\n\r\n3\r\nk=v\r\n0\r\n\r\n"));
  const std::string answer = ReceiveSome(fd);
  EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << answer.substr(0, 80);
  close(fd);
  EXPECT_EQ(1, served.load());
}

// Every line of a head, the request line included, ends in CR LF: a LF alone anywhere is
// refused (400). The verdict comes from the head's own bytes, so whatever follows the head
// (a body's first bytes, a pipelined request, what an earlier longer request left in the
// connection's buffer) never changes it.
TEST(WebServer, HeadLinesEndInCrLfJudgedFromTheHeadAlone) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  std::atomic<int> served{0};
  ExportCountingTag(server, served);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
  struct HeadCase {
    const char* name;
    std::string head;
    const char* status;
  };
  const HeadCase heads[] = {
      {"CR LF everywhere", "GET /TAV/Count HTTP/1.1\r\n" + host + "\r\nX-A: 1\r\n\r\n", "200"},
      {"CR LF, no header line", "GET /TAV/Count HTTP/1.0\r\n\r\n", "403"},  // no Host: refused by the guard
      {"LF alone after the request line", "GET /TAV/Count HTTP/1.1\n" + host + "\r\nX-A: 1\r\n\r\n", "400"},
      {"LF alone after the request line, no header line", "GET /TAV/Count HTTP/1.0\n\r\n", "400"},
      {"LF alone after a middle line", "GET /TAV/Count HTTP/1.1\r\n" + host + "\nX-A: 1\r\n\r\n", "400"},
      {"LF alone after the last line", "GET /TAV/Count HTTP/1.1\r\n" + host + "\r\nX-A: 1\n\r\n", "400"},
      {"LF alone after the last line and as the empty line", "GET /TAV/Count HTTP/1.1\r\n" + host + "\n\n", "400"},
      {"LF alone as the empty line", "GET /TAV/Count HTTP/1.1\r\n" + host + "\r\n\n", "400"},
      {"LF alone everywhere", "GET /TAV/Count HTTP/1.1\n" + host + "\nX-A: 1\n\n", "400"},
  };
  const std::string longer = "GET /TAV/Count?" + std::string(300, 'a') + " HTTP/1.1\r\n" + host +
                             "\r\nX-Pad: " + std::string(300, 'b') + "\r\n\r\n\r\n\r\n\r\n";
  struct After {
    const char* name;
    std::string bytes;  // sent with the head
    bool stale;         // a longer request on the same connection first
  };
  const After afters[] = {
      {"nothing", "", false},
      {"CR LF CR LF", "\r\n\r\n", false},
      {"letters", "ABCD", false},
      {"NULs", std::string(4, '\0'), false},
      {"a pipelined request", "GET /TAV/Count HTTP/1.1\r\n" + host + "\r\n\r\n", false},
      {"an earlier longer request's bytes", "", true},
  };
  for (const auto& h : heads) {
    for (const auto& a : afters) {
      SCOPED_TRACE(std::string(h.name) + ", followed by " + a.name);
      int fd = ConnectTo(server.Port());
      ASSERT_GE(fd, 0);
      if (a.stale) {
        ASSERT_TRUE(SendText(fd, longer));
        ASSERT_EQ(0u, ReceiveSome(fd).rfind("HTTP/1.1 200", 0));
      }
      ASSERT_TRUE(SendText(fd, h.head + a.bytes));
      const std::string answer = ReceiveSome(fd);
      close(fd);
      EXPECT_EQ(0u, answer.rfind(std::string("HTTP/1.1 ") + h.status, 0)) << answer.substr(0, 80);
    }
  }
}

// A server with the echo tag whose bodies in flight hold at most `budget` bytes together.
std::unique_ptr<web::WebServer> EchoServerWithBodyBudget(size_t budget) {
  web::WebServer::Limits limits;
  limits.bodyBudget = budget;
  auto server = std::make_unique<web::WebServer>(limits);
  if (!server->Start(Loopback())) return nullptr;
  server->ExportTags("/TAV", {{"Echo", &EchoTag}});
  return server;
}

// The head of a form posted to the echo tag, up to its body's framing.
std::string PostHead(int port) {
  return "POST /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
}

// Bodies in flight share one budget: a body that would pass it is refused (503) and its
// bytes given back, and the room is there again once the bodies before it are done.
// Bodies whose heads announce nothing (chunked) are held to it while they come: of three
// bodies of 1,500 bytes held at once under 4,000, exactly one is cut and the other two are
// served.
TEST(WebServer, BodiesInFlightShareABudget) {
  {
    auto server = EchoServerWithBodyBudget(4000);
    ASSERT_TRUE(server);
    const std::string head = PostHead(server->Port()) + "Transfer-Encoding: chunked\r\n\r\n";
    std::vector<pollfd> bodies;
    for (int i = 0; i < 3; ++i) {
      bodies.push_back(pollfd{ConnectTo(server->Port()), POLLIN, 0});
      ASSERT_TRUE(SendText(bodies.back().fd, head + "5dc\r\nk=" + std::string(1498, 'v')));
    }
    // Once all 4,500 bytes have come one of them is cut; the two left fit together.
    for (int i = 0; i < 600 && poll(bodies.data(), bodies.size(), 50) == 0; ++i) {
    }
    int refused = 0, served = 0;
    for (pollfd& p : bodies) {
      if (p.revents != 0) {
        std::string answer;
        EXPECT_TRUE(ClosedByServer(p.fd, &answer));
        // Cut while it comes: answered 503 where the library lets it be, else closed.
        const bool cut = answer.empty() || answer.rfind("HTTP/1.1 503", 0) == 0;
        EXPECT_TRUE(cut) << answer.substr(0, 80);
        refused += cut;
      } else {
        ASSERT_TRUE(SendText(p.fd, "\r\n0\r\n\r\n"));
        served += ReceiveSome(p.fd).rfind("HTTP/1.1 200", 0) == 0;
      }
      close(p.fd);
    }
    EXPECT_EQ(1, refused);
    EXPECT_EQ(2, served);
  }

  auto server = EchoServerWithBodyBudget(4000);
  ASSERT_TRUE(server);
  const std::string head = PostHead(server->Port());
  auto post = [&](size_t length) {
    int fd = ConnectTo(server->Port());
    SendText(fd, head + "Content-Length: " + std::to_string(length) + "\r\n\r\nk=" + std::string(length - 2, 'v'));
    const std::string answer = ReceiveSome(fd);
    close(fd);
    return answer.substr(0, 12);
  };
  // 2,500 of 3,000 bytes held by one body...
  int held = ConnectTo(server->Port());
  ASSERT_TRUE(SendText(held, head + "Content-Length: 3000\r\n\r\nk=" + std::string(2498, 'v')));
  // ...so a head announcing 2,000 more is refused once the server has taken them. Until
  // then it is let in and waits for its body, which never comes (and so takes no room).
  std::string refused;
  for (int i = 0; i < 200 && refused != "HTTP/1.1 503"; ++i) {
    int fd = ConnectTo(server->Port());
    SendText(fd, head + "Content-Length: 2000\r\n\r\n");
    pollfd p{fd, POLLIN, 0};
    refused = poll(&p, 1, 50) > 0 ? ReceiveSome(fd).substr(0, 12) : std::string();
    close(fd);
  }
  EXPECT_EQ("HTTP/1.1 503", refused);
  EXPECT_EQ("HTTP/1.1 200", post(1000));
  ASSERT_TRUE(SendText(held, std::string(500, 'v')));
  EXPECT_EQ(0u, ReceiveSome(held).rfind("HTTP/1.1 200", 0));
  close(held);
  // Both are done: their room is free again.
  std::string after;
  for (int i = 0; i < 200 && after != "HTTP/1.1 200"; ++i) {
    after = post(3900);
    if (after != "HTTP/1.1 200") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ("HTTP/1.1 200", after);
}

// A head refused while its body still comes: the client, sending on until the server ends
// the connection, reads the refusal every time (a reset lost it to 2-10 % of them).
TEST(WebServer, RefusalsReachClientsStillSending) {
  web::WebSettings s = Loopback();
  s.user = "admin";
  s.passwordHash = HashOf("right-pw");
  web::WebServer::Limits limits;
  limits.bodyBudget = 300000;
  web::WebServer server(limits);
  ASSERT_TRUE(server.Start(s));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const std::string right = "Authorization: " + Basic("admin:right-pw") + "\r\n";
  const std::string head = PostHead(server.Port());
  const std::string chunk = "4000\r\n" + std::string(0x4000, 'v') + "\r\n";
  // The right password once accepted is served however many wrong ones come.
  int first = ConnectTo(server.Port());
  ASSERT_TRUE(SendText(first, head + right + "Content-Length: 3\r\n\r\nk=v"));
  ASSERT_EQ(0u, ReceiveSome(first).rfind("HTTP/1.1 200", 0));
  close(first);
  auto refusedWhileSending = [&](const std::string& start, const char* status) {
    for (int i = 0; i < 20; ++i) {
      int fd = ConnectTo(server.Port());
      ASSERT_TRUE(SendText(fd, start));
      size_t sent = 0;
      while (sent < (4u << 20) && SendText(fd, chunk)) sent += chunk.size();
      std::string answer;
      ClosedByServer(fd, &answer);
      close(fd);
      EXPECT_EQ(0u, answer.rfind(std::string("HTTP/1.1 ") + status, 0)) << i << ": " << answer.substr(0, 80);
    }
  };
  struct RefusalCase {
    const char* name;
    std::string head;
    const char* status;
  };
  const RefusalCase cases[] = {
      {"announced over the bound", head + right + "Content-Length: 400000\r\n\r\n", "413"},
      {"wrong password", head + "Authorization: " + Basic("admin:wrong") + "\r\nContent-Length: 1000\r\n\r\n",
       "401"},
      {"chunked past the bound", head + right + "Transfer-Encoding: chunked\r\n\r\n", "413"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refusedWhileSending(c.head, c.status);
  }
  // 250,000 bytes of a body held, so a body announced larger than the rest is refused 503
  // once the server has taken them.
  int held = ConnectTo(server.Port());
  ASSERT_TRUE(SendText(held, head + right + "Content-Length: 256000\r\n\r\nk=" + std::string(249998, 'v')));
  const std::string over = head + right + "Content-Length: 100000\r\n\r\n";
  std::string refused;
  for (int i = 0; i < 200 && refused != "HTTP/1.1 503"; ++i) {
    int fd = ConnectTo(server.Port());
    SendText(fd, over);
    pollfd p{fd, POLLIN, 0};
    refused = poll(&p, 1, 50) > 0 ? ReceiveSome(fd).substr(0, 12) : std::string();
    close(fd);
  }
  ASSERT_EQ("HTTP/1.1 503", refused);
  SCOPED_TRACE("over what the bodies in flight may hold");
  refusedWhileSending(over, "503");
  close(held);
}

// The sockets this process holds now.
int OpenSockets() {
  int open = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().rfind("socket:", 0) == 0) ++open;
  }
  return open;
}

// 400 clients from four addresses, each connecting again as soon as it is closed, until the
// server has closed `closes` of them (a generous while at most); how many it closed.
int ReconnectAtOnce(int port, int closes) {
  constexpr int kClients = 400;
  auto connectOne = [&](int i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, ("127.0.0." + std::to_string(21 + i % 4)).c_str(), &source.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return pollfd{fd, POLLIN, 0};
  };
  std::vector<pollfd> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(connectOne(i));
  int closed = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (closed < closes && std::chrono::steady_clock::now() < until) {
    if (poll(clients.data(), clients.size(), 100) <= 0) continue;
    for (int i = 0; i < kClients; ++i) {
      pollfd& p = clients[static_cast<size_t>(i)];
      if (p.revents == 0) continue;
      char buf[256];
      const ssize_t n = recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0 || (n < 0 && errno == EAGAIN)) continue;
      close(p.fd);
      ++closed;
      p = connectOne(i);
    }
  }
  for (auto& p : clients) close(p.fd);
  return closed;
}

// Clients that come back the moment they are closed never take more sockets than the
// ceiling and its allowance (the server's sockets counted every 10 ms, the clients in a
// process of their own); when they stop every place is free again, also when the library
// refused some of them.
TEST(WebServer, CeilingHoldsWhileClientsReconnectAtOnce) {
  struct CeilingCase {
    const char* name;
    unsigned libraryConnections;  // of each serving thread; 0: as many as the ceiling allows
  };
  for (const CeilingCase& c : {CeilingCase{"places freed by cuts", 0}, CeilingCase{"library refusing", 2}}) {
    SCOPED_TRACE(c.name);
    web::WebServer::Limits limits;
    limits.connections = 16;
    limits.perAddress = 1000;
    limits.idleSeconds = 60;
    limits.grace = std::chrono::milliseconds(20);
    limits.sweep = std::chrono::milliseconds(10);
    limits.libraryConnections = c.libraryConnections;
    web::WebServer server(limits);
    ASSERT_TRUE(server.Start(Loopback()));
    const web::WebOccupancy start = server.Places();
    ASSERT_EQ(16u, start.ceiling);
    const int bound = static_cast<int>(start.ceiling + start.allowance);
    const int before = OpenSockets();  // the listening one and the test's own

    int result[2];
    ASSERT_EQ(0, pipe(result));
    const pid_t clients = fork();
    ASSERT_GE(clients, 0);
    if (clients == 0) {
      close(result[0]);
      const int closed = ReconnectAtOnce(server.Port(), 1200);
      [[maybe_unused]] ssize_t w = write(result[1], &closed, sizeof closed);
      _exit(0);
    }
    close(result[1]);
    int mostSockets = 0;
    unsigned mostOpen = 0;
    int closed = -1;
    for (pollfd done{result[0], POLLIN, 0}; poll(&done, 1, 10) == 0;) {
      mostSockets = std::max(mostSockets, OpenSockets() - before);
      mostOpen = std::max(mostOpen, server.Places().open);
    }
    EXPECT_EQ(static_cast<ssize_t>(sizeof closed), read(result[0], &closed, sizeof closed));
    close(result[0]);
    waitpid(clients, nullptr, 0);
    EXPECT_GE(closed, 1200);
    EXPECT_LE(mostSockets, bound);
    EXPECT_LE(mostOpen, static_cast<unsigned>(bound));
    // The ceiling was pressed, not just set (where the library refuses, fewer may be open).
    if (c.libraryConnections == 0) {
      EXPECT_GE(mostOpen, start.ceiling);
    }
    EXPECT_GT(mostOpen, 0u);

    // Every place is free again once the server has seen them go.
    web::WebOccupancy after = server.Places();
    for (int i = 0; i < 3000 && (after.open != 0 || after.freeing != 0); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      after = server.Places();
    }
    EXPECT_EQ(0u, after.open);
    EXPECT_EQ(0u, after.freeing);
  }
}

// One whole answer on a kept-alive connection: its head, and its body by Content-Length.
std::string ReadAnswer(int fd) {
  std::string got;
  for (;;) {
    const size_t head = got.find("\r\n\r\n");
    if (head != std::string::npos) {
      std::smatch m;
      const std::string lines = got.substr(0, head);
      const size_t length = std::regex_search(lines, m, std::regex(R"(\r\nContent-Length: (\d+))", std::regex::icase))
                                ? std::stoul(m[1])
                                : 0;
      if (got.size() >= head + 4 + length) return got.substr(0, head + 4 + length);
    }
    const std::string more = ReceiveSome(fd);
    if (more.empty()) return got;
    got += more;
  }
}

// At the bound, where no place can be freed (each is a kept-alive connection between
// requests), a newcomer from the address that holds them all is answered 503 with
// Retry-After at once, and one from another address is served: both waited in the kernel
// behind the crowd's newcomers until a place came free.
TEST(WebServer, AtTheBoundNewcomersAreSortedByTheirAddressesShare) {
  const auto server = CrowdServer();
  ASSERT_NE(nullptr, server);
  const web::WebOccupancy places = server->Places();
  const unsigned bound = places.ceiling + places.allowance;
  const std::string request = "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n\r\n";
  auto ask = [&](const char* from, std::string& told) {
    const int fd = ConnectTo(server->Port(), from);
    if (fd >= 0 && SendText(fd, request)) told = ReadAnswer(fd);
    return fd;
  };
  // The crowd's address takes every place it is given, each connection answered and kept.
  std::vector<int> crowd;
  std::string told;
  while (crowd.size() <= bound) {
    crowd.push_back(ask("127.0.0.70", told));
    ASSERT_GE(crowd.back(), 0);
    if (told.rfind("HTTP/1.1 200", 0) != 0) break;
  }
  EXPECT_EQ(0u, told.rfind("HTTP/1.1 503", 0)) << "[" << told.substr(0, 80) << "] after " << crowd.size();
  EXPECT_NE(std::string::npos, told.find("\r\nRetry-After: ")) << told;
  EXPECT_TRUE(ClosedByServer(crowd.back()));
  EXPECT_LT(crowd.size(), bound);
  // Other addresses are served on the places kept, the crowd's still refused.
  for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.70"}) {
    SCOPED_TRACE(from);
    crowd.push_back(ask(from, told));
    EXPECT_EQ(0u, told.rfind(from == std::string("127.0.0.70") ? "HTTP/1.1 503" : "HTTP/1.1 200", 0))
        << told.substr(0, 80);
  }
  EXPECT_LE(server->Places().open, bound);
  for (int fd : crowd) close(fd);
}

double CpuSeconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(used.ru_utime) + seconds(used.ru_stime);
}

// With every descriptor of the process taken, a newcomer is answered 503 with Retry-After at
// once (it waited unanswered in the kernel until a descriptor came free), on the descriptor
// the server keeps for it; the serving threads then stay idle (they spun on the ready
// listening socket, several processors busy), and a newcomer once descriptors are free is
// served.
TEST(WebServer, NewcomerOutOfDescriptorsReadsA503AndTheThreadsIdle) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const std::string request = "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n";
  // A handler thread is there before the descriptors run out (a sanitizer's checks of a new
  // thread take descriptors of their own).
  const int first = ConnectTo(server.Port());
  ASSERT_TRUE(SendText(first, request));
  ASSERT_EQ(0u, ReceiveSome(first).rfind("HTTP/1.1 200", 0));
  close(first);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  timeval tv{30, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  rlimit few = before;
  const auto open = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  few.rlim_cur = static_cast<rlim_t>(open) + 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &few));
  std::vector<int> taken;
  for (int fd; (fd = dup(client)) >= 0;) taken.push_back(fd);
  EXPECT_EQ(EMFILE, errno);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(server.Port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to));
  ASSERT_TRUE(SendText(client, request));
  const auto asked = std::chrono::steady_clock::now();
  const std::string refused = ReadAnswer(client);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  EXPECT_EQ(0u, refused.rfind("HTTP/1.1 503", 0)) << refused.substr(0, 80);
  EXPECT_NE(std::string::npos, refused.find("\r\nRetry-After: ")) << refused;
  close(client);
  const double cpu = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(CpuSeconds() - cpu, 0.25);

  for (int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &before);
  const int again = ConnectTo(server.Port());
  ASSERT_TRUE(SendText(again, request));
  EXPECT_EQ(0u, ReadAnswer(again).rfind("HTTP/1.1 200", 0));
  close(again);
}

// Waits until `done` holds, for a generous while at most; whether it does.
template <typename Done>
bool Eventually(Done done, std::chrono::seconds atMost = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + atMost;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The bytes the server has not yet read of the connection whose client side is `fd`
// (its receive queue, from /proc/net/tcp); -1 when it is not found.
long ServerUnread(int fd, int serverPort) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, ":%04X ", serverPort);
  char remote[32];
  std::snprintf(remote, sizeof remote, ":%04X ", ntohs(local.sin_port));
  while (std::getline(table, line)) {
    // "sl local rem st tx:rx ...": the server's end has the server's port first.
    std::istringstream fields(line);
    std::string sl, l, r, st, queues;
    fields >> sl >> l >> r >> st >> queues;
    if ((l + " ").find(wanted) == std::string::npos || (r + " ").find(remote) == std::string::npos) continue;
    return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return -1;
}

// A client that closes or resets is let go at once, not at the idle limit (a minute here):
// with a head half sent, between requests, before any request, and while its request waits
// for a handler thread, whose handler then never runs.
TEST(WebServer, ClientsThatHangUpFreeTheirPlacesAtOnce) {
  web::WebServer::Limits limits;
  limits.idleSeconds = 60;
  limits.requestTime = std::chrono::seconds(60);
  web::WebServer server(limits);
  ASSERT_TRUE(server.Start(Loopback()));
  std::mutex lock;
  std::condition_variable changed;
  int blocked = 0;
  bool released = false;
  std::atomic<int> marks{0};
  server.ExportTags("/TAV", {{"Block",
                              [&](const web::TagRequest&, web::TagWriter& out) {
                                std::unique_lock held(lock);
                                ++blocked;
                                changed.notify_all();
                                changed.wait(held, [&] { return released; });
                                out.Write("blocked");
                                return 0;
                              }},
                             {"Mark",
                              [&](const web::TagRequest&, web::TagWriter& out) {
                                ++marks;
                                out.Write("marked");
                                return 0;
                              }},
                             {"Echo", &EchoTag}});
  const int port = server.Port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct Way {
    const char* name;
    bool reset;
  };
  for (const Way way : {Way{"closed", false}, Way{"reset", true}}) {
    SCOPED_TRACE(way.name);
    std::vector<int> gone;
    for (int i = 0; i < 30; ++i) {
      const int fd = ConnectTo(port, "127.0.0.21");
      ASSERT_GE(fd, 0);
      if (i % 3 == 0) {
        ASSERT_TRUE(SendText(fd, "GET /TAV/Echo HTTP/1.1\r\n" + host));  // the rest never comes
      }
      if (i % 3 == 1) {
        ASSERT_TRUE(SendText(fd, "GET /TAV/Echo HTTP/1.1\r\n" + host + "\r\n"));
        ASSERT_EQ(0u, ReadAnswer(fd).rfind("HTTP/1.1 200", 0));
      }
      gone.push_back(fd);
    }
    ASSERT_TRUE(Eventually([&] { return server.Places().open == 30; }));
    const auto left = std::chrono::steady_clock::now();
    for (int fd : gone) {
      linger now{1, 0};  // a close with an RST
      if (way.reset) setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      close(fd);
    }
    EXPECT_TRUE(Eventually([&] { return server.Places().open == 0; })) << server.Places().open;
    EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::seconds(10));
  }

  // Every handler thread held, then a request that waits for one, whose client leaves.
  std::vector<int> holders;
  for (int i = 0; i < 64; ++i) {
    holders.push_back(ConnectTo(port, i % 2 == 0 ? "127.0.0.22" : "127.0.0.23"));
    ASSERT_TRUE(SendText(holders.back(), "GET /TAV/Block HTTP/1.1\r\n" + host + "\r\n"));
  }
  {
    std::unique_lock held(lock);
    ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(30), [&] { return blocked == 64; }));
  }
  const int waiting = ConnectTo(port, "127.0.0.24");
  ASSERT_TRUE(SendText(waiting, "GET /TAV/Mark HTTP/1.1\r\n" + host + "\r\n"));
  ASSERT_TRUE(Eventually([&] { return server.Places().open == 65 && ServerUnread(waiting, port) == 0; }));
  close(waiting);
  EXPECT_TRUE(Eventually([&] { return server.Places().open == 64; })) << server.Places().open;
  {
    std::lock_guard held(lock);
    released = true;
  }
  changed.notify_all();
  for (int fd : holders) {
    EXPECT_EQ(0u, ReadAnswer(fd).rfind("HTTP/1.1 200", 0));
    close(fd);
  }
  EXPECT_TRUE(Eventually([&] { return server.Places().open == 0; }));
  EXPECT_EQ(0, marks.load());
}

// Sixty-four kept-alive connections of one address hold its share: each further connection
// from it reads 503 with Retry-After (it was reset with no byte), and another address is
// served.
TEST(WebServer, AnAddressAtItsCapReadsA503) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const std::string request = "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n";
  std::vector<int> kept;
  for (int i = 0; i < 64; ++i) {
    kept.push_back(ConnectTo(server.Port(), "127.0.0.31"));
    ASSERT_TRUE(SendText(kept.back(), request));
    ASSERT_EQ(0u, ReadAnswer(kept.back()).rfind("HTTP/1.1 200", 0)) << i;
  }
  for (int i = 0; i < 3; ++i) {
    const int fd = ConnectTo(server.Port(), "127.0.0.31");
    ASSERT_GE(fd, 0);
    SendText(fd, request);
    const std::string answer = ReadAnswer(fd);
    EXPECT_EQ(0u, answer.rfind("HTTP/1.1 503", 0)) << i << " [" << answer.substr(0, 80) << "]";
    EXPECT_NE(std::string::npos, answer.find("\r\nRetry-After: ")) << answer;
    EXPECT_TRUE(ClosedByServer(fd));
    close(fd);
  }
  const int other = ConnectTo(server.Port(), "127.0.0.32");
  ASSERT_TRUE(SendText(other, request));
  EXPECT_EQ(0u, ReadAnswer(other).rfind("HTTP/1.1 200", 0));
  close(other);
  for (int fd : kept) close(fd);
}

// A web server in a process of its own under an open-file limit of 64 (soft and hard), as
// `prlimit --nofile=64` starts a service: the probe that serves like the services do.
struct ProbeAt64 {
  pid_t pid = -1;
  int input = -1;  // closed: the probe stops
  int port = 0;
  TempDir folder;

  ProbeAt64() {
    folder.Write("htm/index.htm", "<html>index</html>");
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    const std::string htm = folder.path() + "/htm";
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      rlimit files{64, 64};
      setrlimit(RLIMIT_NOFILE, &files);
      execl(TAV_WEB_FRONT_PROBE, TAV_WEB_FRONT_PROBE, htm.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port = line.empty() ? 0 : std::atoi(line.c_str());
  }
  ~ProbeAt64() {
    if (input >= 0) close(input);
    if (pid > 0) {
      int status = 0;
      if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
  }
};

// At an open-file limit of 64 with 200 and then 1,000 slow heads held from four addresses
// (nobody was answered within 6 s, and the service stayed down 20 s after they left): fresh
// requests are answered, their page or a 503 with Retry-After, within 2 s, and once the
// holders leave a request is served within 2 s.
TEST(WebServer, AtAnOpenFileLimitOf64NewcomersAreAnsweredAndServedOnceHoldersLeave) {
  rlimit mine{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &mine));
  const rlimit before = mine;
  mine.rlim_cur = std::min<rlim_t>(mine.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &mine);
  ASSERT_GE(mine.rlim_cur, 1100u);
  ProbeAt64 probe;
  ASSERT_GT(probe.port, 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(probe.port) + "\r\n";
  const std::string fresh = "GET /TAV/Marks HTTP/1.1\r\n" + host + "\r\n";
  for (int holders : {200, 1000}) {
    SCOPED_TRACE(holders);
    std::vector<int> held;
    for (int i = 0; i < holders; ++i) {
      const std::string from = "127.0.0." + std::to_string(51 + i % 4);
      const int fd = ConnectTo(probe.port, from.c_str());
      ASSERT_GE(fd, 0) << i;
      SendText(fd, "GET /TAV/index.htm HTTP/1.1\r\n" + host);  // the rest never comes
      held.push_back(fd);
    }
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
      const int fd = ConnectTo(probe.port, "127.0.0.1");
      ASSERT_GE(fd, 0);
      timeval two{2, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &two, sizeof two);
      const auto asked = std::chrono::steady_clock::now();
      SendText(fd, fresh);
      const std::string answer = ReadAnswer(fd);
      const bool inTime = std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(2100);
      if (inTime && (answer.rfind("HTTP/1.1 200", 0) == 0 ||
                     (answer.rfind("HTTP/1.1 503", 0) == 0 && answer.find("\r\nRetry-After: ") != std::string::npos)))
        ++answered;
      close(fd);
    }
    EXPECT_GE(answered, 9);
    for (int fd : held) close(fd);
    const auto left = std::chrono::steady_clock::now();
    bool served = false;
    while (!served && std::chrono::steady_clock::now() - left < std::chrono::seconds(2)) {
      const int fd = ConnectTo(probe.port, "127.0.0.1");
      timeval slice{0, 500000};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
      served = fd >= 0 && SendText(fd, fresh) && ReadAnswer(fd).rfind("HTTP/1.1 200", 0) == 0;
      if (fd >= 0) close(fd);
    }
    EXPECT_TRUE(served);
  }
  setrlimit(RLIMIT_NOFILE, &before);
}

// Out of descriptors (the open-file limit 64, every descriptor under it held) a page and a
// tag answer 503 with Retry-After, which the client reads, rather than a 404 or an answer
// made without its catalogs; the web log says why once for the spell, and how many were
// refused once a request is served again.
TEST_F(WebServerTest, OutOfDescriptorsPagesAndTagsAnswer503) {
  StartWith(Loopback());
  LogLines log;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(m_server.Port()) + "\r\n";
  const std::string page = "GET /TAV/index.htm HTTP/1.1\r\n" + host + "\r\n";
  const std::string tag = "GET /TAV/Echo HTTP/1.1\r\n" + host + "\r\n";
  const int fd = ConnectTo(m_server.Port());
  ASSERT_GE(fd, 0);
  // A tag first, not the page: a file answer's descriptor is closed by the serving thread
  // only after the client has read it, and would come free among the ones held below.
  ASSERT_TRUE(SendText(fd, tag));
  ASSERT_EQ(0u, ReadAnswer(fd).rfind("HTTP/1.1 200", 0));
  {
    rlimit before{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
    rlimit low = before;
    low.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    std::vector<int> holders;
    for (int h; (h = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) holders.push_back(h);
    EXPECT_EQ(EMFILE, errno);
    for (const std::string& request : {page, tag, page}) {
      SCOPED_TRACE(request.substr(0, request.find('\r')));
      ASSERT_TRUE(SendText(fd, request));
      const std::string answer = ReadAnswer(fd);
      EXPECT_EQ(0u, answer.rfind("HTTP/1.1 503", 0)) << answer.substr(0, 80);
      EXPECT_NE(std::string::npos, answer.find("\r\nRetry-After: ")) << answer;
      EXPECT_EQ(std::string::npos, answer.find("<html>"));
      EXPECT_EQ(std::string::npos, answer.find("m=\"GET\""));
    }
    for (int h : holders) close(h);
    setrlimit(RLIMIT_NOFILE, &before);
  }
  for (const std::string& request : {page, tag}) {
    ASSERT_TRUE(SendText(fd, request));
    EXPECT_EQ(0u, ReadAnswer(fd).rfind("HTTP/1.1 200", 0));
  }
  close(fd);
  const auto lines = log.Lines();
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.find("no file descriptor left; pages and tags are answered 503 (Retry-After) meanwhile") != std::string::npos;
            }));
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "web server: serving again after 3 requests answered 503"));
}

// The resident size of this process.
size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// `readers` clients ask `request` of `port` at once, and one thread reads them all as their
// bytes come (threads of their own would add their stacks, and a sanitizer's memory for
// them, to what the caller measures): the body bytes each received.
std::vector<size_t> ReadAllAtOnce(int port, const std::string& request, int readers) {
  std::vector<int> fds;
  for (int i = 0; i < readers; ++i) {
    fds.push_back(ConnectTo(port));
    if (fds.back() < 0 || !SendText(fds.back(), request)) return {};
  }
  std::vector<size_t> received(readers, 0);
  std::vector<std::string> heads(readers);
  std::vector<bool> inBody(readers, false), ended(readers, false);
  std::vector<char> buf(64 * 1024);
  for (int open = readers; open > 0;) {
    std::vector<pollfd> ready;
    for (int i = 0; i < readers; ++i)
      if (!ended[i]) ready.push_back(pollfd{fds[i], POLLIN, 0});
    if (poll(ready.data(), ready.size(), 30000) <= 0) break;
    for (const pollfd& p : ready) {
      if (p.revents == 0) continue;
      const int i = static_cast<int>(std::find(fds.begin(), fds.end(), p.fd) - fds.begin());
      const ssize_t n = recv(p.fd, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) {
        ended[i] = true;
        --open;
        continue;
      }
      if (inBody[i]) {
        received[i] += static_cast<size_t>(n);
        continue;
      }
      heads[i].append(buf.data(), static_cast<size_t>(n));
      const size_t end = heads[i].find("\r\n\r\n");
      if (end == std::string::npos) continue;
      inBody[i] = true;
      received[i] = heads[i].size() - end - 4;
    }
  }
  for (int fd : fds) close(fd);
  return received;
}

// A file answer is written from the file a piece at a time: 20 readers of a 20 MB file at
// once add far less than one copy of it to the server (they took it from 20 MB to 1.2 GB),
// and each reader gets every byte. A first round makes the threads the second one measures.
TEST_F(WebServerTest, FileAnswersAreStreamed) {
  const size_t kSize = 20u << 20;
  const int kReaders = 20;
  std::string content(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) content[i] = static_cast<char>('a' + i % 26);
  m_site.dir.Write("htm/big.htm", content);
  content.clear();
  content.shrink_to_fit();
  StartWith(Loopback());
  const std::string request = "GET /TAV/big.htm HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_server.Port()) +
                              "\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(std::vector<size_t>(kReaders, kSize), ReadAllAtOnce(m_server.Port(), request, kReaders));
  std::atomic<size_t> peak{0};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done.load()) {
      const size_t now = ResidentBytes();
      if (now > peak.load()) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const size_t before = ResidentBytes();
  const std::vector<size_t> received = ReadAllAtOnce(m_server.Port(), request, kReaders);
  done = true;
  sampler.join();
  EXPECT_EQ(std::vector<size_t>(kReaders, kSize), received);
  EXPECT_LT(peak.load(), before + (size_t{64} << 20)) << "before " << before << ", at most " << peak.load();
  EXPECT_LT(ResidentBytes(), before + (size_t{16} << 20));
}

// A server that cannot start for want of descriptors says so: whichever step runs out, its
// line names the system's reason, so that a starved start is not read as a port held by
// another program.
TEST(WebServer, AStartOutOfDescriptorsSaysWhy) {
  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  const int spare = open("/dev/null", O_RDONLY);
  ASSERT_GE(spare, 0);
  {
    // One start with descriptors to spare first: the sanitizers' checks of a type seen for the
    // first time need a descriptor of their own, which the starved starts below do not leave.
    web::WebServer warm;
    ASSERT_TRUE(warm.Start(Loopback()));
  }
  int failed = 0;
  for (int free = 0; free <= 48; free += 2) {
    SCOPED_TRACE("descriptors free: " + std::to_string(free));
    LogLines log;
    web::WebServer server;
    rlimit few = before;
    const auto open = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    few.rlim_cur = static_cast<rlim_t>(open) + 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &few));
    std::vector<int> taken;
    for (int fd; (fd = dup(spare)) >= 0;) taken.push_back(fd);
    for (int i = 0; i < free && !taken.empty(); ++i) {
      close(taken.back());
      taken.pop_back();
    }
    const bool started = server.Start(Loopback());
    for (int fd : taken) close(fd);
    setrlimit(RLIMIT_NOFILE, &before);
    if (started) continue;
    ++failed;
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("web server: cannot") == 0 && l.find(std::strerror(EMFILE)) != std::string::npos;
    })) << (lines.empty() ? std::string("nothing logged") : lines.back());
  }
  close(spare);
  EXPECT_GE(failed, 1);
}

// The process's descriptor table, in slots (it grows by doubling and never shrinks).
long DescriptorSlots() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("FDSize:", 0) == 0) return std::atol(line.c_str() + 7);
  return -1;
}

// A started server's descriptor table holds every socket its places and their allowance may
// take, beside what the process has open: grown while the serving threads share it, it held
// every one's accept up for tens of milliseconds at each doubling during a siege's first
// second, and the kernel's queue overflowed meanwhile.
TEST(WebServer, DescriptorTableHoldsEveryPlaceFromTheStart) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  const web::WebOccupancy places = server.Places();
  const int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(spare, 0);
  const long slots = DescriptorSlots();
  ASSERT_GT(slots, 0);
  std::vector<int> taken;
  for (unsigned i = 0; i < places.ceiling + places.allowance; ++i) {
    const int fd = dup(spare);
    if (fd < 0) break;
    taken.push_back(fd);
  }
  const long after = DescriptorSlots();
  for (int fd : taken) close(fd);
  close(spare);
  EXPECT_EQ(places.ceiling + places.allowance, taken.size());
  EXPECT_EQ(slots, after) << "the table grew while the places' sockets were taken";
}

// A start makes its room in the descriptor table beside a thread that holds and gives back
// descriptors at the very slots it makes room at: it takes a free slot of its own and closes
// only that, so the other thread's descriptors stay open and its own.
TEST(WebServer, DescriptorRoomLeavesAnotherThreadsDescriptorsAlone) {
  unsigned highest = 0;
  {
    web::WebServer first;
    ASSERT_TRUE(first.Start(Loopback()));
    highest = first.Places().ceiling + first.Places().allowance + 256;
  }
  const int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(spare, 0);
  struct stat nul {};
  ASSERT_EQ(0, fstat(spare, &nul));
  std::atomic<bool> stop{false};
  std::atomic<int> turns{0}, lost{0};
  std::thread holder([&] {
    while (!stop.load()) {
      std::vector<int> held;
      for (unsigned slot = highest > 8 ? highest - 8 : 0; slot <= highest; ++slot) {
        const int fd = fcntl(spare, F_DUPFD_CLOEXEC, static_cast<int>(slot));
        if (fd >= 0) held.push_back(fd);
      }
      std::this_thread::yield();
      for (int fd : held) {
        struct stat now {};
        if (fstat(fd, &now) != 0 || now.st_rdev != nul.st_rdev) ++lost;
        close(fd);
      }
      ++turns;
    }
  });
  bool started = true;
  for (int i = 0; i < 20 && started; ++i) {
    web::WebServer server;
    started = server.Start(Loopback());
  }
  while (started && turns.load() < 20) std::this_thread::yield();
  stop = true;
  holder.join();
  close(spare);
  EXPECT_TRUE(started);
  EXPECT_EQ(0, lost.load());
}

// Behind the proxy the client is the last address of every X-Forwarded-For line together:
// a client's own line before the proxy's counts for nothing.
TEST(WebServer, ForwardedAddressComesFromEveryLine) {
  web::WebSettings s = Loopback();
  s.user = "admin";
  s.passwordHash = HashOf("right-pw");
  s.reverseProxy = "127.0.0.1";
  web::WebServer server;
  ASSERT_TRUE(server.Start(s));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  LogLines log;
  int fd = ConnectTo(server.Port());
  ASSERT_TRUE(SendText(fd, "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                               "\r\nAuthorization: " + Basic("admin:guess") +
                               "\r\nX-Forwarded-For: 203.0.113.9\r\nX-Forwarded-For: 10.0.0.1, 198.51.100.4\r\n\r\n"));
  const std::string answer = ReceiveSome(fd);
  EXPECT_EQ(0u, answer.rfind("HTTP/1.1 401", 0)) << answer.substr(0, 80);
  close(fd);
  EXPECT_EQ(std::vector<std::string>{"web server: wrong user name or password from 198.51.100.4 (1 time recently)"},
            log.Lines());
}

// A port another server listens on, or holds while it starts, is refused with the reason on
// the log; one whose last server stopped with the ends of the connections it closed still
// held by the system is taken again at once.
TEST(WebServer, PortIsNeverShared) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held while it starts" : "listened on");
    web::WebServer first;
    ASSERT_TRUE(held ? first.StartHeld(Loopback()) : first.Start(Loopback()));
    web::WebSettings same = Loopback();
    same.port = first.Port();
    std::vector<std::string> logged;
    web::SetLogSink([&](const std::string& line) { logged.push_back(line); });
    web::WebServer second;
    EXPECT_FALSE(second.Start(same));
    web::SetLogSink(nullptr);
    ASSERT_EQ(1u, logged.size());
    EXPECT_NE(std::string::npos, logged[0].find("cannot listen on 127.0.0.1:" + std::to_string(same.port)));
    EXPECT_TRUE(first.Open());
  }
  web::WebSettings again = Loopback();
  {
    web::WebServer before;
    ASSERT_TRUE(before.Start(Loopback()));
    before.ExportTags("/TAV", {{"Echo", &EchoTag}});
    again.port = before.Port();
    // Closed by the server after its answer: the server's end of it lingers after the stop.
    const int fd = ConnectTo(before.Port());
    ASSERT_TRUE(SendText(fd, "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(before.Port()) +
                                 "\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(0u, ReadToEnd(fd).rfind("HTTP/1.1 200", 0));
    close(fd);
  }
  web::WebServer restarted;
  EXPECT_TRUE(restarted.Start(again));
}

TEST(WebServer, WarnsWhenOtherMachinesCanReachIt) {
  std::vector<std::string> logged;
  web::SetLogSink([&](const std::string& line) {
    if (line.find("web server: stopped serving") == std::string::npos) logged.push_back(line);
  });
  {
    web::WebServer loopback;
    ASSERT_TRUE(loopback.Start(Loopback()));
  }
  EXPECT_TRUE(logged.empty());
  web::WebSettings everywhere = Loopback();
  everywhere.bindAddress = "0.0.0.0";
  web::WebServer server;
  ASSERT_TRUE(server.Start(everywhere));
  web::SetLogSink(nullptr);
  ASSERT_EQ(1u, logged.size());
  EXPECT_NE(std::string::npos, logged[0].find("0.0.0.0:" + std::to_string(server.Port()) + ", which other machines can reach"));
}

TEST(WebConnectionPool, GrowsToItsCeilingThenQueues) {
  web::ConnectionPool pool(2);
  std::mutex lock;
  std::condition_variable changed;
  int running = 0, finished = 0;
  bool release = false;
  auto task = [&] {
    std::unique_lock l(lock);
    ++running;
    changed.notify_all();
    changed.wait(l, [&] { return release; });
    ++finished;
  };
  for (int i = 0; i < 3; ++i) pool.enqueue(task);
  {
    std::unique_lock l(lock);
    ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(10), [&] { return running == 2; }));
  }
  EXPECT_EQ(2u, pool.Threads());  // the third waits for a free thread
  {
    std::lock_guard l(lock);
    EXPECT_EQ(2, running);
    release = true;
  }
  changed.notify_all();
  pool.shutdown();  // runs what is queued, then joins
  EXPECT_EQ(3, finished);
  pool.enqueue(task);  // dropped after shutdown
  EXPECT_EQ(0u, pool.Threads());
}

// Waiting work is taken by turns among its keys (client addresses): a request of another
// address waits behind one of a crowd's, not behind all of them.
TEST(WebConnectionPool, TakesKeysByTurns) {
  web::ConnectionPool pool(1);
  std::mutex lock;
  std::condition_variable changed;
  bool running = false, release = false;
  std::vector<std::string> order;  // guarded by lock
  pool.enqueue([&] {
    std::unique_lock l(lock);
    running = true;
    changed.notify_all();
    changed.wait(l, [&] { return release; });
  });
  {
    std::unique_lock l(lock);
    ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(10), [&] { return running; }));
  }
  auto note = [&](std::string name) {
    return [&, name] {
      std::lock_guard l(lock);
      order.push_back(name);
    };
  };
  for (int i = 0; i < 4; ++i) pool.enqueue(note("crowd" + std::to_string(i)), "127.0.3.1");
  pool.enqueue(note("other"), "127.0.0.1");
  {
    std::lock_guard l(lock);
    release = true;
  }
  changed.notify_all();
  pool.shutdown();
  EXPECT_EQ((std::vector<std::string>{"crowd0", "other", "crowd1", "crowd2", "crowd3"}), order);
}

// Newcomers are served until a stop begins, then refused: by the kernel, reset while they
// waited to be taken, or answered 503. Whether they are, after a generous while at most.
bool NewcomersRefusedSoon(int port, const std::string& host) {
  for (int i = 0; i < 600; ++i) {
    const int fd = ConnectTo(port);
    std::string answer;
    if (fd >= 0 && SendText(fd, "GET /TAV/Echo HTTP/1.1\r\n" + host + "\r\n")) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) > 0) answer = ReceiveSome(fd);
    }
    if (fd >= 0) close(fd);
    if (answer.rfind("HTTP/1.1 200", 0) != 0) {
      EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 503", 0) == 0) << answer.substr(0, 80);
      return true;
    }
  }
  return false;
}

// A stop while a tag is still working writes that tag's answer before the connections
// close (it was dropped), and a newcomer meanwhile is refused at once or answered 503
// (it waited for nothing).
TEST(WebServer, StopDeliversTheAnswersUnderWay) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  std::promise<void> begun, release;
  std::shared_future<void> released = release.get_future().share();
  server.ExportTags("/TAV", {{"Slow", [&](const web::TagRequest&, web::TagWriter& out) {
                                begun.set_value();
                                released.wait();
                                out.Write("purged=1;");
                                return 0;
                              }},
                             {"Echo", &EchoTag}});
  const int port = server.Port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const int slow = ConnectTo(port);
  ASSERT_TRUE(SendText(slow, "GET /TAV/Slow HTTP/1.1\r\n" + host + "\r\n"));
  begun.get_future().wait();
  auto stopped = std::async(std::launch::async, [&] { server.Shutdown(); });
  bool releasedYet = false;
  auto releaseOnce = [&] {
    if (!releasedYet) release.set_value();
    releasedYet = true;
  };
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } finally{releaseOnce};

  EXPECT_TRUE(NewcomersRefusedSoon(port, host));
  EXPECT_EQ(std::future_status::timeout, stopped.wait_for(std::chrono::milliseconds(0)));
  releaseOnce();
  std::string answer;
  EXPECT_TRUE(ClosedByServer(slow, &answer));
  close(slow);
  EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << answer.substr(0, 80);
  EXPECT_NE(std::string::npos, answer.find("purged=1;")) << answer;
  EXPECT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(30)));
}

// A request whose head came before the stop and whose body finishes after it is read and
// answered (or refused 503), never closed without a word; the stop waits for it and says on
// the web log what was under way.
TEST(WebServer, StopAnswersARequestWhoseBodyFinishesAfterIt) {
  LogLines log;
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const int port = server.Port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const int poster = ConnectTo(port);
  ASSERT_GE(poster, 0);
  ASSERT_TRUE(SendText(poster, "POST /TAV/Echo HTTP/1.1\r\n" + host +
                                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\nk=v"));
  for (int i = 0; i < 1000 && server.Places().open < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto stopped = std::async(std::launch::async, [&] { server.Shutdown(); });
  // The stop has begun once newcomers are refused.
  ASSERT_TRUE(NewcomersRefusedSoon(port, host));
  ASSERT_TRUE(SendText(poster, "&k2=v2"));
  std::string answer;
  EXPECT_TRUE(ClosedByServer(poster, &answer));
  close(poster);
  const bool served = answer.rfind("HTTP/1.1 200", 0) == 0;
  EXPECT_TRUE(served || answer.rfind("HTTP/1.1 503", 0) == 0) << answer.substr(0, 80);
  if (served) {
    EXPECT_NE(std::string::npos, answer.find("p=\"k=v&k2=v2\";")) << answer;
  }
  ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(30)));
  // Its head read before the stop, it was under way then.
  const std::regex stop("web server: stopped serving port " + std::to_string(port) +
                        // Beside it, the newcomers asking whether the stop had begun were answered,
                        // closed idle after, or refused.
                        (served ? ": [1-9]\\d* requests? under way at the stop; [1-9]\\d* answered, 0 cut mid-body, "
                                  "\\d+ connections? closed idle, \\d+ refused 503 \\(Retry-After\\)"
                                : ": \\d+ requests? under way at the stop; \\d+ answered, 0 cut mid-body, "
                                  "\\d+ connections? closed idle, [1-9]\\d* refused 503 \\(Retry-After\\)"));
  const auto lines = log.Lines();
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, stop); }));
}

// Connections the kernel holds unaccepted at a stop (here a server never opened) were made,
// and their clients sent their requests: each reads a 503 with Retry-After (the listening
// socket's shutdown reset them all), and the stop line counts them.
// Makes this process's socket bound to `port` (and not listening) listen.
bool ListenOnBoundPort(int port) {
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET ||
        ntohs(a.sin_port) != port || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening)
      continue;
    return listen(fd, 128) == 0;
  }
  return false;
}

TEST(WebServer, StopAnswersTheConnectionsTheKernelHeld) {
  LogLines log;
  web::WebServer server;
  ASSERT_TRUE(server.StartHeld(Loopback()));
  // A held server does not listen yet. Its bound socket made to listen here stands for a
  // queue the serving threads have not reached (a crowd's newcomers): what the kernel holds
  // at the stop, never taken by a lane.
  ASSERT_TRUE(ListenOnBoundPort(server.Port()));
  const std::string request = "GET /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n";
  std::vector<int> waiting;
  for (int i = 0; i < 20; ++i) {
    waiting.push_back(ConnectTo(server.Port()));
    ASSERT_TRUE(SendText(waiting.back(), request));
  }
  server.Shutdown();
  for (int fd : waiting) {
    std::string answer;
    EXPECT_TRUE(ClosedByServer(fd, &answer));
    EXPECT_EQ(0u, answer.rfind("HTTP/1.1 503", 0)) << answer.substr(0, 80);
    EXPECT_NE(std::string::npos, answer.find("\r\nRetry-After: ")) << answer;
    char c;
    EXPECT_EQ(0, recv(fd, &c, 1, 0)) << std::strerror(errno);  // an end, not a reset
    close(fd);
  }
  const auto lines = log.Lines();
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.find(": 0 requests under way at the stop; 0 answered, 0 cut mid-body, 0 connections closed "
                            "idle, 20 refused 503 (Retry-After)") != std::string::npos;
            }));
}

// A body that stalls at a stop is answered 503 once the stop's time for answers is over,
// even where that is longer than the idle time (the library closed it with no byte at the
// idle time, and the stop said "all answered").
TEST(WebServer, StopRefusesABodyStalledPastTheIdleTime) {
  LogLines log;
  web::WebServer::Limits limits;
  limits.idleSeconds = 1;
  limits.answersAtStop = std::chrono::seconds(2);
  web::WebServer server(limits);
  ASSERT_TRUE(server.Start(Loopback()));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  const int port = server.Port();
  const int poster = ConnectTo(port);
  ASSERT_TRUE(SendText(poster, "POST /TAV/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                   "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\nk=v"));
  ASSERT_TRUE(Eventually([&] { return server.Places().open == 1 && ServerUnread(poster, port) == 0; }));
  auto stopped = std::async(std::launch::async, [&] { server.Shutdown(); });
  std::string answer;
  EXPECT_TRUE(ClosedByServer(poster, &answer));
  close(poster);
  ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(0u, answer.rfind("HTTP/1.1 503", 0)) << answer.substr(0, 80);
  EXPECT_NE(std::string::npos, answer.find("\r\nRetry-After: ")) << answer;
  const auto lines = log.Lines();
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.find(": 1 request under way at the stop; 0 answered, 0 cut mid-body, 0 connections closed "
                            "idle, 1 refused 503 (Retry-After)") != std::string::npos;
            }))
      << (lines.empty() ? std::string() : lines.back());
}

// A loopback connection whose receive buffer is `bytes` (the window then stays that small).
int ConnectWithReceiveBuffer(int port, const char* from, int bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A stop under a crowd of connections in every state: kept alive between requests, a head
// half sent, a body half sent, a request waiting for (or held by) a handler thread, and an
// answer being read fast or not at all. No client reads a reset, every one that had sent its
// head reads its whole answer or a 503 with Retry-After and Connection: close (a stop gave
// up to 212 bare closes, 168 resets and 143 503s without Retry-After), and the stop line
// counts what the clients read.
TEST(WebServer, StopUnderACrowdAnswersEveryConnectionAndCountsWhatItDid) {
  LogLines log;
  web::WebServer::Limits limits;
  limits.answersAtStop = std::chrono::seconds(2);
  // However slow the machine, nothing is closed for its time before the stop.
  limits.idleSeconds = 60;
  limits.requestTime = std::chrono::seconds(60);
  web::WebServer server(limits);
  ASSERT_TRUE(server.Start(Loopback()));
  TempDir dir;
  // Larger than what the kernel holds of an answer (the server's send buffer grows to 4 MB,
  // the readers' windows are fixed small): it is whole only once read.
  const size_t bigSize = 8u << 20;
  dir.Write("htm/big.bin", std::string(bigSize, 'b'));
  server.RegisterStaticFolder("/TAV", dir.path() + "/htm", nullptr);
  std::mutex lock;
  std::condition_variable changed;
  int blocked = 0;
  bool released = false;
  auto release = [&] {
    {
      std::lock_guard held(lock);
      released = true;
    }
    changed.notify_all();
  };
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } finally{release};
  server.ExportTags("/TAV", {{"Block",
                              [&](const web::TagRequest&, web::TagWriter& out) {
                                std::unique_lock held(lock);
                                ++blocked;
                                changed.notify_all();
                                changed.wait(held, [&] { return released; });
                                out.Write("blocked");
                                return 0;
                              }},
                             {"Echo", &EchoTag}});
  const int port = server.Port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  enum Kind { Idle, HalfHead, HalfBody, Handler, FastReader, SlowReader };
  struct Client {
    int fd;
    Kind kind;
    std::string got;
    bool ended = false;
    bool reset = false;
  };
  std::vector<Client> clients;
  int n = 0;
  auto from = [&] { return "127.0.1." + std::to_string(1 + n++ % 16); };
  auto add = [&](Kind kind, int fd) {
    ASSERT_GE(fd, 0);
    clients.push_back(Client{fd, kind, {}});
  };
  // The readers' answers are under way, their heads read, before the handler threads are held.
  for (int i = 0; i < 15; ++i) {
    const Kind kind = i < 5 ? FastReader : SlowReader;
    add(kind, ConnectWithReceiveBuffer(port, from().c_str(), kind == FastReader ? 65536 : 8192));
    ASSERT_TRUE(SendText(clients.back().fd, "GET /TAV/big.bin HTTP/1.1\r\n" + host + "\r\n"));
    while (clients.back().got.find("\r\n\r\n") == std::string::npos) {
      const std::string more = ReceiveSome(clients.back().fd);
      ASSERT_FALSE(more.empty());
      clients.back().got += more;
    }
  }
  for (int i = 0; i < 60; ++i) {
    add(Idle, ConnectTo(port, from().c_str()));
    ASSERT_TRUE(SendText(clients.back().fd, "GET /TAV/Echo HTTP/1.1\r\n" + host + "\r\n"));
    ASSERT_EQ(0u, ReadAnswer(clients.back().fd).rfind("HTTP/1.1 200", 0));
  }
  for (int i = 0; i < 60; ++i) {
    add(HalfHead, ConnectTo(port, from().c_str()));
    ASSERT_TRUE(SendText(clients.back().fd, "GET /TAV/Echo HTTP/1.1\r\n" + host));
  }
  for (int i = 0; i < 60; ++i) {
    add(HalfBody, ConnectTo(port, from().c_str()));
    ASSERT_TRUE(SendText(clients.back().fd, "POST /TAV/Echo HTTP/1.1\r\n" + host +
                                                "Content-Type: application/x-www-form-urlencoded\r\n"
                                                "Content-Length: 100\r\n\r\nk=v&more="));
  }
  for (int i = 0; i < 70; ++i) {
    add(Handler, ConnectTo(port, from().c_str()));
    ASSERT_TRUE(SendText(clients.back().fd, "GET /TAV/Block HTTP/1.1\r\n" + host + "\r\n"));
  }
  {
    std::unique_lock held(lock);
    ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(30), [&] { return blocked == 64; }));
  }
  ASSERT_TRUE(Eventually([&] { return server.Places().open == clients.size(); })) << server.Places().open;

  auto stopped = std::async(std::launch::async, [&] { server.Shutdown(); });
  auto endedAll = [&](Kind kind) {
    return std::all_of(clients.begin(), clients.end(), [&](const Client& c) { return c.kind != kind || c.ended; });
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool handlersFree = false;
  while (!std::all_of(clients.begin(), clients.end(), [](const Client& c) { return c.ended; }) &&
         std::chrono::steady_clock::now() < until) {
    // The fast readers read once the stop has begun (the idle connections are closed), the
    // slow ones only once it is over.
    const bool idleClosed = endedAll(Idle);
    const bool over = stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    std::vector<pollfd> polled;
    std::vector<Client*> of;
    for (Client& c : clients) {
      if (c.ended || (c.kind == FastReader && !idleClosed) || (c.kind == SlowReader && !over)) continue;
      polled.push_back(pollfd{c.fd, POLLIN, 0});
      of.push_back(&c);
    }
    if (poll(polled.data(), polled.size(), 10) <= 0) continue;
    for (size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      Client& c = *of[i];
      char buf[65536];
      const ssize_t got = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (got > 0) {
        c.got.append(buf, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      c.reset = got < 0;
      c.ended = true;
      close(c.fd);
    }
    if (!handlersFree && endedAll(Handler)) {
      handlersFree = true;
      release();
    }
  }
  ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(30)));

  unsigned answered = 0, cut = 0, closedIdle = 0, refused = 0;
  for (const Client& c : clients) {
    SCOPED_TRACE(std::to_string(c.kind) + " [" + c.got.substr(0, 60) + "]");
    EXPECT_TRUE(c.ended);
    EXPECT_FALSE(c.reset);
    if (c.kind == Idle) {
      EXPECT_TRUE(c.got.empty());
      ++closedIdle;
      continue;
    }
    if (c.kind == FastReader || c.kind == SlowReader) {
      ASSERT_EQ(0u, c.got.rfind("HTTP/1.1 200", 0));
      const size_t body = c.got.size() - (c.got.find("\r\n\r\n") + 4);
      ++(body == bigSize ? answered : cut);
      // A reader whose answer is whole is then closed between requests; one that read
      // nothing until the stop was over cannot have had it whole.
      if (body == bigSize) ++closedIdle;
      if (c.kind == SlowReader) EXPECT_LT(body, bigSize);
      continue;
    }
    EXPECT_EQ(0u, c.got.rfind("HTTP/1.1 503", 0));
    EXPECT_NE(std::string::npos, c.got.find("\r\nRetry-After: "));
    EXPECT_NE(std::string::npos, c.got.find("\r\nConnection: close\r\n"));
    ++refused;
  }
  const std::regex stop("web server: stopped serving port " + std::to_string(port) +
                        ": \\d+ requests? under way at the stop; " + std::to_string(answered) + " answered, " +
                        std::to_string(cut) + " cut mid-body, " + std::to_string(closedIdle) +
                        " connections closed idle, " + std::to_string(refused) + " refused 503 \\(Retry-After\\)");
  const auto lines = log.Lines();
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, stop); }))
      << (lines.empty() ? std::string() : lines.back());
}

// Wrong passwords counted in the log window but not yet logged are logged at the stop: every
// try is told (one address of 10,001 was).
TEST(WebServer, StopLogsTheRefusedPasswordsNotYetLogged) {
  web::WebSettings s = Loopback();
  s.user = "admin";
  s.passwordHash = HashOf("right-pw");
  s.reverseProxy = "127.0.0.1";
  LogLines log;
  web::WebServer server;  // the services' log window, a minute
  ASSERT_TRUE(server.Start(s));
  server.ExportTags("/TAV", {{"Echo", &EchoTag}});
  httptest::Client client("127.0.0.1", server.Port());
  client.SetReadTimeout(30, 0);
  const int kGuesses = 12;
  for (int i = 0; i < kGuesses; ++i) {
    auto res = client.Get("/TAV/Echo", {{"Authorization", Basic("admin:guess" + std::to_string(i))},
                                        {"X-Forwarded-For", "10.0.0." + std::to_string(i + 1)}});
    ASSERT_TRUE(res);
    EXPECT_EQ(401, res->status);
  }
  EXPECT_LT(RefusedTries(log.Lines()).tries, kGuesses);
  server.Shutdown();
  const RefusedTries told(log.Lines());
  EXPECT_EQ(kGuesses, told.tries);
  EXPECT_EQ(kGuesses, told.checked);
}

TEST(WebServer, WaitsForShutdownSignalAndStops) {
  web::WebServer server;
  ASSERT_TRUE(server.Start(Loopback()));
  int port = server.Port();
  auto waiter = std::async(std::launch::async, [&] { server.WaitForShutdown(); });
  EXPECT_EQ(std::future_status::timeout, waiter.wait_for(std::chrono::milliseconds(20)));
  server.SignalShutdown();
  EXPECT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(2)));
  server.Shutdown();
  server.Shutdown();
  httptest::Client client("127.0.0.1", port);
  client.SetConnectionTimeout(1, 0);
  EXPECT_FALSE(client.Get("/TAV/x"));

  web::WebServer second;
  EXPECT_FALSE(second.Start([] {
    web::WebSettings s;
    s.bindAddress = "203.0.113.1";  // not an address of this machine: binding fails
    s.port = 0;
    return s;
  }()));
}

// A loopback listener that accepts connections and never answers.
class SilentListener {
 public:
  SilentListener() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_fd, 4);
    socklen_t len = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
  }
  ~SilentListener() { close(m_fd); }
  int port() const { return m_port; }

 private:
  int m_fd;
  int m_port;
};

int FreePort() {
  SilentListener l;
  return l.port();
}

// A receiver standing in for the management server's: takes posts to /tvxevent.
struct Receiver {
  tavtest::TestHttpServer server{[](const tavtest::TestHttpRequest& request) {
    if (request.method != "POST" || request.path != "/tvxevent") return tavtest::TestHttpAnswer::Of(404, "");
    return tavtest::TestHttpAnswer::Of(202, "taken", {"X-Receiver: yes", "Content-Type: text/plain"});
  }};
  const int port = server.Port();
};

TEST(WebEventClient, PostsToTheLocalReceiver) {
  Receiver receiver;
  web::EventClient client(receiver.port);
  auto r = client.Post("/tvxevent", "text/xml", "<event/>", {"TvxEventCategory:RUXEvent\r\n", "no colon here"});
  EXPECT_EQ(web::PostState::Answered, r.state);
  EXPECT_EQ(202, r.status);
  EXPECT_EQ("taken", r.body);
  EXPECT_NE(std::string::npos, r.headers.find("X-Receiver: yes\r\n"));
  const auto posts = receiver.server.Requests();
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("text/xml", posts[0].Header("Content-Type"));
  EXPECT_EQ("RUXEvent", posts[0].Header("TvxEventCategory"));
  EXPECT_EQ("<event/>", posts[0].body);
}

TEST(WebEventClient, GivesUpOnSilentOrMissingReceiver) {
  SilentListener silent;
  web::EventClient client(silent.port());
  client.SetTimeouts(std::chrono::milliseconds(200), std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  auto r = client.Post("/tvxevent", "text/xml", "<event/>", {});
  EXPECT_EQ(web::PostState::NoAnswer, r.state);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  web::EventClient nobody(FreePort());
  nobody.SetTimeouts(std::chrono::milliseconds(200), std::chrono::milliseconds(100));
  EXPECT_EQ(web::PostState::ConnectFailed, nobody.Post("/tvxevent", "text/xml", "x", {}).state);
}

TEST(WebSettings, ReadsServiceKeyWithDefaults) {
  tavtest::TempRegistry reg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web]\nEventPort=dword:5280\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV]\nPort=dword:9410\nBindAddress=0.0.0.0\n"
      "User=admin\nPasswordHash=$6$x$y\nReverseProxy=127.0.0.1\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAVTools]\nPort=70000\n");
  auto tav = web::WebSettings::Load("TAV");
  EXPECT_EQ(9410, tav.port);
  EXPECT_EQ("0.0.0.0", tav.bindAddress);
  EXPECT_EQ("admin", tav.user);
  EXPECT_EQ("$6$x$y", tav.passwordHash);
  EXPECT_EQ("127.0.0.1", tav.reverseProxy);
  auto tools = web::WebSettings::Load("TAVTools");
  EXPECT_EQ(8411, tools.port);
  EXPECT_EQ("127.0.0.1", tools.bindAddress);
  EXPECT_FALSE(tools.HasAccount());
  EXPECT_EQ("", tools.reverseProxy);
  EXPECT_EQ(5280, web::EventPort());
}

// The shim, driven the way the services drive it.
std::atomic<int> g_terminated{0};
int ShimVersion(KLUVExtensionVersion* v) {
  v->dwExtensionVersion = 4;
  std::strcpy(v->lpszExtensionDesc, "TAV");
  return 1;
}
uint32_t ShimProc(web::ExtensionControlBlock* ecb) { return PageHeaders(ecb); }
int ShimTerminate(uint32_t) {
  ++g_terminated;
  return 1;
}
int ShimTag(WebRequest* req, PageWriter write) {
  write(req, "method=\"%s\";query=\"%s\";posted=\"%s\";\n", req->pszMethod, req->pszQueryString, req->pszPostData);
  return 0;
}
std::vector<int> g_states;
int ShimPostCallback(KLUVClient* client) {
  static const char kLine[] = "TvxEventCategory:RUXEvent\r\n";
  int state = KLUVClientState(client);
  g_states.push_back(state);
  EXPECT_EQ(reinterpret_cast<void*>(&g_states), KLUVClientGetUserObject(client));
  if (state == KLUV_CLIENT_SEND_HEADERS) {
    uint32_t sent = 0;
    KLUVClientSendBytes(client, kLine, sizeof kLine - 1, &sent);
  } else if (state == KLUV_CLIENT_STATUS) {
    EXPECT_EQ(202, KLUVClientStatus(client));
  }
  return 1;
}

// While the service starts its port is held but takes nobody: a client is refused at once
// rather than queued where no one takes it (a crowd there overflowed the kernel's queue),
// and the first client once the tags are exported is answered from its tag.
TEST(WebShim, FirstRequestFindsTheTagsInPlace) {
  const int port = tavtest::FreeLoopbackPort();
  tavtest::TempRegistry reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV]\nPort=dword:" +
                            std::to_string(port) + "\n");
  web::SetServiceName("TAV");
  KLUVStartupRecord start{};
  start.dwSize = sizeof start;
  KLUVHandle handle = nullptr;
  KLUVStartupHTTPServer(&start, &handle);
  ASSERT_NE(nullptr, handle);
  errno = 0;
  EXPECT_EQ(-1, ConnectTo(port));
  EXPECT_EQ(ECONNREFUSED, errno);
  web::WebSettings same = Loopback();
  same.port = port;
  {
    web::SetLogSink([](const std::string&) {});
    web::WebServer other;
    EXPECT_FALSE(other.Start(same)) << "the port held while the service starts was taken";
    web::SetLogSink(nullptr);
  }
  static const KLUVHtmlTag kTags[] = {{"GetList", &ShimTag}, {nullptr, nullptr}};
  EXPECT_EQ(1, KLUVExportHtmlTags(handle, "/TAV", kTags));
  const int fd = ConnectTo(port);
  ASSERT_TRUE(SendText(fd, "GET /TAV/GetList?v=2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  const std::string answer = ReceiveSome(fd);
  EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << answer.substr(0, 80);
  EXPECT_NE(std::string::npos, answer.find("query=\"v=2\"")) << answer;
  close(fd);
  KLUVSignalShutdown(handle);
  KLUVShutdownHTTPServer(handle);
  web::SetServiceName("");
}

TEST(WebShim, RunsTheServiceSequence) {
  g_terminated = 0;
  Site site;
  Receiver receiver;
  const int port = tavtest::FreeLoopbackPort();
  tavtest::TempRegistry reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web]\nEventPort=dword:" +
                            std::to_string(receiver.port) + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV]\nPort=dword:" +
                            std::to_string(port) + "\n");
  web::SetServiceName("TAV");
  KLUVStartupRecord start{};
  start.dwSize = sizeof start;
  start.dwVersion = 2;
  std::strcpy(start.szMarketingName, "MarketingName: Workload Advisor Kit");
  KLUVHandle handle = nullptr;
  KLUVStartupHTTPServer(&start, &handle);
  ASSERT_NE(nullptr, handle);

  static const KLUVHomeMenu kMenu{12, "ENG", "<table></table>", {0, 0, 0}};
  KLUVIsapiExtension ext{};
  ext.dwSize = sizeof ext;
  std::strcpy(ext.szVirtualRoot, "/TAV");
  std::string folder = site.dir.path() + "\\htm";
  std::strcpy(ext.szFolder, folder.c_str());
  ext.dwFlags = 2;
  ext.pHomeMenu = &kMenu;
  ext.pfnGetExtensionVersion = &ShimVersion;
  ext.pfnHttpExtensionProc = &ShimProc;
  ext.pfnTerminateExtension = &ShimTerminate;
  EXPECT_EQ(1, KLUVRegisterIsapiExtension(handle, &ext));
  static const KLUVHtmlTag kTags[] = {{"GetList", &ShimTag}, {nullptr, nullptr}};
  EXPECT_EQ(1, KLUVExportHtmlTags(handle, "/TAV", kTags));

  httptest::Client client("127.0.0.1", port);
  auto page = client.Get("/TAV/images/a.gif");
  ASSERT_TRUE(page);
  EXPECT_EQ("image/gif", page->GetHeaderValue("Content-Type"));
  EXPECT_EQ("GIF89a", page->body);
  auto tag = client.Post("/TAV/GetList?v=1", "a=%41", "application/x-www-form-urlencoded");
  ASSERT_TRUE(tag);
  EXPECT_EQ("method=\"POST\";query=\"v=1\";posted=\"a=%41\";\n", tag->body);

  std::string eventFile = site.dir.Write("htm/1215.xml", "<event>x</event>");
  g_states.clear();
  EXPECT_EQ(1, KLUVClientPostUrl(handle, "http://localhost:280/tvxevent", "text/xml", eventFile.c_str(),
                                 &ShimPostCallback, &g_states));
  EXPECT_EQ((std::vector<int>{KLUV_CLIENT_SEND_HEADERS, KLUV_CLIENT_STATUS, KLUV_CLIENT_HEADER, KLUV_CLIENT_BODY}),
            g_states);
  const auto posts = receiver.server.Requests();
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("RUXEvent", posts[0].Header("TvxEventCategory"));
  EXPECT_EQ("<event>x</event>", posts[0].body);
  EXPECT_EQ("text/xml", posts[0].Header("Content-Type"));

  auto waiter = std::async(std::launch::async, [&] { return KLUVWaitForShutdown(handle); });
  EXPECT_EQ(1, KLUVSignalShutdown(handle));
  EXPECT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(2)));
  EXPECT_EQ(1, KLUVShutdownHTTPServer(handle));
  EXPECT_EQ(1, g_terminated.load());
  EXPECT_EQ(1, KLUVShutdownHTTPServer(handle));
  EXPECT_EQ(1, g_terminated.load());
  EXPECT_EQ(1, KLUVSignalShutdown(handle));  // a late stop request is harmless
  EXPECT_EQ(0, KLUVSignalShutdown(nullptr));

  // A port already taken gives no handle.
  KLUVHandle second = nullptr;
  SilentListener taken;
  tavtest::TempRegistry reg2("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV]\nPort=dword:" +
                             std::to_string(taken.port()) + "\n");
  KLUVStartupHTTPServer(&start, &second);
  EXPECT_EQ(nullptr, second);
  web::SetServiceName("");
}

}  // namespace

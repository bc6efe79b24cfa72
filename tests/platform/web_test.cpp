#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <memory>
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

// A folder "htm" with pages, an image, a link inside and one leading out to a secret.
struct Site {
  TempDir dir;
  std::string htm;
  Site() {
    htm = dir.path() + "/htm";
    dir.Write("htm/index.htm", "<html>index</html>");
    dir.Write("htm/images/a.gif", "GIF89a");
    dir.Write("htm/README", "plain");
    dir.Write("secret.txt", "top secret");
    fs::create_symlink("../secret.txt", htm + "/out.txt");
    fs::create_symlink(dir.path(), htm + "/up");
    fs::create_symlink("index.htm", htm + "/in.htm");
  }
};

web::WebSettings Loopback() {
  web::WebSettings s;
  s.port = 0;
  return s;
}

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
  web::WebServer m_server;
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

TEST_F(WebServerTest, ServesFilesOnlyFromInsideTheFolder) {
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
      {"/TAV/missing.htm", 404, nullptr, nullptr, nullptr},
      {"/TAV/images", 404, nullptr, nullptr, nullptr},
      {"/TAV/", 404, nullptr, nullptr, nullptr},
      {"/TAVX/index.htm", 404, nullptr, nullptr, nullptr},
      {"/index.htm", 404, nullptr, nullptr, nullptr},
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
  std::vector<std::string> logged;
  std::mutex logLock;
  web::SetLogSink([&](const std::string& line) {
    std::lock_guard lock(logLock);
    logged.push_back(line);
  });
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
  web::SetLogSink(nullptr);
  // Each wrong try is logged with the address and the count in its user name's window
  // (right credentials in between reset nothing), never the password.
  std::lock_guard lock(logLock);
  ASSERT_EQ(5u, logged.size());
  EXPECT_NE(std::string::npos, logged[0].find("from 127.0.0.1 (1 time recently)")) << logged[0];
  EXPECT_NE(std::string::npos, logged[2].find("from 127.0.0.1 (2 times recently)")) << logged[2];
  EXPECT_NE(std::string::npos, logged[4].find("from 127.0.0.1 (2 times recently)")) << logged[4];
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
  std::vector<std::string> logged;
  web::SetLogSink([&](const std::string& line) { logged.push_back(line); });
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(web::RequestGuard::Verdict::Allow,
              guard.Check("127.0.0.1", "GET", Basic("admin:right-pw"), "", "127.0.0.1:8410")) << i;
    EXPECT_EQ(web::RequestGuard::Verdict::Unauthorized,
              guard.Check("127.0.0.1", "GET", Basic("admin:guess" + std::to_string(i)), "", "127.0.0.1:8410"));
  }
  web::SetLogSink(nullptr);
  int wrongLines = 0, limitLines = 0;
  for (const auto& line : logged) {
    EXPECT_EQ(std::string::npos, line.find("guess")) << line;
    wrongLines += line.find("wrong user name or password from 127.0.0.1") != std::string::npos;
    limitLines += line.find("too many wrong passwords from 127.0.0.1") != std::string::npos;
  }
  EXPECT_EQ(5, wrongLines);  // the rest were refused without a check
  EXPECT_EQ(1, limitLines);
  EXPECT_NE(std::string::npos, logged[4].find("(5 times recently)")) << logged[4];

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
  std::mutex logLock;
  int checkedWrong = 0;
  web::SetLogSink([&](const std::string& line) {
    std::lock_guard lock(logLock);
    checkedWrong += line.find("wrong user name or password") != std::string::npos;
  });
  // One request's status; a connection over the address's cap is closed unanswered, and a
  // client tries again then, as a browser does.
  auto status = [&](const std::string& credentials) {
    httptest::Client c("127.0.0.1", m_server.Port());
    c.SetReadTimeout(30, 0);
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (auto res = c.Get("/TAV/Echo", {{"Authorization", Basic(credentials)}})) return res->status;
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
  web::SetLogSink(nullptr);
  EXPECT_EQ(100, refused.load());
  EXPECT_EQ(200, right);
  EXPECT_EQ(200, again);
  std::lock_guard lock(logLock);
  EXPECT_GE(checkedWrong, 5);
  EXPECT_LE(checkedWrong, 5 + static_cast<int>(took / std::chrono::seconds(12)));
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
      if (c.status == 403) EXPECT_EQ(std::string::npos, res->body.find("m=\""));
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

  // A chunked body is cut at the bound: refused, or its connection dropped.
  fd = ConnectTo(m_server.Port());
  ASSERT_TRUE(SendText(fd, "POST /TAV/Echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n"));
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  size_t chunked = 0;
  while (chunked < (8u << 20) && SendText(fd, size + chunk + "\r\n")) chunked += chunk.size();
  const std::string cut = ReceiveSome(fd);
  EXPECT_TRUE(cut.empty() || cut.rfind("HTTP/1.1 413", 0) == 0) << cut;
  close(fd);

  // The client writes the body to a connection the server has closed: it reads the refusal
  // when that came before the connection broke, and reports the failed send otherwise.
  auto post = m_client->Post("/TAV/Echo", "k=" + std::string(2 << 20, 'v'), "application/x-www-form-urlencoded");
  if (post) EXPECT_EQ(413, post->status) << post->body.size();  // or the connection was closed while sending
  auto after = m_client->Get("/TAV/Echo?still=1");
  ASSERT_TRUE(after);
  EXPECT_EQ(200, after->status);
}

TEST(WebServer, PortIsNeverShared) {
  web::WebServer first;
  ASSERT_TRUE(first.Start(Loopback()));
  web::WebSettings same = Loopback();
  same.port = first.Port();
  std::vector<std::string> logged;
  web::SetLogSink([&](const std::string& line) { logged.push_back(line); });
  web::WebServer second;
  EXPECT_FALSE(second.Start(same));
  web::SetLogSink(nullptr);
  ASSERT_EQ(1u, logged.size());
  EXPECT_NE(std::string::npos, logged[0].find("cannot listen on 127.0.0.1:" + std::to_string(same.port)));
}

TEST(WebServer, WarnsWhenOtherMachinesCanReachIt) {
  std::vector<std::string> logged;
  web::SetLogSink([&](const std::string& line) { logged.push_back(line); });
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

TEST(WebShim, RunsTheServiceSequence) {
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

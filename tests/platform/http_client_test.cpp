/*
 * Runs HttpClient over real loopback connections and checks what it returns and what reaches the
 * other end. Each test gives TestHttpServer a handler that builds the answer to a request, from
 * raw bytes to plain silence, and then compares the client's result with the expected error,
 * status, body or headers. The server also records the requests and counts its connections, which
 * lets the later tests check the sent headers and how often a connection is reused. Two of the
 * tests walk a table of cases and make a new server and client for each row, so no connection or
 * count carries over.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/web/http_client.h"
#include "tests/fakes/test_http_server.h"

namespace httpclienttest {

using platform::web::HttpClient;
using platform::web::HttpError;
using tavtest::TestHttpAnswer;
using tavtest::TestHttpRequest;
using tavtest::TestHttpServer;

// One scripted answer and the result the client must make of it. In rows that expect an error,
// status and body are fillers, since the test stops comparing after the error.
struct AnswerCase {
  const char* name;
  const char* method;
  std::string raw;  // what the server writes
  bool close;       // and whether it hangs up then
  HttpError error;
  int status;
  std::string body;
  const char* header = "";  // a header the answer must carry: name, then its value
  const char* value = "";
};

// Rows with close set to false leave the connection open, so the client has to find the end of the
// answer from the length, the chunks, the status or the method. Chunk sizes are hexadecimal: "A"
// announces the ten bytes 0123456789. In the row with the overlong chunk, size 2 covers "ab", and
// "c" then stands where the line end belongs.
const AnswerCase kAnswers[] = {
    {"content length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A:  b \r\n\r\nhello", false, HttpError::None,
     200, "hello", "x-a", "b"},
    {"chunked, with an extension and a trailer", "GET",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n",
     false, HttpError::None, 200, "hello world", "X-Trailer", "t"},
    {"chunked, bare line feeds", "GET", "HTTP/1.1 200 OK\nTransfer-Encoding: Chunked\n\nA\n0123456789\n0\n\n", false,
     HttpError::None, 200, "0123456789"},
    {"to the end of the connection", "GET", "HTTP/1.0 200 OK\r\n\r\nall of it", true, HttpError::None, 200, "all of it"},
    {"interim answer first", "POST", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
     false, HttpError::None, 201, "ok"},
    {"no content", "GET", "HTTP/1.1 204 No Content\r\n\r\n", false, HttpError::None, 204, ""},
    {"head announces a body it does not send", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false,
     HttpError::None, 200, "", "Content-Length", "5"},
    {"hangs up in the body", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel", true, HttpError::Closed, 0, ""},
    {"hangs up in a chunk", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhe", true,
     HttpError::Closed, 0, ""},
    {"hangs up in the head", "GET", "HTTP/1.1 200 OK\r\nContent-Le", true, HttpError::Closed, 0, ""},
    {"hangs up without a word", "GET", "", true, HttpError::Closed, 0, ""},
    {"not HTTP", "GET", "SSH-2.0-Other\r\n\r\n", true, HttpError::BadAnswer, 0, ""},
    {"two lengths", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false,
     HttpError::BadAnswer, 0, ""},
    {"chunk longer than it says", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
     false, HttpError::BadAnswer, 0, ""},
    {"length beyond what the client takes", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\nx", false,
     HttpError::BadAnswer, 0, ""},
};

TEST(HttpClient, ReadsEveryWayAnAnswerEnds) {
  for (const auto& c : kAnswers) {
    SCOPED_TRACE(c.name);
    TestHttpServer server([&](const TestHttpRequest&) {
      TestHttpAnswer a;
      a.raw = c.raw;
      a.close = c.close;
      return a;
    });
    HttpClient client("127.0.0.1", server.Port());
    // With keep-alive on, the client can't count on the server closing the connection to mark the
    // end of an answer.
    client.SetKeepAlive(true);
    const auto result = client.Send(c.method, "/x", {}, std::string(c.method) == "POST" ? "a=1" : "");
    EXPECT_EQ(c.error, result.error) << platform::web::HttpErrorName(result.error);
    if (c.error != HttpError::None) continue;
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.body, result.body);
    // Rows that name no header keep the default "", whose first character is the terminator, so
    // the lookup is skipped. The first row asks for "x-a" although "X-A" was sent, and expects the
    // blanks around "b" to be gone.
    if (*c.header) {
      EXPECT_EQ(c.value, result.Header(c.header));
    }
  }
}

TEST(HttpClient, GivesUpOnASilentServerAndOnNobody) {
  TestHttpServer silent([](const TestHttpRequest&) {
    TestHttpAnswer a;
    a.silent = true;
    return a;
  });
  HttpClient client("127.0.0.1", silent.Port());
  client.SetTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpError::Timeout, client.Get("/").error);
  // The bound is far above both timeouts, so a slow machine passes while a client that hangs on
  // for long fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  // A port nobody listens on: the listener's port once it is closed.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing the address leaves the port at 0, which makes bind pick a free one; getsockname then
  // reads back which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len));
  close(fd);
  // The socket address holds the port in network byte order, hence ntohs.
  HttpClient nobody("127.0.0.1", ntohs(a.sin_port));
  EXPECT_EQ(HttpError::Connect, nobody.Get("/").error);
}

TEST(HttpClient, SendsTheRequestAsAsked) {
  TestHttpServer server([](const TestHttpRequest&) { return TestHttpAnswer::Of(200, "fine"); });
  HttpClient client("localhost", server.Port());  // a host name, resolved
  // The password has a colon of its own. Basic credentials split at the first colon, so it must
  // pass through unchanged into the encoded header checked below.
  client.SetBasicAuth("admin", "s3cret:pw");
  auto result = client.Post("/TAV/Echo?x=1", "a=1&b=2", "application/x-www-form-urlencoded", {{"X-Extra", "e"}});
  ASSERT_EQ(HttpError::None, result.error) << platform::web::HttpErrorName(result.error);
  EXPECT_EQ("fine", result.body);
  // A request's own credentials and host stand; no Content-Length for a GET without a body.
  ASSERT_TRUE(client.Get("/plain", {{"Authorization", "Bearer t"}, {"Host", "elsewhere:1"}}));
  // A line break in a header would start a header (or a request) nobody asked for.
  EXPECT_EQ(HttpError::BadRequest, client.Get("/x", {{"X-Evil", "a\r\nX-Injected: 1"}}).error);
  EXPECT_EQ(HttpError::BadRequest, client.Get("/x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /").error);

  const auto requests = server.Requests();
  // Four calls were made but only two requests may arrive: the two with line breaks must be
  // refused before anything is sent. This has to be an ASSERT because the elements are indexed
  // next.
  ASSERT_EQ(2u, requests.size());
  const TestHttpRequest& post = requests[0];
  EXPECT_EQ("POST", post.method);
  EXPECT_EQ("/TAV/Echo?x=1", post.target);
  EXPECT_EQ("localhost:" + std::to_string(server.Port()), post.Header("Host"));
  EXPECT_EQ("Basic YWRtaW46czNjcmV0OnB3", post.Header("Authorization"));
  // Keep-alive was never turned on for this client, so it must announce that it closes.
  EXPECT_EQ("close", post.Header("Connection"));
  EXPECT_EQ("application/x-www-form-urlencoded", post.Header("Content-Type"));
  EXPECT_EQ("7", post.Header("Content-Length"));
  EXPECT_EQ("e", post.Header("X-Extra"));
  EXPECT_EQ("a=1&b=2", post.body);
  const TestHttpRequest& get = requests[1];
  EXPECT_EQ("Bearer t", get.Header("Authorization"));
  EXPECT_EQ("elsewhere:1", get.Header("Host"));
  EXPECT_FALSE(get.HasHeader("Content-Length"));
}

// A sequence of paths sent through one client, and the number of connections the server must have
// counted by the end.
struct ReuseCase {
  const char* name;
  bool keepAlive;
  std::vector<std::string> paths;
  int connections;
};

// /keep answers and leaves the connection open, /close-header says it closes, /hang-up
// closes without saying so (as a server whose idle time ran out).
TEST(HttpClient, ReusesAKeptConnectionWhileItLasts) {
  // In the hang-up row, the first request uses up connection one, the next two share connection
  // two, which the second /hang-up ends, and the last /keep needs connection three.
  const ReuseCase cases[] = {
      {"kept", true, {"/keep", "/keep", "/keep"}, 1},
      {"server says close", true, {"/close-header", "/keep", "/keep"}, 2},
      {"server hangs up", true, {"/hang-up", "/keep", "/hang-up", "/keep"}, 3},
      {"not kept", false, {"/keep", "/keep"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server([](const TestHttpRequest& r) {
      TestHttpAnswer a = TestHttpAnswer::Of(200, r.path, r.path == "/close-header" ? std::vector<std::string>{"Connection: close"}
                                                                                   : std::vector<std::string>{});
      // The server closes after /close-header as well as /hang-up; the two differ only in whether
      // the answer says so.
      a.close = r.path != "/keep";
      return a;
    });
    HttpClient client("127.0.0.1", server.Port());
    client.SetKeepAlive(c.keepAlive);
    for (const auto& path : c.paths) {
      auto result = client.Get(path);
      // A connection that the server dropped between requests must not surface as an error: the
      // client has to get the next answer over a new one.
      ASSERT_EQ(HttpError::None, result.error) << path << ": " << platform::web::HttpErrorName(result.error);
      EXPECT_EQ(path, result.body);
    }
    EXPECT_EQ(c.connections, server.Connections());
  }
}

}  // namespace httpclienttest

// A small HTTP/1.1 server on a free loopback port for tests that need a peer of their own:
// the management server's event receiver, and the scripted answers of the HTTP client's
// tests. Each connection is served on its own thread, its requests one after another until
// either side closes it. Owned by one test; the handler runs on the server's threads, so it
// guards what it shares with the test.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavtest {

struct TestHttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target before "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;    // by its Content-Length
  int connection = 0;  // which connection brought it: 1 for the first accepted, and so on

  // The first header of that name, without regard to case; "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// What the server does with one request.
struct TestHttpAnswer {
  std::string raw;      // written as it stands
  bool close = false;   // the connection is closed once `raw` is written
  bool silent = false;  // nothing is written; the connection stays open until the server stops

  // A whole answer with its Content-Length (and the given header lines, "Name: value").
  static TestHttpAnswer Of(int status, const std::string& body, const std::vector<std::string>& headerLines = {});
};

class TestHttpServer {
 public:
  using Handler = std::function<TestHttpAnswer(const TestHttpRequest&)>;

  explicit TestHttpServer(Handler handler);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int Port() const { return m_iPort; }
  // Connections accepted so far.
  int Connections() const { return m_iConnections.load(); }
  // Every request read whole so far, in the order they arrived.
  std::vector<TestHttpRequest> Requests() const;

 private:
  void Accept();
  void Serve(int fd, int connection);
  void ServeRequests(int fd, int connection);
  // Waits until `fd` can be read; false once the server stops.
  bool WaitReadable(int fd) const;

  Handler m_handler;
  int m_listenFd = -1;
  int m_wake[2] = {-1, -1};  // written once at stop; every wait watches its read end
  int m_iPort = 0;
  std::atomic<int> m_iConnections{0};
  mutable std::mutex m_mutex;
  std::vector<TestHttpRequest> m_requests;  // guarded by m_mutex
  std::vector<std::thread> m_connections;   // touched by the accepting thread, then by the destructor
  std::thread m_acceptor;
};

}  // namespace tavtest

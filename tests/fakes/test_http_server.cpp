/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, which reads a
 * request, records it under the mutex, calls the handler and writes the answer. Waits for incoming
 * data go through poll together with a wake pipe, so one byte written by the destructor ends them
 * all. The handler can run on several threads at once when several connections are open.
 */
#include "tests/fakes/test_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tavtest {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

void WriteAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // A send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a peer that has
    // gone into an error return instead of a SIGPIPE that would end the test program.
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

std::string TestHttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (EqualNoCase(n, name)) return v;
  return "";
}

bool TestHttpRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return EqualNoCase(h.first, name); });
}

TestHttpAnswer TestHttpAnswer::Of(int status, const std::string& body, const std::vector<std::string>& headerLines) {
  TestHttpAnswer answer;
  answer.raw = "HTTP/1.1 " + std::to_string(status) + " Answer\r\n";
  for (const auto& line : headerLines) answer.raw += line + "\r\n";
  answer.raw += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return answer;
}

TestHttpServer::TestHttpServer(Handler handler) : m_handler(std::move(handler)) {
  if (pipe2(m_wake, O_CLOEXEC) != 0) std::abort();
  m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port was left at zero, so bind picks a free one and getsockname reads it back into the
  // address.
  if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(m_listenFd, 64) != 0 || getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    std::abort();  // a test machine without loopback cannot run these tests at all
  m_iPort = ntohs(a.sin_port);
  m_acceptor = std::thread([this] { Accept(); });
}

TestHttpServer::~TestHttpServer() {
  // The byte is never read, so the pipe stays readable and wakes every waiting thread, not just
  // the first.
  char stop = 's';
  (void)!write(m_wake[1], &stop, 1);
  // The acceptor is joined first; after that m_connections can no longer grow and is safe to walk.
  m_acceptor.join();
  for (auto& t : m_connections) t.join();
  close(m_listenFd);
  close(m_wake[0]);
  close(m_wake[1]);
}

std::vector<TestHttpRequest> TestHttpServer::Requests() const {
  std::lock_guard guard(m_mutex);
  return m_requests;
}

bool TestHttpServer::WaitReadable(int fd) const {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;  // interrupted
    // Stop is checked before fd, so a busy peer cannot hold up the shutdown.
    if (p[1].revents != 0) return false;
    if (p[0].revents != 0) return true;
  }
}

void TestHttpServer::Accept() {
  while (WaitReadable(m_listenFd)) {
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int connection = ++m_iConnections;
    m_connections.emplace_back([this, fd, connection] { Serve(fd, connection); });
  }
}

void TestHttpServer::Serve(int fd, int connection) {
  ServeRequests(fd, connection);
  close(fd);
}

void TestHttpServer::ServeRequests(int fd, int connection) {
  // Lives across requests: bytes received beyond one request stay here as the start of the next.
  std::string buffer;
  char chunk[16384];
  auto readMore = [&] {
    if (!WaitReadable(fd)) return false;
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  };
  for (;;) {
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!readMore()) return;
    TestHttpRequest request;
    request.connection = connection;
    size_t lineEnd = buffer.find("\r\n");
    const std::string requestLine = buffer.substr(0, lineEnd);
    size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 <= sp1) return;
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    // headEnd + 2 lies just past the last header line's own CRLF. With no headers lineEnd equals
    // headEnd, so the loop does not run.
    for (size_t at = lineEnd + 2; at < headEnd + 2;) {
      size_t end = buffer.find("\r\n", at);
      const std::string line = buffer.substr(at, end - at);
      at = end + 2;
      size_t colon = line.find(':');
      if (colon != std::string::npos) request.headers.emplace_back(line.substr(0, colon), Trimmed(line.substr(colon + 1)));
    }
    // Without the header, strtoul gets an empty string and gives 0, so the body is empty.
    const size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
    const size_t bodyStart = headEnd + 4;
    while (buffer.size() < bodyStart + length)
      if (!readMore()) return;
    request.body = buffer.substr(bodyStart, length);
    buffer.erase(0, bodyStart + length);
    {
      std::lock_guard guard(m_mutex);
      // Recorded before the handler runs, so a test also sees requests that get no answer. The
      // lock is released first, which lets the handler call Requests without a deadlock.
      m_requests.push_back(request);
    }
    const TestHttpAnswer answer = m_handler(request);
    if (answer.silent) {
      // Held open, unanswered, until the server stops (nothing is read from the peer then).
      pollfd p{m_wake[0], POLLIN, 0};
      while (poll(&p, 1, -1) <= 0) {
      }
      return;
    }
    WriteAll(fd, answer.raw);
    if (answer.close) return;
  }
}

}  // namespace tavtest

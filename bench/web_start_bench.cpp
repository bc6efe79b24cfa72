// A crowd against a web server that starts as a service does, in this process:
//   web_start_bench [CLIENTS [SETUP_MS [SECONDS]]]
// The server is started held (its port bound) and opened SETUP_MS later (default 2,000), the
// time a service takes to set up its tags; 1 s after the start CLIENTS clients (default 2,000,
// from the 160 loopback addresses 127.0.4.1 .. 127.0.4.160) begin, each connecting over and
// over, writing a whole `GET /TAV/Crowd` with `Connection: close` the moment its connect
// completes and reading its answer to the end; a connect refused is tried again 10 ms later.
// Meanwhile an honest client on 127.0.0.1 asks `/TAV/Honest` on a new connection every 100 ms.
// For the crowd's first 5 s it prints the kernel's listen overflows (TcpExtListenOverflows:
// every listener of the machine, reference 0) and the server's queue of newcomers at its
// longest against the length at which it overflows (read from /proc/net/tcp every 2 ms);
// then, for SECONDS (default 10) of the crowd in all, the honest client's answered share and
// its time from connect to the answer's end, p50 and p99 (reference 100 ms), and how the
// crowd's answers began.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/web_siege_clients.h"
#include "platform/web/web_log.h"
#include "platform/web/web_server.h"

namespace web = platform::web;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAddresses = 160;
constexpr auto kRetryRefused = std::chrono::milliseconds(10);
constexpr auto kFirstSeconds = std::chrono::seconds(5);
constexpr double kReferenceMs = 100;

using siege::ListenOverflows;

// The length past which a listening socket's queue overflows: the server asks for more than
// the kernel allows, and is given what it allows.
long QueueBound() {
  std::ifstream in("/proc/sys/net/core/somaxconn");
  long bound = 0;
  in >> bound;
  return bound;
}

// The queue of newcomers of the socket listening on `port` (a listening socket's receive
// queue in /proc/net/tcp); -1 while none listens.
long ListenQueue(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues) || state != "0A") continue;
    if (local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0) continue;
    return std::strtol(queues.substr(queues.find(':') + 1).c_str(), nullptr, 16);
  }
  return -1;
}

int Connect(const char* from, int port) { return siege::ConnectFrom(from, "127.0.0.1", port, false); }

struct CrowdCount {
  long ok = 0, unavailable = 0, other = 0, bare = 0, reset = 0, refused = 0;
};

// The crowd, on one thread, until `stop`.
void Crowd(int clients, int port, const std::atomic<bool>& stop, CrowdCount& count) {
  struct Client {
    int fd = -1;
    std::string from;
    std::string got;
    bool sent = false;
    Clock::time_point retryAt{};
  };
  const std::string request =
      "GET /TAV/Crowd HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  std::vector<Client> crowd(static_cast<size_t>(clients));
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  auto begin = [&](size_t i) {
    Client& c = crowd[i];
    c.fd = Connect(c.from.c_str(), port);
    c.got.clear();
    c.sent = false;
    if (c.fd < 0) {
      c.retryAt = Clock::now() + kRetryRefused;
      return;
    }
    epoll_event e{};
    e.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    e.data.u64 = i;
    epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e);
  };
  auto end = [&](size_t i, bool retryLater) {
    Client& c = crowd[i];
    epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    c.fd = -1;
    if (retryLater) {
      c.retryAt = Clock::now() + kRetryRefused;
    } else {
      begin(i);
    }
  };
  for (size_t i = 0; i < crowd.size(); ++i) {
    crowd[i].from = "127.0.4." + std::to_string(1 + i % kAddresses);
    begin(i);
  }
  std::vector<epoll_event> events(1024);
  while (!stop.load()) {
    const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 5);
    for (int k = 0; k < n; ++k) {
      const size_t i = events[static_cast<size_t>(k)].data.u64;
      Client& c = crowd[i];
      if (c.fd < 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (!c.sent && error == ECONNREFUSED) {
        ++count.refused;
        end(i, true);
        continue;
      }
      if (!c.sent && error == 0 && (events[static_cast<size_t>(k)].events & EPOLLOUT) != 0) {
        c.sent = send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
      }
      char buffer[4096];
      for (;;) {
        const ssize_t got = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
          if (c.got.size() < 16) c.got.append(buffer, static_cast<size_t>(std::min<ssize_t>(got, 16)));
          continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (got < 0 && errno == ECONNREFUSED) {
          ++count.refused;
        } else if (got < 0) {
          ++count.reset;
        } else if (c.got.rfind("HTTP/1.1 200", 0) == 0) {
          ++count.ok;
        } else if (c.got.rfind("HTTP/1.1 503", 0) == 0) {
          ++count.unavailable;
        } else if (c.got.empty()) {
          ++count.bare;
        } else {
          ++count.other;
        }
        end(i, got < 0 && errno == ECONNREFUSED);
        break;
      }
    }
    const auto now = Clock::now();
    for (size_t i = 0; i < crowd.size(); ++i)
      if (crowd[i].fd < 0 && crowd[i].retryAt <= now) begin(i);
  }
  for (auto& c : crowd)
    if (c.fd >= 0) close(c.fd);
  close(ep);
}

// A new connection every 100 ms: the time from connect to the answer's end of each answered.
void Honest(int port, const std::atomic<bool>& stop, std::vector<double>& ms, long& asked) {
  const std::string request =
      "GET /TAV/Honest HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  while (!stop.load()) {
    const auto started = Clock::now();
    ++asked;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (got.rfind("HTTP/1.1 200", 0) == 0)
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    std::this_thread::sleep_until(started + std::chrono::milliseconds(100));
  }
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 2000;
  const auto setup = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 2000);
  const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
  signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  web::SetLogSink([](const std::string&) {});

  web::WebServer server;
  web::WebSettings settings;
  settings.port = 0;
  const auto started = Clock::now();
  if (!server.StartHeld(settings)) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  const int port = server.Port();
  std::atomic<bool> stopSampling{false};
  std::atomic<long> longest{0};
  const long overflowsAt = QueueBound();
  std::thread sampler([&] {
    while (!stopSampling.load()) {
      longest = std::max(longest.load(), ListenQueue(port));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::this_thread::sleep_until(started + std::chrono::seconds(1));
  const long overflowsBefore = ListenOverflows();
  std::atomic<bool> stop{false};
  CrowdCount crowd;
  std::thread crowding([&] { Crowd(clients, port, stop, crowd); });
  const auto crowdBegan = Clock::now();
  std::this_thread::sleep_until(started + setup);
  // What a service sets up before it opens: its tags.
  server.ExportTags("/TAV", {{"Crowd", [](const web::TagRequest&, web::TagWriter& out) {
                                out.Write("crowd");
                                return 0;
                              }},
                             {"Honest", [](const web::TagRequest&, web::TagWriter& out) {
                                out.Write("honest");
                                return 0;
                              }}});
  server.Open();
  const double openedAfterMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  std::vector<double> honestMs;
  long honestAsked = 0;
  std::thread honest([&] { Honest(port, stop, honestMs, honestAsked); });
  std::this_thread::sleep_until(crowdBegan + kFirstSeconds);
  const long overflows = ListenOverflows() - overflowsBefore;
  const long longestFirst = longest;
  std::this_thread::sleep_until(crowdBegan + std::chrono::duration<double>(seconds));
  stop = true;
  crowding.join();
  honest.join();
  stopSampling = true;
  sampler.join();
  server.Shutdown();

  std::printf("a crowd of %d from 1 s after the start, the server opened %.0f ms after it\n", clients, openedAfterMs);
  std::printf("first %lld s of the crowd: listen overflows of the machine %ld (reference 0); the server's queue of "
              "newcomers at most %ld, overflowing past %ld (ratio %.2f)\n",
              static_cast<long long>(kFirstSeconds.count()), overflows, longestFirst, overflowsAt,
              overflowsAt > 0 ? static_cast<double>(longestFirst) / static_cast<double>(overflowsAt) : 0.0);
  const double share = honestAsked > 0 ? 100.0 * static_cast<double>(honestMs.size()) / static_cast<double>(honestAsked) : 0;
  const double p99 = Quantile(honestMs, 0.99);
  std::printf("honest client, a new connection every 100 ms: asked %ld, answered %zu (%.1f %%), p50 %.2f ms, p99 %.2f "
              "ms (reference %.0f ms, ratio %.2f); the queue at most %ld over the whole run\n",
              honestAsked, honestMs.size(), share, Quantile(honestMs, 0.5), p99, kReferenceMs, p99 / kReferenceMs,
              longest.load());
  std::printf("crowd for %.0f s: 200 %ld, 503 %ld, other %ld, closed without a byte %ld, reset %ld, connects refused "
              "(before the open) %ld\n",
              seconds, crowd.ok, crowd.unavailable, crowd.other, crowd.bare, crowd.reset, crowd.refused);
  return 0;
}

// Load on the embedded web server: answer times of a small tag under many clients, with and
// without keep-alive, one keep-alive client alone, a normal request while hundreds of idle
// and slow-header connections are held open, and the server's memory after a GET carrying a
// 100 MB body. Serves its own WebServer in this process, or aims at a running one.
//   web_load_bench [SECONDS] [HOST PORT PATH]
// Reference figures: p99 under 50 ms for 50 clients, p50 under 2 ms for one keep-alive
// client, under 100 ms for a request among 500 idle and 20 slow clients; each line prints
// its ratio against its reference (below 1 meets it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/web_server.h"

namespace web = platform::web;
using Clock = std::chrono::steady_clock;

namespace {

std::string g_host = "127.0.0.1";
int g_port = 0;
std::string g_path = "/TAV/Ping?device_key=x";

int Connect() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(g_port));
  inet_pton(AF_INET, g_host.c_str(), &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string Request(bool keepAlive) {
  return "GET " + g_path + " HTTP/1.1\r\nHost: " + g_host + ":" + std::to_string(g_port) +
         "\r\nConnection: " + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n";
}

// Reads one answer (headers and a Content-Length body); false on a short or broken answer.
bool ReadAnswer(int fd, std::string& pending) {
  char buf[8192];
  size_t end;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
  }
  if (pending.compare(0, 12, "HTTP/1.1 200") != 0) return false;
  size_t length = 0;
  size_t cl = pending.find("Content-Length: ");
  if (cl != std::string::npos && cl < end) length = std::strtoul(pending.c_str() + cl + 16, nullptr, 10);
  while (pending.size() < end + 4 + length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
  }
  pending.erase(0, end + 4 + length);
  return true;
}

struct Figures {
  std::vector<double> ms;
  long failures = 0;
  void Print(const char* name, double reference, double quantile = 0.99) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    std::printf("%-34s requests %7zu failed %5ld  p50 %7.2f ms  p99 %7.2f ms  max %8.2f ms  ratio %.2f\n", name,
                ms.size(), failures, at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back(), at(quantile) / reference);
  }
};

double Since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

Figures Load(int clients, double seconds, bool keepAlive) {
  Figures all;
  std::mutex lock;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      Figures mine;
      int fd = -1;
      std::string pending;
      const std::string request = Request(keepAlive);
      while (Clock::now() < until) {
        auto t = Clock::now();
        if (fd < 0) {
          fd = Connect();
          pending.clear();
        }
        bool ok = fd >= 0 && SendAll(fd, request) && ReadAnswer(fd, pending);
        if (ok) {
          mine.ms.push_back(Since(t));
        } else {
          ++mine.failures;
        }
        if (!ok || !keepAlive) {
          if (fd >= 0) close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) close(fd);
      std::lock_guard g(lock);
      all.ms.insert(all.ms.end(), mine.ms.begin(), mine.ms.end());
      all.failures += mine.failures;
    });
  }
  for (auto& t : threads) t.join();
  return all;
}

// Normal requests answered while `idle` connections send nothing and `slow` ones send one
// header line every second.
Figures AmongIdleAndSlow(int idle, int slow, int samples) {
  std::vector<int> held;
  for (int i = 0; i < idle; ++i) held.push_back(Connect());
  std::atomic<bool> stop{false};
  std::vector<std::thread> slowThreads;
  for (int i = 0; i < slow; ++i) {
    slowThreads.emplace_back([&] {
      int fd = Connect();
      SendAll(fd, "GET " + g_path + " HTTP/1.1\r\n");
      for (int line = 0; !stop; ++line) {
        for (int tick = 0; tick < 10 && !stop; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!SendAll(fd, "X-Slow-" + std::to_string(line) + ": 1\r\n")) break;
      }
      close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Figures f;
  for (int i = 0; i < samples; ++i) {
    auto t = Clock::now();
    int fd = Connect();
    std::string pending;
    bool ok = fd >= 0 && SendAll(fd, Request(false)) && ReadAnswer(fd, pending);
    if (fd >= 0) close(fd);
    if (ok)
      f.ms.push_back(Since(t));
    else
      ++f.failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  for (auto& t : slowThreads) t.join();
  for (int fd : held)
    if (fd >= 0) close(fd);
  return f;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A GET announcing and sending a 100 MB body; prints the status line and the growth of
// this process's memory (meaningful when the server runs in this process).
void HugeBody() {
  long before = ResidentKb();
  int fd = Connect();
  const size_t total = 100u << 20;
  SendAll(fd, "GET " + g_path + " HTTP/1.1\r\nHost: " + g_host + ":" + std::to_string(g_port) +
                  "\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n");
  std::string chunk(1 << 16, 'x');
  size_t sent = 0;
  while (sent < total && SendAll(fd, chunk)) sent += chunk.size();
  char buf[256] = {};
  ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
  close(fd);
  std::string status = n > 0 ? std::string(buf, strcspn(buf, "\r\n")) : "(no answer)";
  std::printf("%-34s sent %zu MB, answer \"%s\", memory +%ld kB\n", "GET with a 100 MB body", sent >> 20,
              status.c_str(), ResidentKb() - before);
}

int Ping(const web::TagRequest&, web::TagWriter& out) {
  out.Printf("status=%d;\nsample_Time= '%s';\n", 2, "12/17/2026 10:00:00");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  web::WebServer server;
  if (argc > 4) {
    g_host = argv[2];
    g_port = std::atoi(argv[3]);
    g_path = argv[4];
  } else {
    web::WebSettings s;
    s.port = 0;
    if (!server.Start(s)) {
      std::fprintf(stderr, "cannot start the web server\n");
      return 1;
    }
    server.ExportTags("/TAV", {{"Ping", &Ping}});
    g_port = server.Port();
  }
  Load(4, 0.5, true);  // warm-up
  Load(50, seconds, false).Print("50 clients, new connection each", 50);
  Load(50, seconds, true).Print("50 clients, keep-alive", 50);
  Figures one = Load(1, seconds / 2, true);
  one.Print("1 client, keep-alive (p50 against 2)", 2, 0.5);
  AmongIdleAndSlow(500, 20, 20).Print("among 500 idle + 20 slow clients", 100);
  HugeBody();
  return 0;
}

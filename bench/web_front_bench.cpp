// The web front of a running service (the demo's engine or Tools service) under hostile
// load, from this machine only:
//   web_front_bench HOST PORT PATH PID [SECONDS [USER PASSWORD]]
// 1. 20 clients, a new connection per request, then 20 on kept-alive connections: p99 of a
//    tag (reference 20 ms), and of the new connections' connect() alone.
// 2. 5,000 connections from 50 loopback addresses (127.0.1.1 .. 127.0.1.50) sending one
//    header line every 3 s, plus 2,000 idle ones from the same addresses; meanwhile the tag
//    from 127.0.0.1 every 50 ms: every answer must come, p99 reference 50 ms. Then the
//    service's threads and open descriptors (from /proc/PID) against before the load.
// 3. A POST announcing 100 MB: time to its refusal (reference 100 ms).
// 4. With USER and PASSWORD (the service's account): 100 parallel wrong guesses for USER
//    from 127.0.2.1, how many of them were checked (by the log lines the service wrote is
//    not visible here, so by the answer times: a checked one takes the hash's time), and the
//    right password's answer time meanwhile.
// Each figure prints a ratio against its reference (below 1 meets it).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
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

#include "bench/web_siege_clients.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string g_host;
int g_port = 0;
std::string g_path;
std::string g_auth;  // "Authorization: ...\r\n" or ""

double Since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Reads and writes on a blocking connection time out after 10 s.
int Connect(const char* from, bool blocking = true) { return siege::ConnectFrom(from, g_host, g_port, blocking, 10000); }

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string Request(bool keepAlive, const std::string& auth) {
  return "GET " + g_path + " HTTP/1.1\r\nHost: " + g_host + ":" + std::to_string(g_port) + "\r\n" + auth +
         "Connection: " + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n";
}

// Reads one answer; its status code, or 0 on a short or broken answer.
int ReadAnswer(int fd, std::string& pending) {
  char buf[8192];
  size_t end;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    pending.append(buf, static_cast<size_t>(n));
  }
  int status = std::atoi(pending.c_str() + 9);
  size_t length = 0;
  for (const char* name : {"Content-Length: ", "content-length: "}) {
    size_t cl = pending.find(name);
    if (cl != std::string::npos && cl < end) length = std::strtoul(pending.c_str() + cl + 16, nullptr, 10);
  }
  while (pending.size() < end + 4 + length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    pending.append(buf, static_cast<size_t>(n));
  }
  pending.erase(0, end + 4 + length);
  return status;
}

// One request on a new connection from `from`; its status (0: none) and time.
int Once(const char* from, const std::string& auth, double* ms) {
  auto t = Clock::now();
  int fd = Connect(from);
  std::string pending;
  int status = fd >= 0 && SendAll(fd, Request(false, auth)) ? ReadAnswer(fd, pending) : 0;
  if (fd >= 0) close(fd);
  *ms = Since(t);
  return status;
}

double Quantile(std::vector<double>& ms, double q) {
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
}

struct Figures {
  std::vector<double> ms;
  std::vector<double> connectMs;  // of the answered requests on a new connection: the connect() part
  long failures = 0;
  double P(double q) { return Quantile(ms, q); }
  void Print(const char* name, double reference) {
    double p99 = P(0.99);
    std::printf("%-44s answered %6zu failed %4ld  p50 %7.2f ms  p99 %7.2f ms  max %8.2f ms  ratio %.2f\n", name,
                ms.size(), failures, P(0.5), p99, ms.empty() ? 0.0 : ms.back(), p99 / reference);
    // Where the time goes: the kernel's connect() on this machine, or the service's answer.
    if (!connectMs.empty())
      std::printf("%-44s connect p50 %7.2f ms  p99 %7.2f ms\n", "  of which", Quantile(connectMs, 0.5),
                  Quantile(connectMs, 0.99));
  }
};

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
      const std::string request = Request(keepAlive, g_auth);
      while (Clock::now() < until) {
        auto t = Clock::now();
        const bool connecting = fd < 0;
        if (connecting) {
          fd = Connect("127.0.0.1");
          pending.clear();
        }
        const double connectMs = Since(t);
        bool ok = fd >= 0 && SendAll(fd, request) && ReadAnswer(fd, pending) == 200;
        if (ok) {
          mine.ms.push_back(Since(t));
          if (connecting && !keepAlive) mine.connectMs.push_back(connectMs);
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
      all.connectMs.insert(all.connectMs.end(), mine.connectMs.begin(), mine.connectMs.end());
      all.failures += mine.failures;
    });
  }
  for (auto& t : threads) t.join();
  return all;
}

using siege::OpenFiles;
using siege::ProcValue;

void Hostile(int pid, double seconds) {
  const long threadsBefore = ProcValue(pid, "Threads:"), filesBefore = OpenFiles(pid);
  std::vector<int> slow, idle;
  char from[32];
  const std::string head = "GET " + g_path + " HTTP/1.1\r\n";
  for (int i = 0; i < 7000; ++i) {
    std::snprintf(from, sizeof from, "127.0.1.%d", 1 + i % 50);
    int fd = Connect(from, false);
    if (fd < 0) continue;
    (i < 5000 ? slow : idle).push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int fd : slow) send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::atomic<bool> stop{false};
  std::atomic<long> slowOpen{0};
  std::thread trickle([&] {
    for (int line = 0; !stop; ++line) {
      long open = 0;
      const std::string text = "X-Slow-" + std::to_string(line) + ": 1\r\n";
      for (int fd : slow) open += send(fd, text.data(), text.size(), MSG_NOSIGNAL) > 0;
      slowOpen = open;
      for (int tick = 0; tick < 30 && !stop; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  Figures tag;
  long peakThreads = 0, peakFiles = 0;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    double ms;
    if (Once("127.0.0.1", g_auth, &ms) == 200)
      tag.ms.push_back(ms);
    else
      ++tag.failures;
    peakThreads = std::max(peakThreads, ProcValue(pid, "Threads:"));
    peakFiles = std::max(peakFiles, OpenFiles(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop = true;
  trickle.join();
  std::printf("hostile load: %zu slow and %zu idle connections made; slow ones still open at the end %ld\n",
              slow.size(), idle.size(), slowOpen.load());
  tag.Print("tag from 127.0.0.1 meanwhile", 50);
  for (int fd : slow) close(fd);
  for (int fd : idle) close(fd);
  std::this_thread::sleep_for(std::chrono::seconds(12));  // the server's time-outs pass
  std::printf("service threads %ld before, %ld at most, %ld after; open files %ld before, %ld at most, %ld after\n",
              threadsBefore, peakThreads, ProcValue(pid, "Threads:"), filesBefore, peakFiles, OpenFiles(pid));
}

void HugePost() {
  int fd = Connect("127.0.0.1");
  auto t = Clock::now();
  SendAll(fd, "POST " + g_path.substr(0, g_path.find('?')) + " HTTP/1.1\r\nHost: " + g_host + ":" +
                  std::to_string(g_port) + "\r\n" + g_auth +
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(100u << 20) +
                  "\r\n\r\n");
  std::string pending;
  int status = ReadAnswer(fd, pending);
  double ms = Since(t);
  close(fd);
  std::printf("%-44s answer %d in %.2f ms  ratio %.2f\n", "POST announcing 100 MB", status, ms, ms / 100);
}

std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : in) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += k[(bits >> count) & 63];
    }
  }
  if (count > 0) out += k[(bits << (6 - count)) & 63];
  while (out.size() % 4) out += '=';
  return out;
}

void Guesses(const std::string& user, const std::string& password) {
  const std::string wrong = "Authorization: Basic " + Base64(user + ":not-" + password) + "\r\n";
  std::vector<double> times(100);
  std::vector<int> statuses(100);
  std::vector<std::thread> threads;
  Figures right;
  std::atomic<bool> done{false};
  std::thread owner([&] {
    while (!done) {
      double ms;
      if (Once("127.0.2.1", g_auth, &ms) == 200)
        right.ms.push_back(ms);
      else
        ++right.failures;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto t = Clock::now();
  for (int i = 0; i < 100; ++i)
    threads.emplace_back([&, i] { statuses[i] = Once("127.0.2.1", wrong, &times[i]); });
  for (auto& th : threads) th.join();
  const double total = Since(t);
  done = true;
  owner.join();
  // A refusal without a check answers at once; a checked one costs the hash.
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  long refused = std::count(statuses.begin(), statuses.end(), 401);
  std::printf("100 parallel wrong guesses: %ld answered 401 in %.0f ms together, fastest %.2f ms, median %.2f ms; "
              "the service's log names how many were checked (at most 5 per 12 s per address and user)\n",
              refused, total, sorted.front(), sorted[50]);
  right.Print("right password meanwhile", 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s HOST PORT PATH PID [SECONDS [USER PASSWORD]]\n", argv[0]);
    return 2;
  }
  g_host = argv[1];
  g_port = std::atoi(argv[2]);
  g_path = argv[3];
  const int pid = std::atoi(argv[4]);
  const double seconds = argc > 5 ? std::atof(argv[5]) : 30.0;
  if (argc > 7) g_auth = "Authorization: Basic " + Base64(std::string(argv[6]) + ":" + argv[7]) + "\r\n";
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  Load(4, 0.5, true);  // warm-up
  Load(20, seconds / 3, false).Print("20 clients, new connection each", 20);
  Load(20, seconds / 3, true).Print("20 clients, keep-alive", 20);
  Hostile(pid, seconds);
  HugePost();
  if (argc > 7) Guesses(argv[6], argv[7]);
  return 0;
}

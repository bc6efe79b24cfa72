// What the web sieges' clients share: a connection from a chosen loopback address, one answer
// read whole, a service's figures from /proc and the kernel's count of listen overflows. Plain
// functions, safe from any thread (each caller owns the sockets it is given).
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace siege {

// A socket from `from` to `host`:`port`; connect() is under way (non-blocking) or done
// (blocking, reads and writes timing out after `timeoutMs`). -1 when none.
inline int ConnectFrom(const char* from, const std::string& host, int port, bool blocking, int timeoutMs = 5000) {
  int fd = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The port is left to connect(), which picks one free for this source and destination.
  setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  if (blocking) {
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// How an answer read from a socket began and ended.
struct Answer {
  int status = 0;           // 0: no status line came
  bool retryAfter = false;  // a Retry-After header in its head
  bool whole = false;       // its body came to its announced end
  bool reset = false;       // the connection was reset (or timed out) before the answer's end
  bool timedOut = false;    // nothing more came within the socket's time-out
  size_t bytes = 0;         // what came, head included
};

// One answer read from blocking `fd` (its body by Content-Length, or to the close).
inline Answer ReadAnswer(int fd) {
  Answer a;
  std::string answer;
  char buf[8192];
  size_t headEnd;
  auto more = [&] {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      answer.append(buf, static_cast<size_t>(n));
      a.bytes = answer.size();
      return 1;
    }
    if (n < 0) {
      a.timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
      a.reset = !a.timedOut;
    }
    return static_cast<int>(n);
  };
  while ((headEnd = answer.find("\r\n\r\n")) == std::string::npos)
    if (more() <= 0) {
      if (answer.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(answer.c_str() + 9);
      return a;
    }
  if (answer.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(answer.c_str() + 9);
  const std::string head = answer.substr(0, headEnd + 2);
  a.retryAfter = head.find("\r\nRetry-After: ") != std::string::npos;
  const size_t at = head.find("\r\nContent-Length: ");
  if (at == std::string::npos) {
    int r;
    while ((r = more()) > 0) {
    }
    a.whole = r == 0;
    return a;
  }
  const size_t length = std::strtoul(head.c_str() + at + 18, nullptr, 10);
  while (answer.size() < headEnd + 4 + length)
    if (more() <= 0) return a;
  a.whole = true;
  return a;
}

inline double Quantile(std::vector<double> ms, double q) {
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
}

inline long ProcValue(int pid, const char* name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
  return -1;
}

inline long OpenFiles(int pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  long n = 0;
  while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

// The soft limit of open files of process `pid`, from /proc/PID/limits.
inline long OpenFileLimit(int pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line))
    if (line.rfind("Max open files", 0) == 0) return std::atol(line.c_str() + 26);
  return -1;
}

// The kernel's count of connections dropped because a listening socket's accept queue was
// full (TcpExt ListenOverflows, all listeners of one network namespace): that of process
// `pid`, or of this process for 0. -1 when it cannot be read.
inline long ListenOverflows(int pid = 0) {
  std::ifstream in(pid > 0 ? "/proc/" + std::to_string(pid) + "/net/netstat" : std::string("/proc/net/netstat"));
  std::string names, values;
  while (std::getline(in, names) && std::getline(in, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
      if (name == "ListenOverflows") return std::atol(value.c_str());
  }
  return -1;
}

}  // namespace siege

// The heap under requests that hold 128 KiB to 1 MiB: how many mappings and page faults each
// request costs the serving process, with glibc's mmap threshold left dynamic (the Tools
// service now) and with it frozen by mallopt(M_TOP_PAD, 0) (the service before), side by
// side: bodies of 128 and 256 KiB (the most a request may send), chunked bodies (each held in
// a 256 KiB buffer) and answers of 512 KiB and 1 MiB. Then the serving process's resident
// size before, at the end of and after a crowd of big bodies. Each figure comes from a fresh
// server process (this program, started again with --serve), run under
// `strace -f -c -e trace=mmap` when strace is on PATH.
//   tools_heap_bench [REQUESTS]
// Reference: the frozen threshold's cost; the ratio (dynamic against frozen page faults per
// request) below 1 meets it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/web_server.h"

namespace web = platform::web;

namespace {

int Serve(bool frozen) {
  if (frozen) mallopt(M_TOP_PAD, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  web::WebServer server;
  web::WebSettings settings;
  settings.port = 0;
  if (!server.Start(settings)) return 1;
  // A POST is answered its body's length; a GET "?N" N bytes.
  server.ExportTags("/TAV", {{"Echo", [](const web::TagRequest& r, web::TagWriter& out) {
                                if (r.method == "GET") out.Write(std::string(std::strtoul(r.query.c_str(), nullptr, 10), 'b'));
                                else out.Write(std::to_string(r.posted.size()));
                                return 0;
                              }}});
  std::printf("%d %d\n", server.Port(), static_cast<int>(getpid()));
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  server.Shutdown();
  return 0;
}

struct Server {
  pid_t child = -1;  // strace, or the server itself
  int port = 0;
  int pid = 0;       // the serving process
  std::string trace;
};

bool HaveStrace() { return system("command -v strace >/dev/null 2>&1") == 0; }

Server Start(const char* self, bool frozen, bool traced) {
  Server s;
  int fds[2];
  if (pipe(fds) != 0) return s;
  char traceName[] = "/tmp/tools-heap-bench-XXXXXX";
  if (traced) {
    int fd = mkstemp(traceName);
    if (fd >= 0) close(fd);
    s.trace = traceName;
  }
  s.child = fork();
  if (s.child == 0) {
    dup2(fds[1], 1);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    close(fds[0]);
    close(fds[1]);
    const char* mode = frozen ? "frozen" : "dynamic";
    if (traced)
      execlp("strace", "strace", "-qq", "-f", "-c", "-e", "trace=mmap", "-o", traceName, self, "--serve", mode,
             static_cast<char*>(nullptr));
    else
      execl(self, self, "--serve", mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  if (in == nullptr || std::fscanf(in, "%d %d", &s.port, &s.pid) != 2) s.port = 0;
  if (in != nullptr) std::fclose(in);
  return s;
}

// The mmap calls strace counted, once the server has ended.
long Stop(Server& s) {
  kill(s.pid, SIGTERM);
  int status = 0;
  waitpid(s.child, &status, 0);
  if (s.trace.empty()) return -1;
  std::ifstream in(s.trace);
  std::string line;
  long calls = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() >= 5 && w.back() == "mmap") calls = std::atol(w[3].c_str());
  }
  unlink(s.trace.c_str());
  return calls;
}

// Field 10 (minor faults) and field 24 (resident pages) of /proc/<pid>/stat.
void ReadStat(int pid, long* faults, long* residentKb) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 24 && rest >> field; ++i) {
    if (i == 10) *faults = std::atol(field.c_str());
    if (i == 24) *residentKb = std::atol(field.c_str()) * (sysconf(_SC_PAGESIZE) / 1024);
  }
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

enum class Kind { Body, Chunked, Answer };

// Sends `count` requests on one keep-alive connection: POSTs of a `size`-byte body (whole, or
// chunked), or GETs of a `size`-byte answer; the requests answered 200 with what they asked.
int Send(int port, Kind kind, size_t size, int count) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  std::string request, expect = std::to_string(size);
  if (kind == Kind::Body)
    request = "POST /TAV/Echo HTTP/1.1\r\n" + host + form + "Content-Length: " + expect + "\r\n\r\n" + std::string(size, 'a');
  else if (kind == Kind::Chunked)
    request = "POST /TAV/Echo HTTP/1.1\r\n" + host + form + "Transfer-Encoding: chunked\r\n\r\n" +
              [&] { char h[32]; std::snprintf(h, sizeof h, "%zx", size); return std::string(h); }() + "\r\n" +
              std::string(size, 'a') + "\r\n0\r\n\r\n";
  else {
    request = "GET /TAV/Echo?" + expect + " HTTP/1.1\r\n" + host + "\r\n";
    expect = std::string(size, 'b');
  }
  int fd = Connect(port);
  if (fd < 0) return 0;
  int answered = 0;
  std::string pending;
  char buf[65536];
  auto length = [&pending](size_t end) {
    const size_t at = pending.find("Content-Length: ");
    return at == std::string::npos || at > end ? size_t(0) : std::strtoul(pending.c_str() + at + 16, nullptr, 10);
  };
  for (int i = 0; i < count; ++i) {
    size_t sent = 0;
    while (sent < request.size()) {
      ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    size_t end = std::string::npos;
    bool ok = true;
    while (ok && ((end = pending.find("\r\n\r\n")) == std::string::npos || pending.size() < end + 4 + length(end))) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) ok = false;
      else pending.append(buf, static_cast<size_t>(n));
    }
    if (!ok) break;
    const size_t bytes = length(end);
    answered += pending.compare(0, 12, "HTTP/1.1 200") == 0 && pending.compare(end + 4, bytes, expect) == 0;
    pending.erase(0, end + 4 + bytes);
  }
  close(fd);
  return answered;
}

int Post(int port, size_t size, int count) { return Send(port, Kind::Body, size, count); }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--serve") return Serve(std::string(argv[2]) == "frozen");
  const int requests = argc > 1 ? std::atoi(argv[1]) : 200;
  const bool traced = HaveStrace();
  if (!traced) std::printf("strace is not on PATH: page faults only\n");
  std::printf("%d requests of each size on one keep-alive connection, a fresh server each line\n", requests);
  std::printf("%-19s | %-36s | %-36s | %s\n", "request", "frozen threshold (M_TOP_PAD 0)", "dynamic threshold", "ratio");
  struct Cost {
    double mmaps = -1, faults = 0;
    int answered = 0;
  };
  auto measure = [&](bool frozen, Kind kind, size_t size) {
    Cost c;
    Server s = Start(argv[0], frozen, traced);
    if (s.port == 0) return c;
    // What the start and a first request of this kind cost is left out: a second server
    // runs them alone.
    Post(s.port, 1024, 2);
    Send(s.port, kind, size, 1);
    long f0 = 0, f1 = 0, rss = 0;
    ReadStat(s.pid, &f0, &rss);
    c.answered = Send(s.port, kind, size, requests);
    ReadStat(s.pid, &f1, &rss);
    const long all = Stop(s);
    Server base = Start(argv[0], frozen, traced);
    Post(base.port, 1024, 2);
    Send(base.port, kind, size, 1);
    const long baseline = Stop(base);
    if (all >= 0 && baseline >= 0) c.mmaps = static_cast<double>(all - baseline) / requests;
    c.faults = static_cast<double>(f1 - f0) / requests;
    return c;
  };
  struct Case {
    const char* name;
    Kind kind;
    size_t size;
  } cases[] = {{"POST body 128 KiB", Kind::Body, 128 << 10},
               {"POST body 256 KiB", Kind::Body, 256 << 10},
               {"chunked body 1 KiB", Kind::Chunked, 1 << 10},
               {"answer 512 KiB", Kind::Answer, 512 << 10},
               {"answer 1 MiB", Kind::Answer, 1 << 20}};
  for (const Case& k : cases) {
    const Cost frozen = measure(true, k.kind, k.size);
    const Cost dynamic = measure(false, k.kind, k.size);
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%6.2f mmap %7.1f faults (%d ok)", frozen.mmaps, frozen.faults, frozen.answered);
    std::snprintf(b, sizeof b, "%6.2f mmap %7.1f faults (%d ok)", dynamic.mmaps, dynamic.faults, dynamic.answered);
    std::printf("%-19s | %-36s | %-36s | faults %.3f\n", k.name, a, b,
                frozen.faults > 0 ? dynamic.faults / frozen.faults : 0.0);
  }

  // A crowd: 64 connections at once, 20 bodies of 256 KiB each, then quiet; the resident size
  // at the end and after the web sweep's trim has had its second.
  std::printf("\ncrowd of 64 clients x 20 bodies of 256 KiB: resident size of the serving process\n");
  std::fflush(stdout);
  for (bool frozen : {true, false}) {
    Server s = Start(argv[0], frozen, false);
    if (s.port == 0) continue;
    long faults = 0, before = 0, during = 0, after = 0;
    Post(s.port, 1024, 2);
    ReadStat(s.pid, &faults, &before);
    std::vector<std::thread> crowd;
    for (int i = 0; i < 64; ++i) crowd.emplace_back([&s] { Post(s.port, 256 << 10, 20); });
    for (auto& t : crowd) t.join();
    ReadStat(s.pid, &faults, &during);
    long soon = 0;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ReadStat(s.pid, &faults, &soon);
    // The crowd's handler threads end after 30 s idle, the last one trimming the heap.
    std::this_thread::sleep_for(std::chrono::seconds(34));
    ReadStat(s.pid, &faults, &after);
    Stop(s);
    std::printf("%-32s before %6.1f MB  at the end %6.1f  3 s later %6.1f  37 s later %6.1f MB (+%.1f)\n",
                frozen ? "frozen threshold (M_TOP_PAD 0)" : "dynamic threshold", before / 1024.0, during / 1024.0,
                soon / 1024.0, after / 1024.0, (after - before) / 1024.0);
  }
  return 0;
}

// Two builds of both services besieged side by side, in one run:
//   web_siege_compare_bench --before=BUILD --after=BUILD [--checks=1,2,3,4,5,6]
//       [--services=engine,tools] [--seconds=S] [--recover-wait=S] [--cpus=LIST] [--folder=FOLDER]
//       [--shared-network]
// Each build folder's own source tree makes a sandbox (scripts/demo.sh with
// TAV_DEMO_SANDBOX_ONLY=1: its catalogs, pages and simulated servers), and this bench starts
// each service binary of that build in it, one service at a time, a fresh process for every
// case, the BEFORE and AFTER builds taking turns (which goes first alternates) so that both
// share the machine's load. Everything runs in a network namespace of its own (unless
// --shared-network), so the kernel's counts and queues are those of these services alone;
// --cpus=LIST (as 2-5 or 0,3,7) keeps the services, their sandboxes and every client on those
// processors, a smaller machine shared by the services and their clients. --seconds is each
// crowd's and siege's length in checks 3 and 6 (15), --recover-wait the longest wait for a 200
// after the holders of check 1 (30). The services' default open-file limit is this process's
// at its start; its own and its clients' it raises as far as it may. The checks:
//  1. At an open-file limit of 64: 200, then 1,000 slow heads held from 127.0.4.1 .. 4 (each
//     sends a request line and a header byte every 3 s, and comes back 1 s after the service
//     closes it); 10 fresh requests at once from 127.0.0.1 (a page, a tag, a static file, a
//     fourth kind), each counted as 200, 503 with Retry-After, or nothing within 2 s; then,
//     the holders gone, the time to the first 200 (asked every 50 ms); and whether the
//     engine's log says its product database could not be opened, with its counts of "Too many
//     open files" and of failed SNMP sessions.
//  2. 64 kept-alive connections from 127.0.5.1, each answered once, then three more from it:
//     what each of the three reads within 2 s.
//  3. A crowd of 2,000 and of 4,000 re-connecting whole GETs (web_siege_bench --crowd) at the
//     default limit, with its three honest clients: their p50 / p99 and answered shares, the
//     crowd's answers, and the peak of the kernel's accept queue (the listening sockets'
//     Recv-Q from the kernel's socket diagnostics, every 10 ms) and the listen overflows.
//  4. A crowd of 2,000 begun 1 s after the service's start, and one begun 1 s before it, at the
//     default limit and at 1,024: listen overflows in the first 5 s.
//  5. SIGTERM 2 s into a crowd of 2,000: how the answers of every connection that ended after
//     it went (whole, cut, 503 with and without Retry-After, reset, closed without a byte, its
//     GET written or not), and the service's stop line and exit.
//  6. The honest clients on 127.0.3.1, an address each siege uses too, under slow heads and
//     bodies, 100 KB bodies up front and the crowd: the browser-like client's share and p99.
// Every figure is one line: the figure, its goal, then BEFORE's and AFTER's values.
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "bench/web_siege_clients.h"

using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

std::string ReadFile(const std::string& path, size_t from = 0) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

size_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// The listening sockets on `port` (several with a socket a serving lane) and what waits in
// their accept queues, from the kernel's socket diagnostics.
struct Listeners {
  int sockets = 0;
  long queued = 0;
};

Listeners ListenersOn(int port) {
  Listeners found;
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return found;
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.req.sdiag_family = AF_INET;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = 1u << 10;  // TCP_LISTEN
  if (send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
    close(fd);
    return found;
  }
  alignas(nlmsghdr) char buf[16384];
  for (bool done = false; !done;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (ntohs(m->id.idiag_sport) != port) continue;
      ++found.sockets;
      found.queued += m->idiag_rqueue;
    }
  }
  close(fd);
  return found;
}

// ---- the two builds and their sandboxes

struct Kind {
  const char* name;
  const char* binary;              // in the build folder
  const char* log;                 // in the sandbox
  const char* section;             // the registry section ending that holds its port
  const char* tag;                 // the crowd's GET and the honest clients' tag
  std::vector<std::string> fresh;  // a page, a tag, a static file, a fourth kind
  std::string assets;              // the browser-like client's page and assets
};

const Kind kKinds[] = {
    {"engine",
     "engine/service/TAV",
     "base/TAVLog.txt",
     "\\Web\\TAV]",
     "/TAV/GetDiscoveredServerList",
     {"/TAV/AdminHome.htm", "/TAV/GetDiscoveredServerList", "/TAV/tav.css", "/TAV/GetLicensedServerList"},
     "/TAV/AdminHome.htm,/TAV/tav.css,/TAV/tav.js,/TAV/answer.js"},
    {"Tools",
     "tools/service/TAVTools",
     "base/TAVTools/TAVToolsLog.txt",
     "\\Web\\TAVTools]",
     "/tavtools/GetLoggedServerList",
     {"/tavtools/LogPurge.htm", "/tavtools/GetLoggedServerList", "/tavtools/Reports/small.csv",
      "/tavtools/GetCSVReportList"},
     "/tavtools/LogPurge.htm,/tavtools/tools.css,/tavtools/tools.js,/tavtools/answer.js"},
};

struct Side {
  std::string name;  // BEFORE, AFTER
  std::string build, source, sandbox;
  pid_t demo = -1;
  int demoOut = -1;
  int port[2] = {0, 0};  // by kind
};

rlim_t g_defaultLimit = 0;  // the services' open-file limit where none is set: this process's at its start
std::string g_sieges;       // the web_siege_bench beside this program
std::string g_folder;
int g_starts = 0;

std::string SourceOf(const std::string& build) {
  std::ifstream cache(build + "/CMakeCache.txt");
  std::string line;
  while (std::getline(cache, line))
    if (line.rfind("CMAKE_HOME_DIRECTORY:INTERNAL=", 0) == 0) return line.substr(30);
  return "";
}

int PortIn(const std::string& registry, const char* section) {
  std::ifstream in(registry);
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[')
      current = line;
    else if (current.size() >= std::strlen(section) &&
             current.compare(current.size() - std::strlen(section), std::string::npos, section) == 0 &&
             line.rfind("Port=", 0) == 0)
      return std::atoi(line.c_str() + 5);
  }
  return 0;
}

// Makes the side's sandbox with its own source tree's demo script, which serves the simulated
// servers until it is stopped.
bool MakeSandbox(Side& side, int webPort) {
  side.sandbox = g_folder + "/" + side.name;
  int out[2];
  if (pipe(out) != 0) return false;
  side.demo = fork();
  if (side.demo == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    setenv("BUILD_DIR", side.build.c_str(), 1);
    setenv("TAV_DEMO_NO_BUILD", "1", 1);
    setenv("TAV_DEMO_SANDBOX_ONLY", "1", 1);
    setenv("TAV_DEMO_PORT", std::to_string(webPort).c_str(), 1);
    setenv("TAV_DEMO_TOOLS_PORT", std::to_string(webPort + 1).c_str(), 1);
    const std::string script = side.source + "/scripts/demo.sh";
    execl(script.c_str(), script.c_str(), side.sandbox.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  side.demoOut = out[0];
  std::string said;
  char buf[4096];
  ssize_t n;
  while (said.find("sandbox ready") == std::string::npos && (n = read(side.demoOut, buf, sizeof buf)) > 0)
    said.append(buf, static_cast<size_t>(n));
  if (said.find("sandbox ready") == std::string::npos) {
    std::fprintf(stderr, "%s: the sandbox could not be made:\n%s\n", side.name.c_str(), said.c_str());
    return false;
  }
  for (int k = 0; k < 2; ++k) side.port[k] = PortIn(side.sandbox + "/registry.ini", kKinds[k].section);
  // The Tools service's static file of the fresh requests.
  mkdir((side.sandbox + "/base/TAVTools/htm/Reports").c_str(), 0755);
  std::ofstream(side.sandbox + "/base/TAVTools/htm/Reports/small.csv") << "Server,CPU\nfixture-srv1,12\n";
  return side.port[0] > 0 && side.port[1] > 0;
}

void StopSandbox(Side& side) {
  if (side.demo <= 0) return;
  kill(side.demo, SIGTERM);
  char buf[4096];
  while (read(side.demoOut, buf, sizeof buf) > 0) {
  }
  close(side.demoOut);
  waitpid(side.demo, nullptr, 0);
  side.demo = -1;
}

// One service process of one side, started for one case.
struct Service {
  pid_t pid = -1;
  int port = 0;
  std::string err;  // its standard output and error (the web log among them)
  std::string log;
  size_t logFrom = 0;  // where its own log stood at its start
  Clock::time_point started;
};

Service Start(const Side& side, int kind, rlim_t limit) {
  Service s;
  const Kind& k = kKinds[kind];
  s.port = side.port[kind];
  s.err = Format("%s/logs/bench-%03d-%s.err", side.sandbox.c_str(), ++g_starts, k.name);
  s.log = side.sandbox + "/" + k.log;
  s.logFrom = FileSize(s.log);
  const std::string binary = side.build + "/" + k.binary;
  s.started = Clock::now();
  s.pid = fork();
  if (s.pid == 0) {
    rlimit files{limit, limit};
    setrlimit(RLIMIT_NOFILE, &files);
    const int null = open("/dev/null", O_RDONLY);
    const int out = open(s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    setenv("TAV_REGISTRY", (side.sandbox + "/registry.ini").c_str(), 1);
    setenv("PATH", (side.sandbox + "/tools:" + std::getenv("PATH")).c_str(), 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return s;
}

bool WaitListening(const Service& s, double seconds) {
  const auto begun = Clock::now();
  while (Since(begun) < seconds * 1000) {
    if (ListenersOn(s.port).sockets > 0) return true;
    if (waitpid(s.pid, nullptr, WNOHANG) == s.pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// SIGTERM, then SIGKILL after 20 s: how long the stop took and how the process ended.
struct Stopped {
  double seconds = 0;
  std::string how;
};

Stopped Stop(Service& s) {
  Stopped r;
  if (s.pid <= 0) return r;
  const auto begun = Clock::now();
  kill(s.pid, SIGTERM);
  int status = 0;
  while (waitpid(s.pid, &status, WNOHANG) != s.pid) {
    if (Since(begun) > 20000) {
      kill(s.pid, SIGKILL);
      waitpid(s.pid, &status, 0);
      r.how = "killed after 20 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.seconds = Since(begun) / 1000;
  if (r.how.empty())
    r.how = WIFEXITED(status) ? Format("exit %d", WEXITSTATUS(status)) : Format("signal %d", WTERMSIG(status));
  s.pid = -1;
  return r;
}

// A line of the service's web log (its standard error) that holds `what`, the last one.
std::string WebLogLine(const Service& s, const char* what) {
  std::istringstream lines(ReadFile(s.err));
  std::string line, found;
  while (std::getline(lines, line))
    if (line.find(what) != std::string::npos) found = line;
  return found;
}

// ---- web_siege_bench as a client process

struct SiegeRun {
  pid_t pid = -1;
  std::string out;
};

SiegeRun StartSieges(const std::vector<std::string>& args, const std::string& honestFrom = "") {
  SiegeRun r;
  r.out = Format("%s/logs/sieges-%03d.out", g_folder.c_str(), ++g_starts);
  r.pid = fork();
  if (r.pid == 0) {
    setpgid(0, 0);  // so that a mark reaches the crowd's processes too
    const int out = open(r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    if (!honestFrom.empty()) setenv("SIEGE_HONEST_FROM", honestFrom.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(g_sieges.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(g_sieges.c_str(), argv.data());
    _exit(127);
  }
  setpgid(r.pid, r.pid);
  return r;
}

std::string WaitSieges(SiegeRun& r) {
  waitpid(r.pid, nullptr, 0);
  return ReadFile(r.out);
}

// What web_siege_bench printed of one honest kind (its line beginning `prefix`).
struct Honest {
  bool found = false;
  long asked = 0, answered = 0;
  double share = 0, p50 = 0, p99 = 0;
};

Honest HonestIn(const std::string& out, const char* prefix) {
  Honest h;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const size_t at = line.find(": asked ");
    const size_t p50 = line.find(" p50 ");
    const size_t p99 = line.find(" p99 ");
    if (at == std::string::npos || p50 == std::string::npos || p99 == std::string::npos) continue;
    h.found = std::sscanf(line.c_str() + at, ": asked %ld, answered %ld (%lf", &h.asked, &h.answered, &h.share) == 3 &&
              std::sscanf(line.c_str() + p50, " p50 %lf", &h.p50) == 1 &&
              std::sscanf(line.c_str() + p99, " p99 %lf", &h.p99) == 1;
  }
  return h;
}

struct CrowdKinds {
  bool found = false;
  long whole = 0, cut = 0, retryAfter = 0, unavailable = 0, other = 0, bare = 0, bareBefore = 0, reset = 0,
       resetBefore = 0, unconnected = 0, unended = 0;
};

CrowdKinds CrowdIn(const std::string& out) {
  CrowdKinds c;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    CrowdKinds one;
    if (std::sscanf(line.c_str(),
                    "crowd answers by kind: 200 whole %ld, 200 cut %ld, 503 with Retry-After %ld, 503 without %ld, "
                    "other status %ld, closed without a byte after the GET %ld, before it %ld, reset after the GET "
                    "%ld, before it %ld, not connected %ld, no end %ld",
                    &one.whole, &one.cut, &one.retryAfter, &one.unavailable, &one.other, &one.bare, &one.bareBefore,
                    &one.reset, &one.resetBefore, &one.unconnected, &one.unended) != 11)
      continue;
    c.found = true;
    c.whole += one.whole, c.cut += one.cut, c.retryAfter += one.retryAfter, c.unavailable += one.unavailable;
    c.other += one.other, c.bare += one.bare, c.bareBefore += one.bareBefore, c.reset += one.reset;
    c.resetBefore += one.resetBefore, c.unconnected += one.unconnected, c.unended += one.unended;
  }
  return c;
}

// The peak of the accept queue on `port`, read every 10 ms while it runs.
class QueueSampler {
 public:
  explicit QueueSampler(int port)
      : m_thread([this, port] {
          while (!m_stop.load()) {
            const Listeners l = ListenersOn(port);
            m_peak = std::max(m_peak.load(), l.queued);
            m_sockets = std::max(m_sockets.load(), l.sockets);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~QueueSampler() { Finish(); }
  void Finish() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long Peak() const { return m_peak.load(); }
  int Sockets() const { return m_sockets.load(); }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_peak{0};
  std::atomic<int> m_sockets{0};
  std::thread m_thread;
};

// ---- this bench's own clients

// What one request on a new connection read within its time.
std::string Outcome(int fd, const siege::Answer& a, double ms, double limitMs) {
  if (fd < 0) return "not connected";
  if (a.status == 200) return ms <= limitMs ? "200" : "200 late";
  if (a.status == 503) return std::string(a.retryAfter ? "503+RA" : "503") + (ms <= limitMs ? "" : " late");
  if (a.status > 0) return Format("%d", a.status);
  if (a.timedOut) return "nothing";
  if (a.reset) return "reset";
  return a.bytes == 0 ? "closed, no byte" : "cut";
}

std::string Request(int port, const std::string& path, bool keepAlive = false) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
         (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
}

// A GET on a new connection from `from`, all within `ms`; its outcome.
std::string Ask(const char* from, int port, const std::string& path, int ms) {
  const auto begun = Clock::now();
  const int fd = siege::ConnectFrom(from, "127.0.0.1", port, true, ms);
  siege::Answer a;
  if (fd >= 0) {
    const std::string r = Request(port, path);
    if (send(fd, r.data(), r.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(r.size())) a = siege::ReadAnswer(fd);
  }
  const std::string outcome = Outcome(fd, a, Since(begun), ms);
  if (fd >= 0) close(fd);
  return outcome;
}

std::string Counts(const std::map<std::string, int>& counts) {
  std::string s;
  for (const auto& [what, n] : counts) s += (s.empty() ? "" : ", ") + what + " " + std::to_string(n);
  return s;
}

// Slow heads from four addresses, kept up until Release(): each sends a request line and a
// header byte every 3 s, and comes back 1 s after the service closes it.
class Holders {
 public:
  Holders(int port, int count) : m_port(port), m_clients(static_cast<size_t>(count)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~Holders() { Release(); }
  void Release() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long Open() const { return m_open.load(); }

 private:
  struct Client {
    int fd = -1;
    bool started = false;
    Clock::time_point next;
  };
  void Run() {
    const int ep = epoll_create1(0);
    const std::string start = "GET /index.htm HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\nX-Slow: ";
    auto begin = [&](size_t i) {
      Client& c = m_clients[i];
      const std::string from = "127.0.4." + std::to_string(1 + i % 4);
      c.fd = siege::ConnectFrom(from.c_str(), "127.0.0.1", m_port, false);
      c.started = false;
      c.next = Clock::now() + std::chrono::seconds(1);
      if (c.fd < 0) return;
      ++m_open;
      epoll_event e{};
      e.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
      e.data.u64 = i;
      epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e);
    };
    auto end = [&](size_t i) {
      Client& c = m_clients[i];
      if (c.fd < 0) return;
      close(c.fd);
      c.fd = -1;
      --m_open;
      c.next = Clock::now() + std::chrono::seconds(1);
    };
    for (size_t i = 0; i < m_clients.size(); ++i) begin(i);
    std::vector<epoll_event> events(1024);
    while (!m_stop.load()) {
      const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 20);
      for (int k = 0; k < n; ++k) {
        const size_t i = events[k].data.u64;
        Client& c = m_clients[i];
        if (c.fd < 0) continue;
        char buf[512];
        if ((events[k].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) ||
            ((events[k].events & EPOLLIN) && recv(c.fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)) {
          end(i);
          continue;
        }
        if ((events[k].events & EPOLLOUT) && !c.started) {
          c.started = send(c.fd, start.data(), start.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
          c.next = Clock::now() + std::chrono::seconds(3);
          epoll_event e{};
          e.events = EPOLLIN | EPOLLRDHUP;
          e.data.u64 = i;
          epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
        }
      }
      const auto now = Clock::now();
      for (size_t i = 0; i < m_clients.size(); ++i) {
        Client& c = m_clients[i];
        if (c.next > now) continue;
        if (c.fd < 0) {
          begin(i);
        } else if (c.started) {
          if (send(c.fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1 && errno != EAGAIN)
            end(i);
          else
            c.next = now + std::chrono::seconds(3);
        }
      }
    }
    for (size_t i = 0; i < m_clients.size(); ++i) end(i);
    close(ep);
  }

  int m_port;
  std::vector<Client> m_clients;  // the holders' thread's alone
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_open{0};
  std::thread m_thread;
};

// ---- the checks

std::vector<Side> g_sides;  // BEFORE, AFTER
int g_turn = 0;
double g_seconds = 15;
double g_recoverWait = 30;

// Runs `one` for both sides, the order alternating from one call to the next; each side's
// result, BEFORE's first.
template <class Result>
std::vector<Result> BothSides(const std::function<Result(Side&)>& one) {
  std::vector<Result> results(2);
  const int first = g_turn++ % 2;
  for (int k = 0; k < 2; ++k) {
    const int s = (first + k) % 2;
    results[static_cast<size_t>(s)] = one(g_sides[static_cast<size_t>(s)]);
  }
  return results;
}

void Line(const std::string& figure, const std::string& goal, const std::string& before, const std::string& after) {
  std::printf("%s (goal: %s) | BEFORE %s | AFTER %s\n", figure.c_str(), goal.c_str(), before.c_str(), after.c_str());
  std::fflush(stdout);
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

void CheckDescriptors(int kind) {
  const Kind& k = kKinds[kind];
  for (const int holders : {200, 1000}) {
    struct Result {
      std::string fresh, recovered, database, wasOpen;
      int answered = 0;
    };
    const auto results = BothSides<Result>([&](Side& side) {
      Result r;
      Service s = Start(side, kind, 64);
      if (!WaitListening(s, 30)) {
        r.fresh = r.recovered = r.database = "did not listen";
        Stop(s);
        return r;
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
      Holders held(s.port, holders);
      std::this_thread::sleep_for(std::chrono::seconds(5));
      r.wasOpen = std::to_string(held.Open());
      std::vector<std::string> outcomes(10);
      {
        std::vector<std::thread> asking;
        for (size_t i = 0; i < outcomes.size(); ++i)
          asking.emplace_back([&, i] { outcomes[i] = Ask("127.0.0.1", s.port, k.fresh[i % k.fresh.size()], 2000); });
        for (std::thread& t : asking) t.join();
      }
      std::map<std::string, int> counts;
      for (const std::string& o : outcomes) {
        ++counts[o];
        r.answered += o == "200" || o == "503+RA";
      }
      r.fresh =
          Format("%d of 10 (%s; holders' sockets open %s)", r.answered, Counts(counts).c_str(), r.wasOpen.c_str());
      held.Release();
      const auto gone = Clock::now();
      r.recovered = Format("none within %.0f s", g_recoverWait);
      while (Since(gone) < g_recoverWait * 1000) {
        const auto asked = Clock::now();
        if (Ask("127.0.0.1", s.port, k.fresh[1], 1000) == "200") {
          r.recovered = Format("%.2f s", Since(gone) / 1000);
          break;
        }
        std::this_thread::sleep_until(asked + std::chrono::milliseconds(50));
      }
      const std::string log = ReadFile(s.log, s.logFrom);
      auto times = [&](const char* what) {
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
      };
      r.database = Format("%s; its log: %d \"Too many open files\", %d SNMP sessions failed",
                          times("product database cannot be opened") > 0 ? "not opened" : "opened",
                          times("Too many open files"), times("Open SNMP Session failed"));
      Stop(s);
      return r;
    });
    const std::string at =
        Format("[1] %s, limit 64, %s slow heads held from 4 addresses", k.name, holders == 1000 ? "1,000" : "200");
    Line(at + ": fresh requests answered (200 or 503+RA) within 2 s", "at least 9 of 10", results[0].fresh,
         results[1].fresh);
    Line(at + ": first 200 after the holders go", "within 2 s", results[0].recovered, results[1].recovered);
    if (kind == 0)
      Line(at + ": the engine's product database (its log)", "opened", results[0].database, results[1].database);
  }
}

void CheckShare(int kind) {
  const Kind& k = kKinds[kind];
  const auto results = BothSides<std::string>([&](Side& side) {
    Service s = Start(side, kind, g_defaultLimit);
    if (!WaitListening(s, 30)) {
      Stop(s);
      return std::string("did not listen");
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<int> kept;
    int answered = 0;
    for (int i = 0; i < 64; ++i) {
      const int fd = siege::ConnectFrom("127.0.5.1", "127.0.0.1", s.port, true, 2000);
      if (fd < 0) continue;
      kept.push_back(fd);
      const std::string r = Request(s.port, k.fresh[1], true);
      if (send(fd, r.data(), r.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(r.size()))
        answered += siege::ReadAnswer(fd).status == 200;
    }
    std::string three;
    for (int i = 0; i < 3; ++i) three += (i ? ", " : "") + Ask("127.0.5.1", s.port, k.fresh[1], 2000);
    for (const int fd : kept) close(fd);
    Stop(s);
    return Format("%s (the 64: %d answered)", three.c_str(), answered);
  });
  Line(Format("[2] %s, 64 kept-alive connections from one address, then three more", k.name),
       "503+RA each, never a reset or a close with no byte", results[0], results[1]);
}

struct CrowdResult {
  std::string error;
  Honest browser, poster, kept;
  CrowdKinds crowd;
  long queuePeak = 0;
  int listeners = 0;
  long overflows = 0;
};

void CheckCrowd(int kind) {
  const Kind& k = kKinds[kind];
  for (const int clients : {2000, 4000}) {
    const auto results = BothSides<CrowdResult>([&](Side& side) {
      CrowdResult r;
      Service s = Start(side, kind, g_defaultLimit);
      if (!WaitListening(s, 30)) {
        Stop(s);
        r.error = "did not listen";
        return r;
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const long overflows = siege::ListenOverflows(s.pid);
      QueueSampler queue(s.port);
      setenv("SIEGE_ASSETS", k.assets.c_str(), 1);
      SiegeRun run = StartSieges({"--crowd", "127.0.0.1", std::to_string(s.port), k.tag, "0", Format("%.0f", g_seconds),
                                  std::to_string(clients)});
      const std::string out = WaitSieges(run);
      queue.Finish();
      r.overflows = siege::ListenOverflows(s.pid) - overflows;
      r.queuePeak = queue.Peak();
      r.listeners = queue.Sockets();
      r.browser = HonestIn(out, "browser-like");
      r.poster = HonestIn(out, "form POST");
      r.kept = HonestIn(out, "keep-alive client");
      r.crowd = CrowdIn(out);
      Stop(s);
      return r;
    });
    const std::string at =
        Format("[3] %s, crowd of %s at the default limit", k.name, clients == 2000 ? "2,000" : "4,000");
    auto honest = [&](const char* name, Honest CrowdResult::*which) {
      auto show = [&](const CrowdResult& r) {
        const Honest& h = r.*which;
        return !r.error.empty() ? r.error
               : h.found ? Format("p50 %.1f / p99 %.1f ms, answered %.2f %% of %ld", h.p50, h.p99, h.share, h.asked)
                         : std::string("not read");
      };
      Line(at + ": " + name, clients >= 4000 ? "p99 < 100 ms, answered >= 99 %" : "answered >= 99 %", show(results[0]),
           show(results[1]));
    };
    honest("browser-like, new connections", &CrowdResult::browser);
    honest("form POST, new connections", &CrowdResult::poster);
    honest("keep-alive", &CrowdResult::kept);
    auto queue = [](const CrowdResult& r) {
      return r.error.empty()
                 ? Format("%ld (%d listening socket%s)", r.queuePeak, r.listeners, r.listeners == 1 ? "" : "s")
                 : r.error;
    };
    Line(at + ": the kernel's accept queue, peak", "short", queue(results[0]), queue(results[1]));
    auto overflows = [](const CrowdResult& r) { return r.error.empty() ? std::to_string(r.overflows) : r.error; };
    Line(at + ": listen overflows", "0", overflows(results[0]), overflows(results[1]));
    auto crowd = [](const CrowdResult& r) {
      const CrowdKinds& c = r.crowd;
      return !r.error.empty() ? r.error
             : c.found        ? Format("200 %ld, 503+RA %ld, 503 %ld, closed with no byte %ld, reset %ld, no end %ld",
                                       c.whole + c.cut, c.retryAfter, c.unavailable, c.bare + c.bareBefore,
                                       c.reset + c.resetBefore, c.unended)
                              : std::string("not read");
    };
    Line(at + ": the crowd's answers", "no close with no byte, no reset", crowd(results[0]), crowd(results[1]));
  }
}

void CheckStartOverflows(int kind) {
  const Kind& k = kKinds[kind];
  // The crowd begun 1 s after the service's process, and begun 1 s before it (a crowd that
  // was waiting for a service started again); counted over 5 s from the later of the two.
  for (const bool waiting : {false, true}) {
    for (const rlim_t limit : {g_defaultLimit, rlim_t{1024}}) {
      const auto results = BothSides<std::string>([&](Side& side) {
        const std::vector<std::string> crowd{
            "--crowd", "127.0.0.1", std::to_string(side.port[kind]), k.tag, "0", waiting ? "6" : "5", "2000"};
        SiegeRun run;
        if (waiting) {
          run = StartSieges(crowd);
          std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        Service s = Start(side, kind, limit);
        if (!waiting) std::this_thread::sleep_until(s.started + std::chrono::seconds(1));
        // This process shares the service's network namespace.
        const long before = siege::ListenOverflows();
        const auto begun = Clock::now();
        if (!waiting) run = StartSieges(crowd);
        std::this_thread::sleep_until(begun + std::chrono::seconds(5));
        const long after = siege::ListenOverflows();
        const CrowdKinds c = CrowdIn(WaitSieges(run));
        Stop(s);
        return Format("%ld (the crowd: 200 %ld, 503+RA %ld, refused connects %ld)", after - before, c.whole + c.cut,
                      c.retryAfter, c.unconnected);
      });
      Line(Format("[4] %s, limit %s, a crowd of 2,000 begun 1 s %s the service: listen overflows in the first 5 s",
                  k.name, limit == g_defaultLimit ? "the default" : "1,024", waiting ? "before" : "after"),
           "0", results[0], results[1]);
    }
  }
}

void CheckStop(int kind) {
  const Kind& k = kKinds[kind];
  struct Result {
    std::string clients, line;
  };
  const auto results = BothSides<Result>([&](Side& side) {
    Result r;
    Service s = Start(side, kind, g_defaultLimit);
    if (!WaitListening(s, 30)) {
      Stop(s);
      r.clients = r.line = "did not listen";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    SiegeRun run = StartSieges({"--crowd", "127.0.0.1", std::to_string(s.port), k.tag, "0", "9", "2000"});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(-run.pid, SIGUSR1);  // the crowd counts from here
    const Stopped stopped = Stop(s);
    const CrowdKinds c = CrowdIn(WaitSieges(run));
    r.clients = Format(
        "whole %ld, cut %ld, 503+RA %ld, 503 without %ld, other %ld, reset %ld, closed with no byte "
        "%ld (besides, ended before their GET was written: reset %ld, closed %ld)",
        c.whole, c.cut, c.retryAfter, c.unavailable, c.other, c.reset, c.bare, c.resetBefore, c.bareBefore);
    const std::string line = WebLogLine(s, "stopped serving port");
    r.line = Format("%s in %.2f s: \"%s\"", stopped.how.c_str(), stopped.seconds,
                    line.substr(line.find("web server:") == std::string::npos ? 0 : line.find("web server:")).c_str());
    return r;
  });
  const std::string at = Format("[5] %s, SIGTERM 2 s into a crowd of 2,000", k.name);
  Line(at + ": the connections whose GET was written", "no reset, no close with no byte", results[0].clients,
       results[1].clients);
  Line(at + ": the service's stop", "exit 0, the stop line counting what was done", results[0].line, results[1].line);
}

void CheckSharedAddress(int kind) {
  const Kind& k = kKinds[kind];
  struct Siege {
    const char* name;
    std::vector<std::string> before;  // the arguments before HOST
    const char* clients;
  };
  const Siege sieges[] = {
      {"10,000 slow heads and 10,000 slow bodies", {}, "10000"},
      {"20,000 clients with 100 KB of 200,000 up front", {"--bodies", "200000", "100000"}, "20000"},
      {"a crowd of 2,000 whole GETs", {"--crowd"}, "2000"},
  };
  for (const Siege& siege : sieges) {
    const auto results = BothSides<std::string>([&](Side& side) {
      Service s = Start(side, kind, g_defaultLimit);
      if (!WaitListening(s, 30)) {
        Stop(s);
        return std::string("did not listen");
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
      setenv("SIEGE_ASSETS", k.assets.c_str(), 1);
      std::vector<std::string> args = siege.before;
      for (const std::string& a : {std::string("127.0.0.1"), std::to_string(s.port), std::string(k.tag),
                                   std::string("0"), Format("%.0f", g_seconds), std::string(siege.clients)})
        args.push_back(a);
      SiegeRun run = StartSieges(args, "127.0.3.1");
      const Honest h = HonestIn(WaitSieges(run), "browser-like");
      Stop(s);
      return h.found ? Format("answered %.2f %% of %ld, p99 %.1f ms", h.share, h.asked, h.p99)
                     : std::string("not read");
    });
    Line(Format("[6] %s, browser-like client on 127.0.3.1 beside %s", k.name, siege.name),
         "answered >= 99 %, p99 < 250 ms", results[0], results[1]);
  }
}

// This process in a network namespace of its own, its loopback up.
bool OwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "no network namespace of its own (%s); run as root or with --shared-network\n",
                 std::strerror(errno));
    return false;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  const bool up = ioctl(fd, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &lo) == 0);
  close(fd);
  if (!up) std::fprintf(stderr, "the loopback of the new network namespace would not come up\n");
  return up;
}

std::string Option(int argc, char** argv, const char* name, const std::string& otherwise) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return otherwise;
}

bool Flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

// This process and all it starts on the processors of `list` (as 2-5 or 0,3,7).
bool KeepOn(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ',');) {
    int first = 0, last = 0;
    const int n = std::sscanf(item.c_str(), "%d-%d", &first, &last);
    if (n < 1) return false;
    for (int cpu = first; cpu <= (n == 2 ? last : first); ++cpu) CPU_SET(cpu, &set);
  }
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : path;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string before = Option(argc, argv, "before", ""), after = Option(argc, argv, "after", "");
  if (before.empty() || after.empty()) {
    std::fprintf(stderr,
                 "usage: %s --before=BUILD --after=BUILD [--checks=1,2,3,4,5,6] [--services=engine,tools] "
                 "[--seconds=S] [--recover-wait=S] [--cpus=LIST] [--folder=FOLDER] [--shared-network]\n",
                 argv[0]);
    return 2;
  }
  const std::string checks = Option(argc, argv, "checks", "1,2,3,4,5,6");
  const std::string services = Option(argc, argv, "services", "engine,tools");
  g_seconds = std::atof(Option(argc, argv, "seconds", "15").c_str());
  g_recoverWait = std::atof(Option(argc, argv, "recover-wait", "30").c_str());
  g_sieges = Absolute("/proc/self/exe");
  g_sieges = g_sieges.substr(0, g_sieges.rfind('/') + 1) + "web_siege_bench";
  if (access(g_sieges.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no %s: build it beside this bench\n", g_sieges.c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  g_defaultLimit = files.rlim_cur;
  // The clients' own descriptors must not be what runs out.
  rlimit more{1 << 20, 1 << 20};
  if (setrlimit(RLIMIT_NOFILE, &more) != 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (!Flag(argc, argv, "--shared-network") && !OwnNetwork()) return 1;
  const std::string cpus = Option(argc, argv, "cpus", "");
  if (!cpus.empty() && !KeepOn(cpus)) {
    std::fprintf(stderr, "--cpus=%s: not a list of this machine's processors\n", cpus.c_str());
    return 2;
  }
  g_folder = Option(argc, argv, "folder", "");
  if (g_folder.empty()) {
    char folder[] = "/tmp/web-siege-compare.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    g_folder = folder;
  }
  mkdir(g_folder.c_str(), 0755);
  g_folder = Absolute(g_folder);
  mkdir((g_folder + "/logs").c_str(), 0755);
  g_sides.resize(2);
  g_sides[0].name = "BEFORE", g_sides[0].build = Absolute(before);
  g_sides[1].name = "AFTER", g_sides[1].build = Absolute(after);
  int port = 18410;
  for (Side& side : g_sides) {
    side.source = SourceOf(side.build);
    if (side.source.empty()) {
      std::fprintf(stderr, "%s: %s holds no CMakeCache.txt naming its source tree\n", side.name.c_str(),
                   side.build.c_str());
      return 2;
    }
    if (!MakeSandbox(side, port)) {
      for (Side& s : g_sides) StopSandbox(s);
      return 1;
    }
    port += 10;
  }
  getrlimit(RLIMIT_NOFILE, &more);
  std::printf(
      "BEFORE %s (source %s), AFTER %s (source %s); sandboxes and logs in %s; the services' default "
      "open-file limit %lu, the clients' %lu; %s; processors %s; load %s\n",
      g_sides[0].build.c_str(), g_sides[0].source.c_str(), g_sides[1].build.c_str(), g_sides[1].source.c_str(),
      g_folder.c_str(), static_cast<unsigned long>(g_defaultLimit), static_cast<unsigned long>(more.rlim_cur),
      Flag(argc, argv, "--shared-network") ? "the machine's network namespace" : "a network namespace of its own",
      cpus.empty() ? "all" : cpus.c_str(), Load().c_str());
  std::fflush(stdout);
  const std::pair<char, void (*)(int)> all[] = {{'1', CheckDescriptors}, {'2', CheckShare},
                                                {'3', CheckCrowd},       {'4', CheckStartOverflows},
                                                {'5', CheckStop},        {'6', CheckSharedAddress}};
  for (const auto& [check, run] : all) {
    if (checks.find(check) == std::string::npos) continue;
    for (int kind = 0; kind < 2; ++kind) {
      const std::string name = kind == 0 ? "engine" : "tools";
      if (services.find(name) == std::string::npos) continue;
      const auto begun = Clock::now();
      run(kind);
      std::printf("    (check %c, %s: %.0f s, load %s)\n", check, kKinds[kind].name, Since(begun) / 1000,
                  Load().c_str());
      std::fflush(stdout);
    }
  }
  for (Side& side : g_sides) StopSandbox(side);
  return 0;
}

// The engine service's stop as a service manager sees it: the engine's own program (TAV) run
// as a process in a private installation, monitoring and logging SERVERS simulated servers on
// AGENTS tav-agentsim processes, stopped with SIGTERM once every server has been sampled since
// its start, and timed until the process is gone (reaped). Each of CYCLES starts prints:
//   - how long the start took until every server had a sample since it (read from the catalog);
//   - from the stop asked: the control handler's line, Destroy called, the workers joined,
//     Destroy returned (the moments its lines reached the log, read every 5 ms), and the
//     process gone, with its exit status;
//   - the process's resident size at the stop asked and when Destroy returned, and its peak
//     through the whole run (the kernel's, from wait4);
//   - the load average at the stop asked and once the process was gone;
//   - the published status rows at the stop asked and once it was gone (none, when the stop
//     removed them all).
// The log is off while the servers are sampled, as in service, and turned on (its file made)
// just before the stop, for the stop's lines.
//   engine_stop_bench SERVERS [CYCLES] [INTERVAL] [AGENTS] [START_LIMIT]
// INTERVAL (the servers' sample seconds) defaults to a hundredth of SERVERS within 10..120,
// START_LIMIT (seconds for every server's first sample) to 600. The engine and the simulators
// share this program's processors: pin it with taskset.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_text.h"
#include "bench/engine_fleet.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "tests/fakes/free_port.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

int ProductQuery(const std::string& sql) {
  RUXDatabaseInterface db;
  return db.ExecuteForIntValue(sql, "N");
}

int ManagementQuery(const std::string& sql) {
  ZR7DatabaseInterface db;
  std::vector<std::string> values;
  return db.ExecuteForFieldValue(sql, "N", values) && !values.empty() ? std::atoi(values.front().c_str()) : -1;
}

bool BenchLog() {
  const char* value = std::getenv("BENCH_LOG");
  return value != nullptr && *value != '\0';
}

// The lines of the stop the bench times, in the order the engine writes them.
constexpr const char* kStopLines[] = {
    "Service control stop event received",
    "Destroy() called",
    "Destroy() - Wait for multiple objects returned",
    "Destroy() - ServerList cleared",
};
constexpr int kStopLineCount = sizeof kStopLines / sizeof kStopLines[0];

// Reads what the log gains every 5 ms on a thread of its own and notes when each stop line
// first appeared, and the process's resident size at that moment. Started just before the
// stop is asked; Finish once the process is gone.
class StopWatch {
 public:
  StopWatch(std::string logFile, pid_t pid) : file_(std::move(logFile)), pid_(pid) {
    // A log kept on (BENCH_LOG) holds the stop lines of the cycles before: only what comes now counts.
    struct stat status{};
    const off_t from = stat(file_.c_str(), &status) == 0 ? status.st_size : 0;
    thread_ = std::thread([this, from] { Watch(from); });
  }
  ~StopWatch() { Finish(); }

  void Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Seconds from `from` to the line's first appearance; negative when it never came.
  double At(int line, Clock::time_point from) const {
    return seen_[line] ? SecondsSince(from, when_[line]) : -1;
  }
  long RssKbAt(int line) const { return seen_[line] ? rssKb_[line] : -1; }

 private:
  void Watch(off_t offset) {
    std::string text;
    for (bool last = false; !last;) {
      last = done_;
      const int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        char buffer[1 << 16];
        ssize_t n;
        while ((n = pread(fd, buffer, sizeof buffer, offset)) > 0) {
          text.append(buffer, static_cast<size_t>(n));
          offset += n;
        }
        close(fd);
      }
      const auto now = Clock::now();
      for (int i = 0; i < kStopLineCount; ++i)
        if (!seen_[i] && text.find(kStopLines[i]) != std::string::npos) {
          seen_[i] = true;
          when_[i] = now;
          rssKb_[i] = bench::StatusKb(pid_, "VmRSS");
        }
      // Only the unread tail can still hold the start of a line.
      if (text.size() > 4096) text.erase(0, text.size() - 4096);
      if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  const std::string file_;
  const pid_t pid_;
  std::atomic<bool> done_{false};
  bool seen_[kStopLineCount] = {};
  Clock::time_point when_[kStopLineCount];
  long rssKb_[kStopLineCount] = {-1, -1, -1, -1};
  std::thread thread_;
};

std::string Seconds(double s) {
  char text[32];
  if (s < 0) return "-";
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

std::string Mb(long kb) {
  char text[32];
  if (kb < 0) return "-";
  std::snprintf(text, sizeof text, "%.0f MB", kb / 1024.0);
  return text;
}

// One start of the program to its end; false when it could not be run or did not sample
// every server in time (it is stopped and timed all the same).
bool RunCycle(int cycle, int servers, int startLimit, const tavtest::TestInstallation& install,
              const tavtest::TempDir& data) {
  const std::string time = "CAST(strftime('%s', Sample_Time) AS INTEGER)";
  const std::string sampledSince = "SELECT COUNT(DISTINCT TAV_Device_Key) AS N FROM Server_Metrics WHERE " + time +
                                   " > " + std::to_string(ProductQuery("SELECT COALESCE(MAX(" + time + "), 0) AS N FROM Server_Metrics"));
  // The log off while sampling, as in service; a bench run with BENCH_LOG keeps it.
  const bool keepLog = BenchLog();
  if (!keepLog) std::remove(install.LogFile().c_str());

  const std::string out = data.File("TAV-" + std::to_string(cycle) + ".out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(TAV_PROGRAM), nullptr};
  const auto started = Clock::now();
  const int spawned = posix_spawn(&pid, TAV_PROGRAM, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "cycle %d: %s could not be started: %s\n", cycle, TAV_PROGRAM, std::strerror(spawned));
    return false;
  }

  int sampled = 0, status = 0;
  double startup = -1;
  bool endedEarly = false;
  while (SecondsSince(started, Clock::now()) < startLimit) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (waitpid(pid, &status, WNOHANG) == pid) {
      endedEarly = true;
      break;
    }
    sampled = ProductQuery(sampledSince);
    if (sampled >= servers) {
      startup = SecondsSince(started, Clock::now());
      break;
    }
  }
  if (endedEarly) {
    std::fprintf(stderr, "cycle %d: the engine ended before every server was sampled (status %d); see %s\n", cycle,
                 status, out.c_str());
    return false;
  }

  const int statusAsked = ManagementQuery("SELECT COUNT(*) AS N FROM ruxstatus");
  const long rssAsked = bench::StatusKb(pid, "VmRSS");
  const std::string loadAsked = bench::LoadAverage();
  if (!keepLog) {
    const int fd = open(install.LogFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  StopWatch watch(install.LogFile(), pid);
  const auto asked = Clock::now();
  kill(pid, SIGTERM);
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const auto gone = Clock::now();
  watch.Finish();
  const std::string loadGone = bench::LoadAverage();
  const int statusLeft = ManagementQuery("SELECT COUNT(*) AS N FROM ruxstatus");

  if (startup >= 0)
    std::printf("cycle %d: every server sampled %.1f s after the start\n", cycle, startup);
  else
    std::printf("cycle %d: %d of %d servers sampled in %d s (stopped all the same)\n", cycle, sampled, servers,
                startLimit);
  std::printf("  from the stop asked: stop received %s, Destroy called %s, workers joined %s, Destroy returned %s, "
              "process gone %s (%s)\n",
              Seconds(watch.At(0, asked)).c_str(), Seconds(watch.At(1, asked)).c_str(),
              Seconds(watch.At(2, asked)).c_str(), Seconds(watch.At(3, asked)).c_str(),
              Seconds(SecondsSince(asked, gone)).c_str(),
              WIFEXITED(status)     ? ("exit status " + std::to_string(WEXITSTATUS(status))).c_str()
              : WIFSIGNALED(status) ? ("killed by signal " + std::to_string(WTERMSIG(status))).c_str()
                                    : "ended");
  std::printf("  resident: %s at the stop asked, %s as Destroy returned, peak %s; load average %s at the stop "
              "asked, %s once gone; published status rows %d at the stop asked, %d once gone\n",
              Mb(rssAsked).c_str(), Mb(watch.RssKbAt(3)).c_str(), Mb(usage.ru_maxrss).c_str(), loadAsked.c_str(),
              loadGone.c_str(), statusAsked, statusLeft);
  std::fflush(stdout);
  return startup >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && statusLeft == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int servers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int cycles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const int interval = argc > 3 ? std::max(1, std::atoi(argv[3])) : std::clamp(servers / 100, 10, 120);
  const int agents = argc > 4 ? std::max(1, std::atoi(argv[4])) : 8;
  const int startLimit = argc > 5 ? std::max(1, std::atoi(argv[5])) : 600;
  const std::string startLoad = bench::LoadAverage();

  const int webPort = tavtest::FreeLoopbackPort();
  tavtest::TestInstallation install(
      "MSSQL", true,
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV]\nPort=" + std::to_string(webPort) +
          "\nBindAddress=127.0.0.1\n");
  install.WriteBaseFile("htm/TAV.css", "");  // the folder the tree files go to
  tavtest::TempDir data;
  if (!bench::InstallFleet(install, data, servers, agents)) return 1;
  std::string error;
  std::vector<std::unique_ptr<tavtest::SnmpsimProcess>> simulators;
  for (int i = 0; i < agents; ++i) {
    simulators.push_back(std::make_unique<tavtest::SnmpsimProcess>(data.File("agent" + std::to_string(i)),
                                                                   tavtest::SimulatorProgram::Agentsim));
    if (!simulators.back()->Start(&error)) {
      std::fprintf(stderr, "simulator %d: %s\n", i, error.c_str());
      return 1;
    }
  }

  // The servers as the management server lists them: the engine copies its list at the start.
  std::vector<std::string> management, product = {"INSERT INTO Supported_Software (OS_Name) VALUES ('Microsoft')"};
  for (int i = 0; i < servers; ++i) {
    const std::string key = std::to_string(10000 + i), name = bench::FleetName(i), serial = bench::FleetSerial(i);
    const std::string agent = "127.0.0.1:" + std::to_string(simulators[i % agents]->Port());
    management.push_back("INSERT INTO DEVICES (DeviceKey, GUID, Name, fullDNSName, ProductName, ProductType, timestamp) "
                         "VALUES (" + key + ", 'guid-" + key + "', '" + name + "', '" + name + "', 'Bench Server', 1, 0)");
    management.push_back("INSERT INTO DB_DEVICEINFOEX VALUES (" + key + ", '" + serial +
                         "', 'Microsoft Windows Server 2003', '5.2.3790', 'Enterprise Edition')");
    management.push_back("INSERT INTO IPADDRESS VALUES (" + key + ", 0, '" + agent + "', 2130706433)");
    management.push_back("INSERT INTO CIM_SOFTWAREIDENTITY VALUES (" + key + ", 'TxMgHost.exe', '6.40.0.0', -1)");
    product.push_back(
        "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, Analysis_Samples, "
        "Sample_Seconds, Currently_Discovered, Is_Monitored) VALUES (" + std::to_string(i + 1) + ", '" + serial +
        "', 1, 5, " + std::to_string(interval) + ", 1, 1)");
  }
  {
    ZR7DatabaseInterface db;
    RUXDatabaseInterface rux;
    if (!db.ExecuteSQLQuery(management) || !rux.OpenConnection() || !rux.ExecuteSQLQuery(product)) {
      std::fprintf(stderr, "the servers' rows could not be written\n");
      return 1;
    }
    rux.CloseConnection();
  }

  std::printf("load average %s at the start; servers %d on %d simulators (tav-agentsim), interval %d s; the engine "
              "(%s) and the simulators on this program's processors, %ld on the machine\n",
              startLoad.c_str(), servers, agents, interval, TAV_PROGRAM, sysconf(_SC_NPROCESSORS_ONLN));
  std::fflush(stdout);
  bool all = true;
  for (int c = 1; c <= cycles; ++c) all = RunCycle(c, servers, startLimit, install, data) && all;
  if (BenchLog()) std::fputs(install.LogText().substr(0, 6000).c_str(), stderr);
  return all ? 0 : 1;
}

// The engine's sampling throughput: simulated servers spread over several SNMP simulator
// processes, all monitored and logged at one interval by the engine's own scheduler, in a
// private installation. It gives the start-up to the first logged sample of every server,
// the intervals of a measured window of at least three intervals that hold a sample of each
// server (counted strictly, beside the samples written), the engine's CPU time per sample,
// its resident size and the waits for the product catalog's write lock. One server's SNMP
// sessions in the first window (its samples, and the counter checks between them at
// intervals longer than its counters allow) are recorded on the way. The engine then starts
// again for a second window, and beside it, on processors of their own (--floor-cpus, or
// the second half of the bench's) with simulators of their own, snmp_floor_bench (net-snmp
// alone) makes those sessions for every server at the engine's rate, one floor after
// another (--floors, by default 8,16,32,engine,round): paced from that many threads,
// "engine" from as many as the engine had in use on average through the first window (its
// own way of driving the library), and "round" from one thread keeping enough samples in
// flight to hold the schedule. A floor that fell behind its schedule is not a floor; the
// cheapest of the others is the best floor, and the engine's CPU per sample is printed
// against it and against each floor, with the host's share (steal) of each part's
// processors beside it. The second window lasts until the last floor has ended. The lone
// replay of one server flat out, which earlier runs took for the floor, is printed beside them.
//   engine_throughput_bench [--simulator=agentsim|snmpsim] [--keep=SECONDS] [--cycles=N]
//                           [--floors=8,16,32,engine,round] [--floor-cpus=LIST] [SERVERS]
//                           [AGENTS] [INTERVAL] [WINDOW] [WORKERS] [START_LIMIT]
//   engine_throughput_bench --compare=auto,auto30,6,12,20 [SERVERS] [AGENTS] [INTERVAL] [WINDOW]
// runs only the engine's windows, once under each setting in turn and again in the reverse
// order: auto the automatic count under the scheduler's rule, auto30 the automatic count kept
// 30 s (as --keep=30), a number that many workers (WorkerThreads); on all the bench's processors.
// --keep holds each worker beyond the processors + 2 in use SECONDS after the last late pick
// (or the last one to leave) instead of the scheduler's rule (two of the longest intervals,
// at least 30 s): --keep=30 is the earlier rule's hold. --cycles runs the engine N times
// (at least the two windows), the ones after the second for their memory and stop only.
// Every cycle prints the lateness of its samples (median, p99 and max against the due times
// the scheduler announced, read from it through the window) beside the strict count, the
// net-snmp manager's wake-ups per request, the peak resident size through the cycle, the
// resident size once stopped, and the stop's time (to Destroy returned, and to the resident
// size at its stopped level).
// The agents are served by AGENTS simulator processes: our tav-agentsim (the default) or the
// snmpsim simulator. WORKERS 0 (the default) leaves the count automatic. Each floor runs for
// the window's share of the floors or 30 s, whichever is shorter, and at least one interval.
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_text.h"
#include "bench/engine_fleet.h"
#include "engine/server/managed_server.h"
#include "engine/server/server_scheduler.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/database/lock_wait_figures.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/snmp/snmp_manager.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using bench::FleetName;
using bench::FleetSerial;
using bench::LoadAverage;
using bench::ReadFile;

// The net-snmp manager, with the requests of one community's sessions recorded: every
// session closed since the last Restart, in order, and the longest of them (the server's
// sample; its other sessions check its counters between samples). Sessions of every other
// community pass straight through.
class RecordingManager : public platform::snmp::Manager {
 public:
  explicit RecordingManager(std::string community) : m_sCommunity(std::move(community)) {}

  std::unique_ptr<platform::snmp::ManagerSession> Open(const platform::snmp::OpenParams& params,
                                                       int* pOsError) override {
    auto inner = platform::snmp::NetSnmpManagerInstance().Open(params, pOsError);
    if (!inner || params.community != m_sCommunity) return inner;
    return std::make_unique<Session>(std::move(inner), this);
  }

  std::vector<std::string> LastSession() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vLast;
  }
  std::vector<std::vector<std::string>> Sessions() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vSessions;
  }
  void Restart() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_vLast.clear();
    m_vSessions.clear();
  }

 private:
  class Session : public platform::snmp::ManagerSession {
   public:
    Session(std::unique_ptr<platform::snmp::ManagerSession> inner, RecordingManager* owner)
        : m_pInner(std::move(inner)), m_pOwner(owner) {}
    bool Request(platform::snmp::PduKind kind, const platform::snmp::Oid& name, platform::snmp::Reply* pReply,
                 int* pOsError) override {
      m_vRequests.push_back(std::string(kind == platform::snmp::PduKind::Get ? "get " : "next ") +
                            platform::snmp::FormatOid(name));
      return m_pInner->Request(kind, name, pReply, pOsError);
    }
    bool Close(int* pOsError) override {
      const bool closed = m_pInner->Close(pOsError);
      if (closed) {
        std::lock_guard<std::mutex> guard(m_pOwner->m_mutex);
        if (m_vRequests.size() >= m_pOwner->m_vLast.size()) m_pOwner->m_vLast = m_vRequests;
        m_pOwner->m_vSessions.push_back(m_vRequests);
      }
      return closed;
    }

   private:
    std::unique_ptr<platform::snmp::ManagerSession> m_pInner;
    RecordingManager* m_pOwner;
    std::vector<std::string> m_vRequests;
  };

  const std::string m_sCommunity;
  std::mutex m_mutex;
  std::vector<std::string> m_vLast;  // guarded by m_mutex
  std::vector<std::vector<std::string>> m_vSessions;  // guarded by m_mutex
};

// The processors this program may run on: its affinity set, which the engine's workers, the
// simulators and the floors inherit.
std::vector<int> BenchProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// The processors of a list such as "4-7,10".
std::vector<int> ParseProcessorList(const std::string& text) {
  std::vector<int> cpus;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const size_t dash = item.find('-');
    const int from = std::atoi(item.c_str());
    const int to = dash == std::string::npos ? from : std::atoi(item.c_str() + dash + 1);
    for (int c = from; c <= to && !item.empty(); ++c) cpus.push_back(c);
    at = end + 1;
  }
  std::sort(cpus.begin(), cpus.end());
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  return cpus;
}

// Keeps the calling thread, and the threads and processes it starts from now on, on these processors.
bool RunOn(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return !cpus.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

std::string ProcessorList(const std::vector<int>& cpus) {
  std::string text;
  for (size_t i = 0; i < cpus.size();) {
    size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!text.empty()) text += ",";
    text += std::to_string(cpus[i]) + (j > i ? "-" + std::to_string(cpus[j]) : "");
    i = j + 1;
  }
  return text;
}

// The processor time so far of the bench's processors, from their own lines of /proc/stat
// (the first line is the whole machine's, and the host takes unevenly from its processors),
// in clock ticks: all of it, the share spent busy (neither idle nor waiting for input) and the
// share the host took away (steal).
struct ProcessorTicks {
  long long total = 0, busy = 0, stolen = 0;
};

ProcessorTicks ReadProcessorTicks(const std::vector<int>& cpus) {
  std::ifstream in("/proc/stat");
  ProcessorTicks ticks;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    int cpu = -1;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &cpu, &user, &nice, &system, &idle,
                    &iowait, &irq, &softirq, &steal) != 9 ||
        !std::binary_search(cpus.begin(), cpus.end(), cpu))
      continue;
    const long long busy = user + nice + system + irq + softirq;
    ticks.total += busy + idle + iowait + steal;
    ticks.busy += busy;
    ticks.stolen += steal;
  }
  return ticks;
}

// What the host took from the bench's processors over a phase, and how busy they were.
struct Share {
  double steal = 0, busy = 0;  // per cent of the processors' time
};

Share ShareOf(const ProcessorTicks& from, const ProcessorTicks& to) {
  const double total = static_cast<double>(std::max(1LL, to.total - from.total));
  return {100.0 * (to.stolen - from.stolen) / total, 100.0 * (to.busy - from.busy) / total};
}

std::string ShareText(const Share& share) {
  char text[64];
  std::snprintf(text, sizeof text, "steal %.1f %% (processors %.0f %% busy)", share.steal, share.busy);
  return text;
}

// Phases whose steal lies further apart than this are not compared: the host's share moves
// the CPU per sample (the engine's took 5.9 ms under 2 % steal and 8.9 ms above 15 %, about
// 0.2 ms a point, so 3 points are a tenth of it), and a ratio across a wider gap measures the
// host, not the engine.
constexpr double kComparableStealPoints = 3.0;

// One run of snmp_floor_bench: its CPU per sample (negative when it failed), its samples
// started a second or more late, what it printed and the host's share while it ran.
struct FloorRun {
  double ms = -1;
  long long late = -1;
  std::string line;
  Share share;
};

// The number printed just before `label` in `line`; -1 when the label is not there.
double NumberBefore(const char* line, const char* label) {
  const char* at = std::strstr(line, label);
  if (at == nullptr) return -1;
  const char* number = at;
  while (number > line && (number[-1] == '.' || (number[-1] >= '0' && number[-1] <= '9'))) --number;
  return number == at ? -1 : std::atof(number);
}

// Runs snmp_floor_bench (beside this program) with these arguments.
FloorRun RunFloor(const std::string& arguments, const std::vector<int>& cpus) {
  FloorRun run;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return run;
  self[n] = '\0';
  std::string program(self);
  program = program.substr(0, program.rfind('/') + 1) + "snmp_floor_bench";
  const ProcessorTicks from = ReadProcessorTicks(cpus);
  FILE* pipe = popen((program + " " + arguments).c_str(), "r");
  if (pipe == nullptr) return run;
  char line[512];
  double ms = -1;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    run.line += line;
    const double perSample = NumberBefore(line, " ms CPU per sample");
    if (perSample >= 0) ms = perSample;
    const double late = NumberBefore(line, " started a second or more late");
    if (late >= 0) run.late = static_cast<long long>(late);
  }
  while (!run.line.empty() && run.line.back() == '\n') run.line.pop_back();
  const bool ok = pclose(pipe) == 0;
  run.share = ShareOf(from, ReadProcessorTicks(cpus));
  run.ms = ok ? ms : -1;
  return run;
}

// A figure of /proc/self/status in KiB ("VmRSS", "RssAnon"); -1 when it cannot be read.
long StatusKb(const char* name) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(name) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// The process's resident size through one cycle of the engine: the kernel's peak (VmHWM,
// set back to the resident size at the cycle's start through /proc/self/clear_refs) and a
// reading of VmRSS every 20 ms, which also tells when a stop's memory was given back.
class MemoryWatch {
 public:
  MemoryWatch() {
    std::ofstream("/proc/self/clear_refs") << "5";
    m_thread = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_mutex);
      while (!m_bDone) {
        const long kb = StatusKb("VmRSS");
        const auto now = std::chrono::steady_clock::now();
        m_lPeakKb = std::max(m_lPeakKb, kb);
        if (m_bStopping) m_readings.emplace_back(now, kb);
        m_cv.wait_for(lock, std::chrono::milliseconds(20));
      }
    });
  }
  ~MemoryWatch() { Finish(); }
  // From here on every reading is kept, for GivenBackSeconds.
  void StopAsked(std::chrono::steady_clock::time_point at) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_tStop = at;
    m_bStopping = true;
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_bDone = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  long PeakSampledKb() const { return m_lPeakKb; }
  // Seconds from the stop asked to the first reading within 5 % (or 8 MB) of the size once
  // stopped; -1 when no reading got there.
  double GivenBackSeconds(long stoppedKb) const {
    const long within = std::max(stoppedKb / 20, 8L * 1024);
    for (const auto& [at, kb] : m_readings)
      if (kb <= stoppedKb + within) return std::chrono::duration<double>(at - m_tStop).count();
    return -1;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bDone = false, m_bStopping = false;  // under m_mutex
  long m_lPeakKb = -1;
  std::chrono::steady_clock::time_point m_tStop;
  std::vector<std::pair<std::chrono::steady_clock::time_point, long>> m_readings;
  std::thread m_thread;
};

int Query(const std::string& sql) {
  RUXDatabaseInterface db;
  return db.ExecuteForIntValue(sql, "N");
}

// The window's intervals held by a sample, counted strictly: the sample times (first, last]
// are cut into whole intervals from `first` on, and each server counts the ones in which it
// has at least one sample, against every server's share of them (servers x intervals), so a
// late sample that crosses into the next interval and a missed one both leave an interval
// empty, and a server drifting to 14 s apart at 10 s loses one in three or four. The samples
// written in those intervals are counted beside them.
struct IntervalCount {
  long long sampled = 0;
  long long spanned = 0;
  long long samples = 0;
  int intervals = 0;  // whole intervals of sample times in the window
};

IntervalCount CountIntervals(int servers, int first, int last, int interval) {
  IntervalCount count;
  count.intervals = (last - first) / interval;
  count.spanned = static_cast<long long>(servers) * count.intervals;
  std::map<int, std::vector<bool>> held;
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return count;
  const std::string time = "CAST(strftime('%s', Sample_Time) AS INTEGER)";
  AdoRecordSet rs = db.ExeGetRecordSet("SELECT TAV_Device_Key AS K, " + time + " AS T FROM Server_Metrics WHERE " +
                                       time + " > " + std::to_string(first) + " AND " + time +
                                       " <= " + std::to_string(first + count.intervals * interval));
  for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) {
    const int key = rs.GetFieldInt("K");
    if (key < 1 || key > servers) continue;
    std::vector<bool>& slots = held[key];
    if (slots.empty()) slots.assign(count.intervals, false);
    const int slot = (rs.GetFieldInt("T") - first - 1) / interval;
    if (!slots[slot]) ++count.sampled;
    slots[slot] = true;
    ++count.samples;
  }
  rs.Close();
  db.CloseConnection();
  return count;
}

// The due times the scheduler announced: every server's next run time, read through the
// window under the list lock as the engine's own status report reads it (the report name
// and the next run time are the two a reader may take without the server's lock). Each
// server's distinct values in the order they were announced, by device key.
class AnnouncedDueTimes {
 public:
  void Read(ServerScheduler& scheduler) {
    GateLockGuard list(scheduler.GetListLock());
    const int count = scheduler.GetServerCount();
    for (int i = 0; i < count; ++i) {
      const ManagedServer* server = scheduler.GetServer(i);
      if (server == nullptr) continue;
      auto known = m_keys.find(server);
      if (known == m_keys.end()) {
        // "bench-NNNNN" is the server of device key NNNNN + 1.
        const std::string name = server->GetReportName();
        const size_t dash = name.rfind('-');
        known = m_keys.emplace(server, dash == std::string::npos ? 0 : std::atoi(name.c_str() + dash + 1) + 1).first;
      }
      const std::time_t next = server->GetNextRunTime();
      if (next <= 0 || known->second <= 0) continue;
      std::vector<std::time_t>& dues = m_dues[known->second];
      if (dues.empty() || dues.back() != next) dues.push_back(next);
    }
  }
  const std::map<int, std::vector<std::time_t>>& Dues() const { return m_dues; }

 private:
  std::map<const ManagedServer*, int> m_keys;
  std::map<int, std::vector<std::time_t>> m_dues;
};

// How late the window's samples were against the due times the engine announced: a sample
// begun at T (to the second the rows keep) serves the latest due time announced for its
// server at or before T, and is late by the difference. The same due times give a count:
// each one announced within the window's span, with its whole interval of samples written
// by `last`, is held when a sample of its server began within the interval from it.
struct Lateness {
  long long samples = 0;
  double median = 0, p99 = 0, max = 0;  // seconds
  long long dueHeld = 0, dueSpanned = 0;
};

Lateness MeasureLateness(int servers, const AnnouncedDueTimes& announced, int first, int last, int interval) {
  std::map<int, std::vector<int>> times;
  RUXDatabaseInterface db;
  Lateness lateness;
  if (!db.OpenConnection()) return lateness;
  const std::string time = "CAST(strftime('%s', Sample_Time) AS INTEGER)";
  AdoRecordSet rs = db.ExeGetRecordSet("SELECT TAV_Device_Key AS K, " + time + " AS T FROM Server_Metrics WHERE " +
                                       time + " > " + std::to_string(first) + " AND " + time +
                                       " <= " + std::to_string(last) + " ORDER BY K, T");
  for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) {
    const int key = rs.GetFieldInt("K");
    if (key >= 1 && key <= servers) times[key].push_back(rs.GetFieldInt("T"));
  }
  rs.Close();
  db.CloseConnection();
  std::vector<long long> late;
  for (const auto& [key, dues] : announced.Dues()) {
    const auto found = times.find(key);
    static const std::vector<int> kNone;
    const std::vector<int>& t = found == times.end() ? kNone : found->second;
    for (int sample : t) {
      const auto after = std::upper_bound(dues.begin(), dues.end(), static_cast<std::time_t>(sample));
      if (after != dues.begin()) late.push_back(sample - *(after - 1));
    }
    for (std::time_t d : dues) {
      if (d <= first || d > last - interval) continue;
      ++lateness.dueSpanned;
      const auto at = std::lower_bound(t.begin(), t.end(), static_cast<int>(d));
      if (at != t.end() && *at < d + interval) ++lateness.dueHeld;
    }
  }
  if (late.empty()) return lateness;
  std::sort(late.begin(), late.end());
  lateness.samples = static_cast<long long>(late.size());
  lateness.median = static_cast<double>(late[late.size() / 2]);
  lateness.p99 = static_cast<double>(late[std::min(late.size() - 1, static_cast<size_t>(std::ceil(0.99 * late.size())) - 1)]);
  lateness.max = static_cast<double>(late.back());
  return lateness;
}

// One start of the engine's scheduler (a scheduler of its own: a stopped one does not start
// again) over the servers in the catalog, to the first sample of every server since it
// started and through one measured window, then stopped.
struct EngineRun {
  bool started = false;
  std::string load;     // the load average as the window began
  double startup = -1;  // seconds; negative when not every server was sampled in time
  int sampled = 0;      // servers sampled by then
  int threads = 0;
  double workersAverage = 0;  // in use, read every quarter second through the window
  int workersFewest = 0, workersMost = 0;
  double windowSeconds = 0, cpu = 0, cpuFromStart = 0;
  int samples = 0, firstSampleSecond = 0, lastSampleSecond = 0;
  IntervalCount intervals;
  Lateness lateness;
  // The net-snmp manager's requests sent in the window and the sleeps their waits took.
  platform::snmp::WaitCounts waitCounts;
  Share share;
  platform::database::LockWaitFigures waits;
  // The recorded server's sessions closed in the window, and its longest since the window began.
  std::vector<std::vector<std::string>> sessions;
  std::vector<std::string> longestSession;
  // The process's resident size (and its anonymous part) before the start, at the window's
  // end and once the scheduler has stopped, in KiB.
  long rssBefore = -1, rssWindow = -1, anonWindow = -1, rssStopped = -1, anonStopped = -1;
  // The heap's bytes in use (allocated and not freed, over every arena) once stopped, in KiB:
  // a growth here from one stop to the next is memory kept, one in the resident size alone
  // is the allocator's.
  long heapStopped = -1;
  // The peak resident size through the cycle, from the start to the stop's end: the kernel's
  // (VmHWM) and the highest reading every 20 ms, in KiB.
  long peakKb = -1, peakSampledKb = -1;
  // Seconds from the stop asked to Destroy returned, and to the resident size at its stopped level.
  double stopSeconds = -1, givenBackSeconds = -1;

  double Ms() const { return samples > 0 ? 1000.0 * cpu / samples : 0.0; }
};

// `beside` (when set) runs on a thread of its own from the window's start; the window lasts
// until it has returned too.
EngineRun RunEngine(int servers, int interval, int window, int startLimit, int keepSeconds,
                    RecordingManager* pRecording, const std::vector<int>& cpus,
                    const std::function<void(const ServerScheduler&)>& beside = nullptr) {
  EngineRun run;
  MemoryWatch memory;
  const std::string time = "CAST(strftime('%s', Sample_Time) AS INTEGER)";
  const std::string lastSecond = "SELECT MAX(" + time + ") AS N FROM Server_Metrics";
  const std::string sampledSince = "SELECT COUNT(DISTINCT TAV_Device_Key) AS N FROM Server_Metrics WHERE " + time +
                                   " > " + std::to_string(Query(lastSecond));
  run.rssBefore = StatusKb("VmRSS");
  auto scheduler = std::make_unique<ServerScheduler>();
  if (keepSeconds >= 0) scheduler->SetKeepInUseSecondsForTest(keepSeconds);
  platform::database::TakeLockWaitFigures();
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  if (!scheduler->Start()) return run;
  run.started = true;
  run.threads = scheduler->GetThreadCount();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  while (seconds() < startLimit) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run.sampled = Query(sampledSince);
    if (run.sampled >= servers) {
      run.startup = seconds();
      break;
    }
  }
  // The share sampled counts each server's intervals over whole intervals of sample times
  // in the window (CountIntervals).
  run.firstSampleSecond = Query(lastSecond);
  run.load = LoadAverage();
  const std::string rows = "SELECT COUNT(*) AS N FROM Server_Metrics";
  const int rowsBefore = Query(rows);
  const double cpuBefore = CpuSeconds();
  const ProcessorTicks ticksBefore = ReadProcessorTicks(cpus);
  platform::database::TakeLockWaitFigures();
  pRecording->Restart();
  const platform::snmp::WaitCounts countsBefore = platform::snmp::ReadWaitCounts();
  const auto windowStart = std::chrono::steady_clock::now();
  const auto windowEnd = windowStart + std::chrono::seconds(window);
  // The workers in use move within a window (a late pick takes one more into use, an idle
  // one leaves), so the engine's way of driving the library is their average, not one reading.
  long long inUseSum = 0, readings = 0;
  run.workersFewest = scheduler->GetWorkersInUse();
  run.workersMost = run.workersFewest;
  AnnouncedDueTimes announced;
  announced.Read(*scheduler);
  std::atomic<bool> besideDone{!beside};
  std::thread besideThread;
  if (beside)
    besideThread = std::thread([&] {
      beside(*scheduler);
      besideDone = true;
    });
  for (auto now = windowStart; now < windowEnd || !besideDone; now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(now < windowEnd ? std::min<std::chrono::steady_clock::duration>(
                                                      std::chrono::milliseconds(250), windowEnd - now)
                                                : std::chrono::milliseconds(250));
    announced.Read(*scheduler);
    const int inUse = scheduler->GetWorkersInUse();
    inUseSum += inUse;
    ++readings;
    run.workersFewest = std::min(run.workersFewest, inUse);
    run.workersMost = std::max(run.workersMost, inUse);
  }
  if (besideThread.joinable()) besideThread.join();
  run.windowSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - windowStart).count();
  const double cpuAfter = CpuSeconds();
  const platform::snmp::WaitCounts countsAfter = platform::snmp::ReadWaitCounts();
  run.waitCounts = {countsAfter.requests - countsBefore.requests, countsAfter.wakeUps - countsBefore.wakeUps};
  run.share = ShareOf(ticksBefore, ReadProcessorTicks(cpus));
  run.sessions = pRecording->Sessions();
  run.samples = Query(rows) - rowsBefore;
  run.waits = platform::database::TakeLockWaitFigures();
  run.cpu = cpuAfter - cpuBefore;
  run.cpuFromStart = cpuAfter - cpuStart;
  run.workersAverage = readings > 0 ? static_cast<double>(inUseSum) / readings : 0.0;
  // The window's whole intervals of sample times, in which every server falls due the same
  // number of times; counted once samples of two seconds later are written, so that none of
  // the last second's is still on its way.
  run.lastSampleSecond = run.firstSampleSecond + static_cast<int>(run.windowSeconds) / interval * interval;
  for (int waited = 0; Query(lastSecond) < run.lastSampleSecond + 2 && waited < interval + 10; ++waited) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    announced.Read(*scheduler);
  }
  run.rssWindow = StatusKb("VmRSS");
  run.anonWindow = StatusKb("RssAnon");
  const auto stopAsked = std::chrono::steady_clock::now();
  memory.StopAsked(stopAsked);
  scheduler->Destroy();
  run.stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAsked).count();
  run.rssStopped = StatusKb("VmRSS");
  run.anonStopped = StatusKb("RssAnon");
  run.heapStopped = static_cast<long>(mallinfo2().uordblks / 1024);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a reading or more after the stop
  memory.Finish();
  run.peakKb = StatusKb("VmHWM");
  run.peakSampledKb = memory.PeakSampledKb();
  run.givenBackSeconds = memory.GivenBackSeconds(run.rssStopped);
  run.intervals = CountIntervals(servers, run.firstSampleSecond, run.lastSampleSecond, interval);
  run.lateness = MeasureLateness(servers, announced, run.firstSampleSecond, run.lastSampleSecond, interval);
  run.longestSession = pRecording->LastSession();
  return run;
}

void PrintEngineRun(const char* name, const EngineRun& run, int servers, int interval, int startLimit) {
  if (run.startup >= 0)
    std::printf("%s (load average %s as it began): start-up to the first sample of every server %.0f s; ", name,
                run.load.c_str(), run.startup);
  else
    std::printf("%s (load average %s as it began): start-up: only %d of %d servers sampled within %d s; ", name,
                run.load.c_str(), run.sampled, servers, startLimit);
  const IntervalCount& held = run.intervals;
  std::printf("window %.0f s: %lld of %lld intervals sampled, %lld missed (%d servers x %d intervals of %d s, counted "
              "strictly), %lld samples written in them; %d rows committed in the window (%.1f %% of one per server and "
              "interval); workers in use %.1f on average (%d to %d) of %d\n",
              run.windowSeconds, held.sampled, held.spanned, held.spanned - held.sampled, servers, held.intervals,
              interval, held.samples, run.samples, 100.0 * run.samples * interval / (servers * run.windowSeconds),
              run.workersAverage, run.workersFewest, run.workersMost, run.threads);
  std::printf("  lateness of the %lld samples in them against the due times the engine announced: median %.0f s, "
              "p99 %.0f s, max %.0f s; of the due times announced in the window %lld of %lld held, %lld missed\n",
              run.lateness.samples, run.lateness.median, run.lateness.p99, run.lateness.max, run.lateness.dueHeld,
              run.lateness.dueSpanned, run.lateness.dueSpanned - run.lateness.dueHeld);
  std::printf("  engine CPU %.2f ms per sample (%.1f s, %.2f processors; %.1f s from its start), %s\n", run.Ms(),
              run.cpu, run.cpu / run.windowSeconds, run.cpuFromStart, ShareText(run.share).c_str());
  const platform::snmp::WaitCounts& counts = run.waitCounts;
  std::printf("  SNMP waits: %llu requests sent in the window, %llu wake-ups of their waits, %.2f a request (the "
              "manager's own counters)\n",
              static_cast<unsigned long long>(counts.requests), static_cast<unsigned long long>(counts.wakeUps),
              counts.requests > 0 ? static_cast<double>(counts.wakeUps) / counts.requests : 0.0);
  std::printf("  resident %.0f MB before the start, peak %.0f MB through the cycle (%.0f MB by readings every 20 ms), "
              "%.0f MB at the window's end (%.0f MB anonymous), %.0f MB once stopped (%.0f MB anonymous, %.1f MB of it "
              "the heap's in use)\n",
              run.rssBefore / 1024.0, run.peakKb / 1024.0, run.peakSampledKb / 1024.0, run.rssWindow / 1024.0,
              run.anonWindow / 1024.0, run.rssStopped / 1024.0, run.anonStopped / 1024.0, run.heapStopped / 1024.0);
  std::printf("  stop: %.2f s from the stop asked to Destroy returned, %.2f s to the resident size at its stopped "
              "level\n",
              run.stopSeconds, run.givenBackSeconds);
  const platform::database::LockWaitFigures& waits = run.waits;
  std::printf("  write-lock waits: %lld of %lld statements waited; over all statements p99 %.1f ms, p99.9 %.1f ms; of "
              "those that waited p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              waits.llWaited, waits.llStatements, waits.PercentileUs(0.99, true) / 1000.0,
              waits.PercentileUs(0.999, true) / 1000.0, waits.PercentileUs(0.5, false) / 1000.0,
              waits.PercentileUs(0.99, false) / 1000.0, waits.llMaxUs / 1000.0);
}

// The round floor is the floor only when it kept its schedule: one that started samples a
// second or more late caught up flat out, which is neither the engine's rate nor cheapest.
bool KeptSchedule(const FloorRun& floor) { return floor.ms > 0 && floor.late == 0; }

// The engine's CPU per sample against one floor, where their phases' steal is comparable.
std::string RatioText(const EngineRun& engine, const FloorRun& floor, bool mustKeepSchedule) {
  char text[160];
  if (floor.ms <= 0) return "floor not measured";
  if (mustKeepSchedule && !KeptSchedule(floor)) {
    std::snprintf(text, sizeof text, "none (the floor fell behind: %lld samples late)", floor.late);
    return text;
  }
  const double apart = std::abs(engine.share.steal - floor.share.steal);
  if (apart > kComparableStealPoints)
    std::snprintf(text, sizeof text, "not comparable (steal %.1f / %.1f %%, %.1f points apart)", engine.share.steal,
                  floor.share.steal, apart);
  else
    std::snprintf(text, sizeof text, "%.2f / %.2f ms = %.2f (steal %.1f / %.1f %%)", engine.Ms(), floor.ms,
                  engine.Ms() / floor.ms, engine.share.steal, floor.share.steal);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string startLoad = LoadAverage();
  tavtest::SimulatorProgram program = tavtest::SimulatorProgram::Agentsim;
  std::vector<const char*> args = {argv[0]};
  int keepSeconds = -1;  // the scheduler's own rule
  int cycles = 2;
  std::string compare;  // settings for --compare
  std::string floorList = "8,16,32,engine,round";
  std::string floorCpuText;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--compare=", 10) == 0) compare = argv[i] + 10;
    else if (std::strncmp(argv[i], "--keep=", 7) == 0) keepSeconds = std::max(0, std::atoi(argv[i] + 7));
    else if (std::strncmp(argv[i], "--cycles=", 9) == 0) cycles = std::max(2, std::atoi(argv[i] + 9));
    else if (std::strncmp(argv[i], "--floors=", 9) == 0) floorList = argv[i] + 9;
    else if (std::strncmp(argv[i], "--floor-cpus=", 13) == 0) floorCpuText = argv[i] + 13;
    else if (std::strcmp(argv[i], "--simulator=snmpsim") == 0) program = tavtest::SimulatorProgram::Snmpsim;
    else if (std::strcmp(argv[i], "--simulator=agentsim") == 0) program = tavtest::SimulatorProgram::Agentsim;
    else if (std::strncmp(argv[i], "--", 2) == 0) {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    } else {
      args.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(args.size());
  const int servers = argc > 1 ? std::max(1, std::atoi(args[1])) : 1000;
  const int agents = argc > 2 ? std::max(1, std::atoi(args[2])) : 8;
  const int interval = argc > 3 ? std::max(1, std::atoi(args[3])) : 10;
  // At least three intervals, so that one late sample and one missed differ in the count.
  const int window = std::max(3 * interval, argc > 4 ? std::atoi(args[4]) : 60);
  const int workers = argc > 5 ? std::max(0, std::atoi(args[5])) : 0;
  const int startLimit = argc > 6 ? std::max(1, std::atoi(args[6])) : 300;
  const char* simulatorName = program == tavtest::SimulatorProgram::Agentsim ? "tav-agentsim" : "snmpsim";

  std::string extra;
  if (workers > 0)
    extra = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nWorkerThreads=dword:" + std::to_string(workers) +
            "\n";
  tavtest::TestInstallation install("MSSQL", true, extra);
  install.WriteBaseFile("htm/TAV.css", "");
  if (!std::getenv("BENCH_LOG")) std::remove(install.LogFile().c_str());  // the log off, as in service: the run measures sampling

  // Every server is the fixture server under its own serial and community ("bench-NNNNN"),
  // served by simulator NNNNN modulo AGENTS; the node-security file names each community.
  tavtest::TempDir data;
  if (!bench::InstallFleet(install, data, servers, agents)) return 1;

  // The engine and its simulators on one part of the bench's processors, the floors and
  // simulators of their own on the other, at the same time (--floor-cpus, or the second half).
  const std::vector<int> cpus = BenchProcessors();
  std::vector<int> engineCpus = cpus, floorCpus;
  if (!compare.empty()) {
    // no floors: the engine on every processor
  } else if (!floorCpuText.empty()) {
    floorCpus = ParseProcessorList(floorCpuText);
    engineCpus.clear();
    for (int c : cpus)
      if (!std::binary_search(floorCpus.begin(), floorCpus.end(), c)) engineCpus.push_back(c);
  } else if (cpus.size() >= 2) {
    engineCpus.assign(cpus.begin(), cpus.begin() + (cpus.size() + 1) / 2);
    floorCpus.assign(cpus.begin() + (cpus.size() + 1) / 2, cpus.end());
  }
  if (engineCpus.empty()) engineCpus = cpus;
  if (floorCpus.empty()) floorCpus = engineCpus;
  auto startSimulators = [&](const std::vector<int>& on, std::vector<std::unique_ptr<tavtest::SnmpsimProcess>>* pOut) {
    RunOn(on);
    for (int i = 0; i < agents; ++i) {
      auto sim = std::make_unique<tavtest::SnmpsimProcess>(data.File("agent" + std::to_string(i)), program);
      std::string error;
      if (!sim->Start(&error)) {
        std::fprintf(stderr, "simulator %d: %s\n", i, error.c_str());
        return false;
      }
      pOut->push_back(std::move(sim));
    }
    return true;
  };
  std::vector<std::unique_ptr<tavtest::SnmpsimProcess>> simulators, floorSimulators;
  if (compare.empty() && !startSimulators(floorCpus, &floorSimulators)) return 1;
  // Last: the engine's workers and everything else this thread starts stay on the engine's part.
  if (!startSimulators(engineCpus, &simulators)) return 1;

  std::vector<int> ports;
  for (const auto& sim : simulators) ports.push_back(sim->Port());
  if (!bench::WriteFleetRows(servers, interval, ports)) return 1;

  RecordingManager recording(FleetName(0));
  platform::snmp::InstallManager(&recording);

  // --compare: the engine's windows under each worker setting in turn, then again in the
  // reverse order, side by side in one process on the same simulators; no floors.
  if (!compare.empty()) {
    struct Setting {
      std::string name;
      int workers = 0;      // 0: automatic
      int keep = -1;        // -1: the scheduler's rule
    };
    std::vector<Setting> settings;
    for (size_t at = 0; at <= compare.size();) {
      size_t end = compare.find(',', at);
      if (end == std::string::npos) end = compare.size();
      const std::string item = compare.substr(at, end - at);
      at = end + 1;
      if (item == "auto") settings.push_back({"automatic, the scheduler's rule", 0, -1});
      else if (item == "auto30") settings.push_back({"automatic, kept 30 s (the earlier rule's hold)", 0, 30});
      else if (!item.empty()) settings.push_back({"WorkerThreads " + item, std::max(1, std::atoi(item.c_str())), -1});
    }
    std::vector<Setting> order = settings;
    order.insert(order.end(), settings.rbegin(), settings.rend());
    std::printf("load average %s at the start; servers %d on %d simulators (%s), interval %d s, window %d s; %u "
                "processors usable (%s); each setting twice, in turn and then in the reverse order\n",
                startLoad.c_str(), servers, agents, simulatorName, interval, window,
                platform::process::UsableProcessors(), ProcessorList(cpus).c_str());
    for (const Setting& setting : order) {
      platform::registry::WriteDword(
          platform::registry::KeyPath(HKEY_LOCAL_MACHINE_TEXT, kProductRegistryKey), ServerScheduler::kWorkerThreadsValue,
          static_cast<uint32_t>(setting.workers));
      const EngineRun run = RunEngine(servers, interval, window, startLimit, setting.keep, &recording, engineCpus);
      PrintEngineRun(setting.name.c_str(), run, servers, interval, startLimit);
      std::fflush(stdout);
    }
    platform::snmp::InstallManager(nullptr);
    return 0;
  }

  // The engine's first window records the sessions the floors make; the floors run beside
  // its second window (a second start) on their own processors and simulators, one after
  // another, the window lasting until the last has ended, each with the host's share of its
  // processors while it ran.
  const EngineRun first = RunEngine(servers, interval, window, startLimit, keepSeconds, &recording, engineCpus);
  if (!first.started) {
    std::fprintf(stderr, "the scheduler did not start\n");
    return 1;
  }
  // The floors make the recorded server's sessions of the window for every server, a sample
  // and the counter checks that followed it at a time, so that they make the engine's
  // requests per sample at any interval: at an interval longer than the server's counters
  // allow, the engine checks them between samples.
  const std::vector<std::string>& sampleRequests = first.longestSession;
  int sampleSessions = 0, checkSessions = 0;
  size_t checkRequests = 0, sampleGets = 0, sampleNexts = 0, windowRequests = 0;
  std::string requestList, leadingChecks;
  for (const auto& session : first.sessions) {
    if (session.empty()) continue;
    const bool sample = session.size() * 2 >= sampleRequests.size();
    if (sample) {
      ++sampleSessions;
    } else {
      ++checkSessions;
      checkRequests += session.size();
    }
    windowRequests += session.size();
    // Checks before the window's first sample follow its last one, as they would next time.
    std::string& list = sampleSessions == 0 ? leadingChecks : requestList;
    list += sample ? "sample\n" : "session\n";
    for (const std::string& r : session) list += r + "\n";
  }
  requestList += leadingChecks;
  for (const std::string& r : sampleRequests) (r.compare(0, 4, "get ") == 0 ? sampleGets : sampleNexts) += 1;
  std::string servedBy;
  for (int i = 0; i < servers; ++i)
    servedBy += "127.0.0.1:" + std::to_string(floorSimulators[i % agents]->Port()) + " " + FleetName(i) + "\n";
  const std::string requestFile = data.Write("floor-requests.txt", requestList);
  const std::string serverFile = data.Write("floor-servers.txt", servedBy);
  // The floors: paced from as many threads as each number says ("engine": as many as the
  // engine had in use on average through the first window, its own way) and the round.
  struct FloorDriver {
    std::string name;
    bool round = false;
    int count = 0;  // threads, or samples in flight
  };
  std::vector<FloorDriver> floorDrivers;
  for (size_t at = 0; at <= floorList.size();) {
    size_t end = floorList.find(',', at);
    if (end == std::string::npos) end = floorList.size();
    const std::string item = floorList.substr(at, end - at);
    at = end + 1;
    if (item == "round") floorDrivers.push_back({"round", true, 0});
    else if (item == "engine") floorDrivers.push_back({"paced, the engine's workers in use", false,
                                                     std::max(1, static_cast<int>(std::lround(first.workersAverage)))});
    else if (!item.empty()) floorDrivers.push_back({"paced", false, std::max(1, std::atoi(item.c_str()))});
  }
  // Each floor for at least an interval (every server samples once) and at most 30 s, the
  // window's share of them when that lies between.
  const int floorSeconds =
      std::max(interval, std::min(30, window / std::max(1, static_cast<int>(floorDrivers.size()))));
  const std::string pacedArguments =
      " " + std::to_string(interval) + " " + std::to_string(floorSeconds) + " " + serverFile + " " + requestFile;
  // The round keeps its schedule only with enough samples in flight that each second's are
  // done within the second while every request takes up to kSlowRequestMs: 8 for 8
  // simulators fell behind at 100 samples a second under 12-18 % steal (requests slower than
  // 0.43 ms), 16 kept up. At least two a simulator, a whole number a simulator, and no more
  // than a second's samples.
  constexpr double kSlowRequestMs = 1.0;
  const double samplesPerSecond = static_cast<double>(servers) / interval;
  const double requestsPerSample = sampleSessions > 0 ? static_cast<double>(windowRequests) / sampleSessions : 0.0;
  int slots = std::max(2 * agents, static_cast<int>(std::ceil(samplesPerSecond * requestsPerSample * kSlowRequestMs /
                                                              1000.0)));
  slots = (slots + agents - 1) / agents * agents;
  slots = std::max(agents, std::min(slots, static_cast<int>(std::ceil(samplesPerSecond))));
  for (FloorDriver& driver : floorDrivers)
    if (driver.round) driver.count = slots;
  struct Floor {
    FloorDriver driver;
    std::string load;  // the load average as it began
    FloorRun run;
  };
  std::vector<Floor> floors;
  auto runFloorsBeside = [&](const ServerScheduler&) {
    RunOn(floorCpus);
    for (const FloorDriver& driver : floorDrivers) {
      Floor floor{driver, LoadAverage(), {}};
      floor.run = RunFloor((driver.round ? "--round " : "--paced ") + std::to_string(driver.count) + pacedArguments,
                           floorCpus);
      floors.push_back(floor);
    }
  };
  const EngineRun second = RunEngine(servers, interval, window, startLimit, keepSeconds, &recording, engineCpus,
                                     sampleSessions > 0 ? std::function<void(const ServerScheduler&)>(runFloorsBeside) : nullptr);
  // Further starts and stops in the same process (--cycles), for what each stop keeps.
  std::vector<EngineRun> more;
  for (int c = 2; c < cycles && second.started; ++c)
    more.push_back(RunEngine(servers, interval, window, startLimit, keepSeconds, &recording, engineCpus));
  FloorRun lone;
  RunOn(floorCpus);
  if (sampleSessions > 0)
    lone = RunFloor("127.0.0.1:" + std::to_string(floorSimulators[0]->Port()) + " " + FleetName(0) + " " + requestFile +
                        " " + std::to_string(std::max(1, 300 / sampleSessions)),
                    floorCpus);
  platform::snmp::InstallManager(nullptr);
  if (std::getenv("BENCH_LOG")) std::fputs(install.LogText().substr(0, 6000).c_str(), stderr);

  std::printf("load average %s at the start; servers %d on %d simulators (%s), interval %d s, window %d s, floors %d "
              "s each; workers %d (%s), kept in use %s; the engine on processors %s, the floors beside it on %s "
              "(their own %d simulators), of %ld on the machine; steal read on each part\n",
              startLoad.c_str(), servers, agents, simulatorName, interval, window, floorSeconds, first.threads,
              workers > 0 ? "set" : "automatic",
              keepSeconds >= 0 ? (std::to_string(keepSeconds) + " s after the last late pick").c_str()
                               : "by the scheduler's rule",
              ProcessorList(engineCpus).c_str(), ProcessorList(floorCpus).c_str(), agents,
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("requests a sample: %zu (%zu GET, %zu GET-NEXT, one variable each); %d samples and %d counter checks of "
              "%zu requests in all of the recorded server in the first window\n",
              sampleRequests.size(), sampleGets, sampleNexts, sampleSessions, checkSessions, checkRequests);
  PrintEngineRun("engine, first window", first, servers, interval, startLimit);
  if (sampleSessions == 0) {
    std::printf("floors: not measured (no sample of the recorded server in the first window)\n");
    return 1;
  }
  if (!second.started) {
    std::printf("engine, second window: the scheduler did not start\n");
    return 1;
  }
  PrintEngineRun("engine, second window", second, servers, interval, startLimit);
  std::printf("floors beside the second window, one after another:\n");
  const Floor* best = nullptr;
  for (const Floor& floor : floors) {
    std::printf("  %s (load average %s as it began); %s%s\n",
                floor.run.line.empty() ? (floor.driver.name + ": failed").c_str() : floor.run.line.c_str(),
                floor.load.c_str(), ShareText(floor.run.share).c_str(),
                KeptSchedule(floor.run) ? "" : ": fell behind its schedule, not a floor");
    if (KeptSchedule(floor.run) && (best == nullptr || floor.run.ms < best->run.ms)) best = &floor;
  }
  for (size_t c = 0; c < more.size(); ++c) {
    const std::string name = "engine, window " + std::to_string(c + 3);
    if (more[c].started) PrintEngineRun(name.c_str(), more[c], servers, interval, startLimit);
  }
  if (lone.ms > 0)
    std::printf("  (lone replay, one thread asking one agent flat out, not a floor: %.2f ms, %s)\n", lone.ms,
                ShareText(lone.share).c_str());
  std::printf("the second window's engine CPU per sample against each floor beside it, the best first:\n");
  if (best == nullptr) {
    std::printf("  no floor kept its schedule\n");
    return 1;
  }
  std::printf("  best floor (%s, %d): %s\n", best->driver.name.c_str(), best->driver.count,
              RatioText(second, best->run, true).c_str());
  for (const Floor& floor : floors)
    std::printf("  %s, %d: %s\n", floor.driver.name.c_str(), floor.driver.count,
                RatioText(second, floor.run, floor.driver.round).c_str());
  return 0;
}

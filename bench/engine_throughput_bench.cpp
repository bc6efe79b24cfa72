// The engine's sampling throughput: simulated servers spread over several SNMP simulator
// processes, all monitored and logged at one interval by the engine's own scheduler, in a
// private installation. It gives the start-up to the first logged sample of every server,
// the share of intervals logged over a measured window, the engine's CPU time per sample
// and the waits for the product catalog's write lock. One server's SNMP sessions in the
// window (its samples, and the counter checks between them at intervals longer than its
// counters allow) are recorded on the way; once the engine has stopped, snmp_floor_bench
// (net-snmp alone, beside this program) makes them for every server on the same simulators,
// paced at the engine's rate: from as many threads as the engine had workers in use (the
// engine's way of driving the library) and from one thread (the cheapest driver, the floor).
// The engine's CPU per sample is set against both, and against the lone replay of one
// server flat out, which earlier runs took for the floor.
//   engine_throughput_bench [--simulator=agentsim|snmpsim] [SERVERS] [AGENTS] [INTERVAL] [WINDOW]
//                           [WORKERS] [START_LIMIT]
// The agents are served by AGENTS simulator processes: our tav-agentsim (the default) or the
// snmpsim simulator. WORKERS 0 (the default) leaves the count automatic. Each floor runs for
// the window or 30 s, whichever is shorter (at least one interval).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/server_scheduler.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/database/lock_wait_figures.h"
#include "platform/process/process.h"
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

std::string Serial(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "BENCH%05d", i);
  return text;
}

std::string EnclosureSerial(const char* prefix, int group) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05d", prefix, group);
  return text;
}

std::string ServerName(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "bench-%05d", i);
  return text;
}

std::string Base64(const std::string& in) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0, value = 0;
  for (unsigned char c : in) {
    value = (value << 8) | c;
    bits += 8;
    while (bits >= 6) {
      out += kDigits[(value >> (bits - 6)) & 63];
      bits -= 6;
    }
  }
  if (bits > 0) out += kDigits[(value << (6 - bits)) & 63];
  while (out.size() % 4) out += '=';
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

std::string LoadAverage() {
  std::string text = ReadFile("/proc/loadavg");
  const size_t end = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
  return end == std::string::npos ? text : text.substr(0, end);
}

// The whole machine's processor time so far, in clock ticks (/proc/stat): all of it, the
// share spent busy (neither idle nor waiting for input) and the share the host took away.
struct MachineTicks {
  long long total = 0, busy = 0, stolen = 0;
};

MachineTicks ReadMachineTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  const long long busy = user + nice + system + irq + softirq;
  return {busy + idle + iowait + steal, busy, steal};
}

std::string MachineShare(const MachineTicks& from, const MachineTicks& to) {
  const double total = static_cast<double>(std::max(1LL, to.total - from.total));
  char text[96];
  std::snprintf(text, sizeof text, "the machine's processors %.0f %% busy, %.0f %% taken by the host",
                100.0 * (to.busy - from.busy) / total, 100.0 * (to.stolen - from.stolen) / total);
  return text;
}

// Runs snmp_floor_bench (beside this program) with these arguments: its CPU per sample, or
// a negative number; *pLine is what it printed.
double FloorMs(const std::string& arguments, std::string* pLine) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  std::string program(self);
  program = program.substr(0, program.rfind('/') + 1) + "snmp_floor_bench";
  FILE* pipe = popen((program + " " + arguments).c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[512];
  double ms = -1;
  pLine->clear();
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    *pLine += line;
    const char* at = std::strstr(line, " ms CPU per sample");
    if (at == nullptr) continue;
    const char* number = at;
    while (number > line && (number[-1] == '.' || (number[-1] >= '0' && number[-1] <= '9'))) --number;
    ms = std::atof(number);
  }
  if (pclose(pipe) != 0) return -1;
  return ms;
}

int Query(const std::string& sql) {
  RUXDatabaseInterface db;
  return db.ExecuteForIntValue(sql, "N");
}

// Intervals of the window's sample times (first, last] over every server, from the gaps
// between each server's consecutive samples: a gap of about n intervals spans n, of which
// its later sample fills one, and after a server's last sample each further interval that
// passed by half an interval more counts as missed. Unlike rows counted between two
// instants, samples that run late by less than half an interval move no count.
struct IntervalCount {
  long long sampled = 0;
  long long spanned = 0;
};

IntervalCount CountIntervals(int servers, int first, int last, int interval) {
  std::map<int, std::vector<int>> times;
  {
    RUXDatabaseInterface db;
    if (!db.OpenConnection()) return {};
    const std::string time = "CAST(strftime('%s', Sample_Time) AS INTEGER)";
    AdoRecordSet rs = db.ExeGetRecordSet("SELECT TAV_Device_Key AS K, " + time + " AS T FROM Server_Metrics WHERE " +
                                         time + " > " + std::to_string(first - 2 * interval) + " AND " + time +
                                         " <= " + std::to_string(last) + " ORDER BY K, T");
    for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) times[rs.GetFieldInt("K")].push_back(rs.GetFieldInt("T"));
    rs.Close();
    db.CloseConnection();
  }
  IntervalCount count;
  for (int key = 1; key <= servers; ++key) {
    const std::vector<int>& t = times[key];
    int previous = first;
    for (int at : t)
      if (at <= first) previous = at;
    for (int at : t) {
      if (at <= first) continue;
      count.spanned += std::max(1, (2 * (at - previous) + interval) / (2 * interval));
      ++count.sampled;
      previous = at;
    }
    // One without a sample in the window missed at least the interval due in it.
    const int missed = last - previous >= interval + interval / 2 ? (last - previous - interval / 2) / interval : 0;
    count.spanned += previous <= first ? std::max(1, missed) : missed;
  }
  return count;
}

bool Run(bool product, const std::vector<std::string>& statements) {
  if (product) {
    RUXDatabaseInterface db;
    if (!db.OpenConnection()) return false;
    for (const std::string& sql : statements)
      if (!db.ExecuteQuery(sql)) return false;
    db.CloseConnection();
    return true;
  }
  ZR7DatabaseInterface db;
  for (const std::string& sql : statements)
    if (!db.ExecuteQuery(sql)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string startLoad = LoadAverage();
  tavtest::SimulatorProgram program = tavtest::SimulatorProgram::Agentsim;
  std::vector<const char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--simulator=snmpsim") == 0) program = tavtest::SimulatorProgram::Snmpsim;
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
  const int window = argc > 4 ? std::max(interval, std::atoi(args[4])) : 60;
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
  std::string fixture = ReadFile(tavtest::AgentFixturesDir() + "/server-win.snmprec");
  const std::string serialLine = "1.3.6.1.4.1.32473.2.2.2.1.0|4|FX1234SRV1\n";
  if (fixture.find(serialLine) == std::string::npos) {
    std::fprintf(stderr, "the fixture agent's serial line was not found\n");
    return 1;
  }
  const std::pair<std::string, const char*> enclosureLines[] = {
      {"1.3.6.1.4.1.32473.8.2.2.1.1.3.1|4|NSE-SER-0001\n", "NSB"},
      {"1.3.6.1.4.1.32473.8.2.2.1.1.3.10|4|NSE-SER-0010\n", "NST"}};
  tavtest::TempDir data;
  std::string nodes = "<nodesecurity>";
  for (int i = 0; i < servers; ++i) {
    const std::string name = ServerName(i);
    std::string copy = fixture;
    copy.replace(copy.find(serialLine), serialLine.size(),
                 "1.3.6.1.4.1.32473.2.2.2.1.0|4|" + Serial(i) + "\n");
    // Two servers share each enclosure, as a small cluster would; a thousand servers on one
    // enclosure would measure that enclosure, not the engine.
    for (const auto& [line, prefix] : enclosureLines) {
      const auto at = copy.find(line);
      if (at != std::string::npos)
        copy.replace(at, line.size(), line.substr(0, line.rfind('|') + 1) + EnclosureSerial(prefix, i / 2) + "\n");
    }
    data.Write("agent" + std::to_string(i % agents) + "/" + name + ".snmprec", copy);
    nodes += "<node name=\"" + name + "\"><credential protocol=\"snmp\" value=\"" + Base64(name) + "\"/></node>";
  }
  install.WriteManagementConfig("nodesecurity.xml", nodes + "</nodesecurity>");

  std::vector<std::unique_ptr<tavtest::SnmpsimProcess>> simulators;
  for (int i = 0; i < agents; ++i) {
    auto sim = std::make_unique<tavtest::SnmpsimProcess>(data.File("agent" + std::to_string(i)), program);
    std::string error;
    if (!sim->Start(&error)) {
      std::fprintf(stderr, "simulator %d: %s\n", i, error.c_str());
      return 1;
    }
    simulators.push_back(std::move(sim));
  }

  std::vector<std::string> product, management;
  for (int i = 0; i < servers; ++i) {
    const std::string serial = Serial(i), name = ServerName(i);
    const std::string agent = "127.0.0.1:" + std::to_string(simulators[i % agents]->Port());
    const std::string deviceKey = std::to_string(i + 1), corvaneKey = std::to_string(10000 + i);
    management.push_back("INSERT INTO DEVICES (DeviceKey, Name, fullDNSName) VALUES (" + corvaneKey + ", '" + name +
                         "', '" + name + "')");
    product.push_back(
        "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, Analysis_Samples, "
        "Sample_Seconds, Currently_Discovered, Is_Monitored) VALUES (" + deviceKey + ", '" + serial + "', 1, 5, " +
        std::to_string(interval) + ", 1, 1)");
    product.push_back("INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Server_Serial, Server_IP) "
                      "VALUES (" + corvaneKey + ", '" + name + "', '" + serial + "', '" + agent + "')");
  }
  if (!Run(false, management) || !Run(true, product)) {
    std::fprintf(stderr, "the servers' rows could not be written\n");
    return 1;
  }

  RecordingManager recording(ServerName(0));
  platform::snmp::InstallManager(&recording);
  ServerScheduler& scheduler = GetServerScheduler();
  platform::database::TakeLockWaitFigures();
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  if (!scheduler.Start()) {
    std::fprintf(stderr, "the scheduler did not start\n");
    return 1;
  }
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  int sampled = 0;
  double startup = -1;
  while (seconds() < startLimit) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sampled = Query("SELECT COUNT(DISTINCT TAV_Device_Key) AS N FROM Server_Metrics");
    if (sampled >= servers) {
      startup = seconds();
      break;
    }
  }
  // The share sampled counts each server's intervals over whole intervals of sample times
  // in the window (CountIntervals).
  const std::string lastSecond =
      "SELECT CAST(strftime('%s', MAX(Sample_Time)) AS INTEGER) AS N FROM Server_Metrics";
  const int firstSampleSecond = Query(lastSecond);
  const int rowsBefore = Query("SELECT COUNT(*) AS N FROM Server_Metrics");
  const double cpuBefore = CpuSeconds();
  const MachineTicks machineBefore = ReadMachineTicks();
  platform::database::TakeLockWaitFigures();
  recording.Restart();
  const auto windowStart = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(window));
  const double windowSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - windowStart).count();
  const double cpuAfter = CpuSeconds();
  const MachineTicks machineAfter = ReadMachineTicks();
  const std::vector<std::vector<std::string>> windowSessions = recording.Sessions();
  const int rowsAfter = Query("SELECT COUNT(*) AS N FROM Server_Metrics");
  const platform::database::LockWaitFigures waits = platform::database::TakeLockWaitFigures();
  const double cpuTotal = CpuSeconds() - cpuStart;
  // The window's whole intervals of sample times, in which every server falls due the same
  // number of times; counted once samples of two seconds later are written, so that none of
  // the last second's is still on its way.
  const int lastSampleSecond = firstSampleSecond + std::max(1, window / interval) * interval;
  for (int waited = 0; Query(lastSecond) < lastSampleSecond + 2 && waited < interval + 10; ++waited)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  const IntervalCount intervals = CountIntervals(servers, firstSampleSecond, lastSampleSecond, interval);
  const int totalRows = rowsAfter;
  const int workersInUse = scheduler.GetWorkersInUse();
  scheduler.Destroy();
  platform::snmp::InstallManager(nullptr);
  const std::vector<std::string> sampleRequests = recording.LastSession();
  // The floors make the recorded server's sessions of the window for every server, a sample
  // and the counter checks that followed it at a time, so that they make the engine's
  // requests per sample at any interval: at an interval longer than the server's counters
  // allow, the engine checks them between samples.
  int sampleSessions = 0, checkSessions = 0;
  size_t checkRequests = 0, sampleGets = 0, sampleNexts = 0;
  std::string requestList, leadingChecks;
  for (const auto& session : windowSessions) {
    if (session.empty()) continue;
    const bool sample = session.size() * 2 >= sampleRequests.size();
    if (sample) {
      ++sampleSessions;
    } else {
      ++checkSessions;
      checkRequests += session.size();
    }
    // Checks before the window's first sample follow its last one, as they would next time.
    std::string& list = sampleSessions == 0 ? leadingChecks : requestList;
    list += sample ? "sample\n" : "session\n";
    for (const std::string& r : session) list += r + "\n";
  }
  requestList += leadingChecks;
  for (const std::string& r : sampleRequests) (r.compare(0, 4, "get ") == 0 ? sampleGets : sampleNexts) += 1;
  std::string servedBy;
  for (int i = 0; i < servers; ++i)
    servedBy += "127.0.0.1:" + std::to_string(simulators[i % agents]->Port()) + " " + ServerName(i) + "\n";
  const std::string requestFile = data.Write("floor-requests.txt", requestList);
  const std::string serverFile = data.Write("floor-servers.txt", servedBy);
  // Measured on the same simulators once the engine has stopped: the engine's way (as many
  // drivers as it had workers in use), the cheapest driver at the same rate (one thread with
  // a request out at every simulator), and the lone replay of earlier runs.
  const int floorSeconds = std::max(interval, std::min(window, 30));
  const std::string pacedArguments =
      " " + std::to_string(interval) + " " + std::to_string(floorSeconds) + " " + serverFile + " " + requestFile;
  std::string engineWayLine, singleLine, loneLine;
  double engineWayMs = -1, singleMs = -1, loneMs = -1;
  const std::string floorLoad = LoadAverage();
  const MachineTicks floorsBefore = ReadMachineTicks();
  if (sampleSessions > 0) {
    engineWayMs = FloorMs("--paced " + std::to_string(std::max(1, workersInUse)) + pacedArguments, &engineWayLine);
    singleMs = FloorMs("--round " + std::to_string(agents) + pacedArguments, &singleLine);
    loneMs = FloorMs("127.0.0.1:" + std::to_string(simulators[0]->Port()) + " " + ServerName(0) + " " + requestFile +
                         " " + std::to_string(std::max(1, 300 / sampleSessions)),
                     &loneLine);
  }
  const MachineTicks floorsAfter = ReadMachineTicks();
  if (std::getenv("BENCH_LOG")) std::fputs(install.LogText().substr(0, 6000).c_str(), stderr);

  const int samples = rowsAfter - rowsBefore;
  const int sampledSeconds = lastSampleSecond - firstSampleSecond;
  std::printf("load average %s at the start; servers %d on %d simulators (%s), interval %d s, workers %d (%s, %d in use "
              "at the end), %u processors usable\n",
              startLoad.c_str(), servers, agents, simulatorName, interval, scheduler.GetThreadCount(), workers > 0 ? "set" : "automatic",
              workersInUse,
              platform::process::UsableProcessors());
  if (startup >= 0)
    std::printf("start-up to the first sample of every server: %.0f s\n", startup);
  else
    std::printf("start-up: only %d of %d servers sampled within %d s\n", sampled, servers, startLimit);
  std::printf("window %.0f s: %d samples written (%.1f samples/s, %.1f %% of one per server and interval); sample "
              "times in its %d whole intervals (%d s): %lld of %lld intervals = %.1f %% sampled\n",
              windowSeconds, samples, samples / windowSeconds, 100.0 * samples * interval / (servers * windowSeconds),
              sampledSeconds / interval, sampledSeconds, intervals.sampled, intervals.spanned,
              intervals.spanned > 0 ? 100.0 * intervals.sampled / intervals.spanned : 0.0);
  std::printf("engine CPU in the window: %.2f ms per sample (%.1f s in all, %.2f processors; %.1f s over the whole run "
              "of %d samples); %s\n",
              samples > 0 ? 1000.0 * (cpuAfter - cpuBefore) / samples : 0.0, cpuAfter - cpuBefore,
              (cpuAfter - cpuBefore) / windowSeconds, cpuTotal, totalRows,
              MachineShare(machineBefore, machineAfter).c_str());
  const double engineMs = samples > 0 ? 1000.0 * (cpuAfter - cpuBefore) / samples : 0.0;
  std::printf("requests a sample: %zu (%zu GET, %zu GET-NEXT, one variable each); %d samples and %d counter checks of "
              "%zu requests in all of the recorded server in the window\n",
              sampleRequests.size(), sampleGets, sampleNexts, sampleSessions, checkSessions, checkRequests);
  if (engineWayMs > 0 && singleMs > 0) {
    std::printf("floors, load average %s before them, %s while they ran:\n%s%s%s", floorLoad.c_str(),
                MachineShare(floorsBefore, floorsAfter).c_str(), engineWayLine.c_str(), singleLine.c_str(),
                loneLine.c_str());
    std::printf("engine CPU per sample against net-snmp driven as the engine drives it (%d threads, paced): "
                "%.2f / %.2f ms = %.2f\n",
                std::max(1, workersInUse), engineMs, engineWayMs, engineMs / engineWayMs);
    std::printf("engine CPU per sample against net-snmp from one thread going round the agents at the engine's rate "
                "(the floor): "
                "%.2f / %.2f ms = %.2f\n",
                engineMs, singleMs, engineMs / singleMs);
    if (loneMs > 0)
      std::printf("(lone replay, one thread asking one agent flat out, not a floor: %.2f ms, engine / lone = %.2f)\n",
                  loneMs, engineMs / loneMs);
  } else {
    std::printf("floors: not measured (%zu requests recorded)\n%s%s", sampleRequests.size(), engineWayLine.c_str(),
                singleLine.c_str());
  }
  std::printf("write-lock waits in the window: %lld of %lld statements waited; over all statements p99 %.1f ms, "
              "p99.9 %.1f ms; of those that waited p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              waits.llWaited, waits.llStatements, waits.PercentileUs(0.99, true) / 1000.0,
              waits.PercentileUs(0.999, true) / 1000.0, waits.PercentileUs(0.5, false) / 1000.0,
              waits.PercentileUs(0.99, false) / 1000.0, waits.llMaxUs / 1000.0);
  return 0;
}

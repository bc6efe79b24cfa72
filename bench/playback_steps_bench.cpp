// What a step costs the Tools service: TAVTools as a process of its own in a private
// installation of the test support, over HTTP, on a logged server of SAMPLES samples (one
// configuration, two NIC ports). After one "=" from one client and eight at once (the first
// status request of each database handle maps the catalog's pages into it), NIC port 0 and
// the server node each move with every sign: from the first sample ">|" (to the latest), ">"
// by 2^40 (past the end: the latest too) and ">" by 100,000; from the latest "|<", "<" by 2^40
// and "<" by 100,000; each a few times one after the other, then eight at once from eight
// clients. For each: the time of a request (median; for the eight, the slowest), the ratio of
// the eight to one alone, and the growth of the service's resident memory (VmRSS of
// /proc/<pid>/status before and after, and of it the heap's, RssAnon), side by side, with the
// load average of the machine at the start and the end. PROGRAM is the TAVTools to ask (this
// build's by default), so that another build's figures can be taken beside them.
//   playback_steps_bench [SAMPLES] [MSSQL|Oracle] [PROGRAM]
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/playback_history.h"
#include "platform/database/sql_functions.h"
#include "platform/database/sqlite_library.h"
#include "tests/fakes/free_port.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/test_installation.h"

extern char** environ;

using namespace playbackbench;

namespace {

constexpr int kRuns = 5;
constexpr int kAtOnce = 8;

// A figure of /proc/<pid>/status in MiB: "VmRSS:" all resident pages, "RssAnon:" those of
// the heap and stacks alone (the rest are pages of mapped files, the catalog's among them).
double ResidentMiB(pid_t pid, const char* field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
  return 0;
}

std::string Encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

// The sample_time of an answer, "" without one.
std::string SampleOf(const std::string& answer) {
  const size_t at = answer.find("sample_time='");
  if (at == std::string::npos) return "";
  return answer.substr(at + 13, answer.find('\'', at + 13) - at - 13);
}

struct Figures {
  double ms = 0;       // median (one client) or slowest (several at once)
  double growth = 0;   // MiB
  double heap = 0;     // MiB of it on the heap
  std::string sample;  // where the move landed
};

class Service {
 public:
  Service(pid_t pid, int port) : m_pid(pid), m_port(port) {}

  std::string Move(const std::string& node, const std::string& from, const std::string& sign,
                   const std::string& steps, double* pMs) const {
    httptest::Client web("127.0.0.1", m_port);
    web.SetReadTimeout(300, 0);
    const std::string target = "/tavtools/StatusDetails?devicekey=1&device_type=server&" + node +
                               "&cfgtime=" + Encoded(Time(kFirstSample)) + "&stime=" + Encoded(from) +
                               "&qsign=" + Encoded(sign) + "&qnum=" + steps;
    const auto start = std::chrono::steady_clock::now();
    auto res = web.Get(target);
    *pMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return res && res->status == 200 ? res->body : "";
  }

  Figures Measure(const std::string& node, const std::string& from, const std::string& sign, const std::string& steps,
                  int clients) const {
    Figures f;
    const double before = ResidentMiB(m_pid), heapBefore = ResidentMiB(m_pid, "RssAnon:");
    if (clients == 1) {
      std::vector<double> ms;
      for (int r = 0; r < kRuns; ++r) {
        double one = 0;
        f.sample = SampleOf(Move(node, from, sign, steps, &one));
        ms.push_back(one);
      }
      std::sort(ms.begin(), ms.end());
      f.ms = ms[ms.size() / 2];
    } else {
      std::vector<double> ms(clients);
      std::vector<std::string> samples(clients);
      std::vector<std::thread> threads;
      for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] { samples[c] = SampleOf(Move(node, from, sign, steps, &ms[c])); });
      for (auto& t : threads) t.join();
      f.ms = *std::max_element(ms.begin(), ms.end());
      f.sample = std::all_of(samples.begin(), samples.end(), [&](const std::string& s) { return s == samples[0]; })
                     ? samples[0]
                     : "differs";
    }
    f.growth = ResidentMiB(m_pid) - before;
    f.heap = ResidentMiB(m_pid, "RssAnon:") - heapBefore;
    return f;
  }

  double Resident() const { return ResidentMiB(m_pid); }

 private:
  pid_t m_pid;
  int m_port;
};

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five;
  file >> one >> five;
  return one + " " + five;
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 200040;
  const std::string dialect = argc > 2 ? argv[2] : "MSSQL";
  const char* program = argc > 3 ? argv[3] : TAVTOOLS_PROGRAM;
  platform::database::SetUpSqliteLibrary();  // before this program's own SQLite calls
  const int port = tavtest::FreeLoopbackPort();
  tavtest::TestInstallation install(dialect, true,
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAVTools]\nPort=" +
                                        std::to_string(port) + "\nBindAddress=127.0.0.1\n");
  install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
  sqlite3* handle = nullptr;
  sqlite3_open((install.CatalogFolder() + "/TAV_v3_0.sqlite").c_str(), &handle);
  platform::database::RegisterSqlFunctions(handle);
  Exec(handle, "PRAGMA journal_mode=WAL");
  const std::string latest = Fill(handle, 1, samples);
  Exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(handle);
  if (latest.empty()) return 1;
  const std::string first = Time(kFirstSample + 60);

  char* args[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, args, environ) != 0) return 1;
  Service service(pid, port);
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    httptest::Client web("127.0.0.1", port);
    auto menu = web.Get("/tavtools/MenuDetails?devicekey=1");
    up = menu && menu->status == 200;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  bool ok = up;
  if (up) {
    const std::string loadBefore = LoadAverage();
    const std::string portNode = "nodekey=NIC-NA-0-NP-0&nodeseq=5", serverNode = "nodekey=Server&nodeseq=0";
    // The first status request of a database handle maps the catalog's pages into it (file
    // pages, not the heap): the figures below start after that, for one handle and for eight.
    const double fresh = service.Resident();
    const Figures warm = service.Measure(portNode, first, "=", "1", 1);
    const Figures warmEight = service.Measure(portNode, first, "=", "1", kAtOnce);
    const double resident = service.Resident();
    std::printf("dialect %s, %d samples of one server, from its first sample (>) or its latest (<)\n", dialect.c_str(),
                samples);
    std::printf("the service resident at %.1f MiB started, %.1f MiB after its first \"=\" (%+.1f MiB heap), %.1f MiB "
                "after eight at once (%+.1f MiB heap): %.1f MiB before the moves\n",
                fresh, fresh + warm.growth, warm.heap, fresh + warm.growth + warmEight.growth, warmEight.heap, resident);
    std::printf("node   | move           | lands at            | one: ms | growth MiB | heap MiB | 8 at once: ms | "
                "x one | growth MiB | heap MiB\n");
    struct Move { const char* what; const char* sign; const char* steps; bool fromLatest; std::string want; };
    const std::string hundredThousand = Time(kFirstSample + 60 + 100000LL * 60);
    const std::string hundredThousandBack = Time(kFirstSample + 60 + (samples - 1 - 100000LL) * 60);
    const Move moves[] = {
        {">| (latest)", ">|", "1", false, latest},        {"> by 2^40", ">", "1099511627776", false, latest},
        {"> by 100,000", ">", "100000", false, hundredThousand}, {"|< (first)", "|<", "1", true, first},
        {"< by 2^40", "<", "1099511627776", true, first},  {"< by 100,000", "<", "100000", true, hundredThousandBack},
    };
    for (const auto& [name, node] : {std::pair<const char*, std::string>{"port", portNode}, {"server", serverNode}}) {
      for (const Move& m : moves) {
        const std::string& from = m.fromLatest ? latest : first;
        const Figures one = service.Measure(node, from, m.sign, m.steps, 1);
        const Figures eight = service.Measure(node, from, m.sign, m.steps, kAtOnce);
        std::printf("%-6s | %-14s | %-19s | %7.1f | %+10.1f | %+8.1f | %13.1f | %5.2f | %+10.1f | %+8.1f\n", name, m.what,
                    one.sample.c_str(), one.ms, one.growth, one.heap, eight.ms, eight.ms / one.ms, eight.growth,
                    eight.heap);
        if (one.sample != m.want || eight.sample != m.want) {
          std::printf("  %s %s did not land at %s\n", name, m.what, m.want.c_str());
          ok = false;
        }
      }
    }
    std::printf("load average (1 and 5 minutes) %s at the start, %s at the end\n", loadBefore.c_str(),
                LoadAverage().c_str());
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return ok ? 0 : 1;
}

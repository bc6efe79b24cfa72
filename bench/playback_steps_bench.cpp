// What a step count costs the Tools service: TAVTools as a process of its own in a private
// installation of the test support, over HTTP, on a logged server of SAMPLES samples (one
// configuration, two NIC ports). After one "=" from one client and eight at once (the first
// status request of each database handle maps the catalog's pages into it), NIC port 0 moves
// from the first sample ">|" (to the latest), ">" by 2^40 (past the end: the latest too) and
// ">" by 100,000, each a few times one after the other, then eight at once from eight clients
// for ">|", ">" by 2^40 and ">" by 100,000. For each: the time of a request (median; for the
// eight, the slowest) and the growth of the service's resident memory (VmRSS of
// /proc/<pid>/status before and after, and of it the heap's, RssAnon), side by side, with the
// ratio of ">" by 2^40 to ">|". What is left of a large count is the database stepping over
// the device's index entries in the range, not rows read here.
//   playback_steps_bench [SAMPLES] [MSSQL|Oracle]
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

  std::string Move(const std::string& from, const std::string& sign, const std::string& steps, double* pMs) const {
    httptest::Client web("127.0.0.1", m_port);
    web.SetReadTimeout(300, 0);
    const std::string target = "/tavtools/StatusDetails?devicekey=1&device_type=server&nodekey=NIC-NA-0-NP-0&"
                               "nodeseq=5&cfgtime=" + Encoded(Time(kFirstSample)) + "&stime=" + Encoded(from) +
                               "&qsign=" + Encoded(sign) + "&qnum=" + steps;
    const auto start = std::chrono::steady_clock::now();
    auto res = web.Get(target);
    *pMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return res && res->status == 200 ? res->body : "";
  }

  Figures Measure(const std::string& from, const std::string& sign, const std::string& steps, int clients) const {
    Figures f;
    const double before = ResidentMiB(m_pid), heapBefore = ResidentMiB(m_pid, "RssAnon:");
    if (clients == 1) {
      std::vector<double> ms;
      for (int r = 0; r < kRuns; ++r) {
        double one = 0;
        f.sample = SampleOf(Move(from, sign, steps, &one));
        ms.push_back(one);
      }
      std::sort(ms.begin(), ms.end());
      f.ms = ms[ms.size() / 2];
    } else {
      std::vector<double> ms(clients);
      std::vector<std::string> samples(clients);
      std::vector<std::thread> threads;
      for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] { samples[c] = SampleOf(Move(from, sign, steps, &ms[c])); });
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

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 200040;
  const std::string dialect = argc > 2 ? argv[2] : "MSSQL";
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

  char* args[] = {const_cast<char*>(TAVTOOLS_PROGRAM), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, TAVTOOLS_PROGRAM, nullptr, nullptr, args, environ) != 0) return 1;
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
    // The first status request of a database handle maps the catalog's pages into it (file
    // pages, not the heap): the figures below start after that, for one handle and for eight.
    const double fresh = service.Resident();
    const Figures warm = service.Measure(first, "=", "1", 1);
    const Figures warmEight = service.Measure(first, "=", "1", kAtOnce);
    const double resident = service.Resident();
    const Figures end = service.Measure(first, ">|", "1", 1);
    const Figures huge = service.Measure(first, ">", "1099511627776", 1);
    const Figures many = service.Measure(first, ">", "100000", 1);
    const Figures eightEnds = service.Measure(first, ">|", "1", kAtOnce);
    const Figures eight = service.Measure(first, ">", "1099511627776", kAtOnce);
    const Figures eightMany = service.Measure(first, ">", "100000", kAtOnce);
    std::printf("dialect %s, %d samples of one server, NIC port 0 from its first sample\n", dialect.c_str(), samples);
    std::printf("the service resident at %.1f MiB started, %.1f MiB after its first \"=\" (%+.1f MiB heap), %.1f MiB "
                "after eight at once (%+.1f MiB heap): %.1f MiB before the moves\n",
                fresh, fresh + warm.growth, warm.heap, fresh + warm.growth + warmEight.growth, warmEight.heap, resident);
    std::printf("move               | lands at            | ms a request | resident growth | of it heap\n");
    auto row = [](const char* what, const Figures& f, const char* per) {
      std::printf("%-18s | %-19s | %9.1f %s | %+11.1f MiB | %+6.1f MiB\n", what, f.sample.c_str(), f.ms, per,
                  f.growth, f.heap);
    };
    row(">| (latest)", end, "   ");
    row("> by 2^40", huge, "   ");
    row("> by 100,000", many, "   ");
    row("8 x >| at once", eightEnds, "max");
    row("8 x > by 2^40", eight, "max");
    row("8 x > by 100,000", eightMany, "max");
    std::printf("> by 2^40 against >|: %.2f times the time\n", huge.ms / end.ms);
    ok = end.sample == latest && huge.sample == latest && eight.sample == latest && eightEnds.sample == latest &&
         eightMany.sample == many.sample &&
         many.sample == Time(kFirstSample + 60 + 100000LL * 60);
    if (!ok) std::printf("a move did not land where it should (latest %s)\n", latest.c_str());
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return ok ? 0 : 1;
}

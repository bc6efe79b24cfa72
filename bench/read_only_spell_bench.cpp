// The Tools service's work on a catalog through a read-only spell: 2 CSV-report, 2 purge
// and 4 logged-device-list clients loop through the Tools' own code and the database
// stand-in, while the catalog file is made 0444 for a spell and then writable again. Prints
// the process's descriptors of the catalog (most and last, every 10 s), the reports
// completed and failed in each part, and how long after the file turned writable the first
// purge went through. Run it as a user for whom file modes apply, at the open-file limit to
// be tried:
//   prlimit --nofile=1024 setpriv --reuid=nobody --regid=nogroup --clear-groups \
//       read_only_spell_bench [ROWS [READ_ONLY_SECONDS [WRITABLE_SECONDS [logs]]]]
// (defaults 2000000, 600 and 60). With "logs" the catalog's log and shared memory are made
// 0444 too, and the spell begins with no handle of the catalog open, as in a service started
// on such a catalog: SQLite then keeps the process's shared memory of the catalog read-only
// until every handle that opened it is closed, the long reports' among them.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/rux_database_interface.h"
#include "platform/database/date_text.h"
#include "platform/database/handle_pool.h"
#include "platform/database/sql_functions.h"
#include "schema/create_databases.h"
#include "tests/fakes/open_descriptors.h"
#include "tools/reports/csv_report.h"
#include "tools/service/logged_data_purge.h"
#include "tools/service/logged_device_lists.h"
#include "tools/service/tools_folder.h"

namespace fs = std::filesystem;
namespace db = platform::database;

namespace {

constexpr int kServers = 4;
constexpr long long kFirstSample = 1128150000LL;  // early October 2005
const char* const kCfgTime = "2005-09-30 08:00:00";

bool Exec(sqlite3* handle, const std::string& sql) {
  if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), sqlite3_errmsg(handle));
  return false;
}

// Rows spread over the servers, each sampling once a minute from the start.
bool Fill(const std::string& catalog, int rows) {
  sqlite3* handle = nullptr;
  sqlite3_open(catalog.c_str(), &handle);
  db::RegisterSqlFunctions(handle);
  bool ok = Exec(handle, "PRAGMA journal_mode=WAL") && Exec(handle, "BEGIN IMMEDIATE");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(handle,
                     "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Average_Processor_Busy) "
                     "VALUES (?, ?, ?, ?)",
                     -1, &st, nullptr);
  for (int s = 1; ok && s <= kServers; ++s) {
    const std::string key = std::to_string(s);
    ok = Exec(handle, "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Is_Monitored) VALUES (" +
                          key + ", 'BSRV" + key + "', 1)") &&
         Exec(handle, "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Server_Serial, Server_IP, "
                      "Server_IP_Number) VALUES (" + key + ", 'bench-" + key + "', 'BSRV" + key + "', '10.9.0." +
                          key + "', " + std::to_string(168361984 + s) + ")") &&
         Exec(handle, "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time) VALUES (" + key + ", '" + kCfgTime + "')");
    for (int r = 0; ok && r < rows / kServers; ++r) {
      const std::string sample = db::FormatDateText(db::FromCalendarSeconds(kFirstSample + r * 60LL));
      sqlite3_bind_int(st, 1, s);
      sqlite3_bind_text(st, 2, sample.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, kCfgTime, -1, SQLITE_STATIC);
      sqlite3_bind_double(st, 4, r % 100);
      ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  ok = ok && Exec(handle, "COMMIT") && Exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(handle);
  return ok;
}

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 2000000;
  const int readOnlySeconds = argc > 2 ? std::atoi(argv[2]) : 600;
  const int writableSeconds = argc > 3 ? std::atoi(argv[3]) : 60;
  const bool logs = argc > 4 && std::string(argv[4]) == "logs";
  char pattern[] = "/tmp/tav-spell-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string base = pattern;
  const std::string folder = base + "/databases";
  std::string error;
  if (!CreateDatabases(folder, kDefaultManagementCatalog, false, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string registry = base + "/registry.ini";
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" << folder << "\n"
                          << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=" << base << "\n";
  setenv("TAV_REGISTRY", registry.c_str(), 1);
  RUXDatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI");
  RUXDatabaseInterface::SetGlobalQueryTimeout(600);
  const std::string catalog = folder + "/TAV_v3_0.sqlite";
  if (!Fill(catalog, rows)) return 1;
  fs::create_directories(base + "/TAVTools/htm");
  if (!EnsureReportFolder()) return 1;
  std::printf("catalog: %d Server_Metrics rows of %d servers, %.0f MB; open-file limit as set by the caller\n", rows,
              kServers, static_cast<double>(fs::file_size(catalog)) / 1e6);

  std::atomic<int> phase{0};  // 0 read-only, 1 writable, 2 stop
  std::atomic<int> reports[2][2] = {};  // [phase][completed]
  std::atomic<int> purges[2][2] = {};
  std::atomic<int> lists[2][2] = {};
  std::atomic<double> firstPurge{-1};
  const auto writableAt = std::make_shared<std::chrono::steady_clock::time_point>();
  std::atomic<bool> writableSet{false};

  if (logs) {
    db::HandlePool::Clear();
    // Another process's write left the log and shared memory behind (it ends without closing).
    const pid_t child = fork();
    if (child == 0) {
      sqlite3* handle = nullptr;
      sqlite3_open(catalog.c_str(), &handle);
      _exit(Exec(handle, "UPDATE Server_Cfg SET Cfg_Time = Cfg_Time") ? 0 : 1);
    }
    int status = -1;
    if (waitpid(child, &status, 0) != child || status != 0) return 1;
    for (const char* suffix : {"-wal", "-shm"})
      if (chmod((catalog + suffix).c_str(), 0444) != 0) return 1;
  }
  if (chmod(catalog.c_str(), 0444) != 0) return 1;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int i = 0; i < 2; ++i)
    clients.emplace_back([&, i] {
      for (int n = 0; phase < 2; ++n) {
        const int p = phase;
        std::string name = "report-" + std::to_string(i) + "-" + std::to_string(n) + ".csv";
        const std::string answer = WriteCsvReport({"1"}, "10/01/2005", "12/31/2009", name);
        const bool done = answer == "'COMPLETED'";
        if (!done && reports[p][0]++ == 0) std::printf("first report failed in this part: %s\n", answer.c_str());
        if (done) ++reports[p][1];
        std::error_code ec;
        fs::remove(GetReportFolder() + name, ec);
      }
    });
  for (int i = 0; i < 2; ++i)
    clients.emplace_back([&, i] {
      while (phase < 2) {
        const int p = phase;
        const bool done = TAVTools::PurgeServerData(kServers - i, "2005-10-01 00:00:00");
        ++purges[p][done];
        if (done && p == 1 && writableSet && firstPurge < 0) firstPurge = Since(*writableAt);
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&] {
      while (phase < 2) {
        const int p = phase;
        std::vector<LoggedServerRow> page;
        ++lists[p][TAVTools::ListLoggedDevices(1, 1, 0, page) > 0];
      }
    });

  int most[2] = {0, 0};
  int lastPrint = 0;
  while (phase < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int open = tavtest::OpenDescriptors(catalog);
    const int p = phase;
    most[p] = std::max(most[p], open);
    const double t = Since(start);
    if (p == 0 && t >= readOnlySeconds) {
      *writableAt = std::chrono::steady_clock::now();
      writableSet = true;
      for (const char* suffix : {"", "-wal", "-shm"}) chmod((catalog + suffix).c_str(), 0644);
      phase = 1;
      std::printf("%6.1f s: catalog writable again\n", t);
    } else if (p == 1 && t >= readOnlySeconds + writableSeconds) {
      phase = 2;
    }
    if (static_cast<int>(t) / 10 != lastPrint) {
      lastPrint = static_cast<int>(t) / 10;
      std::printf("%6.1f s: %s, %d descriptors of the catalog (most %d); reports %d done / %d failed\n", t,
                  p == 0 ? "read-only" : "writable", open, most[p], reports[p][1].load(), reports[p][0].load());
      std::fflush(stdout);
    }
  }
  for (auto& c : clients) c.join();
  for (int p = 0; p < 2; ++p)
    std::printf("%s: most descriptors %d; reports %d completed, %d failed; purges %d done, %d refused; lists %d "
                "answered, %d failed\n",
                p == 0 ? "read-only spell" : "writable after", most[p], reports[p][1].load(), reports[p][0].load(),
                purges[p][1].load(), purges[p][0].load(), lists[p][1].load(), lists[p][0].load());
  std::printf("first purge after the file turned writable: %.2f s\n", firstPurge.load());
  fs::remove_all(base);
  return 0;
}

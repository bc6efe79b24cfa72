// The Tools service's logged-device list and one device's purge over a logged history of
// about a million Server_Metrics rows, through the database stand-in, against the same
// statements written for SQLite and run straight on a copy of the same catalog.
//   logged_history_bench [ROWS]
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/rux_database_interface.h"
#include "platform/database/date_text.h"
#include "platform/database/sql_functions.h"
#include "platform/database/sqlite_library.h"
#include "schema/create_databases.h"
#include "tools/service/logged_data_purge.h"
#include "tools/service/logged_device_lists.h"

namespace fs = std::filesystem;
namespace db = platform::database;

namespace {

// A server's keys run from 1 to this number, so it has to stay below 501, where the enclosure keys
// of Fill begin.
constexpr int kServers = 50;
constexpr long long kFirstSample = 1128150000LL;  // early October 2005
// Ascending, in the same year-first text layout as the sample times, so Fill can compare them as
// strings. The first lies before the first sample, which leaves no sample without a configuration.
const char* const kCfgTimes[] = {"2005-09-30 08:00:00", "2005-10-05 08:00:00", "2005-10-09 08:00:00"};

// Measured on the steady clock, so a change of the system time during a run can't distort a
// result.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Exec(sqlite3* handle, const std::string& sql) {
  if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), sqlite3_errmsg(handle));
  return false;
}

// Rows per server spread over the servers; each server samples once a minute from the start.
bool Fill(sqlite3* handle, int rows) {
  // One transaction around the whole fill: otherwise each of the million inserts would commit by
  // itself.
  if (!Exec(handle, "BEGIN IMMEDIATE")) return false;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(handle, "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time) VALUES (?, ?, ?)",
                     -1, &st, nullptr);
  // Integer division drops the remainder: 1,000,000 rows give each server 20,000, and 1,020 rows
  // give 20. Below 50 rows the servers get no samples, and main's check on the rows left then
  // fails the run.
  const int perServer = rows / kServers;
  for (int s = 1; s <= kServers; ++s) {
    const std::string key = std::to_string(s);
    Exec(handle, "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Is_Monitored) VALUES (" + key +
                     ", 'BSRV" + key + "', 1)");
    Exec(handle, "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Server_Serial, Server_IP, "
                 "Server_IP_Number) VALUES (" + key + ", 'bench-" + key + "', 'BSRV" + key + "', '10.9.0." + key +
                     "', " + std::to_string(168361984 + s) + ")");
    // Nine rows a server, three times in three tables, give the purge old configurations to drop.
    // Node_Cfg alone is also given a Node_Seq.
    for (const char* cfg : kCfgTimes)
      for (const char* table : {"Server_Cfg", "Node_Cfg", "Processor_Cfg"})
        Exec(handle, std::string("INSERT INTO ") + table + " (TAV_Device_Key, Cfg_Time" +
                         (std::strcmp(table, "Node_Cfg") == 0 ? ", Node_Seq) VALUES (" + key + ", '" + cfg + "', 1)"
                                                                : ") VALUES (" + key + ", '" + cfg + "')"));
    for (int r = 0; r < perServer; ++r) {
      const long long t = kFirstSample + r * 60LL;
      const std::string sample = db::FormatDateText(db::FromCalendarSeconds(t));
      // A sample belongs to the latest configuration at or before it. Starting at 07:00 on October
      // 1, sample 5,819 (October 5, 07:59) still has the first one and sample 5,820 (08:00) has
      // the second.
      const char* cfg = sample < kCfgTimes[1] ? kCfgTimes[0] : sample < kCfgTimes[2] ? kCfgTimes[1] : kCfgTimes[2];
      sqlite3_bind_int(st, 1, s);
      // SQLite has to copy this text because the string dies with each pass of the loop; the
      // configuration time below is a literal that outlives the statement, so it is bound without
      // a copy.
      sqlite3_bind_text(st, 2, sample.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, cfg, -1, SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) return false;
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  // Keys 501 to 503, one sample each: they supply the second half of the list's union.
  for (int e = 1; e <= 3; ++e) {
    const std::string key = std::to_string(500 + e);
    Exec(handle, "INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Serial_Number, Log_Statistics) VALUES (" +
                     key + ", 'bench-shelf-" + key + "', 'BENC" + key + "', 1)");
    Exec(handle, "INSERT INTO NS_Enclosure_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time) VALUES (" + key +
                     ", '2005-10-02 10:00:00', '2005-09-30 08:00:00')");
  }
  return Exec(handle, "COMMIT");
}

// Answers -1 when no row comes back, a value main rejects along with zero.
int Count(sqlite3* handle, const char* sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(handle, sql, -1, &st, nullptr);
  const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  return n;
}

// The list's statement as SQLite runs it: the whole list selected, one page read.
int PlainList(sqlite3* handle) {
  // The inner joins leave out devices without samples, so Fill's data gives 50 servers and 3
  // enclosures, 53 rows. The union takes its column names from the first select, which is why
  // server_name can sort both halves.
  const char* sql =
      "select a.server_serial, a.tav_device_key, c.server_name, c.server_ip, c.server_ip_number, a.is_monitored, "
      "min(b.Sample_Time) as Start_Date, max(b.Sample_Time) as End_Date from TAV_Monitored_Servers a, "
      "Server_Metrics b, TAV_Discovered_Servers c where a.tav_device_key = b.tav_device_key and a.server_serial = "
      "c.server_serial group by a.server_serial, a.tav_device_key, c.server_name, c.server_ip, c.server_ip_number, "
      "a.is_monitored union select a.serial_number, a.tav_device_key, a.name, '', 1, a.log_statistics, "
      "min(b.Sample_Time), max(b.Sample_Time) from TAV_Licensed_Storage a, NS_Enclosure_Metrics b where "
      "a.tav_device_key = b.tav_device_key group by a.serial_number, a.tav_device_key, a.name, a.log_statistics "
      "ORDER BY server_name ASC";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(handle, sql, -1, &st, nullptr);
  int count = 0;
  while (sqlite3_step(st) == SQLITE_ROW) ++count;
  sqlite3_finalize(st);
  return count;
}

// The purge's statements for one server as SQLite runs them, the tables taken from the catalog.
bool PlainPurge(sqlite3* handle, int key, const std::string& cutOff) {
  std::vector<std::string> metrics, configuration;
  sqlite3_stmt* st = nullptr;
  // The underscore is escaped because LIKE would otherwise take it for any character. NS_ tables
  // such as NS_Enclosure_Metrics stay out of a server's purge.
  sqlite3_prepare_v2(handle, "select name from sqlite_master where type = 'table' and name not like 'NS\\_%' escape '\\'",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The length test comes first so that the subtraction can't wrap below zero for a name shorter
    // than the suffix.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "_Metrics") == 0) metrics.push_back(name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, "_Cfg") == 0) configuration.push_back(name);
  }
  sqlite3_finalize(st);
  const std::string k = std::to_string(key);
  const std::string c = "'" + cutOff + "'";
  std::vector<std::string> statements = {
      "select min(Sample_Time), max(Sample_Time) from Server_Metrics where TAV_Device_Key = " + k,
      "select min(Cfg_Time) from Server_Metrics where TAV_Device_Key = " + k + " and Sample_Time >= " + c};
  // The oldest configuration still used by a sample from the cut-off on. For October 7, 23:59:59
  // the next sample is October 8, 00:00, whose configuration is 2005-10-05 08:00:00. With no such
  // sample the result is NULL, and the deletes comparing with it match nothing.
  const std::string retained = "(select min(Cfg_Time) from Server_Metrics where TAV_Device_Key = " + k +
                               " and Sample_Time >= " + c + ")";
  for (const auto& t : metrics)
    statements.push_back("delete from " + t + " where TAV_Device_Key = " + k + " and Cfg_Time <= " + retained +
                         " and Sample_Time <= " + c);
  statements.push_back("select max(Cfg_Time) from Server_Cfg where TAV_Device_Key = " + k);
  for (const auto& t : metrics) statements.push_back("select min(Cfg_Time) from " + t + " where TAV_Device_Key = " + k);
  // Strictly less, so the retained configuration itself survives: in the example only the
  // 2005-09-30 rows go. The subquery runs again here, after the metrics deletes, which took
  // nothing later than the cut-off.
  for (const auto& t : configuration)
    statements.push_back("delete from " + t + " where TAV_Device_Key = " + k + " and Cfg_Time < " + retained);
  statements.push_back("delete from Tree_Status where TAV_Device_Key = " + k + " and Sample_Time <= " + c);
  // No transaction is opened, so each delete commits separately, and a failure leaves the earlier
  // ones in place.
  for (const auto& s : statements)
    if (!Exec(handle, s)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::database::SetUpSqliteLibrary();  // before this program's own SQLite calls
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/tav-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = std::string(pattern) + "/databases";
  std::string error;
  if (!CreateDatabases(folder, kDefaultManagementCatalog, false, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string registry = std::string(pattern) + "/registry.ini";
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" << folder << "\n";
  setenv("TAV_REGISTRY", registry.c_str(), 1);
  RUXDatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI");
  RUXDatabaseInterface::SetGlobalQueryTimeout(600);

  const std::string catalog = folder + "/TAV_v3_0.sqlite";
  sqlite3* fill = nullptr;
  sqlite3_open(catalog.c_str(), &fill);
  platform::database::RegisterSqlFunctions(fill);
  Exec(fill, "PRAGMA journal_mode=WAL");
  if (!Fill(fill, rows)) return 1;
  // Only the main database file is copied below, so rows still in the write-ahead log have to be
  // moved into it first.
  Exec(fill, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(fill);
  const std::string plainFile = std::string(pattern) + "/plain.sqlite";
  // Copied before anything is timed or purged, so both sides start from identical rows.
  fs::copy_file(catalog, plainFile);
  sqlite3* plain = nullptr;
  sqlite3_open(plainFile.c_str(), &plain);
  // SQL functions belong to one connection, so the registration made on the fill handle doesn't
  // carry over.
  platform::database::RegisterSqlFunctions(plain);
  Exec(plain, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");

  auto start = std::chrono::steady_clock::now();
  std::vector<LoggedServerRow> page;
  // The answer is compared with PlainList's count of the whole list, not with the size of the
  // page.
  const int listed = TAVTools::ListLoggedDevices(1, 1, 0, page);
  const double listStandIn = Seconds(start);
  start = std::chrono::steady_clock::now();
  const int plainListed = PlainList(plain);
  const double listPlain = Seconds(start);

  // Server 1 up to the end of its seventh day: about half its rows go.
  const std::string cutOff = "2005-10-07 23:59:59";
  std::vector<std::string> failures;
  start = std::chrono::steady_clock::now();
  // The month-first date names the same day as cutOff; changing one without the other makes the
  // remaining row counts differ.
  const bool purged = TAVTools::PurgeSelectedDevices({1}, "10/07/2005", "", failures) && failures.empty();
  const double purgeStandIn = Seconds(start);
  start = std::chrono::steady_clock::now();
  const bool plainPurged = PlainPurge(plain, 1, cutOff);
  const double purgePlain = Seconds(start);
  // With the default rows, 9,660 of server 1's 20,000 samples fall by the cut-off and 10,340 stay.
  const int plainLeft = Count(plain, "select count(*) from Server_Metrics where TAV_Device_Key = 1");
  sqlite3_close(plain);
  sqlite3* standIn = nullptr;
  sqlite3_open(catalog.c_str(), &standIn);
  const int standInLeft = Count(standIn, "select count(*) from Server_Metrics where TAV_Device_Key = 1");
  sqlite3_close(standIn);
  // Removed before the comparison, so a failed check leaves no folder behind either.
  fs::remove_all(pattern);
  // Timings are printed only if both sides did the same work. The last condition also catches
  // equal but meaningless counts, such as two zeros or two -1 answers.
  if (listed != plainListed || !purged || !plainPurged || standInLeft != plainLeft || plainLeft <= 0) {
    std::fprintf(stderr, "results differ: listed %d / %d, purged %d / %d, rows left %d / %d\n", listed, plainListed,
                 purged, plainPurged, standInLeft, plainLeft);
    return 1;
  }

  std::printf("Logged history: %d Server_Metrics rows of %d servers, 3 enclosures\n", rows, kServers);
  std::printf("  logged-device list, page 1 by name: stand-in %8.3f s, plain SQLite %8.3f s, ratio %6.2f\n",
              listStandIn, listPlain, listStandIn / listPlain);
  std::printf("  purge of one server up to a day:     stand-in %8.3f s, plain SQLite %8.3f s, ratio %6.2f\n",
              purgeStandIn, purgePlain, purgeStandIn / purgePlain);
  return 0;
}

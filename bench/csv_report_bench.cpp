// The CSV extraction of one server with 30 days of 60-second samples and two NIC ports,
// through the report writer and the database stand-in, against plain SQLite reading the
// same rows and writing the same kind of lines: lines per second and their ratio.
//   csv_report_bench [DAYS]
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/rux_database_interface.h"
#include "platform/database/date_text.h"
#include "platform/database/sql_functions.h"
#include "schema/create_databases.h"
#include "tools/reports/csv_report.h"

namespace fs = std::filesystem;
namespace db = platform::database;

namespace {

// The first sample falls on the first day of the range main asks the report for; the configuration
// time lies before it, and every metrics row refers to that one configuration.
constexpr long long kFirstSample = 1617235200LL;  // 2021-04-01 00:00:00
const char* const kCfg = "2021-03-31 08:00:00";

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Exec(sqlite3* handle, const std::string& sql) {
  if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), sqlite3_errmsg(handle));
  return false;
}

// Writes everything in one transaction, so that the rows don't each pay for a commit. A sample
// makes four metrics rows, one for the server, one for the NIC and two for its ports: 43,200
// samples give 172,800.
bool Fill(sqlite3* handle, int samples) {
  if (!Exec(handle, "BEGIN IMMEDIATE")) return false;
  Exec(handle, std::string("INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, Product_Name, "
                           "Server_Serial) VALUES (1, '") + kCfg + "', 'bench-1', 'QZ610 Gen2', 'BSRV1')");
  Exec(handle, std::string("INSERT INTO NIC_Cfg (TAV_Device_Key, Cfg_Time, NIC_Id, PCI_Slot, Model_Name) VALUES (1, '") +
                   kCfg + "', 1, 2, 'Dual Port GbE')");
  for (int port = 1; port <= 2; ++port)
    Exec(handle, std::string("INSERT INTO NIC_Port_Cfg (TAV_Device_Key, Cfg_Time, NIC_Id, Port_Id, Model_Name) "
                             "VALUES (1, '") + kCfg + "', 1, " + std::to_string(port) + ", 'Port')");
  sqlite3_stmt* server = nullptr;
  // Values that stay the same in all rows stand in the statement text; only those that change are
  // bound.
  sqlite3_prepare_v2(handle,
                     "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Performance, "
                     "Processor_Performance, Average_Processor_Busy, Individual_Processor_Busy, Interrupts_Per_Sec, "
                     "Available_MBytes, NIC_MBytes_Per_Sec) VALUES (1, ?, ?, 1, 1, ?, '12#30', ?, 2048, ?)",
                     -1, &server, nullptr);
  sqlite3_stmt* nic = nullptr;
  sqlite3_prepare_v2(handle,
                     "INSERT INTO NIC_Metrics (TAV_Device_Key, Sample_Time, NIC_Id, Cfg_Time, Performance, "
                     "MBits_TX_Per_Sec, MBits_RX_Per_Sec) VALUES (1, ?, 1, ?, 1, ?, ?)",
                     -1, &nic, nullptr);
  sqlite3_stmt* port = nullptr;
  sqlite3_prepare_v2(handle,
                     "INSERT INTO NIC_Port_Metrics (TAV_Device_Key, Sample_Time, NIC_Id, Port_Id, Cfg_Time, "
                     "Performance, MBits_TX_Per_Sec, MBits_RX_Per_Sec, Send_Utilization, Receive_Utilization) "
                     "VALUES (1, ?, 1, ?, ?, 1, ?, ?, ?, ?)",
                     -1, &port, nullptr);
  for (int r = 0; r < samples; ++r) {
    // One sample a minute: r = 1 is 00:01:00 on the first day, r = 1440 is midnight of the second.
    const std::string sample = db::FormatDateText(db::FromCalendarSeconds(kFirstSample + r * 60LL));
    // Runs from 0 to about 142.3 and starts again after 997 samples. Dividing by 7 makes most
    // values long fractions, so that turning numbers into text is part of the work on both sides.
    const double x = (r % 997) / 7.0;
    // SQLite has to copy this text, because the string ends with this pass while the binding
    // survives the reset. kCfg lasts for the whole program and needs no copy.
    sqlite3_bind_text(server, 1, sample.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(server, 2, kCfg, -1, SQLITE_STATIC);
    sqlite3_bind_double(server, 3, x);
    sqlite3_bind_double(server, 4, x * 31);
    sqlite3_bind_double(server, 5, x / 3);
    if (sqlite3_step(server) != SQLITE_DONE) return false;
    // A statement must be reset before it can take new bindings and run again.
    sqlite3_reset(server);
    sqlite3_bind_text(nic, 1, sample.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(nic, 2, kCfg, -1, SQLITE_STATIC);
    sqlite3_bind_double(nic, 3, x);
    sqlite3_bind_double(nic, 4, x / 2);
    if (sqlite3_step(nic) != SQLITE_DONE) return false;
    sqlite3_reset(nic);
    for (int p = 1; p <= 2; ++p) {
      sqlite3_bind_text(port, 1, sample.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(port, 2, p);
      sqlite3_bind_text(port, 3, kCfg, -1, SQLITE_STATIC);
      // c is both the parameter's index and the divisor, so the four columns differ: at r = 28, x
      // is 4 and they get 1, 0.8, 0.667 and 0.571.
      for (int c = 4; c <= 7; ++c) sqlite3_bind_double(port, c, x / c);
      if (sqlite3_step(port) != SQLITE_DONE) return false;
      sqlite3_reset(port);
    }
  }
  sqlite3_finalize(server);
  sqlite3_finalize(nic);
  sqlite3_finalize(port);
  return Exec(handle, "COMMIT");
}

// The metrics sections' rows read by plain SQLite and written as CSV lines; answers the lines.
long PlainCsv(sqlite3* handle, const std::string& path) {
  // The -1 reaches main's check for a positive line count, which ends the run as failed.
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return -1;
  const char* statements[] = {
      "Select Sample_Time,Performance,Processor_Performance,Average_Processor_Busy,Individual_Processor_Busy,"
      "Interrupts_Per_Sec,Processor_Queue_Length,Context_Switches_Per_Sec,Memory_Performance,Hard_Page_Fault_Pct,"
      "Pages_Input_Per_Sec,Page_Faults_Per_Sec,Page_Reads_Per_Sec,Available_MBytes,NIC_Performance,"
      "NIC_MBytes_Per_Sec,Storage_Performance,Storage_Transfers_Per_Sec,Storage_MBytes_Per_Sec,"
      "Host_Bus_Performance,Host_Bus_MBytes_Per_Sec From Server_Metrics Where TAV_Device_Key = 1 Order By Sample_Time",
      "Select distinct NIC_Id,PCI_Slot,Model_Name From NIC_Cfg Where TAV_Device_Key = 1 Order By NIC_Id",
      "Select NIC_Id,Sample_Time,Performance,MBits_TX_Per_Sec,MBits_RX_Per_Sec From NIC_Metrics Where "
      "TAV_Device_Key = 1 Order By NIC_id, Sample_Time",
      "Select distinct Port_Id,NIC_Id,Model_Name From NIC_Port_Cfg Where TAV_Device_Key = 1 Order By Port_id, NIC_id",
      "Select Port_Id,NIC_id,Sample_Time,Performance,MBits_TX_Per_Sec,MBits_RX_Per_Sec,Send_Utilization,"
      "Receive_Utilization From NIC_Port_Metrics Where TAV_Device_Key = 1 Order By Port_Id, NIC_id, Sample_Time",
  };
  // Counts data rows only, with no headings. For 30 days that is 43,200 server rows, 1 NIC, 43,200
  // NIC rows, 2 ports and 86,400 port rows, 172,803 lines.
  long lines = 0;
  std::string line;
  for (const char* sql : statements) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(handle, sql, -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      line.clear();
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c > 0) line += ',';
        // SQLite turns numbers into text here and gives a null pointer for a NULL column, which is
        // written as a single space.
        const unsigned char* text = sqlite3_column_text(st, c);
        line += text != nullptr ? reinterpret_cast<const char*>(text) : " ";
      }
      // Each line ends in a space and CR LF, so the NIC's line reads "1,2,Dual Port GbE" followed
      // by those three characters.
      line += " \r\n";
      std::fwrite(line.data(), 1, line.size(), out);
      ++lines;
    }
    sqlite3_finalize(st);
  }
  std::fclose(out);
  return lines;
}

// A file that can't be opened counts as 0 lines, which main then finds to be fewer than the plain
// side's.
long CountLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  long lines = 0;
  std::string line;
  while (std::getline(in, line)) ++lines;
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 30;
  // 1440 minutes in a day, so 30 days make 43,200 samples.
  const int samples = days * 1440;
  char pattern[] = "/tmp/tav-csv-bench-XXXXXX";
  // mkdtemp writes the folder's real name over the X's, so the pattern has to be a writable array.
  if (!mkdtemp(pattern)) return 1;
  const std::string base = pattern;
  const std::string folder = base + "/databases";
  std::string error;
  if (!CreateDatabases(folder, kDefaultManagementCatalog, false, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The report is later read back from this Reports folder, which lies under the ExtensionBase
  // given in the registry file below.
  fs::create_directories(base + "/base/TAVTools/htm/Reports");
  fs::create_directories(base + "/manager/config");
  // The unnamed stream closes at the end of its statement, so the file is complete before anything
  // reads it. The registry file is written the same way.
  std::ofstream(base + "/manager/config/globalsettings.props") << "dbType=MSSQL\n";
  const std::string registry = base + "/registry.ini";
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" << folder
                          << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=" << base
                          << "/base\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\n"
                          << "InstallPath=" << base << "/manager\n";
  // Replaces any value from the caller's environment, so that the run uses its own registry file;
  // it has to be set before the report is written.
  setenv("TAV_REGISTRY", registry.c_str(), 1);
  RUXDatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI");
  RUXDatabaseInterface::SetGlobalQueryTimeout(600);

  const std::string catalog = folder + "/TAV_v3_0.sqlite";
  sqlite3* fill = nullptr;
  sqlite3_open(catalog.c_str(), &fill);
  // SQLite keeps application functions per connection, so the connection for the plain run
  // registers them again.
  platform::database::RegisterSqlFunctions(fill);
  Exec(fill, "PRAGMA journal_mode=WAL");
  if (!Fill(fill, samples)) return 1;
  // Moves the rows from the write-ahead log into the catalog file and empties the log, so that
  // neither timed side has to read through a long log.
  Exec(fill, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(fill);

  auto start = std::chrono::steady_clock::now();
  std::string name = "bench.csv";
  // The range starts on the day of the first sample and reaches far past the default 30 days. It
  // has to cover all samples, since the plain side reads every row without a date limit.
  const std::string answer = WriteCsvReport({"1"}, "04/01/2021", "12/31/2021", name);
  const double report = Seconds(start);
  const long reportLines = CountLines(base + "/base/TAVTools/htm/Reports/bench.csv");

  sqlite3* plain = nullptr;
  sqlite3_open(catalog.c_str(), &plain);
  platform::database::RegisterSqlFunctions(plain);
  // The clock starts after the connection is open, so the plain time holds only the queries and
  // the writing of the file.
  start = std::chrono::steady_clock::now();
  const long plainLines = PlainCsv(plain, base + "/plain.csv");
  const double plainSeconds = Seconds(start);
  sqlite3_close(plain);
  // Both line counts are already taken, so the folder can go before the check, and a failed
  // comparison leaves no files behind.
  fs::remove_all(base);
  // The report may have more lines than the plain file but not fewer; fewer would mean that it
  // left rows out and its time can't be compared. The quotes are part of the expected answer.
  if (answer != "'COMPLETED'" || reportLines < plainLines || plainLines <= 0) {
    std::fprintf(stderr, "results differ: %s, %ld report lines, %ld plain lines\n", answer.c_str(), reportLines,
                 plainLines);
    return 1;
  }
  std::printf("CSV report of one server, %d days of 60-second samples, two NIC ports\n", days);
  std::printf("  report writer: %8ld lines in %7.3f s, %10.0f lines/s\n", reportLines, report, reportLines / report);
  std::printf("  plain SQLite:  %8ld lines in %7.3f s, %10.0f lines/s\n", plainLines, plainSeconds,
              plainLines / plainSeconds);
  // Above 1 the plain side is faster: 200,000 lines/s against the report's 100,000 print as 2.00.
  // Each side's rate uses its own line count, so extra report lines count as work done.
  std::printf("  ratio (plain lines/s over report lines/s): %6.2f\n",
              (plainLines / plainSeconds) / (reportLines / report));
  return 0;
}

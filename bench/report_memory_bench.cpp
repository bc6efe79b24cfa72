// The CSV file and the HTM summary of one server's logged history (60-second samples, two NIC
// ports) over 30 and 180 days: the peak memory of the Tools service's report run at each
// length, and its time against plain SQLite running the same statements with the same
// values bound and the same formatting, the contents of both compared; the CSV's time also
// against the sqlite3 shell exporting the same section statements in its CSV mode.
//   report_memory_bench [DAYS_SHORT DAYS_LONG]   (default 30 180; KEEP=1 keeps the folder of a
//                                                 failing length for a look)
// Every run is a process of its own (this program started again with --child), so its peak
// resident size is its own: the history is filled first, then per report a recording run
// keeps the statements the report ran, the report run is measured, and the plain run replays
// the recorded statements.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "platform/database/date_text.h"
#include "platform/database/sql_functions.h"
#include "platform/database/sqlite_library.h"
#include "platform/database/sql_translator.h"
#include "platform/database/statement_recorder.h"
#include "schema/create_databases.h"
#include "tools/reports/csv_report.h"
#include "tools/reports/csv_table_section.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/reports/summary_page_helpers.h"
#include "tools/reports/summary_report.h"

namespace fs = std::filesystem;
namespace db = platform::database;

namespace {

constexpr long long kFirstSample = 1617235200LL;  // 2021-04-01 00:00:00
const char* const kCfg = "2021-03-31 08:00:00";
const char* const kCatalog = "TAV_v3_0";

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Exec(sqlite3* handle, const std::string& sql) {
  if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), sqlite3_errmsg(handle));
  return false;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The installation a run works in: catalogs, settings and the report folder under base.
std::string Catalogs(const std::string& base) { return base + "/databases"; }
std::string Reports(const std::string& base) { return base + "/base/TAVTools/htm/Reports/"; }

void UseInstallation(const std::string& base) {
  setenv("TAV_REGISTRY", (base + "/registry.ini").c_str(), 1);
  RUXDatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI");
  RUXDatabaseInterface::SetGlobalQueryTimeout(600);
}

bool MakeInstallation(const std::string& base) {
  std::string error;
  if (!CreateDatabases(Catalogs(base), kDefaultManagementCatalog, false, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  fs::create_directories(Reports(base));
  fs::create_directories(base + "/manager/config");
  std::ofstream(base + "/manager/config/globalsettings.props") << "dbType=MSSQL\n";
  std::ofstream(base + "/registry.ini")
      << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" << Catalogs(base)
      << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=" << base
      << "/base\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\n"
      << "InstallPath=" << base << "/manager\n";
  return true;
}

// One server with one NIC of two ports, a sample a minute; every column the reports read is
// set, the performance states move through normal, minor and major.
bool Fill(const std::string& base, int samples) {
  sqlite3* handle = nullptr;
  if (sqlite3_open((Catalogs(base) + "/" + kCatalog + ".sqlite").c_str(), &handle) != SQLITE_OK) return false;
  db::RegisterSqlFunctions(handle);
  Exec(handle, "PRAGMA journal_mode=WAL");
  Exec(handle, "BEGIN IMMEDIATE");
  const std::string cfg = kCfg;
  Exec(handle, "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, Product_Name, Server_Serial, "
               "Phy_Memory_MBytes) VALUES (1, '" + cfg + "', 'bench-1', '<!=SVM_B=RUXMSG>QZ610 Gen2<!/SVM_B>', "
               "'BSRV1', 8192)");
  Exec(handle, "INSERT INTO NIC_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, NIC_Id, PCI_Slot, Model_Name) VALUES (1, '" +
                   cfg + "', 4, 1, 2, 'Dual Port GbE, Server Adapter')");
  for (int port = 1; port <= 2; ++port)
    Exec(handle, "INSERT INTO NIC_Port_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, NIC_Id, Port_Id, Model_Name) "
                 "VALUES (1, '" + cfg + "', " + std::to_string(4 + port) + ", 1, " + std::to_string(port) +
                     ", 'Port " + std::to_string(port) + "')");
  sqlite3_stmt* server = nullptr;
  sqlite3_prepare_v2(handle,
                     "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Performance, "
                     "Processor_Performance, Average_Processor_Busy, Individual_Processor_Busy, Interrupts_Per_Sec, "
                     "Processor_Queue_Length, Context_Switches_Per_Sec, Memory_Performance, Hard_Page_Fault_Pct, "
                     "Pages_Input_Per_Sec, Page_Faults_Per_Sec, Page_Reads_Per_Sec, Available_MBytes, "
                     "NIC_Performance, NIC_MBytes_Per_Sec, Storage_Performance, Storage_Transfers_Per_Sec, "
                     "Storage_MBytes_Per_Sec, Host_Bus_Performance, Host_Bus_MBytes_Per_Sec) VALUES (1, ?1, ?2, ?3, "
                     "?3, ?4, '12#30', ?5, ?6, ?7, ?3, ?6, ?8, ?9, ?6, 2048.5, ?3, ?8, ?3, ?9, ?6, ?3, ?4)",
                     -1, &server, nullptr);
  sqlite3_stmt* nic = nullptr;
  sqlite3_prepare_v2(handle,
                     "INSERT INTO NIC_Metrics (TAV_Device_Key, Sample_Time, NIC_Id, Cfg_Time, Performance, "
                     "MBits_TX_Per_Sec, MBits_RX_Per_Sec) VALUES (1, ?, 1, ?, ?, ?, ?)",
                     -1, &nic, nullptr);
  sqlite3_stmt* port = nullptr;
  sqlite3_prepare_v2(handle,
                     "INSERT INTO NIC_Port_Metrics (TAV_Device_Key, Sample_Time, NIC_Id, Port_Id, Cfg_Time, "
                     "Performance, MBits_TX_Per_Sec, MBits_RX_Per_Sec, Send_Utilization, Receive_Utilization) "
                     "VALUES (1, ?, 1, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &port, nullptr);
  for (int r = 0; r < samples; ++r) {
    const std::string sample = db::FormatDateText(db::FromCalendarSeconds(kFirstSample + r * 60LL));
    const double x = (r % 997) / 7.0 + 0.125;
    const int state = r % 11 == 0 ? 3 : r % 5 == 0 ? 2 : 1;
    sqlite3_bind_text(server, 1, sample.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(server, 2, kCfg, -1, SQLITE_STATIC);
    sqlite3_bind_int(server, 3, state);
    sqlite3_bind_double(server, 4, x);
    sqlite3_bind_double(server, 5, x * 31);
    sqlite3_bind_double(server, 6, x / 100);
    sqlite3_bind_double(server, 7, x * 7);
    sqlite3_bind_double(server, 8, x / 3);
    sqlite3_bind_double(server, 9, x * 3);
    if (sqlite3_step(server) != SQLITE_DONE) return false;
    sqlite3_reset(server);
    sqlite3_bind_text(nic, 1, sample.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(nic, 2, kCfg, -1, SQLITE_STATIC);
    sqlite3_bind_int(nic, 3, state);
    sqlite3_bind_double(nic, 4, x);
    sqlite3_bind_double(nic, 5, x / 2);
    if (sqlite3_step(nic) != SQLITE_DONE) return false;
    sqlite3_reset(nic);
    for (int p = 1; p <= 2; ++p) {
      sqlite3_bind_text(port, 1, sample.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(port, 2, p);
      sqlite3_bind_text(port, 3, kCfg, -1, SQLITE_STATIC);
      sqlite3_bind_int(port, 4, state);
      for (int c = 5; c <= 8; ++c) sqlite3_bind_double(port, c, x / c);
      if (sqlite3_step(port) != SQLITE_DONE) return false;
      sqlite3_reset(port);
    }
  }
  sqlite3_finalize(server);
  sqlite3_finalize(nic);
  sqlite3_finalize(port);
  const bool ok = Exec(handle, "COMMIT") && Exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(handle);
  return ok;
}

std::string RunReport(const std::string& kind, const std::string& name) {
  if (kind == "csv") {
    std::string file = name;
    return WriteCsvReport({"1"}, "04/01/2021", "12/31/2021", file);
  }
  return WriteSummaryReport({"1"}, "04/01/2021", "12/31/2021", name);
}

// The recorded statements, one to an entry: "S <length>\n<text>\n", then per parameter
// "P <type> <length>\n<text>\n".
void SaveStatements(const std::vector<db::RecordedStatement>& statements, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& s : statements) {
    if (s.kind != db::RecordedStatement::Kind::Statement) continue;
    out << "S " << s.sql.size() << "\n" << s.sql << "\n";
    for (const auto& p : s.params) {
      std::string text;
      p.value.ToText(&text);
      out << "P " << static_cast<int>(p.value.Type()) << " " << text.size() << "\n" << text << "\n";
    }
  }
}

struct Replayed {
  std::string sql;
  std::vector<db::Value> params;
};

std::vector<Replayed> LoadStatements(const std::string& path) {
  std::vector<Replayed> statements;
  std::ifstream in(path, std::ios::binary);
  std::string tag;
  while (in >> tag) {
    if (tag == "S") {
      size_t n = 0;
      in >> n;
      in.get();
      std::string text(n, '\0');
      in.read(text.data(), static_cast<std::streamsize>(n));
      in.get();
      statements.push_back({text, {}});
    } else {
      int type = 0;
      size_t n = 0;
      in >> type >> n;
      in.get();
      std::string text(n, '\0');
      in.read(text.data(), static_cast<std::streamsize>(n));
      in.get();
      switch (static_cast<db::DataType>(type)) {
        case db::DataType::Integer: statements.back().params.push_back(db::Value::Integer(std::stoll(text))); break;
        case db::DataType::Double: statements.back().params.push_back(db::Value::Double(std::stod(text))); break;
        case db::DataType::Null: statements.back().params.push_back(db::Value()); break;
        default: statements.back().params.push_back(db::Value::Text(text)); break;
      }
    }
  }
  return statements;
}

bool IsSection(const std::string& sql) {
  for (const char* aggregate : {"First_Cfg_Time", "StartDateTime", "EnclosureName", "TAV_Licensed_Storage"})
    if (sql.find(aggregate) != std::string::npos) return false;
  return true;
}

bool StripsMarkup(const char* column) {
  for (const char* name : {"Model_Name", "Device_Name", "Name", "Server_Share"})
    if (std::strcmp(column, name) == 0) return true;
  return false;
}

// Whether the CSV report writes the column as a real: the columns declared so, and the one
// whole-number column of the filled tables that its section lists as a real.
bool WrittenAsReal(sqlite3_stmt* st, int c, bool portMetrics) {
  const char* declared = sqlite3_column_decltype(st, c);
  if (declared != nullptr && std::strstr(declared, "float") != nullptr) return true;
  return portMetrics && std::strcmp(sqlite3_column_name(st, c), "Performance") == 0;
}

// A value as the CSV report writes it, from SQLite's own value.
std::string CsvField(sqlite3_stmt* st, int c, bool portMetrics, bool* pQuoted) {
  *pQuoted = false;
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
      if (WrittenAsReal(st, c, portMetrics)) return FormatNumber(static_cast<double>(sqlite3_column_int64(st, c)));
      return std::to_string(sqlite3_column_int64(st, c));
    // The report reads every value as its text, as ADO hands fields over: a real through
    // the text of its 15 significant digits.
    case SQLITE_FLOAT: return FormatNumber(std::strtod(db::FormatReal(sqlite3_column_double(st, c)).c_str(), nullptr));
    case SQLITE_NULL: return "NULL";
    default: {
      std::string text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      TrimRight(text);
      if (StripsMarkup(sqlite3_column_name(st, c))) text = StripMessageMarkup(text);
      const std::string csv = CsvValue(text);
      *pQuoted = csv.size() != text.size();
      return csv;
    }
  }
}

// A figure of /proc/self/status in KiB ("VmHWM": the peak resident size of this process's
// image, which began at its start; "RssAnon", "RssFile": now).
long StatusKb(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(name) + ":";
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

void PrintFigures(double seconds) {
  std::printf("%.6f %ld %ld %ld\n", seconds, StatusKb("VmHWM"), StatusKb("RssAnon"), StatusKb("RssFile"));
}

struct Run {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;  // the child's own peak resident size
  long anonKb = 0;  // its private memory at the end
  long fileKb = 0;  // the mapped file pages resident at the end
  long bytes = 0;   // the shell's: the size of the file it wrote
};

// The recorded statements on a plain SQLite connection, their values bound as the stand-in
// binds them; a CSV line per row of a section statement, the share cells of every three
// state counts of the summary.
bool Plain(const std::string& kind, const std::string& base, const std::string& out) {
  const std::vector<Replayed> statements = LoadStatements(base + "/statements-" + kind + ".txt");
  const auto start = std::chrono::steady_clock::now();
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2((Catalogs(base) + "/" + kCatalog + ".sqlite").c_str(), &handle, SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK)
    return false;
  db::RegisterSqlFunctions(handle);
  FILE* file = std::fopen(out.c_str(), "wb");
  const db::SqlTranslator translator(kCatalog);
  db::TranslatedSql translated;
  std::string line, scratch;
  std::vector<int32_t> counts;
  for (const Replayed& statement : statements) {
    translator.Translate(statement.sql, &translated);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, translated.text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", translated.text.c_str(), sqlite3_errmsg(handle));
      return false;
    }
    for (size_t i = 0; i < translated.binds.size(); ++i) {
      const auto& b = translated.binds[i];
      const db::Value& v = b.userIndex >= 0 ? statement.params[b.userIndex] : b.literal;
      const int index = static_cast<int>(i) + 1;
      switch (v.Type()) {
        case db::DataType::Null: sqlite3_bind_null(st, index); break;
        case db::DataType::Integer: sqlite3_bind_int64(st, index, v.GetInteger()); break;
        case db::DataType::Double: sqlite3_bind_double(st, index, v.GetDouble()); break;
        default: {
          const std::string& text = v.GetText();
          const bool date = !db::IsStoredDateText(text) && db::NormalizeDateText(text, &scratch);
          sqlite3_bind_text(st, index, date ? scratch.c_str() : text.c_str(), -1, SQLITE_TRANSIENT);
        }
      }
    }
    const bool section = kind == "csv" && IsSection(statement.sql);
    const bool count = statement.sql.find("count(*) Ct") != std::string::npos;
    const bool portMetrics = statement.sql.find("NIC_Port_Metrics") != std::string::npos;
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (count) {
        counts.push_back(sqlite3_column_int(st, 0));
        continue;
      }
      line.clear();
      bool quoted = false;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c > 0) line += kind == "csv" ? "," : "|";
        line += CsvField(st, c, portMetrics, &quoted);
      }
      line += quoted ? "\r\n" : " \r\n";
      if (section || kind != "csv") std::fwrite(line.data(), 1, line.size(), file);
    }
    sqlite3_finalize(st);
    if (count && counts.size() == 3) {
      const std::string cells = ShareCells(counts[0], counts[1], counts[2]);
      std::fprintf(file, "#%s", cells.c_str());
      counts.clear();
    }
  }
  std::fclose(file);
  sqlite3_close(handle);
  PrintFigures(Seconds(start));
  return true;
}

// The CSV's section statements as a script of the sqlite3 shell: CSV mode into `out`, each
// statement translated as the stand-in translates it, with its values written into it as
// literals (the stand-in's text collation, which the shell lacks, left out: the filled texts
// compare the same without it).
bool ShellScript(const std::string& base, const std::string& out, const std::string& path) {
  const std::vector<Replayed> statements = LoadStatements(base + "/statements-csv.txt");
  std::ofstream script(path, std::ios::binary);
  script << ".mode csv\n.output " << out << "\n";
  const db::SqlTranslator translator(kCatalog);
  db::TranslatedSql translated;
  std::string scratch;
  for (const Replayed& statement : statements) {
    if (!IsSection(statement.sql)) continue;
    translator.Translate(statement.sql, &translated);
    std::string text;
    size_t bind = 0;
    for (char c : translated.text) {
      if (c != '?' || bind >= translated.binds.size()) {
        text += c;
        continue;
      }
      const auto& b = translated.binds[bind++];
      const db::Value& v = b.userIndex >= 0 ? statement.params[b.userIndex] : b.literal;
      switch (v.Type()) {
        case db::DataType::Null: text += "NULL"; break;
        case db::DataType::Integer: text += std::to_string(v.GetInteger()); break;
        case db::DataType::Double: text += db::FormatReal(v.GetDouble()); break;
        default: {
          const std::string& value = v.GetText();
          const bool date = !db::IsStoredDateText(value) && db::NormalizeDateText(value, &scratch);
          text += "'";
          for (char t : date ? scratch : value) text += t == '\'' ? std::string("''") : std::string(1, t);
          text += "'";
        }
      }
    }
    for (size_t at; (at = text.find(" COLLATE SQLTEXT")) != std::string::npos;) text.erase(at, 16);
    script << text << ";\n";
  }
  return static_cast<bool>(script);
}

// The sqlite3 shell running the script on the catalog, read-only: its wall time, from its
// start to its end.
Run Shell(const std::string& base) {
  Run run;
  const std::string script = base + "/shell-csv.sql";
  if (!ShellScript(base, base + "/shell-csv.txt", script)) return run;
  const std::string catalog = Catalogs(base) + "/" + kCatalog + ".sqlite";
  const std::string read = ".read " + script;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("sqlite3", "sqlite3", "-batch", "-readonly", catalog.c_str(), read.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.seconds = Seconds(start);
  std::error_code ec;
  run.bytes = static_cast<long>(fs::file_size(base + "/shell-csv.txt", ec));
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !ec && run.bytes > 0;
  return run;
}

int Child(const std::string& mode, const std::string& kind, const std::string& base) {
  UseInstallation(base);
  if (mode == "plain") return Plain(kind, base, base + "/plain-" + kind + ".txt") ? 0 : 1;
  const std::string name = mode + "." + (kind == "csv" ? "csv" : "htm");
  std::unique_ptr<db::StatementRecorder> recorder;
  if (mode == "record") recorder = std::make_unique<db::StatementRecorder>();
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = RunReport(kind, name);
  const double seconds = Seconds(start);
  if (recorder) SaveStatements(recorder->Take(), base + "/statements-" + kind + ".txt");
  if (answer != "'COMPLETED'") {
    std::fprintf(stderr, "%s report answered %s\n", kind.c_str(), answer.c_str());
    return 1;
  }
  PrintFigures(seconds);
  return 0;
}

// This program again with --child, and what it reports of itself. (The kernel's own peak for
// a child, wait4's ru_maxrss, carries the parent's size from before the exec.)
Run Spawn(const std::string& mode, const std::string& kind, const std::string& base) {
  Run run;
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 1);
    close(pipeFd[0]);
    close(pipeFd[1]);
    execl("/proc/self/exe", "report_memory_bench", "--child", mode.c_str(), kind.c_str(), base.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFd[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFd[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(out.c_str(), "%lf %ld %ld %ld", &run.seconds, &run.peakKb, &run.anonKb, &run.fileKb) == 4;
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf + 1 - start));
    start = lf + 1;
  }
  return lines;
}

// The plain rows stand in the report, in order: every CSV data line, or every share row of
// the summary. Answers the rows compared; -1 at the first that is missing.
long Compare(const std::string& kind, const std::string& report, const std::string& plain) {
  long compared = 0;
  if (kind == "csv") {
    const std::vector<std::string> ours = Lines(report), theirs = Lines(plain);
    size_t at = 0;
    for (const std::string& line : theirs) {
      while (at < ours.size() && ours[at] != line) ++at;
      if (at == ours.size()) {
        std::fprintf(stderr, "CSV line not in the report: %s", line.c_str());
        return -1;
      }
      ++at;
      ++compared;
    }
    return compared;
  }
  size_t at = 0;
  for (size_t hash = plain.find('#'); hash != std::string::npos; hash = plain.find('#', hash + 1)) {
    const size_t end = plain.find('\n', hash);
    std::string cells = plain.substr(hash + 1, end - hash);
    // The cells end in a line feed, to which the report file's line adds " \n"; each line
    // feed is written as a carriage return and a line feed.
    cells.insert(cells.size() - 1, "\r");
    cells += " \r\n";
    at = report.find(cells, at);
    if (at == std::string::npos) {
      std::fprintf(stderr, "share row not in the summary: %s", cells.c_str());
      return -1;
    }
    ++compared;
  }
  return compared;
}

}  // namespace

int main(int argc, char** argv) {
  platform::database::SetUpSqliteLibrary();  // before this program's own SQLite calls
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2], argv[3], argv[4]);
  const int lengths[2] = {argc > 2 ? std::atoi(argv[1]) : 30, argc > 2 ? std::atoi(argv[2]) : 180};
  struct Figures {
    Run report, plain, shell;
    long compared = 0;
    long bytes = 0;
  };
  Figures figures[2][2];
  const char* const kinds[2] = {"csv", "summary"};
  bool ok = true;
  for (int l = 0; l < 2 && ok; ++l) {
    char pattern[] = "/tmp/tav-report-memory-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string base = pattern;
    UseInstallation(base);
    if (!MakeInstallation(base) || !Fill(base, lengths[l] * 1440)) return 1;
    for (int k = 0; k < 2 && ok; ++k) {
      const std::string kind = kinds[k];
      Figures& f = figures[l][k];
      ok = Spawn("record", kind, base).ok;
      f.report = Spawn("report", kind, base);
      f.plain = Spawn("plain", kind, base);
      if (kind == "csv") f.shell = Shell(base);
      ok = ok && f.report.ok && f.plain.ok && (kind != "csv" || f.shell.ok);
      if (!ok) break;
      const std::string report = ReadAll(Reports(base) + "report." + (kind == "csv" ? "csv" : "htm"));
      f.bytes = static_cast<long>(report.size());
      f.compared = Compare(kind, report, ReadAll(base + "/plain-" + kind + ".txt"));
      ok = f.compared > 0;
    }
    if (ok || getenv("KEEP") == nullptr) fs::remove_all(base);
    else std::fprintf(stderr, "kept %s\n", base.c_str());
  }
  if (!ok) {
    std::fprintf(stderr, "a run failed or the contents differ\n");
    return 1;
  }
  std::printf("One server, 60-second samples, one NIC with two ports; each run a process of its own\n");
  std::printf("plain: SQLite replaying the report's statements with its formatting; shell: the sqlite3 shell's\n"
              ".mode csv export of the CSV's section statements to a file\n");
  std::printf("%-8s %5s %10s %9s %9s %8s %6s %8s %6s %11s %10s %10s %10s %10s\n", "report", "days", "file bytes",
              "rows cmp", "report s", "plain s", "ratio", "shell s", "ratio", "shell bytes", "peak KiB", "anon KiB",
              "file KiB", "plain peak");
  for (int k = 0; k < 2; ++k)
    for (int l = 0; l < 2; ++l) {
      const Figures& f = figures[l][k];
      char shell[3][24] = {"-", "-", "-"};
      if (f.shell.ok) {
        std::snprintf(shell[0], sizeof shell[0], "%.3f", f.shell.seconds);
        std::snprintf(shell[1], sizeof shell[1], "%.2f", f.report.seconds / f.shell.seconds);
        std::snprintf(shell[2], sizeof shell[2], "%ld", f.shell.bytes);
      }
      std::printf("%-8s %5d %10ld %9ld %9.3f %8.3f %6.2f %8s %6s %11s %10ld %10ld %10ld %10ld\n", kinds[k],
                  lengths[l], f.bytes, f.compared, f.report.seconds, f.plain.seconds,
                  f.report.seconds / f.plain.seconds, shell[0], shell[1], shell[2], f.report.peakKb, f.report.anonKb,
                  f.report.fileKb, f.plain.peakKb);
    }
  for (int k = 0; k < 2; ++k) {
    const double growth = 100.0 * (static_cast<double>(figures[1][k].report.peakKb) /
                                       static_cast<double>(figures[0][k].report.peakKb) -
                                   1.0);
    std::printf("%s: peak memory at %d days is %+.1f %% of %d days (goal within 10 %%); time ratio %.2f at %d days "
                "(goal <= 1.5)\n",
                kinds[k], lengths[1], growth, lengths[0], figures[1][k].report.seconds / figures[1][k].plain.seconds,
                lengths[1]);
  }
  for (int l = 0; l < 2; ++l)
    std::printf("csv: %.2f times the sqlite3 shell's export at %d days (goal <= 1.3)\n",
                figures[l][0].report.seconds / figures[l][0].shell.seconds, lengths[l]);
  return 0;
}

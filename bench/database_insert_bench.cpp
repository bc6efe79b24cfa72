// Rows per second of Server_Metrics rows inserted in one transaction: the statement texts
// the engine writes, run through the database stand-in, against the same rows through
// plain SQLite prepared statements on a copy of the same catalog. The two run in
// interleaved rounds (each round on emptied tables), so that a busy machine slows both
// alike; the median round counts, with the slowest and fastest beside it.
//   database_insert_bench [ROWS] [ROUNDS]
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "platform/database/date_text.h"
#include "schema/create_databases.h"

namespace fs = std::filesystem;
namespace db = platform::database;

namespace {

constexpr int kColumns = 57;
const char* kTextColumns[] = {"Individual_Processor_Busy", "Tree_Status", "Changed_From_Status"};

std::vector<std::string> Columns(sqlite3* handle) {
  std::vector<std::string> names;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(handle, "PRAGMA table_info(Server_Metrics)", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  return names;
}

bool IsText(const std::string& column) {
  for (const char* t : kTextColumns)
    if (column == t) return true;
  return false;
}

std::string SampleTime(int row) {
  return db::FormatDateText(db::FromCalendarSeconds(1128150000LL + row * 60LL));
}

// The value of one column of one row as the engine writes it into a statement.
std::string Literal(const std::string& column, int row, int index) {
  if (index == 0) return std::to_string(row % 50 + 1);
  if (index == 1) return "'" + SampleTime(row) + "'";
  if (index == 2) return "'2005-10-01 08:00:00'";
  if (IsText(column)) return "'1111-2-111-" + std::to_string(row % 7) + "'";
  if (column.find("Per_Sec") != std::string::npos || column.find("Busy") != std::string::npos ||
      column.find("Pct") != std::string::npos || column.find("MBytes") != std::string::npos)
    return std::to_string(row % 1000) + ".25";
  return std::to_string((row + index) % 9);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Figures {
  double median, slowest, fastest;
};

// Rows per second of each round: median, slowest and fastest.
Figures Summary(std::vector<double> seconds, int rows) {
  std::sort(seconds.begin(), seconds.end());
  return {rows / seconds[seconds.size() / 2], rows / seconds.back(), rows / seconds.front()};
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  char pattern[] = "/tmp/tav-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string folder = std::string(pattern) + "/databases";
  std::string error;
  if (!CreateDatabases(folder, kDefaultManagementCatalog, false, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string registry = std::string(pattern) + "/registry.ini";
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" << folder << "\n";
  setenv("TAV_REGISTRY", registry.c_str(), 1);
  std::string plainFile = std::string(pattern) + "/plain.sqlite";
  fs::copy_file(folder + "/TAV_v3_0.sqlite", plainFile);

  sqlite3* plain = nullptr;
  sqlite3_open(plainFile.c_str(), &plain);
  sqlite3_exec(plain, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  std::vector<std::string> columns = Columns(plain);
  if (static_cast<int>(columns.size()) != kColumns) {
    std::fprintf(stderr, "Server_Metrics has %zu columns\n", columns.size());
    return 1;
  }
  std::string names;
  for (size_t i = 0; i < columns.size(); ++i) names += (i ? ", " : "") + columns[i];

  // The engine's statement texts, made before the clock starts.
  std::vector<std::string> statements;
  statements.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    std::string values;
    for (int i = 0; i < kColumns; ++i) values += (i ? ", " : "") + Literal(columns[i], r, i);
    statements.push_back("INSERT INTO Server_Metrics (" + names + ") VALUES (" + values + ")");
  }

  auto runStandIn = [&]() -> double {
  auto start = std::chrono::steady_clock::now();
  {
    db::Connection c;
    if (!c.Open("Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI") || !c.BeginTrans()) {
      std::fprintf(stderr, "open: %s\n", c.GetLastError().description.c_str());
      return -1.0;
    }
    for (const auto& s : statements)
      if (!c.Execute(s)) {
        std::fprintf(stderr, "insert: %s\n", c.GetLastError().description.c_str());
        return -1.0;
      }
    c.CommitTrans();
  }
  return Seconds(start);
  };

  auto runPlain = [&]() -> double {
  auto start = std::chrono::steady_clock::now();
  {
    std::string marks;
    for (int i = 0; i < kColumns; ++i) marks += i ? ", ?" : "?";
    std::string sql = "INSERT INTO Server_Metrics (" + names + ") VALUES (" + marks + ")";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(plain, sql.c_str(), -1, &st, nullptr);
    sqlite3_exec(plain, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int r = 0; r < rows; ++r) {
      std::string sample = SampleTime(r);
      for (int i = 0; i < kColumns; ++i) {
        if (i == 0) sqlite3_bind_int(st, 1, r % 50 + 1);
        else if (i == 1) sqlite3_bind_text(st, 2, sample.c_str(), -1, SQLITE_TRANSIENT);
        else if (i == 2) sqlite3_bind_text(st, 3, "2005-10-01 08:00:00", -1, SQLITE_STATIC);
        else if (IsText(columns[i])) sqlite3_bind_text(st, i + 1, ("1111-2-111-" + std::to_string(r % 7)).c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_double(st, i + 1, std::atof(Literal(columns[i], r, i).c_str()));
      }
      if (sqlite3_step(st) != SQLITE_DONE) {
        std::fprintf(stderr, "plain insert: %s\n", sqlite3_errmsg(plain));
        return -1.0;
      }
      sqlite3_reset(st);
    }
    sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
  }
  return Seconds(start);
  };

  auto empty = [&]() {
    db::Connection c;
    c.Open("Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI");
    c.Execute("DELETE FROM Server_Metrics");
    sqlite3_exec(plain, "DELETE FROM Server_Metrics", nullptr, nullptr, nullptr);
  };
  std::vector<double> standInRounds, plainRounds;
  for (int round = 0; round < rounds; ++round) {
    empty();
    double a = round % 2 == 0 ? runStandIn() : runPlain();
    double b = round % 2 == 0 ? runPlain() : runStandIn();
    double standIn = round % 2 == 0 ? a : b, reference = round % 2 == 0 ? b : a;
    if (standIn < 0 || reference < 0) return 1;
    standInRounds.push_back(standIn);
    plainRounds.push_back(reference);
  }
  sqlite3_close(plain);
  fs::remove_all(pattern);

  Figures standIn = Summary(standInRounds, rows), reference = Summary(plainRounds, rows);
  std::printf("Server_Metrics rows inserted in one transaction: %d, %d interleaved rounds\n", rows, rounds);
  std::printf("  rows/s                               median     slowest     fastest\n");
  std::printf("  database stand-in (statement texts): %10.0f  %10.0f  %10.0f\n", standIn.median, standIn.slowest, standIn.fastest);
  std::printf("  plain SQLite prepared statement:     %10.0f  %10.0f  %10.0f\n", reference.median, reference.slowest,
              reference.fastest);
  std::printf("  ratio stand-in / plain (medians):    %10.2f\n", standIn.median / reference.median);
  return 0;
}

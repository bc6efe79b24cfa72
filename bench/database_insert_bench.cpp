// What logging costs in the database stand-in against plain SQLite, on copies of the same
// catalog, in two runs:
// - bulk rows: Server_Metrics rows in one transaction, each the statement text the engine
//   writes, against the same rows through one plain SQLite prepared statement;
// - the per-sample path: the transactions one sample of the fixture server writes (its
//   configuration and metrics rows, recorded from the engine's own writers), each sample at
//   new times, against the same final SQL (the stand-in's translation of each statement)
//   prepared and run straight on SQLite.
// Every value is made before the clock on both sides, so the clock sees only what each side
// does per statement. The two sides run in interleaved rounds on emptied tables, so that a
// busy machine slows both alike; the median round counts, with the slowest and fastest. The
// ratio is given of the medians and as the median of each round's own ratio (its two sides
// ran back to back, so load that changes over the run affects both alike). A first round
// warms both sides and is not counted.
//   database_insert_bench [ROWS] [SAMPLES] [ROUNDS]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "platform/database/connection.h"
#include "platform/database/date_text.h"
#include "platform/database/handle_pool.h"
#include "platform/database/sql_translator.h"
#include "platform/database/sqlite_library.h"
#include "platform/database/statement_recorder.h"
#include "tests/engine/server/server_fixture.h"

namespace db = platform::database;

namespace {

constexpr const char* kConnection =
    "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI";
constexpr const char* kCatalog = "TAV_v3_0";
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

std::string SampleTime(int row) { return db::FormatDateText(db::FromCalendarSeconds(1128150000LL + row * 60LL)); }

// The value of one column of one bulk row.
db::Value BulkValue(const std::string& column, int row, int index) {
  if (index == 0) return db::Value::Integer(row % 50 + 1);
  if (index == 1) return db::Value::Text(SampleTime(row));
  if (index == 2) return db::Value::Text("2005-10-01 08:00:00");
  if (IsText(column)) return db::Value::Text("1111-2-111-" + std::to_string(row % 7));
  if (column.find("Per_Sec") != std::string::npos || column.find("Busy") != std::string::npos ||
      column.find("Pct") != std::string::npos || column.find("MBytes") != std::string::npos)
    return db::Value::Double(row % 1000 + 0.25);
  return db::Value::Integer((row + index) % 9);
}

// The value as the engine writes it into a statement text.
std::string Literal(const db::Value& v) {
  std::string text;
  v.ToText(&text);
  return v.Type() == db::DataType::Text ? "'" + text + "'" : text;
}

int Bind(sqlite3_stmt* st, int index, const db::Value& v) {
  switch (v.Type()) {
    case db::DataType::Null: return sqlite3_bind_null(st, index);
    case db::DataType::Integer: return sqlite3_bind_int64(st, index, v.GetInteger());
    case db::DataType::Double: return sqlite3_bind_double(st, index, v.GetDouble());
    default: return sqlite3_bind_text(st, index, v.GetText().c_str(), static_cast<int>(v.GetText().size()), SQLITE_STATIC);
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Figures {
  double median, slowest, fastest;
};

// Items per second of each round: median, slowest and fastest.
Figures Summary(std::vector<double> seconds, int items) {
  std::sort(seconds.begin(), seconds.end());
  return {items / seconds[seconds.size() / 2], items / seconds.back(), items / seconds.front()};
}

// The rounds of both sides as items per second and their ratios.
void Print(const char* title, const char* unit, const std::vector<double>& standInSeconds,
           const std::vector<double>& plainSeconds, int items) {
  Figures standIn = Summary(standInSeconds, items), plain = Summary(plainSeconds, items);
  std::vector<double> ratios;
  for (size_t i = 0; i < standInSeconds.size(); ++i) ratios.push_back(plainSeconds[i] / standInSeconds[i]);
  std::sort(ratios.begin(), ratios.end());
  std::printf("%s\n", title);
  std::printf("  %-36s %10s  %10s  %10s\n", unit, "median", "slowest", "fastest");
  std::printf("  %-36s %10.0f  %10.0f  %10.0f\n", "database stand-in (statement texts):", standIn.median, standIn.slowest,
              standIn.fastest);
  std::printf("  %-36s %10.0f  %10.0f  %10.0f\n", "plain SQLite prepared statements:", plain.median, plain.slowest,
              plain.fastest);
  std::printf("  %-36s %10.2f\n", "ratio stand-in / plain (medians):", standIn.median / plain.median);
  std::printf("  %-36s %10.2f  %10.2f  %10.2f\n", "the rounds' own ratios:", ratios[ratios.size() / 2], ratios.front(),
              ratios.back());
}

// One statement of the reference side: a prepared statement and its values.
struct PlainStatement {
  sqlite3_stmt* statement;
  std::vector<db::Value> values;
};

// One transaction of a recorded sample.
using Transaction = std::vector<std::string>;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

std::string IsoTime(std::time_t t) {
  std::string iso;
  GetTimestampText(t, iso);
  return iso;
}

// The write transactions of the fixture server's first sample after its configuration
// loaded, as the engine runs them; the configuration and sample times beside them.
std::vector<Transaction> RecordOneSample(servertest::ServerScenario& s, std::string* pCfgTime, std::string* pSampleTime) {
  std::vector<Transaction> written;
  if (!s.Load()) return written;
  db::StatementRecorder recorder;
  std::time_t t = s.SampleNow();
  *pCfgTime = IsoTime(servertest::kStart);
  *pSampleTime = IsoTime(t);
  Transaction current;
  bool open = false, writes = false;
  for (const auto& r : recorder.Take()) {
    using Kind = db::RecordedStatement::Kind;
    if (r.kind == Kind::Begin) {
      current.clear();
      open = true;
      writes = false;
    } else if (r.kind == Kind::Statement && open) {
      if (!r.params.empty()) return {};  // the engine's writers give whole texts
      current.push_back(r.sql);
      std::string head = r.sql.substr(0, 6);
      writes = writes || !(head == "SELECT" || head == "select");
    } else if (r.kind == Kind::Commit && open) {
      if (writes) written.push_back(current);
      open = false;
    } else {
      open = false;
    }
  }
  return written;
}

// The tables the statements write into (INSERT INTO X, UPDATE X).
std::set<std::string> Targets(const std::vector<Transaction>& sample) {
  std::set<std::string> tables;
  for (const auto& tx : sample)
    for (const auto& sql : tx) {
      size_t at = sql.rfind("INSERT INTO ", 0) == 0 ? 12 : sql.rfind("UPDATE ", 0) == 0 ? 7 : std::string::npos;
      if (at != std::string::npos) tables.insert(sql.substr(at, sql.find_first_of(" (", at) - at));
    }
  return tables;
}

}  // namespace

int main(int argc, char** argv) {
  platform::database::SetUpSqliteLibrary();  // before this program's own SQLite calls
  int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
  int samples = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;

  // The fixture server in a private installation; its ManagedServer is gone before the clock.
  std::vector<Transaction> sample;
  std::string cfgTime, sampleTime;
  auto scenario = std::make_unique<servertest::ServerScenario>();
  sample = RecordOneSample(*scenario, &cfgTime, &sampleTime);
  scenario->server.reset();
  if (sample.empty()) {
    std::fprintf(stderr, "the fixture server wrote no sample:\n%s\n", scenario->Log().c_str());
    return 1;
  }
  std::set<std::string> targets = Targets(sample);
  targets.insert("Server_Metrics");
  int sampleStatements = 0;
  for (const auto& tx : sample) sampleStatements += static_cast<int>(tx.size());

  std::string folder = scenario->install.CatalogFolder();
  std::string plainFile = folder + "/plain-copy.sqlite";
  sqlite3* plain = nullptr;
  {
    sqlite3* source = nullptr;
    sqlite3_open((folder + "/TAV_v3_0.sqlite").c_str(), &source);
    std::string copy = "VACUUM INTO '" + plainFile + "'";
    int rc = sqlite3_exec(source, copy.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(source);
    if (rc != SQLITE_OK) return 1;
  }
  sqlite3_open(plainFile.c_str(), &plain);
  sqlite3_exec(plain, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);

  // Bulk rows: the statement texts and the plain side's values, made before the clock.
  std::vector<std::string> columns = Columns(plain);
  if (static_cast<int>(columns.size()) != kColumns) {
    std::fprintf(stderr, "Server_Metrics has %zu columns\n", columns.size());
    return 1;
  }
  std::string names, marks;
  for (size_t i = 0; i < columns.size(); ++i) {
    names += (i ? ", " : "") + columns[i];
    marks += i ? ", ?" : "?";
  }
  std::vector<std::string> bulkTexts;
  std::vector<std::vector<db::Value>> bulkValues(rows);
  for (int r = 0; r < rows; ++r) {
    std::string literals;
    for (int i = 0; i < kColumns; ++i) {
      bulkValues[r].push_back(BulkValue(columns[i], r, i));
      literals += (i ? ", " : "") + Literal(bulkValues[r].back());
    }
    bulkTexts.push_back("INSERT INTO Server_Metrics (" + names + ") VALUES (" + literals + ")");
  }
  sqlite3_stmt* bulkStatement = nullptr;
  sqlite3_prepare_v2(plain, ("INSERT INTO Server_Metrics (" + names + ") VALUES (" + marks + ")").c_str(), -1,
                     &bulkStatement, nullptr);

  // Per-sample path: each sample at its own configuration and sample times, as texts for the
  // stand-in and as translated statements with their values for plain SQLite.
  std::vector<std::vector<Transaction>> sampleTexts;
  std::vector<std::vector<std::vector<PlainStatement>>> samplePlain;
  std::map<std::string, sqlite3_stmt*> prepared;
  db::SqlTranslator translator(kCatalog);
  for (int s = 0; s < samples; ++s) {
    std::string cfg = IsoTime(servertest::kStart + 86400 + s * 120), at = IsoTime(servertest::kStart + 86460 + s * 120);
    std::vector<Transaction> texts;
    std::vector<std::vector<PlainStatement>> statements;
    for (const auto& tx : sample) {
      texts.emplace_back();
      statements.emplace_back();
      for (const auto& sql : tx) {
        std::string text = ReplaceAll(ReplaceAll(sql, cfgTime, cfg), sampleTime, at);
        db::TranslatedSql t = translator.Translate(text);
        sqlite3_stmt*& st = prepared[t.text];
        if (!st && sqlite3_prepare_v2(plain, t.text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
          std::fprintf(stderr, "plain prepare: %s\n%s\n", sqlite3_errmsg(plain), t.text.c_str());
          return 1;
        }
        PlainStatement p{st, {}};
        for (const auto& b : t.binds) p.values.push_back(b.literal);
        texts.back().push_back(std::move(text));
        statements.back().push_back(std::move(p));
      }
    }
    sampleTexts.push_back(std::move(texts));
    samplePlain.push_back(std::move(statements));
  }

  auto standInFails = [](db::Connection& c, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, c.GetLastError().description.c_str());
    return -1.0;
  };
  auto plainFails = [&](const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(plain));
    return -1.0;
  };
  auto runPlain = [&](const std::vector<PlainStatement>& tx) {
    if (sqlite3_exec(plain, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    for (const auto& p : tx) {
      for (size_t i = 0; i < p.values.size(); ++i) Bind(p.statement, static_cast<int>(i) + 1, p.values[i]);
      int rc = sqlite3_step(p.statement);
      sqlite3_reset(p.statement);
      if (rc != SQLITE_DONE) return false;
    }
    return sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  };

  auto bulkStandIn = [&]() -> double {
    auto start = std::chrono::steady_clock::now();
    db::Connection c;
    if (!c.Open(kConnection) || !c.BeginTrans()) return standInFails(c, "open");
    for (const auto& s : bulkTexts)
      if (!c.Execute(s)) return standInFails(c, "insert");
    if (!c.CommitTrans()) return standInFails(c, "commit");
    return Seconds(start);
  };
  auto bulkPlain = [&]() -> double {
    auto start = std::chrono::steady_clock::now();
    if (sqlite3_exec(plain, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return plainFails("plain begin");
    for (const auto& values : bulkValues) {
      for (size_t i = 0; i < values.size(); ++i) Bind(bulkStatement, static_cast<int>(i) + 1, values[i]);
      int rc = sqlite3_step(bulkStatement);
      sqlite3_reset(bulkStatement);
      if (rc != SQLITE_DONE) return plainFails("plain insert");
    }
    if (sqlite3_exec(plain, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return plainFails("plain commit");
    return Seconds(start);
  };
  auto samplesStandIn = [&]() -> double {
    auto start = std::chrono::steady_clock::now();
    db::Connection c;
    if (!c.Open(kConnection)) return standInFails(c, "open");
    for (const auto& one : sampleTexts)
      for (const auto& tx : one) {
        if (!c.BeginTrans()) return standInFails(c, "begin");
        for (const auto& s : tx)
          if (!c.Execute(s)) return standInFails(c, "sample statement");
        if (!c.CommitTrans()) return standInFails(c, "commit");
      }
    return Seconds(start);
  };
  auto samplesPlain = [&]() -> double {
    auto start = std::chrono::steady_clock::now();
    for (const auto& one : samplePlain)
      for (const auto& tx : one)
        if (!runPlain(tx)) return plainFails("plain sample");
    return Seconds(start);
  };

  auto empty = [&]() {
    db::Connection c;
    c.Open(kConnection);
    for (const auto& table : targets) {
      c.Execute("DELETE FROM " + table);
      sqlite3_exec(plain, ("DELETE FROM " + table).c_str(), nullptr, nullptr, nullptr);
    }
  };
  // Alternates which side goes first; the seconds of both, or false when one failed.
  auto interleave = [&](int round, auto& standIn, auto& reference, std::vector<double>* a, std::vector<double>* b) {
    empty();
    double first = round % 2 == 0 ? standIn() : reference();
    double second = round % 2 == 0 ? reference() : standIn();
    a->push_back(round % 2 == 0 ? first : second);
    b->push_back(round % 2 == 0 ? second : first);
    return first >= 0 && second >= 0;
  };
  std::vector<double> bulkA, bulkB, sampleA, sampleB;
  for (int round = -1; round < rounds; ++round) {
    if (!interleave(round, bulkStandIn, bulkPlain, &bulkA, &bulkB)) return 1;
    if (!interleave(round, samplesStandIn, samplesPlain, &sampleA, &sampleB)) return 1;
    if (round < 0) bulkA.clear(), bulkB.clear(), sampleA.clear(), sampleB.clear();  // the warming round
  }
  for (auto& [text, st] : prepared) sqlite3_finalize(st);
  sqlite3_finalize(bulkStatement);
  sqlite3_close(plain);
  db::HandlePool::Clear();

  char title[200];
  std::snprintf(title, sizeof title, "Server_Metrics rows inserted in one transaction: %d, %d interleaved rounds", rows, rounds);
  Print(title, "rows/s", bulkA, bulkB, rows);
  std::snprintf(title, sizeof title,
                "Samples of the fixture server (%zu transactions, %d statements each sample): %d, %d interleaved rounds",
                sample.size(), sampleStatements, samples, rounds);
  Print(title, "samples/s", sampleA, sampleB, samples);
  return 0;
}

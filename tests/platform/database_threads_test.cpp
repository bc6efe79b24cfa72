// The database stand-in's shared state under several threads at once: the connections of one
// catalog, its pooled and retired handles, its write turn and its writer, while the catalog's
// file turns read-only and writable again. Run under the thread sanitizer: a fixed count of
// operations each, no test waits on the clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/catalog_builder.h"
#include "platform/database/catalog_folder.h"
#include "platform/database/connection.h"
#include "platform/database/handle_pool.h"
#include "tests/fakes/catalog_map.h"
#include "tests/fakes/open_descriptors.h"
#include "tests/fakes/read_only_file.h"
#include "tests/fakes/temp_dir.h"

namespace db = platform::database;

namespace {

const char* kThreadsCatalog = "Provider=sqloledb;Data Source=dbhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI";

std::string CatalogScript(const std::string& name) { return std::string(TAV_FIXTURES_DIR) + "/database/" + name; }

class DatabaseThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    tavtest::UseTestCatalogMap();
    m_pRegistry = std::make_unique<tavtest::TempRegistry>(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" + m_dir.path() + "\n");
    db::Error e;
    ASSERT_TRUE(db::CreateCatalog(m_dir.path(), "TAV_v3_0", {CatalogScript("product.sql")}, false, &e)) << e.description;
    m_sPath = db::FindCatalogFile(m_dir.path(), "TAV_v3_0");
    db::HandlePool::Clear();
  }
  void TearDown() override { db::HandlePool::Clear(); }
  // A table of `rows` keys, 1 to rows, for forward reads to take their time over.
  static bool MakeLongRows(int rows) {
    db::Connection maker;
    if (!maker.Open(kThreadsCatalog) ||
        !maker.Execute("CREATE TABLE Long_Rows (Row_Key bigint NOT NULL PRIMARY KEY)") || !maker.BeginTrans())
      return false;
    for (int i = 1; i <= rows; ++i)
      if (!maker.Execute("INSERT INTO Long_Rows VALUES (" + std::to_string(i) + ")")) return false;
    return maker.CommitTrans();
  }

  tavtest::TempDir m_dir;
  std::unique_ptr<tavtest::TempRegistry> m_pRegistry;
  std::string m_sPath;
};

// A connection idle with a handle SQLite opened read-only, once the file is writable again,
// lets its handle go when another connection opens, only once none of its forward-only
// results reads from it: a result still reading keeps the handle and gives every row; one
// read to its end no longer holds it, and closes with its connection all the same.
TEST_F(DatabaseThreads, AnIdleConnectionsHandleIsLetGoOnlyOnceItsResultsAreRead) {
  const struct {
    const char* name;
    long readFirst;  // records read before the file turns writable
    bool released;
  } kCases[] = {{"still reading", 1, false}, {"read to its end", 4, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    db::HandlePool::Clear();
    db::Connection idle;
    std::shared_ptr<db::Recordset> rs;
    std::string seen;
    auto readOn = [&](long records) {
      bool eof = true;
      for (long i = 0; i < records && rs->IsEOF(&eof) && !eof; ++i) {
        db::Value v;
        std::string text;
        ASSERT_TRUE(rs->GetValue(0, &v));
        seen += (seen.empty() ? "" : ";") + (v.ToText(&text) ? text : "NULL");
        ASSERT_TRUE(rs->MoveNext());
      }
    };
    {
      tavtest::ReadOnlyFile file(m_sPath);
      if (!file.Holds()) GTEST_SKIP() << "this thread writes read-only files";
      ASSERT_TRUE(idle.Open(kThreadsCatalog));
      ASSERT_TRUE(idle.ExecuteForwardOnly("select TAV_Device_Key from Server_Metrics order by rowid", {}, &rs));
      readOn(c.readFirst);
      db::Connection writer;
      ASSERT_TRUE(writer.Open(kThreadsCatalog));
      EXPECT_FALSE(writer.Execute("update Server_Metrics set Busy = Busy"));
      EXPECT_TRUE(writer.Close());
    }
    db::Connection writer;
    ASSERT_TRUE(writer.Open(kThreadsCatalog));
    EXPECT_TRUE(writer.Execute("update Server_Metrics set Busy = Busy")) << writer.GetLastError().description;
    EXPECT_TRUE(writer.Close());
    db::HandlePool::Clear();
    EXPECT_EQ(c.released, tavtest::OpenDescriptors(m_sPath) == 0);
    readOn(10);
    EXPECT_EQ("1;1;1;2", seen);
    EXPECT_TRUE(rs->IsOpen());
    ASSERT_TRUE(idle.Close());
    EXPECT_FALSE(rs->IsOpen());
  }
}

// One connection reads forward and drops each result unread, while another thread, which
// finds the catalog read-only, opens, has its write refused and closes, again and again:
// each refusal retires the catalog's handles, the reader's among them, and the reader's
// handle is let go only where its own thread is not inside it (not while the result it
// dropped still finalizes its statement). Every read succeeds on a handle of its own time.
TEST_F(DatabaseThreads, AReaderKeepsReadingWhileAnotherThreadsRefusedWritesRetireItsHandle) {
  constexpr int kReads = 3000;
  constexpr int kWrites = 300;
  std::atomic<bool> readOnly{false};
  std::atomic<int> refused{0};
  std::thread writer([&] {
    tavtest::ReadOnlyFile file(m_sPath);  // for this thread only: the reader still could write
    if (!file.Holds()) return;
    readOnly = true;
    for (int i = 0; i < kWrites; ++i) {
      db::Connection c;
      if (!c.Open(kThreadsCatalog)) {
        ADD_FAILURE() << "open: " << c.GetLastError().description;
        return;
      }
      if (!c.Execute("update Server_Metrics set Busy = Busy")) ++refused;
      c.Close();
    }
  });
  db::Connection reader;
  ASSERT_TRUE(reader.Open(kThreadsCatalog));
  int read = 0;
  for (int i = 0; i < kReads; ++i) {
    std::shared_ptr<db::Recordset> rs;
    if (!reader.ExecuteForwardOnly("select TAV_Device_Key, Busy from Server_Metrics order by rowid", {}, &rs)) {
      ADD_FAILURE() << "read " << i << ": " << reader.GetLastError().description;
      break;
    }
    bool eof = true;
    if (rs->IsEOF(&eof) && !eof) ++read;
  }
  writer.join();
  if (!readOnly) GTEST_SKIP() << "this thread writes read-only files";
  EXPECT_EQ(kReads, read);
  EXPECT_GT(refused.load(), 0);
  EXPECT_TRUE(reader.Close());
}

// The rows a stress thread wrote and saw committed, and what it found wrong meanwhile.
struct StressOutcome {
  std::set<long long> committed;
  int refused = 0;  // writes refused (the catalog read-only for the thread)
  std::string failures;
};

std::string RowInsert(long long key, int writer) {
  return "INSERT INTO Stress_Rows (Row_Key, Writer) VALUES (" + std::to_string(key) + ", " + std::to_string(writer) + ")";
}

// Reads one more record of an open forward-only result: false once it has none left.
bool ReadOn(db::Recordset& rs, std::string* pFailures) {
  bool eof = true;
  if (!rs.IsEOF(&eof) || eof) return false;
  db::Value v;
  if (!rs.GetValue(0, &v)) *pFailures += "value: " + rs.GetLastError().description + "\n";
  if (!rs.MoveNext()) return false;
  return true;
}

// A long forward-only read holds its lock of a read-only catalog while other threads open
// connections, read, have their writes refused (single statements and transactions handed
// to the write turn) and close them, some thousands of times in all. SQLite frees no
// descriptor of a closed handle while that lock is held: the read-only handles are kept and
// reused, and the process holds few descriptors of the catalog throughout. Once the file is
// writable again, a write succeeds within 5 s while the read still runs, and the read goes
// on to its end on the rows of its time.
TEST_F(DatabaseThreads, ALongReadOnAReadOnlyCatalogKeepsDescriptorsFewAndWritesResumeBesideIt) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 800;
  constexpr int kRows = 100;
  constexpr int kDescriptorBound = 32;
  ASSERT_TRUE(MakeLongRows(kRows));
  tavtest::ReadOnlyFile file(m_sPath);
  if (!file.Holds()) GTEST_SKIP() << "this thread writes read-only files";
  db::HandlePool::Clear();  // the handles opened while the file was writable would write still
  db::Connection reader;
  ASSERT_TRUE(reader.Open(kThreadsCatalog));
  std::shared_ptr<db::Recordset> rs;
  ASSERT_TRUE(reader.ExecuteForwardOnly("select Row_Key from Long_Rows order by Row_Key", {}, &rs));
  std::string failures;
  ASSERT_TRUE(ReadOn(*rs, &failures));

  std::atomic<int> most{0};
  std::vector<std::string> threadFailures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      tavtest::ReadOnlyFile::ThreadObeysModes obeys;
      std::string& out = threadFailures[t];
      for (int r = 0; r < kRounds && out.empty(); ++r) {
        db::Connection c;
        if (!c.Open(kThreadsCatalog)) {
          out += "open: " + c.GetLastError().description + "\n";
          break;
        }
        std::shared_ptr<db::Recordset> counted;
        db::Connection::TransactionStep step;
        size_t index = 0;
        bool refused = true;
        switch (r % 3) {
          case 0:
            if (!c.Execute("select count(*) from Long_Rows", &counted)) out += "read: " + c.GetLastError().description + "\n";
            break;
          case 1: refused = !c.Execute("update Long_Rows set Row_Key = Row_Key where Row_Key = 1"); break;
          case 2: refused = !c.ExecuteTransaction({"delete from Long_Rows where Row_Key = 1"}, &step, &index); break;
        }
        if (!refused) out += "a write on the read-only catalog succeeded\n";
        else if (r % 3 != 0 && c.GetLastError().description.find("readonly") == std::string::npos)
          out += "write: " + c.GetLastError().description + "\n";
        c.Close();
        const int open = tavtest::OpenDescriptors(m_sPath);
        for (int seen = most.load(); open > seen && !most.compare_exchange_weak(seen, open);) {
        }
      }
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ("", threadFailures[t]) << "thread " << t + 1;
  EXPECT_LT(most.load(), kDescriptorBound);

  file.MakeWritable();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool written = false;
  std::string lastError;
  while (!written && std::chrono::steady_clock::now() < deadline) {
    db::Connection c;
    if (!c.Open(kThreadsCatalog)) break;
    written = c.Execute("INSERT INTO Long_Rows VALUES (" + std::to_string(kRows + 1) + ")");
    lastError = c.GetLastError().description;
    c.Close();
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(written) << lastError;
  EXPECT_LT(tavtest::OpenDescriptors(m_sPath), kDescriptorBound);
  ASSERT_TRUE(rs->IsOpen());
  int read = 1;
  while (ReadOn(*rs, &failures)) ++read;
  EXPECT_EQ("", failures);
  EXPECT_EQ(kRows, read);
  rs.reset();
  EXPECT_TRUE(reader.Close());
}

// The catalog, its log and its shared memory read-only at the first open (left so by a
// process that ended without closing the catalog): SQLite maps the shared memory read-only
// for the whole process, and keeps it so until every handle of the file has closed. Threads
// read the catalog forward, slowly, back to back, and others give and take connections
// without a pause, so that some handle is always open. Once the three files are writable, a
// write succeeds within 5 s while the reads go on: new opens wait while the handles open
// finish, the last one closes, and the next open maps the memory writable.
TEST_F(DatabaseThreads, WritesResumeUnderLoadOnceALogAndSharedMemoryReadOnlyAtTheFirstOpenAreWritable) {
  constexpr int kReaders = 2;
  constexpr int kTakers = 2;
  constexpr int kRows = 300;
  ASSERT_TRUE(MakeLongRows(kRows));
  db::HandlePool::Clear();
  ASSERT_TRUE(tavtest::LeaveLogAndSharedMemory(kThreadsCatalog, "update Long_Rows set Row_Key = Row_Key where Row_Key = 1"));
  std::vector<std::unique_ptr<tavtest::ReadOnlyFile>> files = tavtest::ReadOnlyCatalogFiles(m_sPath);
  if (files.empty()) GTEST_SKIP() << "this thread writes read-only files";

  enum Phase { kReadOnly, kWritable, kStop };
  std::atomic<int> phase{kReadOnly};
  std::atomic<int> reads[2] = {0, 0};  // reads read to their end, by phase
  std::atomic<long long> longestOpenMs{0};  // the longest open once the files are writable
  std::vector<std::string> failures(kReaders + kTakers);  // each its thread's until joined
  std::atomic<bool> failed{false};
  auto opened = [&](db::Connection& c, std::string* out) {
    const auto start = std::chrono::steady_clock::now();
    const int p = phase.load();
    if (!c.Open(kThreadsCatalog)) {
      *out += "open: " + c.GetLastError().description + "\n";
      return false;
    }
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    for (long long seen = longestOpenMs.load(); p == kWritable && ms > seen && !longestOpenMs.compare_exchange_weak(seen, ms);) {
    }
    return true;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t)
    threads.emplace_back([&, t] {
      tavtest::ReadOnlyFile::ThreadObeysModes obeys;
      std::string& out = failures[t];
      for (int p = phase.load(); p != kStop && out.empty(); p = phase.load()) {  // p indexes reads
        db::Connection c;
        if (!opened(c, &out)) break;
        std::shared_ptr<db::Recordset> rs;
        if (!c.ExecuteForwardOnly("select Row_Key from Long_Rows order by Row_Key", {}, &rs)) {
          out += "read: " + c.GetLastError().description + "\n";
          break;
        }
        int read = 0;
        while (ReadOn(*rs, &out)) {
          if (++read > kRows + 1) {
            out += "read more rows than the table holds\n";
            break;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));  // a reader that works on each row
        }
        if (read < kRows) out += "read " + std::to_string(read) + " rows\n";
        ++reads[p];
      }
      if (!out.empty()) failed = true;
    });
  for (int t = 0; t < kTakers; ++t)
    threads.emplace_back([&, t] {
      tavtest::ReadOnlyFile::ThreadObeysModes obeys;
      std::string& out = failures[kReaders + t];
      while (phase.load() != kStop && out.empty()) {
        db::Connection c;
        if (!opened(c, &out)) break;
        std::shared_ptr<db::Recordset> counted;
        if (!c.Execute("select count(*) from Long_Rows", &counted)) out += "count: " + c.GetLastError().description + "\n";
      }
      if (!out.empty()) failed = true;
    });
  const auto stop = [&] {
    phase = kStop;
    for (auto& t : threads) t.join();
  };
  // Each reader has read the catalog through while it was read-only, and a write is refused.
  while (reads[kReadOnly].load() < 2 * kReaders && !failed.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    db::Connection c;
    ASSERT_TRUE(c.Open(kThreadsCatalog));
    EXPECT_FALSE(c.Execute("INSERT INTO Long_Rows VALUES (" + std::to_string(kRows + 1) + ")"));
  }

  for (auto& f : files) f->MakeWritable();
  const auto writable = std::chrono::steady_clock::now();
  phase = kWritable;
  const auto deadline = writable + std::chrono::seconds(5);
  bool written = false;
  std::string lastError;
  while (!written && std::chrono::steady_clock::now() < deadline) {
    db::Connection c;
    if (!c.Open(kThreadsCatalog)) {
      lastError = c.GetLastError().description;
      break;
    }
    written = c.Execute("INSERT INTO Long_Rows VALUES (" + std::to_string(kRows + 1) + ")");
    lastError = c.GetLastError().description;
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto writtenAfter = std::chrono::steady_clock::now() - writable;
  EXPECT_TRUE(written) << lastError;
  // The reads go on: each reader reads the catalog through again after the write.
  const int before = reads[kWritable].load();
  while (written && !failed.load() && reads[kWritable].load() < before + kReaders &&
         std::chrono::steady_clock::now() < deadline + std::chrono::seconds(25))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_LE(before + kReaders, reads[kWritable].load());
  stop();
  for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ("", failures[t]) << "thread " << t + 1;
  std::printf("written %lld ms after the files turned writable; the longest open since took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(writtenAfter).count()),
              longestOpenMs.load());
  db::Connection c;
  ASSERT_TRUE(c.Open(kThreadsCatalog));
  std::shared_ptr<db::Recordset> rs;
  ASSERT_TRUE(c.Execute("select count(*) from Long_Rows", &rs));
  db::Value v;
  ASSERT_TRUE(rs->GetValue(0, &v));
  EXPECT_EQ(kRows + 1, v.GetInteger());
  rs.reset();
  EXPECT_TRUE(c.Close());
  db::HandlePool::Clear();
  EXPECT_EQ(0, tavtest::OpenDescriptors(m_sPath));  // no handle of the spell left open
}

// The wait for the read-only shared memory to go is bounded: while another thread's forward
// read stays open, an open gives up after its command time-out with the time-out text; the
// reading thread itself opens at once (its own handle keeps the memory mapped, waiting would
// gain nothing); once the read is closed, the next open writes.
TEST_F(DatabaseThreads, AnOpenWaitsForTheReadOnlySharedMemoryUpToItsTimeOutAndTheReaderDoesNotWait) {
  db::HandlePool::Clear();
  ASSERT_TRUE(tavtest::LeaveLogAndSharedMemory(kThreadsCatalog, "update Server_Metrics set Busy = Busy"));
  std::vector<std::unique_ptr<tavtest::ReadOnlyFile>> files = tavtest::ReadOnlyCatalogFiles(m_sPath);
  if (files.empty()) GTEST_SKIP() << "this thread writes read-only files";
  std::atomic<int> step{0};  // 1: the read is open; 2: the files are writable; 3: close the read
  std::string readerFailures;  // the reader's until joined
  std::atomic<long long> readerOpenMs{-1};  // how long its second open took, once it has
  std::thread reader([&] {
    tavtest::ReadOnlyFile::ThreadObeysModes obeys;
    db::Connection c;
    std::shared_ptr<db::Recordset> rs;
    if (!c.Open(kThreadsCatalog) || !c.ExecuteForwardOnly("select TAV_Device_Key from Server_Metrics", {}, &rs)) {
      readerFailures = "read: " + c.GetLastError().description;
      readerOpenMs = 0;
      step = 1;
      return;
    }
    step = 1;
    while (step.load() < 2) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    db::Connection second;
    if (!second.Open(kThreadsCatalog)) readerFailures = "second open: " + second.GetLastError().description;
    readerOpenMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    second.Close();
    while (step.load() < 3) std::this_thread::yield();
    rs.reset();
    c.Close();
  });
  while (step.load() < 1) std::this_thread::yield();
  for (auto& f : files) f->MakeWritable();
  db::Connection waiter;
  waiter.SetCommandTimeout(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiter.Open(kThreadsCatalog));  // starts the drain, and waits for the read
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ("Timeout expired", waiter.GetLastError().description);
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::seconds(10));
  step = 2;
  while (readerOpenMs.load() < 0) std::this_thread::yield();
  step = 3;
  reader.join();
  EXPECT_EQ("", readerFailures);
  EXPECT_LT(readerOpenMs.load(), 1000);  // no wait of a command time-out
  db::Connection writer;
  ASSERT_TRUE(writer.Open(kThreadsCatalog));
  EXPECT_TRUE(writer.Execute("update Server_Metrics set Busy = Busy")) << writer.GetLastError().description;
}

// A handle given back while another thread's open begins the drain of the read-only shared
// memory is closed, not kept idle: kept, it would hold the memory mapped and every open would
// wait its whole time-out. Round after round the give and the open start together, the give
// a little later each round so that some round meets every moment of the open; a process
// holds the catalog open meanwhile, so that its log and shared memory stay between rounds.
TEST_F(DatabaseThreads, AHandleGivenBackWhileAnOpenBeginsTheDrainIsClosed) {
  constexpr int kRounds = 1200;
  db::HandlePool::Clear();
  int pipeFds[2];  // closed by the test: the child ends
  int readyFds[2];  // a byte from the child: it has written and holds the catalog open
  ASSERT_EQ(0, ::pipe(pipeFds));
  ASSERT_EQ(0, ::pipe(readyFds));
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipeFds[1]);
    ::close(readyFds[0]);
    db::Connection c;
    const bool ok = c.Open(kThreadsCatalog) && c.Execute("update Server_Metrics set Busy = Busy");
    const char done = ok ? '1' : '0';
    if (::write(readyFds[1], &done, 1) != 1) _exit(1);
    char ignored;
    while (::read(pipeFds[0], &ignored, 1) > 0) {
    }
    _exit(ok ? 0 : 1);
  }
  ::close(pipeFds[0]);
  ::close(readyFds[1]);
  char childReady = '0';
  const bool heard = ::read(readyFds[0], &childReady, 1) == 1;
  ::close(readyFds[0]);
  const std::string shm = m_sPath + "-shm";
  tavtest::ReadOnlyFile::ThreadObeysModes obeys;
  std::string failures = heard && childReady == '1' ? "" : "the other process did not open and write the catalog";
  for (int r = 0; r < kRounds && failures.empty(); ++r) {
    if (::chmod(shm.c_str(), 0444) != 0) {
      failures = "chmod: " + std::to_string(errno);
      break;
    }
    if (r == 0 && ::faccessat(AT_FDCWD, shm.c_str(), W_OK, AT_EACCESS) == 0) {
      ::chmod(shm.c_str(), 0644);
      ::close(pipeFds[1]);
      ::waitpid(child, nullptr, 0);
      GTEST_SKIP() << "this thread writes read-only files";
    }
    db::Connection given;
    if (!given.Open(kThreadsCatalog)) {  // maps the shared memory read-only
      failures = "first open: " + given.GetLastError().description;
      break;
    }
    ::chmod(shm.c_str(), 0644);
    std::atomic<int> ready{0};
    std::thread giver([&] {
      tavtest::ReadOnlyFile::ThreadObeysModes giverObeys;
      ++ready;
      while (ready.load() < 2) {
      }
      const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(r % 40);
      while (std::chrono::steady_clock::now() < at) {
      }
      given.Close();
    });
    ++ready;
    while (ready.load() < 2) {
    }
    db::Connection opening;
    opening.SetCommandTimeout(2);
    const bool opened = opening.Open(kThreadsCatalog);
    giver.join();
    if (!opened) failures = "round " + std::to_string(r) + ": " + opening.GetLastError().description;
    else if (!opening.Execute("update Server_Metrics set Busy = Busy"))
      failures = "round " + std::to_string(r) + ", write: " + opening.GetLastError().description;
    opening.Close();
    db::HandlePool::Clear();
  }
  ::close(pipeFds[1]);
  int status = -1;
  EXPECT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_EQ(0, status);
  EXPECT_EQ("", failures);
}

// One stress thread: ops operations on its connections, chosen in turn: forward-only reads
// kept open across the next operations and read on between them, static reads, single
// writes, transactions handed to the write turn and transactions of its own, and its connection
// closed (its open results with it) and opened again. A thread that cannot write the
// catalog file flips it read-only and writable again every few operations; one that drops
// reads forward every other operation and drops each result at once.
StressOutcome Stress(int writer, int ops, bool flips, bool drops, const std::string& path) {
  StressOutcome out;
  std::unique_ptr<tavtest::ReadOnlyFile> readOnly;
  long long next = 1000000LL * writer;
  auto write = [&](bool ok, db::Connection& c, const std::vector<long long>& keys, const char* what) {
    if (ok) {
      out.committed.insert(keys.begin(), keys.end());
      return true;
    }
    if (c.GetLastError().description.find("readonly") == std::string::npos) {
      out.failures += std::string(what) + ": " + c.GetLastError().description + "\n";
      return false;
    }
    ++out.refused;
    return true;
  };
  auto flip = [&](int i) {
    if (!flips || i % 3 != 0) return;
    if (readOnly) {
      readOnly.reset();
      return;
    }
    readOnly = std::make_unique<tavtest::ReadOnlyFile>(path);
    if (!readOnly->Holds()) {
      out.failures += "the file stays writable for this thread\n";
      return;
    }
    // Pooled handles opened while the file was writable still write: connections are opened
    // and kept until one takes a handle of its own, which SQLite opens read-only, and its
    // write is refused (the pool keeps fewer handles than this).
    std::vector<std::unique_ptr<db::Connection>> held;
    const int refused = out.refused;
    while (out.refused == refused && held.size() < 48) {
      held.push_back(std::make_unique<db::Connection>());
      if (!held.back()->Open(kThreadsCatalog)) {
        out.failures += "open read-only: " + held.back()->GetLastError().description + "\n";
        return;
      }
      const long long key = ++next;
      if (!write(held.back()->Execute(RowInsert(key, writer)), *held.back(), {key}, "read-only insert")) return;
    }
    if (out.refused == refused) out.failures += "no write refused while the file was read-only\n";
  };
  db::Connection c;
  if (!c.Open(kThreadsCatalog)) return {{}, 0, "open: " + c.GetLastError().description + "\n"};
  std::deque<std::shared_ptr<db::Recordset>> open;  // forward-only results kept open
  for (int i = 0; i < ops; ++i) {
    flip(i);
    if (drops) open.clear();  // its reads are never kept: its handle can be let go between them
    for (auto& rs : open) ReadOn(*rs, &out.failures);
    switch (drops && i % 2 == 0 ? 7 : i % 7) {
      case 7:  // reads forward dropped at once, their first record read, as reports that end early
        for (int k = 0; k < 8; ++k) {
          std::shared_ptr<db::Recordset> rs;
          if (!c.ExecuteForwardOnly("select Row_Key from Stress_Rows order by Row_Key", {}, &rs)) {
            out.failures += "forward, dropped: " + c.GetLastError().description + "\n";
            break;
          }
          ReadOn(*rs, &out.failures);
        }
        break;
      case 0:
      case 4: {
        std::shared_ptr<db::Recordset> rs;
        if (!c.ExecuteForwardOnly("select Row_Key, Writer from Stress_Rows where Writer <> ? order by Row_Key",
                                  {{db::Value::Integer(writer)}}, &rs)) {
          out.failures += "forward: " + c.GetLastError().description + "\n";
          break;
        }
        open.push_back(rs);
        if (open.size() > 2) open.pop_front();  // dropped part read
        break;
      }
      case 1: {
        std::shared_ptr<db::Recordset> rs;
        if (!c.Execute("select count(*) from Stress_Rows where Writer = ?", {{db::Value::Integer(writer)}}, &rs))
          out.failures += "static: " + c.GetLastError().description + "\n";
        break;
      }
      case 2: {  // beside the open reads, whose snapshot is older than others' commits
        std::shared_ptr<db::Recordset> own;  // and beside a read of its own, kept open meanwhile
        if (!c.ExecuteForwardOnly("select Row_Key from Stress_Rows order by Row_Key", {}, &own)) {
          out.failures += "forward, own: " + c.GetLastError().description + "\n";
          break;
        }
        ReadOn(*own, &out.failures);
        const long long key = ++next;
        if (!write(c.Execute(RowInsert(key, writer)), c, {key}, "insert") || out.committed.count(key) == 0) break;
        std::shared_ptr<db::Recordset> rs;  // the connection sees its write
        db::Value v;
        if (!c.Execute("select count(*) from Stress_Rows where Row_Key = ?", {{db::Value::Integer(key)}}, &rs) ||
            !rs->GetValue(0, &v) || v.GetInteger() != 1)
          out.failures += "its own write unseen beside its read: " + c.GetLastError().description + "\n";
        ReadOn(*own, &out.failures);
        break;
      }
      case 3: {
        const long long a = ++next, b = ++next;
        db::Connection::TransactionStep step;
        size_t index = 0;
        write(c.ExecuteTransaction({RowInsert(a, writer), RowInsert(b, writer)}, &step, &index), c, {a, b}, "job");
        break;
      }
      case 5: {
        const long long key = ++next;
        if (!c.BeginTrans()) {
          write(false, c, {}, "begin");
          break;
        }
        if (!c.Execute(RowInsert(key, writer))) {
          write(false, c, {}, "own insert");
          c.RollbackTrans();
          break;
        }
        write(c.CommitTrans(), c, {key}, "commit");
        break;
      }
      case 6: {
        std::shared_ptr<db::Recordset> kept = open.empty() ? nullptr : open.back();
        if (!c.Close() || !c.Open(kThreadsCatalog)) out.failures += "reopen: " + c.GetLastError().description + "\n";
        if (kept && kept->IsOpen()) out.failures += "a result outlived its connection's close\n";
        open.clear();
        break;
      }
    }
  }
  open.clear();
  if (!c.Close()) out.failures += "close: " + c.GetLastError().description + "\n";
  return out;
}

// Four threads work on one catalog at once for a fixed count of operations, of every kind a
// connection offers, while one of them, which cannot write the file while it is read-only,
// flips its mode: its refused writes retire the catalog's handles (those of idle
// connections, the pool's and the writer) under the others' feet. A connection opened at the
// start stays idle throughout. Afterwards the catalog is whole, holds exactly the rows whose
// writes were reported committed, and no descriptor of it is left open.
TEST_F(DatabaseThreads, ConnectionsOfEveryKindShareOneCatalogWhileItFlipsReadOnly) {
  constexpr int kThreads = 4;
  constexpr int kOps = 700;
  const int descriptors = tavtest::OpenDescriptors(m_sPath);
  {
    db::Connection maker;
    ASSERT_TRUE(maker.Open(kThreadsCatalog));
    ASSERT_TRUE(maker.Execute("CREATE TABLE Stress_Rows (Row_Key bigint NOT NULL PRIMARY KEY, Writer int NOT NULL)"));
    for (int i = 1; i <= 30; ++i) ASSERT_TRUE(maker.Execute(RowInsert(i, 0)));
  }
  db::Connection idle;
  ASSERT_TRUE(idle.Open(kThreadsCatalog));
  std::vector<StressOutcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { outcomes[t] = Stress(t + 1, kOps, t == 0, t == kThreads - 1, m_sPath); });
  for (auto& t : threads) t.join();

  std::set<long long> committed;
  for (int i = 1; i <= 30; ++i) committed.insert(i);
  int refused = 0;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ("", outcomes[t].failures) << "thread " << t + 1;
    committed.insert(outcomes[t].committed.begin(), outcomes[t].committed.end());
    refused += outcomes[t].refused;
  }
  if (outcomes[0].failures.find("stays writable") != std::string::npos)
    GTEST_SKIP() << "this thread writes read-only files";
  EXPECT_GT(refused, 0);

  // The idle connection works on: its handle was let go with the others and taken again.
  std::shared_ptr<db::Recordset> rs;
  ASSERT_TRUE(idle.Execute("PRAGMA integrity_check", &rs)) << idle.GetLastError().description;
  db::Value v;
  std::string text;
  ASSERT_TRUE(rs->GetValue(0, &v));
  EXPECT_EQ("ok", v.ToText(&text) ? text : "");
  ASSERT_TRUE(idle.ExecuteForwardOnly("select Row_Key from Stress_Rows order by Row_Key", {}, &rs));
  std::set<long long> present;
  bool eof = true;
  while (rs->IsEOF(&eof) && !eof) {
    ASSERT_TRUE(rs->GetValue(0, &v));
    present.insert(v.GetInteger());
    ASSERT_TRUE(rs->MoveNext());
  }
  EXPECT_EQ(committed.size(), present.size());
  EXPECT_TRUE(committed == present) << "rows committed but missing, or present but reported failed";
  rs.reset();
  ASSERT_TRUE(idle.Close());
  db::HandlePool::Clear();
  EXPECT_EQ(descriptors, tavtest::OpenDescriptors(m_sPath));
}

// One thread works on the catalog (a connection kept open and used now and then, others
// opened and closed, transactions on the catalog's writer) while another closes every idle
// handle again and again, as the web server's sweep does once they have sat idle: handles
// change hands between the pool, the writer's gate, the idle connection and the closing
// thread, and every statement succeeds on the handle it finds or takes afresh. At the end
// every descriptor of the catalog is given back.
TEST_F(DatabaseThreads, IdleHandlesAreClosedByAnotherThreadWhileConnectionsWork) {
  constexpr int kOps = 400;
  const auto due = std::chrono::steady_clock::now() + std::chrono::hours(1);  // every idle handle
  std::atomic<bool> working{true};
  std::atomic<int> looks{0};
  std::thread closer([&] {
    while (working.load()) {
      if (db::Connection::IdleHandlesDue(due)) db::Connection::LetIdleHandlesGo(due);
      looks.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::string failures;
  auto check = [&](bool ok, db::Connection& c, const char* what) {
    if (!ok) failures += std::string(what) + ": " + c.GetLastError().description + "\n";
  };
  db::Connection kept;
  check(kept.Open(kThreadsCatalog), kept, "open");
  db::Connection::TransactionStep step;
  size_t index = 0;
  for (int i = 0; i < kOps && failures.empty(); ++i) {
    // Each operation waits for one more look, so that the closer comes between them.
    const int seen = looks.load();
    switch (i % 4) {
      case 0: {
        std::shared_ptr<db::Recordset> rs;
        check(kept.Execute("select count(*) from Server_Metrics", &rs), kept, "read");
        break;
      }
      case 1: {
        db::Connection c;
        check(c.Open(kThreadsCatalog) && c.Execute("select TAV_Device_Key from Server_Metrics"), c, "open and read");
        break;
      }
      case 2:
        check(kept.ExecuteTransaction({"update Server_Metrics set Busy = Busy"}, &step, &index), kept, "transaction");
        break;
      case 3: {
        db::Connection c;
        check(c.Open(kThreadsCatalog) && c.BeginTrans() && c.Execute("update Server_Metrics set Busy = Busy") &&
                  c.CommitTrans(),
              c, "begin, write, commit");
        break;
      }
    }
    while (looks.load() == seen) std::this_thread::yield();
  }
  working = false;
  closer.join();
  EXPECT_EQ("", failures);
  EXPECT_TRUE(kept.Close());
  db::Connection::LetIdleHandlesGo(due);
  EXPECT_EQ(0, tavtest::OpenDescriptors(m_sPath));
}

}  // namespace

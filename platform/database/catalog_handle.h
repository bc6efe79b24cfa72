// One SQLite connection to one catalog file, with the stand-in's functions registered, its
// prepared statements cached by text, and the other catalogs it has attached. Owned by one
// Connection (or the schema builder) at a time and used by that owner's thread; idle ones
// wait in the HandlePool. The connection and its statements are catalog_handle.cpp; its part
// in the writers' turn and their batching is catalog_write_turn.cpp (the turn itself is the
// catalog's WriteGate); the waits it counts go to the lock-wait figures.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/database/connection_string.h"
#include "platform/database/error.h"
#include "platform/database/recordset.h"
#include "platform/database/sql_translator.h"
#include "platform/database/value.h"
#include "platform/database/write_gate.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::database {

class CatalogHandle {
 public:
  // How much of a catalog file is mapped by default (address space only; SQLite caps it at its
  // own limit), and where temporary files go (the savepoint journals of the writer's batches),
  // as Open sets them.
  static constexpr long long kMappedBytes = 1LL << 30;
  static constexpr const char* kTempStore = "MEMORY";
  // The map of the handles this process opens from now on (0: none; pages then come through
  // SQLite's own bounded cache). Every page read through a map stays in the process's
  // resident size for as long as the handle lives, so a process whose reads are mostly its
  // own recent rows (the engine) does without it. Any thread; set before the first open.
  static void SetMappedBytes(long long bytes);
  static long long MappedBytes();

  // Opens an existing catalog file (create: makes a new, empty one). Null on failure.
  static std::unique_ptr<CatalogHandle> Open(const std::string& path, bool create, Error* pError);
  ~CatalogHandle();
  CatalogHandle(const CatalogHandle&) = delete;
  CatalogHandle& operator=(const CatalogHandle&) = delete;

  const std::string& GetPath() const { return m_sPath; }
  // True while the path still names the file this handle opened.
  bool IsSameFile() const;
  // True when SQLite opened the file read-only, as it does when the file was not writable
  // then: the handle stays so, and a write transaction on it fails at its begin. It is kept
  // for later statements (closing it would not free its descriptor while another handle of
  // the process holds a lock of the file) until the file's mode changes.
  bool IsReadOnly() const { return m_bReadOnly; }
  // True once the path names another file, or the file's mode or owner differs from the one
  // it had when this handle opened it: a read-only handle may find it writable now.
  bool FileModeChanged() const;
  bool FileModeChanged(const struct stat& now) const;  // the file as stat found it
  // A read-only handle whose file has changed its mode since (FileModeChanged): replaced
  // once, by a handle that opens the file as it is now. Looks at the file.
  bool IsOutgrown() const { return m_bReadOnly && FileModeChanged(); }
  // False once a write on a writable handle found this catalog, or one this handle attached,
  // read-only (after this handle opened or attached it), or, for a writable handle, once a
  // read-only handle's write was refused after it opened: the handle is then closed when
  // given back, never kept (WriteGate::Retire, RetireWritable).
  bool IsCurrent() const;
  // The forward-only results still reading from this handle, as any thread sees them: once
  // none, their statements are finalized (StatementCursor) and only the owner's thread can
  // enter the handle again.
  int OpenCursors() const { return m_pOpenCursors->load(std::memory_order_acquire); }
  // The thread that holds this handle now (held) or none (false: it waits idle in the pool or
  // as the catalog's writer), as the catalog's gate counts them (WriteGate::AwaitDrained).
  // Called by the thread that takes or gives it.
  void SetHeld(bool held);
  // Busy wait and statement time limit; 0 waits without limit, as ADO's 0 does.
  void SetTimeout(long seconds);
  void SetProvider(Provider provider) { m_eProvider = provider; }

  // Runs one translated statement with the caller's parameters. A statement that returns
  // columns gives an open Recordset with every row (forwardOnly: a forward-only one reading
  // its rows from the statement as it moves, valid while this handle is not given back);
  // any other a closed one. With pBesideReads set, a statement that writes outside a
  // transaction while forward-only results of this handle are open is not run: it would
  // meet the older snapshot they hold and be refused once another handle committed. It
  // answers false with *pBesideReads true, to be run on the catalog's writer.
  bool Execute(const TranslatedSql& sql, const std::vector<Parameter>& params,
               std::shared_ptr<Recordset>* pRecordset, long* pAffected, Error* pError, bool forwardOnly = false,
               bool* pBesideReads = nullptr);
  // Runs a statement of the stand-in's own (no translation, no rows).
  bool Run(const std::string& sql, Error* pError);

  bool IsAttached(const std::string& schema) const;
  // Attaches another catalog read-only under `schema`.
  bool Attach(const std::string& schema, const std::string& path, Error* pError);
  bool InTransaction() const;

  // This process's turn at the catalog's write lock, for one transaction, with the catalog's
  // writer handle: every transaction begun this way runs on that one handle, whose page cache
  // stays warm from turn to turn (no other handle writes). *pWriter stays null when no writer
  // can be had; the turn is then this handle's own, as for any write. False after the
  // command time-out (the wait counts as the next statement's). Call outside a transaction.
  bool LeaseWriter(std::unique_ptr<CatalogHandle>* pWriter, Error* pError);
  // Gives the leased writer back (an open transaction on it is rolled back) and the turn to
  // the next queued writer; a checkpoint the writer's commits made due runs here afterwards.
  void ReturnWriter(std::unique_ptr<CatalogHandle> writer);
  // Closes the idle writer handles of every catalog; a leased one is closed when given back.
  // For the removal or replacement of catalog files (with HandlePool::Clear).
  static void CloseWriters();
  // Runs the job in a transaction on the catalog's writer at this process's turn: the job's
  // own or that of an earlier job's connection, which then commits both. False when it was
  // not committed (see the job's outcome); a queued job gives up after the command
  // time-out, as a begin does.
  bool RunWriteJob(WriteJob* job);
  // How many jobs one transaction takes at most, and for how long from its begin it takes
  // more (32 and 2 ms unless set; tests).
  static void SetWriteBatchLimits(size_t jobs, long long microseconds);

 private:
  // Pages in the write-ahead log after which a commit's connection copies it back (SQLite's
  // own automatic point).
  static constexpr int kCheckpointPages = 1000;

  CatalogHandle() = default;
  sqlite3_stmt* Prepare(const std::string& text, bool cache, Error* pError);
  // True when the hinted column of one of the tables is declared a date.
  bool IsDateColumn(const std::vector<TableRef>& tables, const ColumnHint& hint);
  // Which "?" of a statement of this shape meet date columns, worked out once per shape.
  const std::vector<bool>& DateBinds(const StatementShape& shape);
  // The text a value is bound as: dates normalised for date columns, compared texts
  // without trailing blanks, any other text byte for byte.
  const std::string& BoundText(const ColumnHint& hint, bool isDate, const std::string& text, std::string* pScratch);

  struct TableColumns {
    std::vector<std::string> names;  // lower case, in declared order
    std::vector<bool> isDate;
  };
  const TableColumns& Columns(const TableRef& table);
  Error Failure(int rc, const std::string& fallback) const;
  void StartClock();
  // After every statement: the limit ends, and a write lock this handle no longer holds is
  // announced to the connections waiting for it.
  void EndStatement();
  // SQLite's busy handler: a writer of another process holds the lock; looks again after a
  // short sleep, up to the time-out.
  static int BusyWait(void* handle, int count);
  // Before a statement that writes: this process's turn at the catalog's write lock, kept
  // to the end of the transaction (EndStatement hands it on). False after the time-out.
  bool EnterWriteGate();
  // SQLite's hook after each commit: how many pages its write-ahead log holds.
  static int NoteWalPages(void* handle, sqlite3* db, const char* schema, int pages);
  // The writer handle for the turn this handle holds (this handle's own when none can be had).
  std::unique_ptr<CatalogHandle> TakeWriterForTurn();
  // After a statement of this handle failed with `rc`: a write this writable handle had
  // refused because the catalog's log or shared memory is read-only in this process retires
  // the catalog's handles (once none opened before the last retirement is open); one refused
  // on a read-only handle retires the writable ones only.
  void NoteFailure(int rc);

  sqlite3* m_pDb = nullptr;
  std::string m_sPath;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  mode_t m_mode = 0;  // the file's mode and owner when this handle opened it
  uid_t m_uid = 0;
  gid_t m_gid = 0;
  bool m_bReadOnly = false;
  Provider m_eProvider = Provider::SqlServer;
  long m_lTimeout = 30;
  long long m_llDeadlineMs = 0;  // 0: no statement running under a limit
  long long m_llBusySinceMs = 0;  // when the current wait for the write lock began
  std::chrono::steady_clock::time_point m_busySince;
  bool m_bWaited = false;         // the current statement waited for the write lock
  WriteGate* m_pGate = nullptr;   // the catalog's, shared by its handles; lives for the process
  std::thread::id m_holder;       // the thread holding it (SetHeld); none while idle
  bool m_bGateHeld = false;       // this handle's transaction holds the catalog's write turn
  bool m_bLeased = false;         // a writer handle lent out with the turn: its return hands it on
  unsigned long long m_ullGeneration = 0;  // CloseWriters calls before this handle opened
  unsigned long long m_ullWritableEpoch = 0;  // the catalog's writable epoch when this handle opened
  int m_iWalPages = 0;            // the log's pages after this handle's last commit
  bool m_bTimedOut = false;
  std::shared_ptr<std::atomic<int>> m_pOpenCursors = std::make_shared<std::atomic<int>>(0);
  std::unordered_map<std::string, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> m_mStatements;
  std::list<std::pair<std::string, sqlite3_stmt*>> m_lStatements;  // most recently used first
  std::vector<std::string> m_vAttached;
  // The epochs of this handle's catalog and of those it attached, when it opened them.
  std::vector<std::pair<const WriteGate*, unsigned long long>> m_vEpochs;
  std::unordered_map<std::string, TableColumns> m_mColumns;  // by lower-case "schema.table"
  std::unordered_map<uint64_t, std::vector<bool>> m_mDateBinds;  // by shape id; both cleared by DDL
  uint64_t m_lastShapeId = 0;  // the shape last run, its statement and date binds (0: none)
  sqlite3_stmt* m_pLastStatement = nullptr;
  const std::vector<bool>* m_pLastDates = nullptr;

  friend int ProgressCheck(void* handle);
};

}  // namespace platform::database

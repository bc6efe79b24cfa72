// The database stand-in's Connection, in the shape of ADO's: a connection string of the
// system's providers ("Provider=sqloledb;...Initial Catalog=X..." or
// "Provider=OraOLEDB.Oracle;...Data Source=X"), open and close, transactions and the
// execution of the system's SQL Server and Oracle statements, unchanged, on the catalog's
// SQLite file. Nothing throws: every operation answers false and leaves GetLastError().
// An unreachable database (a catalog that does not exist) gives the provider's own text.
// One object per operation and thread, as ADO connections are used; any number of objects
// may work on one catalog at once. An open connection that sits idle while its catalog is
// found read-only lets its handle go (another thread does it, between operations, while no
// forward-only result of it reads) and takes a fresh one at its next operation, so that it
// keeps no stale state of the file open; so does one that has sat idle for the pool's idle
// time (LetIdleHandlesGo). An open waits while the catalog's handles close after its files
// turned writable with this process's shared memory of it still read-only
// (AwaitWritableSharedMemory).
#pragma once

#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/database/connection_string.h"
#include "platform/database/error.h"
#include "platform/database/recordset.h"
#include "platform/database/value.h"

namespace platform::database {

class CatalogHandle;

// The provider texts of an unreachable database.
inline constexpr const char* kSqlServerUnreachableText =
    "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access denied.";
inline constexpr const char* kOracleUnreachableText =
    "ORA-12500: TNS:listener failed to start a dedicated server process";

// ADO's cursor locations; results are held whole whichever is chosen.
enum class CursorLocation { Server = 2, Client = 3 };

class Connection {
 public:
  Connection();
  ~Connection();  // closes; an open transaction is rolled back
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void SetConnectionString(const std::string& text) { m_sConnectionString = text; }
  void SetConnectionTimeout(long seconds) { m_lConnectionTimeout = seconds; }
  // The busy wait and the time limit of each statement; 0 waits without limit.
  void SetCommandTimeout(long seconds);
  long GetCommandTimeout() const { return m_lCommandTimeout; }
  void SetCursorLocation(CursorLocation location) { m_eCursorLocation = location; }
  CursorLocation GetCursorLocation() const { return m_eCursorLocation; }

  // Opens the catalog the connection string names (an empty argument: the one set before).
  bool Open(const std::string& connectionString = "");
  bool IsOpen() const { return m_bOpen; }
  bool Close();

  bool BeginTrans();  // a write transaction taken at once (waits up to the command time-out)
  bool CommitTrans();
  bool RollbackTrans();
  bool Cancel();  // statements run to their end on the calling thread: nothing to cancel

  // Runs one statement. pRecordset receives an open record set holding every row for a
  // statement that returns columns, a closed one otherwise; pAffected the rows changed.
  bool Execute(const std::string& sql, std::shared_ptr<Recordset>* pRecordset = nullptr,
               long* pAffected = nullptr);
  // The same with parameters bound in order to the statement's "?" markers.
  bool Execute(const std::string& sql, const std::vector<Parameter>& params,
               std::shared_ptr<Recordset>* pRecordset = nullptr, long* pAffected = nullptr);
  // The same, for a reader that only moves forward: a statement that returns columns gives a
  // forward-only record set, which holds only the records of its cache whatever the length
  // of the result. It stays open until it is closed or this connection closes (which closes
  // it); other statements may run on the connection meanwhile, and see what it wrote
  // meanwhile (once it has written, on the catalog's writer, which sees that write, until
  // its forward-only record sets are closed). Inside a transaction, or beside such a
  // write, the record set is a static one, as Execute gives it.
  bool ExecuteForwardOnly(const std::string& sql, const std::vector<Parameter>& params,
                          std::shared_ptr<Recordset>* pRecordset);

  // Runs the statements as one transaction of their own: begin, each in order, commit, as
  // BeginTrans, Execute and CommitTrans would, with the same errors and time-out. The
  // catalog's writer may commit it together with other connections' transactions: a
  // failing statement or commit undoes this one alone, and it counts as written only once
  // the transaction holding it committed. The statements must not end the transaction
  // themselves. On failure *pFailedAt tells the step and *pFailedIndex the statement.
  enum class TransactionStep { Begin, Statement, Commit };
  bool ExecuteTransaction(const std::vector<std::string>& statements, TransactionStep* pFailedAt,
                          size_t* pFailedIndex);

  Provider GetProvider() const { return m_eProvider; }
  const Error& GetLastError() const { return m_error; }

  // The handles nothing has used for HandlePool::kIdleMs by `now`: the pool's, the catalogs'
  // writers between turns and those of open connections sitting idle (each takes a fresh one
  // at its next operation). Once every handle of a catalog is closed, SQLite also closes the
  // descriptors it kept of the handles closed while others held the file's lock. Due is
  // cheap, for a periodic look from any thread; LetIdleHandlesGo closes files and may copy a
  // catalog's log back: a thread that may wait. True when it closed one.
  static bool IdleHandlesDue(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  static bool LetIdleHandlesGo(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  class Use;
  // Closes the handles that idle open connections hold of a catalog a write found read-only
  // (WriteGate::Retire), the read-only ones whose file's mode has changed since they opened,
  // and those unused since unusedSinceMs (SteadyMs); each takes a fresh one at its next
  // operation. With close false it only notes when the unused ones are due
  // (HandlePool::NoteIdleSince). True when it closed one, or would.
  static bool ReleaseIdleHandles(long long unusedSinceMs = LLONG_MIN, bool close = true);
  // The look of IdleHandlesDue (close false) and LetIdleHandlesGo at every idle handle.
  static bool LookAtIdleHandles(std::chrono::steady_clock::time_point now, bool close);
  // Before a handle of the catalog file opens: once the file's mode has changed, the
  // read-only handles of it that nothing uses go first (the pool's, idle connections' and
  // the writers), so that the new one does not share the read-only shared memory SQLite
  // keeps while any of them is open. The calling connection holds no handle lock.
  static void LetOutgrownHandlesGo(const std::string& path);
  // Before a handle of the catalog file is taken: once the catalog's files are writable
  // again while this process's shared memory of it is still read-only, every handle of it is
  // closed as soon as nothing uses it (WriteGate::BeginDrain), and this waits until the last
  // has closed, so that the next open maps the memory writable: up to the command time-out
  // (30 s when it is 0). False when it ran out first.
  static bool AwaitWritableSharedMemory(const std::string& path, long timeoutSeconds);
  // The handle again after it was let go while idle; false with the error set.
  bool Resume();
  bool Run(const std::string& sql, const std::vector<Parameter>& params, std::shared_ptr<Recordset>* pRecordset,
           long* pAffected, bool forwardOnly);
  bool Fail(const Error& error);
  bool Fail(int32_t code, const std::string& description);
  bool AttachCatalog(const std::string& schema, const std::string& name, bool isLink);
  void AttachAll(const std::vector<std::string>& catalogs, const std::vector<std::string>& links);
  // What a transaction checks before its begin (closed, one already open, a planned fault),
  // and the catalogs and links it attaches; false with the error set.
  bool CanBegin(std::vector<std::string>* pCatalogs, std::vector<std::string>* pLinks);
  // The handle statements run on: the leased writer during a transaction, else our own.
  CatalogHandle& Handle() { return m_pWriter ? *m_pWriter : *m_pHandle; }
  // Gives a leased writer back once its transaction has ended.
  void ReturnWriterIfDone();

  std::string m_sConnectionString;
  long m_lConnectionTimeout = 15;
  long m_lCommandTimeout = 30;
  CursorLocation m_eCursorLocation = CursorLocation::Server;
  Provider m_eProvider = Provider::None;
  std::string m_sCatalog;
  std::string m_sFolder;
  bool m_bOpen = false;
  std::string m_sPath;  // the catalog file
  // Guards m_iUses, m_llIdleSinceMs, m_bReleased and m_pHandle against ReleaseIdleHandles,
  // which lets the handle go only while no operation uses it and no forward-only result reads
  // from it (CatalogHandle::OpenCursors); the operations themselves read m_pHandle without it.
  std::mutex m_useMutex;
  int m_iUses = 0;          // operations under way (one may run another)
  long long m_llIdleSinceMs = 0;  // SteadyMs when the last operation ended
  bool m_bReleased = false;  // open, its handle let go while idle
  std::unique_ptr<CatalogHandle> m_pHandle;
  std::unique_ptr<CatalogHandle> m_pWriter;  // the catalog's writer, leased for a transaction
  bool m_bInJob = false;  // ExecuteTransaction's statements run (maybe on another thread)
  // The forward-only record sets read from m_pHandle: closed before it is given back, and
  // when the connection closes. Only inside an operation.
  std::vector<std::weak_ptr<Recordset>> m_vForwardResults;
  bool m_bReadingForward = false;  // m_pHandle has a forward-only reader's settings (Run)
  bool m_bWroteBeside = false;  // written on the writer beside forward-only reads still open (Run)
  Error m_error;
};

}  // namespace platform::database

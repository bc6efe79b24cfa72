#include "platform/database/connection.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/database/catalog_folder.h"
#include "platform/database/catalog_handle.h"
#include "platform/database/fault_plan.h"
#include "platform/database/handle_pool.h"
#include "platform/database/server_statements.h"
#include "platform/database/sql_translator.h"
#include "platform/database/statement_recorder.h"
#include "platform/registry/registry.h"

namespace platform::database {

namespace {

const char* kClosedText = "Operation is not allowed when the object is closed.";
const char* kOpenText = "Operation is not allowed when the object is open.";

// How long an open waits for the catalog's read-only shared memory to go when the command
// time-out is 0 (no limit for statements).
constexpr long kDrainWaitSeconds = 30;

// The catalog file and its log files, those that exist, are writable by this thread now.
bool CatalogFilesWritable(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path + suffix;
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && (*suffix == '\0' || errno != ENOENT))
      return false;
  }
  return true;
}

Error DrainTimeout(Provider provider) {
  return MakeError(kErrTimeout, provider == Provider::Oracle ? "ORA-01013: user requested cancel of current operation"
                                                             : "Timeout expired");
}

// Both kept for the process's life, as the handle pool's are: connections of static objects
// leave the list at the exit.
std::mutex& ConnectionsMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::vector<Connection*>& Connections() {
  static auto* connections = new std::vector<Connection*>();
  return *connections;
}

}  // namespace

// One operation of the connection: while any runs, its handle stays; one let go while the
// connection was idle is taken again first.
class Connection::Use {
 public:
  explicit Use(Connection& c) : m_c(c) {
    std::lock_guard<std::mutex> lock(m_c.m_useMutex);
    ++m_c.m_iUses;
  }
  ~Use() {
    std::lock_guard<std::mutex> lock(m_c.m_useMutex);
    if (--m_c.m_iUses != 0 || !m_c.m_pHandle) return;
    m_c.m_llIdleSinceMs = SteadyMs();
    HandlePool::NoteIdleSince(m_c.m_llIdleSinceMs);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  Connection& m_c;
};

Connection::Connection() {
  std::lock_guard<std::mutex> lock(ConnectionsMutex());
  Connections().push_back(this);
}

Connection::~Connection() {
  {
    std::lock_guard<std::mutex> lock(ConnectionsMutex());
    std::erase(Connections(), this);
  }
  if (IsOpen()) Close();
}

bool Connection::ReleaseIdleHandles(long long unusedSinceMs, bool close) {
  std::vector<std::unique_ptr<CatalogHandle>> released;  // closed outside every lock
  bool due = false;
  {
    std::lock_guard<std::mutex> lock(ConnectionsMutex());
    for (Connection* c : Connections()) {
      std::unique_lock<std::mutex> use(c->m_useMutex, std::try_to_lock);
      // One whose operation is ending now notes its idle time itself, maybe before the
      // pool's look began: it is looked at again later.
      if (!use.owns_lock()) {
        if (unusedSinceMs != LLONG_MIN) HandlePool::NoteIdleSince(SteadyMs());
        continue;
      }
      // The owner's thread enters its handle only inside an operation (counted under this
      // lock) or through an open forward-only result (counted by the handle until its
      // statement is finalized): with neither, this thread is alone with it. Nothing of the
      // handle itself is looked at before.
      if (c->m_iUses != 0 || !c->m_pHandle || c->m_pWriter || c->m_pHandle->OpenCursors() != 0 ||
          c->m_pHandle->InTransaction())
        continue;
      const bool unused = c->m_llIdleSinceMs <= unusedSinceMs;
      if (!close || (!unused && c->m_pHandle->IsCurrent() && !c->m_pHandle->IsOutgrown())) {
        due = due || unused;
        if (unusedSinceMs != LLONG_MIN) HandlePool::NoteIdleSince(c->m_llIdleSinceMs);
        continue;
      }
      c->m_bReadingForward = false;
      released.push_back(std::move(c->m_pHandle));
      c->m_bReleased = true;
    }
  }
  return due || !released.empty();
}

void Connection::LetOutgrownHandlesGo(const std::string& path) {
  if (!HandlePool::DropOutgrown(path)) return;
  CatalogHandle::CloseWriters();
  ReleaseIdleHandles();
}

bool Connection::LookAtIdleHandles(std::chrono::steady_clock::time_point now, bool close) {
  const long long cutoff =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() - HandlePool::kIdleMs;
  // The pool's first: its look starts the next due time, which the others then note too.
  bool found = HandlePool::CloseIdle(cutoff, close);
  found = ReleaseIdleHandles(cutoff, close) || found;
  return WriteGate::CloseIdleWriters(cutoff, close) || found;
}

bool Connection::IdleHandlesDue(std::chrono::steady_clock::time_point now) {
  // The due time noted is the earliest a handle may be due: handles taken and connections
  // used again since have moved theirs on, which only a look at them tells.
  return HandlePool::IdleDue(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()) &&
         LookAtIdleHandles(now, false);
}

bool Connection::LetIdleHandlesGo(std::chrono::steady_clock::time_point now) { return LookAtIdleHandles(now, true); }

bool Connection::AwaitWritableSharedMemory(const std::string& path, long timeoutSeconds) {
  if (!WriteGate::AnySharedMemoryReadOnly()) return true;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  WriteGate* gate = WriteGate::Of(st.st_dev, st.st_ino);
  if (!gate->SharedMemoryReadOnly()) return true;
  if (!gate->IsDraining() && CatalogFilesWritable(path)) {
    gate->BeginDrain();  // the idle writer it gives back is closed here, outside the gates
    // The idle handles go now; those in use once given back.
    HandlePool::DropOutgrown(path);
    ReleaseIdleHandles();
  }
  if (!gate->IsDraining()) return true;
  return gate->AwaitDrained(SteadyMs() + (timeoutSeconds > 0 ? timeoutSeconds : kDrainWaitSeconds) * 1000LL);
}

bool Connection::Resume() {
  std::unique_ptr<CatalogHandle> outgrown;  // closed outside the lock
  {
    std::lock_guard<std::mutex> lock(m_useMutex);
    if (!m_bReleased) {
      // A handle SQLite opened read-only stays so: once its file's mode has changed, and while
      // nothing of it is in use, it makes room for one that opens the file as it is now.
      if (!m_pHandle || m_pWriter || !m_pHandle->IsReadOnly() || m_pHandle->OpenCursors() != 0 ||
          m_pHandle->InTransaction() || !m_pHandle->FileModeChanged())
        return true;
      outgrown = std::move(m_pHandle);
      m_bReadingForward = false;
      m_bReleased = true;
    }
  }
  outgrown.reset();
  if (!AwaitWritableSharedMemory(m_sPath, m_lCommandTimeout)) return Fail(DrainTimeout(m_eProvider));
  // Inside an operation: no other thread lets this connection's handle go meanwhile.
  LetOutgrownHandlesGo(m_sPath);
  std::lock_guard<std::mutex> lock(m_useMutex);
  Error error;
  std::unique_ptr<CatalogHandle> handle = HandlePool::Take(m_sPath, &error);
  if (!handle)
    return Fail(kErrUnspecified, m_eProvider == Provider::Oracle ? kOracleUnreachableText : kSqlServerUnreachableText);
  handle->SetProvider(m_eProvider);
  handle->SetTimeout(m_lCommandTimeout);
  m_pHandle = std::move(handle);
  m_bReleased = false;
  return true;
}

void Connection::SetCommandTimeout(long seconds) {
  Use use(*this);
  m_lCommandTimeout = seconds;
  if (m_pHandle) m_pHandle->SetTimeout(seconds);
  if (m_pWriter) m_pWriter->SetTimeout(seconds);
}

bool Connection::Fail(const Error& error) {
  m_error = error;
  return false;
}

bool Connection::Fail(int32_t code, const std::string& description) { return Fail(MakeError(code, description)); }

bool Connection::Open(const std::string& connectionString) {
  if (IsOpen()) return Fail(kErrObjectOpen, kOpenText);
  ConnectionString cs(connectionString.empty() ? m_sConnectionString : connectionString);
  m_eProvider = cs.GetProvider();
  switch (m_eProvider) {
    case Provider::None:
      return Fail(kErrUnspecified,
                  "[Microsoft][ODBC Driver Manager] Data source name not found and no default driver specified");
    case Provider::Unknown:
      return Fail(kErrProviderNotFound, "Provider cannot be found. It may not be properly installed.");
    default: break;
  }
  bool oracle = m_eProvider == Provider::Oracle;
  const char* unreachable = oracle ? kOracleUnreachableText : kSqlServerUnreachableText;
  m_sCatalog = cs.GetCatalog().empty() && !oracle ? "master" : cs.GetCatalog();
  m_sFolder = CatalogFolder();
  std::string path = FindCatalogFile(m_sFolder, m_sCatalog);
  Error planned;
  if (path.empty() || FaultPlan::Consume(FaultPoint::Open, m_eProvider, &planned))
    return Fail(kErrUnspecified, unreachable);
  if (oracle && (!cs.HasUser() || !cs.HasPassword()))
    return Fail(kErrUnspecified, "ORA-01017: invalid username/password; logon denied");
  if (!AwaitWritableSharedMemory(path, m_lCommandTimeout)) return Fail(DrainTimeout(m_eProvider));
  Error error;
  LetOutgrownHandlesGo(path);
  std::unique_ptr<CatalogHandle> handle = HandlePool::Take(path, &error);
  if (!handle) return Fail(kErrUnspecified, unreachable);
  handle->SetProvider(m_eProvider);
  handle->SetTimeout(m_lCommandTimeout);
  Use use(*this);
  m_sPath = path;
  m_pHandle = std::move(handle);
  m_bOpen = true;
  m_error = Error();
  return true;
}

bool Connection::Close() {
  if (!IsOpen()) return Fail(kErrObjectClosed, kClosedText);
  Use use(*this);
  m_bOpen = false;
  m_bWroteBeside = false;
  // Its results close with it, also those read to their end before its handle was let go
  // (none of them still reads from a handle then).
  for (const auto& result : m_vForwardResults)
    if (auto open = result.lock()) open->Close();
  m_vForwardResults.clear();
  {
    std::lock_guard<std::mutex> lock(m_useMutex);
    if (m_bReleased) {
      m_bReleased = false;
      return true;
    }
  }
  if (m_bReadingForward) {
    Error ignored;
    m_pHandle->Run("PRAGMA mmap_size=" + std::to_string(CatalogHandle::MappedBytes()), &ignored);
    m_pHandle->Run(std::string("PRAGMA temp_store=") + CatalogHandle::kTempStore, &ignored);
    m_bReadingForward = false;
  }
  m_pHandle->ReturnWriter(std::move(m_pWriter));  // rolls an open transaction back
  if (m_pHandle->InTransaction()) {
    Error ignored;
    m_pHandle->Run("ROLLBACK", &ignored);
  }
  // A read-only handle's refused writes retire the writable handles of idle connections.
  const bool retired = !m_pHandle->IsCurrent() || m_pHandle->IsReadOnly();
  HandlePool::Give(std::move(m_pHandle));
  m_pHandle.reset();
  // This catalog was found read-only: idle connections let go of theirs too.
  if (retired) ReleaseIdleHandles();
  return true;
}

bool Connection::AttachCatalog(const std::string& schema, const std::string& name, bool isLink) {
  if (Handle().IsAttached(schema)) return true;
  bool oracle = m_eProvider == Provider::Oracle;
  std::string catalog = name;
  if (isLink) {
    catalog = LinkTarget(name);
    if (catalog.empty())
      return Fail(kErrCommand, "ORA-02019: connection description for remote database not found");
  }
  std::string path = FindCatalogFile(m_sFolder, catalog);
  if (path.empty()) {
    if (isLink) return Fail(kErrCommand, "ORA-12154: TNS:could not resolve the connect identifier specified");
    return Fail(kErrCommand, oracle ? "ORA-00942: table or view does not exist"
                                    : "Database '" + catalog + "' does not exist. Make sure that the name is entered correctly.");
  }
  Error error;
  if (!Handle().Attach(schema, path, &error)) return Fail(error);
  return true;
}

// Other catalogs cannot be attached inside a transaction, so a transaction first attaches
// every catalog of the folder and every link a statement in it might name.
void Connection::AttachAll(const std::vector<std::string>& catalogs, const std::vector<std::string>& links) {
  Error kept = m_error;
  for (const auto& name : catalogs)
    if (::strcasecmp(name.c_str(), m_sCatalog.c_str()) != 0) AttachCatalog(name, name, false);
  for (const auto& link : links) AttachCatalog(link, link, true);
  m_error = kept;  // a catalog that cannot be attached fails only the statement that names it
}

void Connection::ReturnWriterIfDone() {
  if (m_pWriter && !m_bInJob && !m_pWriter->InTransaction()) m_pHandle->ReturnWriter(std::move(m_pWriter));
}

bool Connection::CanBegin(std::vector<std::string>* pCatalogs, std::vector<std::string>* pLinks) {
  if (!IsOpen()) return Fail(kErrObjectClosed, kClosedText);
  if (!Resume()) return false;
  if (Handle().InTransaction())
    return Fail(kErrTransactionActive, "Cannot start more transactions on this session.");
  Error error;
  if (FaultPlan::Consume(FaultPoint::Begin, m_eProvider, &error)) return Fail(error);
  // The folder is listed before the write turn is taken: only attaching what the writer
  // does not hold yet is left inside it.
  *pCatalogs = ListCatalogs(m_sFolder);
  *pLinks = platform::registry::ValueNames(kLinksKey);
  return true;
}

bool Connection::BeginTrans() {
  Use use(*this);
  std::vector<std::string> catalogs, links;
  if (!CanBegin(&catalogs, &links)) return false;
  Error error;
  if (!m_pHandle->LeaseWriter(&m_pWriter, &error)) return Fail(error);
  AttachAll(catalogs, links);
  if (!Handle().Run("BEGIN IMMEDIATE", &error)) {
    ReturnWriterIfDone();
    return Fail(error);
  }
  StatementRecorder::Record(RecordedStatement::Kind::Begin);
  return true;
}

bool Connection::ExecuteTransaction(const std::vector<std::string>& statements, TransactionStep* pFailedAt,
                                    size_t* pFailedIndex) {
  *pFailedAt = TransactionStep::Begin;
  *pFailedIndex = 0;
  Use use(*this);
  std::vector<std::string> catalogs, links;
  if (!CanBegin(&catalogs, &links)) return false;
  TransactionStep failedAt = TransactionStep::Begin;
  size_t failedIndex = 0;
  WriteJob job;
  // Both run on the thread holding the catalog's write turn, while this one waits for it.
  job.prepare = [&](std::unique_ptr<CatalogHandle>* pWriter) {
    m_pWriter = std::move(*pWriter);
    m_bInJob = true;
    AttachAll(catalogs, links);
    m_bInJob = false;
    *pWriter = std::move(m_pWriter);
  };
  job.run = [&](std::unique_ptr<CatalogHandle>* pWriter) {
    m_pWriter = std::move(*pWriter);
    m_bInJob = true;
    Handle().SetProvider(m_eProvider);
    Handle().SetTimeout(m_lCommandTimeout);
    StatementRecorder::Record(RecordedStatement::Kind::Begin);
    bool ok = true;
    for (size_t i = 0; ok && i < statements.size(); ++i) {
      if (!Execute(statements[i])) {
        failedAt = TransactionStep::Statement;
        failedIndex = i;
        ok = false;
      }
    }
    Error planned;
    if (ok && FaultPlan::Consume(FaultPoint::Commit, m_eProvider, &planned)) {
      m_error = planned;  // a commit that fails writes nothing
      failedAt = TransactionStep::Commit;
      ok = false;
    }
    if (ok) StatementRecorder::Record(RecordedStatement::Kind::Commit);
    if (failedAt == TransactionStep::Statement) StatementRecorder::Record(RecordedStatement::Kind::Rollback);
    m_bInJob = false;
    *pWriter = std::move(m_pWriter);
    return ok;
  };
  if (m_pHandle->RunWriteJob(&job)) {
    m_error = Error();
    return true;
  }
  if (job.ran && !job.succeeded) {  // its own statement or commit failed; m_error tells
    *pFailedAt = failedAt;
    *pFailedIndex = failedIndex;
    return false;
  }
  *pFailedAt = job.ran ? TransactionStep::Commit : TransactionStep::Begin;
  return Fail(job.error);
}

bool Connection::CommitTrans() {
  if (!IsOpen()) return Fail(kErrObjectClosed, kClosedText);
  Use use(*this);
  if (!Resume()) return false;
  if (!Handle().InTransaction()) return Fail(static_cast<int32_t>(0x8004D00E), "No transaction is active.");
  Error error;
  if (FaultPlan::Consume(FaultPoint::Commit, m_eProvider, &error)) {
    Error ignored;
    Handle().Run("ROLLBACK", &ignored);  // a commit that fails writes nothing
    ReturnWriterIfDone();
    return Fail(error);
  }
  const bool committed = Handle().Run("COMMIT", &error);
  ReturnWriterIfDone();
  if (!committed) return Fail(error);
  StatementRecorder::Record(RecordedStatement::Kind::Commit);
  return true;
}

bool Connection::RollbackTrans() {
  if (!IsOpen()) return Fail(kErrObjectClosed, kClosedText);
  Use use(*this);
  if (!Resume()) return false;
  if (!Handle().InTransaction()) return Fail(static_cast<int32_t>(0x8004D00E), "No transaction is active.");
  Error error;
  const bool rolledBack = Handle().Run("ROLLBACK", &error);
  ReturnWriterIfDone();
  if (!rolledBack) return Fail(error);
  StatementRecorder::Record(RecordedStatement::Kind::Rollback);
  return true;
}

bool Connection::Cancel() {
  if (!IsOpen()) return Fail(kErrObjectClosed, kClosedText);
  return true;
}

bool Connection::Execute(const std::string& sql, std::shared_ptr<Recordset>* pRecordset, long* pAffected) {
  return Execute(sql, {}, pRecordset, pAffected);
}

bool Connection::Execute(const std::string& sql, const std::vector<Parameter>& params,
                         std::shared_ptr<Recordset>* pRecordset, long* pAffected) {
  return Run(sql, params, pRecordset, pAffected, false);
}

bool Connection::ExecuteForwardOnly(const std::string& sql, const std::vector<Parameter>& params,
                                    std::shared_ptr<Recordset>* pRecordset) {
  return Run(sql, params, pRecordset, nullptr, true);
}

bool Connection::Run(const std::string& sql, const std::vector<Parameter>& params,
                     std::shared_ptr<Recordset>* pRecordset, long* pAffected, bool forwardOnly) {
  if (!IsOpen()) return Fail(kErrObjectClosed, kClosedText);
  Use use(*this);
  if (!Resume()) return false;
  Error planned;
  if (FaultPlan::Consume(FaultPoint::Statement, m_eProvider, &planned)) return Fail(planned);
  if (IsMasterCatalog(m_sCatalog) && params.empty()) {
    // Statements on the server's catalogs themselves (create, drop, detach, attach).
    bool handled = false;
    Error serverError;
    bool done = RunServerStatement(sql, m_sFolder, &handled, &serverError);
    if (handled) {
      if (!done) return Fail(serverError);
      if (pRecordset != nullptr) *pRecordset = std::make_shared<Recordset>();
      if (pAffected != nullptr) *pAffected = 0;
      StatementRecorder::Record(RecordedStatement::Kind::Statement, sql, params);
      return true;
    }
  }
  // One translation per thread, its storage reused from statement to statement.
  thread_local TranslatedSql translated;
  SqlTranslator(m_sCatalog).Translate(sql, &translated);
  // The other catalogs the statement names, on the handle it runs on.
  auto attachNamed = [&] {
    for (const auto& a : translated.attaches)
      if (!AttachCatalog(a.schema, a.name, a.isLink)) return false;
    return true;
  };
  if (!attachNamed()) return false;
  Error error;
  // Once this connection has written beside its open forward-only reads, its own handle's
  // view, held by those reads, is older than its write: its statements run on the catalog's
  // writer, which sees it, until those reads are closed.
  if (m_bWroteBeside && m_pHandle->OpenCursors() == 0) m_bWroteBeside = false;
  bool besideReads = m_bWroteBeside && !m_pWriter;
  // Closed with the connection, whichever kind it turns out.
  const bool keepResult = forwardOnly && pRecordset != nullptr && (besideReads || !m_pWriter);
  // A leased writer goes back when its transaction ends: only our own handle can stream.
  forwardOnly = forwardOnly && !m_pWriter && !besideReads && pRecordset != nullptr;
  if (forwardOnly && !m_bReadingForward) {
    // A forward-only reader goes through a whole table once: through the map every page of
    // it would stay resident in this process, and a sort of it in memory would hold all its
    // rows. Read through SQLite's page cache, sorted in temporary files, the memory is the
    // same for any length; the handle's settings come back before it goes back.
    Error ignored;
    m_pHandle->Run("PRAGMA mmap_size=0", &ignored);
    m_pHandle->Run("PRAGMA temp_store=FILE", &ignored);
    m_bReadingForward = true;
  }
  bool done = !besideReads && Handle().Execute(translated, params, pRecordset, pAffected, &error, forwardOnly,
                                              m_pWriter ? nullptr : &besideReads);
  if (besideReads) {
    // A write beside this connection's open forward-only reads: on its own handle it would
    // meet the snapshot they hold, older than other connections' commits since, and be
    // refused. The catalog's writer runs it, with the catalogs it names attached, as a
    // transaction of its own would.
    if (!m_pHandle->LeaseWriter(&m_pWriter, &error)) return Fail(error);
    if (!attachNamed()) {
      ReturnWriterIfDone();
      return false;
    }
    done = Handle().Execute(translated, params, pRecordset, pAffected, &error, false);
    m_bWroteBeside = m_pWriter != nullptr;
  }
  ReturnWriterIfDone();  // the statement may have ended the transaction
  if (!done) return Fail(error);
  if (keepResult && (besideReads || (*pRecordset)->IsForwardOnly())) {
    std::erase_if(m_vForwardResults, [](const std::weak_ptr<Recordset>& r) { return r.expired(); });
    m_vForwardResults.push_back(*pRecordset);
  }
  StatementRecorder::Record(RecordedStatement::Kind::Statement, sql, params);
  return true;
}

}  // namespace platform::database

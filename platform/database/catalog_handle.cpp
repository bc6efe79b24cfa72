#include "platform/database/catalog_handle.h"

#include <sqlite3.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/database/date_text.h"
#include "platform/database/lock_wait_figures.h"
#include "platform/database/sql_functions.h"
#include "platform/database/sqlite_library.h"
#include "platform/database/statement_cursor.h"

namespace platform::database {

namespace {

constexpr size_t kStatementCacheSize = 128;

// Writers of other processes hold SQLite's own lock (this process's take turns at the gate):
// looked for again every kBusyStepMs.
constexpr int kBusyStepMs = 2;

// Whether a text run whole takes the write lock: what is not a deferred begin, an end of a
// transaction or a setting.
bool TextWrites(const std::string& sql) {
  size_t b = sql.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  auto starts = [&](const char* word) { return ::strncasecmp(sql.c_str() + b, word, std::strlen(word)) == 0; };
  if (starts("BEGIN IMMEDIATE") || starts("BEGIN EXCLUSIVE")) return true;
  return !(starts("BEGIN") || starts("COMMIT") || starts("END") || starts("ROLLBACK") || starts("PRAGMA") ||
           starts("SAVEPOINT") || starts("RELEASE"));
}

// Whether a text begins a transaction that takes the write lock at once.
bool BeginsWriteTransaction(const std::string& sql) {
  size_t b = sql.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  return ::strncasecmp(sql.c_str() + b, "BEGIN IMMEDIATE", 15) == 0 ||
         ::strncasecmp(sql.c_str() + b, "BEGIN EXCLUSIVE", 15) == 0;
}

// Text after a prefix of SQLite's message, or empty.
bool After(const std::string& msg, const char* prefix, std::string* pRest) {
  size_t n = std::strlen(prefix);
  if (msg.compare(0, n, prefix) != 0) return false;
  *pRest = msg.substr(n);
  return true;
}

std::string UriPath(const std::string& path) {
  std::string u = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      u += buf;
    } else {
      u += static_cast<char>(c);
    }
  }
  return u;
}

// SQLite makes a catalog's log and shared-memory files with the catalog's mode of the time,
// so those made while it was read-only stay read-only once it is writable and would keep
// every handle from writing: they take the catalog's mode again.
void RestoreLogFileModes(const std::string& path, mode_t catalogMode) {
  if ((catalogMode & S_IWUSR) == 0) return;
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string file = path + suffix;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) ::chmod(file.c_str(), catalogMode & 07777);
  }
}

// A log file this thread could not write now (absent: SQLite makes it with the catalog).
bool LogFileReadOnly(const std::string& file) {
  return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 &&
         (errno == EACCES || errno == EROFS || errno == EPERM);
}

}  // namespace

int ProgressCheck(void* p) {
  auto* h = static_cast<CatalogHandle*>(p);
  if (h->m_llDeadlineMs != 0 && SteadyMs() > h->m_llDeadlineMs) {
    h->m_bTimedOut = true;
    return 1;
  }
  return 0;
}

std::unique_ptr<CatalogHandle> CatalogHandle::Open(const std::string& path, bool create, Error* pError) {
  SetUpSqliteLibrary();
  std::unique_ptr<CatalogHandle> h(new CatalogHandle());
  h->m_sPath = path;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI | (create ? SQLITE_OPEN_CREATE : 0);
  // A file this thread cannot write now is opened read-only outright. SQLite would first
  // look for a descriptor of the file that a closed handle left open (it keeps them while
  // another handle holds a lock) and open writable on one opened when the file was
  // writable; read-only, it takes one of those a read-only handle left, instead of opening
  // another.
  if (!create && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
  // The epoch is the one before the open: a retirement while SQLite opens the file may have
  // met the read-only shared memory this handle then shares, and the handle is not current.
  struct stat st;
  WriteGate* gate = ::stat(path.c_str(), &st) == 0 ? WriteGate::Of(st.st_dev, st.st_ino) : nullptr;
  const unsigned long long epoch = gate ? gate->Epoch() : 0;
  const unsigned long long writableEpoch = gate ? gate->WritableEpoch() : 0;
  // SQLite maps the shared memory read-only, for every handle of the process, when the first
  // cannot write its file.
  const bool sharedMemoryReadOnly = !create && LogFileReadOnly(path + "-shm");
  int rc = sqlite3_open_v2(UriPath(path).c_str(), &h->m_pDb, flags, nullptr);
  if (rc != SQLITE_OK || ::stat(path.c_str(), &st) != 0) {
    *pError = MakeError(kErrUnspecified, "The catalog file cannot be opened.");
    return nullptr;
  }
  h->m_bReadOnly = sqlite3_db_readonly(h->m_pDb, "main") == 1;
  if (!h->m_bReadOnly && !create) RestoreLogFileModes(path, st.st_mode);
  h->m_device = st.st_dev;
  h->m_inode = st.st_ino;
  h->m_mode = st.st_mode;
  h->m_uid = st.st_uid;
  h->m_gid = st.st_gid;
  h->m_pGate = WriteGate::Of(st.st_dev, st.st_ino);
  // A file made (create) or replaced meanwhile has a gate of its own, met at this open.
  h->m_vEpochs.emplace_back(h->m_pGate, h->m_pGate == gate ? epoch : h->m_pGate->Epoch());
  h->m_pGate->NoteOpened(h->m_vEpochs.front().second, sharedMemoryReadOnly);
  h->m_holder = std::this_thread::get_id();
  h->m_ullWritableEpoch = h->m_pGate == gate ? writableEpoch : h->m_pGate->WritableEpoch();
  h->m_ullGeneration = WriteGate::Generation();
  sqlite3_extended_result_codes(h->m_pDb, 0);
  if (!RegisterSqlFunctions(h->m_pDb)) {
    *pError = MakeError(kErrUnspecified, "The catalog's functions cannot be registered.");
    return nullptr;
  }
  sqlite3_progress_handler(h->m_pDb, 1000, ProgressCheck, h.get());
  sqlite3_busy_handler(h->m_pDb, BusyWait, h.get());
  h->SetTimeout(30);
  // The catalog file is read through a memory map: a page the write-ahead log does not hold
  // costs no read call. Statement and savepoint journals are kept in memory: a write
  // transaction (each job of a shared one has its savepoint) would otherwise copy every page
  // it first changes to a temporary file while queued writers wait.
  if (!create && (!h->Run("PRAGMA journal_mode=WAL", pError) || !h->Run("PRAGMA synchronous=NORMAL", pError) ||
                  !h->Run("PRAGMA mmap_size=" + std::to_string(CatalogHandle::MappedBytes()), pError) ||
                  !h->Run(std::string("PRAGMA temp_store=") + CatalogHandle::kTempStore, pError)))
    return nullptr;
  // The log is copied back into the catalog after the write turn has passed on (EndStatement),
  // not inside the commit that holds it, so queued writers do not wait for the copy.
  sqlite3_wal_hook(h->m_pDb, NoteWalPages, h.get());
  return h;
}

namespace {
std::atomic<long long> g_llMappedBytes{CatalogHandle::kMappedBytes};
}  // namespace

void CatalogHandle::SetMappedBytes(long long bytes) { g_llMappedBytes.store(std::max(0LL, bytes)); }

long long CatalogHandle::MappedBytes() { return g_llMappedBytes.load(); }

CatalogHandle::~CatalogHandle() {
  for (auto& [text, st] : m_lStatements) sqlite3_finalize(st);
  if (m_pDb) {
    // The close copies the log back into the catalog and may wait on the file: nothing of it
    // may call back into this object, which is going.
    sqlite3_wal_hook(m_pDb, nullptr, nullptr);
    sqlite3_busy_handler(m_pDb, nullptr, nullptr);
    sqlite3_progress_handler(m_pDb, 0, nullptr, nullptr);
    sqlite3_close_v2(m_pDb);  // an open transaction is rolled back
  }
  if (m_bGateHeld) m_pGate->Leave();
  if (m_pGate != nullptr) m_pGate->NoteClosed(m_vEpochs.front().second, m_holder);
}

void CatalogHandle::SetHeld(bool held) {
  const std::thread::id to = held ? std::this_thread::get_id() : std::thread::id();
  if (m_pGate != nullptr) m_pGate->MoveHolder(m_holder, to);
  m_holder = to;
}

bool CatalogHandle::IsCurrent() const {
  if (m_pGate != nullptr && m_pGate->IsDraining()) return false;
  for (const auto& [gate, epoch] : m_vEpochs)
    if (gate->Epoch() != epoch) return false;
  return m_bReadOnly || m_pGate == nullptr || m_pGate->WritableEpoch() == m_ullWritableEpoch;
}

void CatalogHandle::NoteFailure(int rc) {
  if (rc != SQLITE_READONLY || m_pGate == nullptr) return;
  // A handle SQLite opened read-only is refused for the file's own mode: the catalog's other
  // read-only handles are as good as before and are kept; the writable ones opened before
  // would still write through their descriptors, and are retired.
  if (m_bReadOnly) {
    std::vector<std::unique_ptr<CatalogHandle>> idleWriters = m_pGate->RetireWritable();  // closed here
    return;
  }
  // A writable handle refused: the process's shared memory of the catalog may be read-only,
  // which only the last handle's close ends (WriteGate::BeginDrain, once the files are
  // writable).
  m_pGate->NoteSharedMemoryReadOnly();
  // While a handle opened before the last retirement is open, the read-only shared memory
  // it attached is still this process's: retiring the handles opened since would only have
  // each request open the file again.
  if (m_pGate->OlderOpen() > 0) return;
  std::vector<std::unique_ptr<CatalogHandle>> idleWriters = m_pGate->Retire();  // closed here, outside the gates
}

bool CatalogHandle::IsSameFile() const {
  struct stat st;
  return ::stat(m_sPath.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

bool CatalogHandle::FileModeChanged() const {
  struct stat st;
  return ::stat(m_sPath.c_str(), &st) != 0 || FileModeChanged(st);
}

bool CatalogHandle::FileModeChanged(const struct stat& now) const {
  return now.st_dev != m_device || now.st_ino != m_inode || now.st_mode != m_mode || now.st_uid != m_uid ||
         now.st_gid != m_gid;
}

void CatalogHandle::SetTimeout(long seconds) { m_lTimeout = seconds; }
int CatalogHandle::BusyWait(void* handle, int count) {
  auto* h = static_cast<CatalogHandle*>(handle);
  const long long now = SteadyMs();
  if (count == 0 && !h->m_bWaited) {
    h->m_llBusySinceMs = now;
    h->m_busySince = std::chrono::steady_clock::now();
    h->m_bWaited = true;
  }
  if (h->m_lTimeout > 0 && now - h->m_llBusySinceMs > h->m_lTimeout * 1000LL) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kBusyStepMs));
  return 1;
}

int CatalogHandle::NoteWalPages(void* handle, sqlite3*, const char*, int pages) {
  static_cast<CatalogHandle*>(handle)->m_iWalPages = pages;
  return SQLITE_OK;
}

void CatalogHandle::EndStatement() {
  m_llDeadlineMs = 0;
  CountStatementEnded();
  if (m_bWaited) {
    m_bWaited = false;
    const long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_busySince).count();
    AddLockWait(us);
  }
  if (m_bLeased) return;  // the turn and the checkpoint wait for ReturnWriter
  if (m_bGateHeld && sqlite3_get_autocommit(m_pDb) != 0) {
    m_bGateHeld = false;
    m_pGate->Leave();
  }
  if (m_iWalPages >= kCheckpointPages && sqlite3_get_autocommit(m_pDb) != 0) {
    m_iWalPages = 0;
    sqlite3_wal_checkpoint_v2(m_pDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
}

void CatalogHandle::StartClock() {
  m_bTimedOut = false;
  m_llDeadlineMs = m_lTimeout > 0 ? SteadyMs() + m_lTimeout * 1000LL : 0;
}

bool CatalogHandle::InTransaction() const { return sqlite3_get_autocommit(m_pDb) == 0; }

bool CatalogHandle::IsAttached(const std::string& schema) const {
  for (const auto& a : m_vAttached)
    if (::strcasecmp(a.c_str(), schema.c_str()) == 0) return true;
  return false;
}

bool CatalogHandle::Attach(const std::string& schema, const std::string& path, Error* pError) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(m_pDb, "ATTACH DATABASE ? AS ?", -1, &st, nullptr) != SQLITE_OK) {
    *pError = Failure(sqlite3_errcode(m_pDb), "");
    return false;
  }
  struct stat file;
  const WriteGate* gate = ::stat(path.c_str(), &file) == 0 ? WriteGate::Of(file.st_dev, file.st_ino) : nullptr;
  const unsigned long long epoch = gate ? gate->Epoch() : 0;
  std::string uri = UriPath(path) + "?mode=ro";
  sqlite3_bind_text(st, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    *pError = Failure(rc, "");
    return false;
  }
  m_vAttached.push_back(schema);
  if (gate) m_vEpochs.emplace_back(gate, epoch);
  return true;
}

bool CatalogHandle::Run(const std::string& sql, Error* pError) {
  // SQLite begins a write transaction on a read-only handle and fails its first write; the
  // begin fails here instead, so that a writer meets a catalog it cannot write now (and tries
  // again later), not a statement of its own that failed.
  if (m_bReadOnly && BeginsWriteTransaction(sql)) {
    NoteFailure(SQLITE_READONLY);
    *pError = MakeError(kErrCommand, "attempt to write a readonly database");
    return false;
  }
  if (TextWrites(sql) && !EnterWriteGate()) {
    EndStatement();
    *pError = Failure(SQLITE_BUSY, "");
    return false;
  }
  StartClock();
  char* msg = nullptr;
  int rc = sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &msg);
  sqlite3_free(msg);
  EndStatement();
  if (rc != SQLITE_OK) {
    *pError = Failure(rc, "");
    NoteFailure(rc);
    return false;
  }
  return true;
}

sqlite3_stmt* CatalogHandle::Prepare(const std::string& text, bool cache, Error* pError) {
  if (cache) {
    auto it = m_mStatements.find(text);
    if (it != m_mStatements.end()) {
      m_lStatements.splice(m_lStatements.begin(), m_lStatements, it->second);
      return it->second->second;
    }
  }
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(m_pDb, text.c_str(), static_cast<int>(text.size()), &st, &tail);
  if (rc != SQLITE_OK) {
    *pError = Failure(rc, "");
    return nullptr;
  }
  if (!st) {
    *pError = MakeError(kErrCommand, "Command text was not set for the command object.");
    return nullptr;
  }
  while (tail && *tail && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
  if (tail && *tail && *tail != ';') {
    sqlite3_finalize(st);
    *pError = MakeError(kErrCommand, "Only one statement can be executed at a time.");
    return nullptr;
  }
  if (cache) {
    if (m_lStatements.size() >= kStatementCacheSize) {
      if (m_lStatements.back().second == m_pLastStatement) m_lastShapeId = 0;
      sqlite3_finalize(m_lStatements.back().second);
      m_mStatements.erase(m_lStatements.back().first);
      m_lStatements.pop_back();
    }
    m_lStatements.emplace_front(text, st);
    m_mStatements[text] = m_lStatements.begin();
  }
  return st;
}

namespace {

// SQLITE_STATIC for texts that outlive the statement's run (the statement's own values and
// the caller's parameters of a statement run whole: bindings are cleared before either goes);
// SQLITE_TRANSIENT copies them for a statement that outlives its run.
int BindText(sqlite3_stmt* st, int index, const std::string& text, sqlite3_destructor_type lifetime) {
  return sqlite3_bind_text(st, index, text.c_str(), static_cast<int>(text.size()), lifetime);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsDateType(const char* declared) {
  std::string t = Lower(declared ? declared : "");
  return t.find("date") != std::string::npos || t.find("time") != std::string::npos;
}

}  // namespace

const CatalogHandle::TableColumns& CatalogHandle::Columns(const TableRef& table) {
  std::string key = Lower(table.schema + "." + table.name);
  auto it = m_mColumns.find(key);
  if (it != m_mColumns.end()) return it->second;
  TableColumns cols;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(m_pDb, "SELECT name, type FROM pragma_table_info(?, ?)", -1, &st, nullptr) == SQLITE_OK) {
    BindText(st, 1, table.name, SQLITE_TRANSIENT);
    BindText(st, 2, table.schema.empty() ? std::string("main") : table.schema, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      cols.names.push_back(Lower(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
      cols.isDate.push_back(IsDateType(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    }
  }
  sqlite3_finalize(st);
  return m_mColumns.emplace(std::move(key), std::move(cols)).first->second;
}

bool CatalogHandle::IsDateColumn(const std::vector<TableRef>& tables, const ColumnHint& hint) {
  std::string column = Lower(hint.column);
  for (const auto& table : tables) {
    if (!hint.table.empty() && ::strcasecmp(hint.table.c_str(), table.alias.c_str()) != 0 &&
        ::strcasecmp(hint.table.c_str(), table.name.c_str()) != 0)
      continue;
    const TableColumns& cols = Columns(table);
    if (hint.position >= 0) {
      if (static_cast<size_t>(hint.position) < cols.isDate.size() && cols.isDate[hint.position]) return true;
      continue;
    }
    for (size_t i = 0; i < cols.names.size(); ++i)
      if (cols.names[i] == column && cols.isDate[i]) return true;
  }
  return false;
}

const std::vector<bool>& CatalogHandle::DateBinds(const StatementShape& shape) {
  auto it = m_mDateBinds.find(shape.id);
  if (it != m_mDateBinds.end()) return it->second;
  if (m_mDateBinds.size() >= 4 * kStatementCacheSize) {
    m_mDateBinds.clear();
    m_lastShapeId = 0;
  }
  std::vector<bool> dates;
  for (const auto& hint : shape.hints) dates.push_back(hint.IsSet() && IsDateColumn(shape.tables, hint));
  return m_mDateBinds.emplace(shape.id, std::move(dates)).first->second;
}

const std::string& CatalogHandle::BoundText(const ColumnHint& hint, bool isDate, const std::string& text,
                                            std::string* pScratch) {
  if (isDate && !IsStoredDateText(text) && NormalizeDateText(text, pScratch)) return *pScratch;
  if (!hint.compare) return text;
  size_t end = text.find_last_not_of(' ');
  if (end + 1 == text.size()) return text;
  *pScratch = text.substr(0, end == std::string::npos ? 0 : end + 1);
  return *pScratch;
}

bool CatalogHandle::Execute(const TranslatedSql& sql, const std::vector<Parameter>& params,
                            std::shared_ptr<Recordset>* pRecordset, long* pAffected, Error* pError,
                            bool forwardOnly, bool* pBesideReads) {
  forwardOnly = forwardOnly && pRecordset != nullptr && !sql.isDdl;
  if (sql.text.find_first_not_of(" \t\r\n;") == std::string::npos) {
    if (pRecordset) *pRecordset = std::make_shared<Recordset>();
    if (pAffected) *pAffected = 0;
    return true;
  }
  // Rows of one shape run one statement: found without looking its text up.
  const StatementShape* shape = sql.shape.get();
  // A forward-only result keeps stepping its statement after this call: one of its own.
  bool shared = shape && shape->id != 0 && !sql.isDdl && !forwardOnly;
  sqlite3_stmt* st = nullptr;
  const std::vector<bool>* dates = nullptr;
  if (shared && shape->id == m_lastShapeId) {
    st = m_pLastStatement;
    dates = m_pLastDates;
  } else {
    st = Prepare(sql.text, !sql.isDdl && !forwardOnly, pError);
    if (!st) return false;
    if (shared) {
      dates = &DateBinds(*shape);
      m_lastShapeId = shape->id;
      m_pLastStatement = st;
      m_pLastDates = dates;
    }
  }
  bool cached = !sql.isDdl && !forwardOnly;
  if (pBesideReads != nullptr && !sql.isDdl && OpenCursors() > 0 && sqlite3_get_autocommit(m_pDb) != 0 &&
      !sqlite3_stmt_readonly(st)) {
    if (cached)
      sqlite3_reset(st);
    else
      sqlite3_finalize(st);
    *pBesideReads = true;
    return false;
  }
  auto finish = [&](bool ok) {
    if (cached) {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    } else {
      sqlite3_finalize(st);
    }
    EndStatement();
    return ok;
  };
  // A forward-only statement goes on reading its bound values as the reader moves, after the
  // caller's parameters and the translation's own values are gone: it owns copies of them.
  const sqlite3_destructor_type borrowed = forwardOnly ? SQLITE_TRANSIENT : SQLITE_STATIC;
  std::string scratch;
  for (size_t i = 0; i < sql.binds.size(); ++i) {
    const BindSource& b = sql.binds[i];
    const Value* v = &b.literal;
    if (b.userIndex >= 0) {
      if (b.userIndex >= static_cast<int>(params.size())) {
        *pError = MakeError(static_cast<int32_t>(0x80040E10), "No value given for one or more required parameters.");
        return finish(false);
      }
      v = &params[b.userIndex].value;
    }
    int index = static_cast<int>(i) + 1;
    int rc = SQLITE_MISUSE;
    switch (v->Type()) {
      case DataType::Null: rc = sqlite3_bind_null(st, index); break;
      case DataType::Integer: rc = sqlite3_bind_int64(st, index, v->GetInteger()); break;
      case DataType::Double: rc = sqlite3_bind_double(st, index, v->GetDouble()); break;
      case DataType::Text: {
        const ColumnHint* hint = shape && i < shape->hints.size() ? &shape->hints[i] : nullptr;
        if (!hint || !hint->IsSet()) {
          rc = BindText(st, index, v->GetText(), borrowed);
          break;
        }
        bool isDate = dates ? i < dates->size() && (*dates)[i] : IsDateColumn(shape->tables, *hint);
        const std::string& text = BoundText(*hint, isDate, v->GetText(), &scratch);
        rc = BindText(st, index, text, &text == &scratch ? SQLITE_TRANSIENT : borrowed);
        break;
      }
      case DataType::Date: rc = BindText(st, index, v->GetText(), borrowed); break;
    }
    if (rc != SQLITE_OK) {
      *pError = Failure(sqlite3_errcode(m_pDb), "");
      return finish(false);
    }
  }
  if (!sqlite3_stmt_readonly(st) && !EnterWriteGate()) {
    *pError = Failure(SQLITE_BUSY, "");
    return finish(false);
  }
  StartClock();
  int columns = sqlite3_column_count(st);
  if (forwardOnly && columns > 0) {
    // The first step runs under the time limit (a sort does its work there); the reader
    // takes the rest, row by row, as ADO's fetches are not limited.
    const int first = sqlite3_step(st);
    if (first != SQLITE_ROW && first != SQLITE_DONE) {
      *pError = Failure(first, "");
      return finish(false);
    }
    std::vector<std::string> names;
    for (int i = 0; i < columns; ++i) names.emplace_back(sqlite3_column_name(st, i));
    EndStatement();
    auto cursor = std::make_unique<StatementCursor>(st, first, [this](int rc) { return Failure(rc, ""); }, m_eProvider,
                                                    m_pOpenCursors);
    *pRecordset = std::make_shared<Recordset>(std::move(names), std::move(cursor));
    if (pAffected) *pAffected = -1;
    return true;
  }
  std::vector<std::vector<Value>> rows;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<Value> row;
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) row.push_back(ColumnValue(st, i));
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    *pError = Failure(rc, "");
    NoteFailure(rc);
    return finish(false);
  }
  if (sql.isDdl) {
    m_mColumns.clear();
    m_mDateBinds.clear();
    m_lastShapeId = 0;
  }
  if (pAffected) *pAffected = columns > 0 ? -1 : sqlite3_changes(m_pDb);
  if (pRecordset) {
    if (columns > 0) {
      std::vector<std::string> names;
      for (int i = 0; i < columns; ++i) names.emplace_back(sqlite3_column_name(st, i));
      *pRecordset = std::make_shared<Recordset>(std::move(names), std::move(rows));
    } else {
      *pRecordset = std::make_shared<Recordset>();
    }
  }
  return finish(true);
}

Error CatalogHandle::Failure(int rc, const std::string& fallback) const {
  bool oracle = m_eProvider == Provider::Oracle;
  std::string msg = m_pDb ? sqlite3_errmsg(m_pDb) : fallback;
  std::string rest;
  if (rc == SQLITE_INTERRUPT || m_bTimedOut || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
    return MakeError(kErrTimeout, oracle ? "ORA-01013: user requested cancel of current operation" : "Timeout expired");
  if (After(msg, "no such table: ", &rest)) {
    size_t dot = rest.find('.');
    if (dot != std::string::npos && rest.compare(0, dot, "main") == 0) rest = rest.substr(dot + 1);
    return MakeError(kErrNoTable, oracle ? "ORA-00942: table or view does not exist" : "Invalid object name '" + rest + "'.");
  }
  if (After(msg, "no such column: ", &rest))
    return MakeError(kErrCommand, oracle ? "ORA-00904: \"" + rest + "\": invalid identifier" : "Invalid column name '" + rest + "'.");
  if (After(msg, "UNIQUE constraint failed: ", &rest)) {
    std::string table = rest.substr(0, rest.find('.'));
    return MakeError(kErrIntegrity, oracle ? "ORA-00001: unique constraint violated"
                                           : "Violation of PRIMARY KEY constraint. Cannot insert duplicate key in object '" + table + "'.");
  }
  if (After(msg, "NOT NULL constraint failed: ", &rest)) {
    size_t dot = rest.find('.');
    std::string table = rest.substr(0, dot), column = dot == std::string::npos ? rest : rest.substr(dot + 1);
    return MakeError(kErrIntegrity, oracle ? "ORA-01400: cannot insert NULL into (" + rest + ")"
                                           : "Cannot insert the value NULL into column '" + column + "', table '" + table +
                                                 "'; column does not allow nulls. INSERT fails.");
  }
  if (rc == SQLITE_CONSTRAINT)
    return MakeError(kErrIntegrity, oracle ? "ORA-02290: check constraint violated" : "The statement conflicted with a constraint.");
  if (msg.find("syntax error") != std::string::npos) {
    std::string near;
    if (After(msg, "near \"", &near)) near = near.substr(0, near.find('"'));
    return MakeError(kErrCommand, oracle ? "ORA-00933: SQL command not properly ended" : "Incorrect syntax near '" + near + "'.");
  }
  if (msg.find("already exists") != std::string::npos)
    return MakeError(kErrCommand, oracle ? "ORA-00955: name is already used by an existing object"
                                         : "There is already an object with this name in the database.");
  return MakeError(kErrCommand, msg);
}

}  // namespace platform::database


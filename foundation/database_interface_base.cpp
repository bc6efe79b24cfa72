/*
 * Opens and closes an object's connection, runs transactions and statements on it, and builds
 * connection strings from settings and the password store. StoreClassValues puts the process-wide
 * values into ClassValues, whose lock guards the texts. OpenNewConnection has to come before the
 * statement methods, which use m_pConnection without a test, while the transaction calls and
 * CloseConnection ask HasConnection first. The Report methods pass a failure to KeepError, whose
 * fields then feed the log line and IsReadOnlyRefusal.
 */
#include "foundation/database_interface_base.h"

#include "foundation/cwolk_exception.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/management_settings.h"
#include "foundation/sql_dialect.h"

namespace db = platform::database;

namespace {

bool BeginsWithLineBreak(const std::string& output) {
  return !output.empty() && (output[0] == '\n' || output[0] == '\r');
}

}  // namespace

void DatabaseInterfaceBase::ClassValues::SetConnectionString(const std::string& text) {
  GateLockGuard hold(m_lock);
  m_sConnectionString = text;
}

std::string DatabaseInterfaceBase::ClassValues::GetConnectionString(std::string* pDatabaseName) {
  GateLockGuard hold(m_lock);
  if (pDatabaseName) *pDatabaseName = m_sDatabaseName;
  std::string copy = m_sConnectionString;
  return copy;
}

void DatabaseInterfaceBase::ClassValues::SetDatabaseName(const std::string& name) {
  GateLockGuard hold(m_lock);
  m_sDatabaseName = name;
}

void DatabaseInterfaceBase::ClassValues::SetSchemaUser(const std::string& user) {
  GateLockGuard hold(m_lock);
  m_sSchemaUser = user;
}

std::string DatabaseInterfaceBase::ClassValues::GetSchemaUser() {
  GateLockGuard hold(m_lock);
  std::string copy = m_sSchemaUser;
  return copy;
}

// The subject pointer and the class values are held, not copied, so both must outlive the object;
// the prefix is copied.
DatabaseInterfaceBase::DatabaseInterfaceBase(DatabaseService service, const char* subject,
                                             const char* operationPrefix, ClassValues& classValues)
    : m_eService(service), m_pSubject(subject), m_rClassValues(classValues), m_sOperationPrefix(operationPrefix) {}

DatabaseInterfaceBase::~DatabaseInterfaceBase() = default;

int32_t DatabaseInterfaceBase::StoreClassValues() {
  bool tools = m_eService == DatabaseService::Tools;
  if (tools) LogDetail(m_pSubject, "OpenGlobalConnection started");
  std::string type;
  if (tools) {
    try {
      type = ReadDatabaseType();
    } catch (const CWOLKException&) {
      type.clear();  // the Tools service takes a missing settings file for SQL Server
    }
  } else {
    type = ReadDatabaseType();
  }
  // Any type other than "Oracle", the empty one included, selects SQL Server. The virtual call
  // lets each interface read its own settings.
  std::string connection = type == "Oracle" ? GetOracleDatabaseParameters() : GetSqlServerDatabaseParameters();
  int32_t timeout = GetQueryTimeout();
  // Both stores come after all the reads, so an exception from a read leaves the class-wide values
  // as they were.
  m_rClassValues.SetQueryTimeout(timeout);
  m_rClassValues.SetConnectionString(connection);
  return timeout;
}

bool DatabaseInterfaceBase::OpenNewConnection(const std::string& connectionString, int32_t queryTimeout,
                                              long connectionTimeout) {
  // The database stand-in needs no per-thread initialisation, so the open cannot fail the
  // way a COM initialisation can; every failure below is the database's own.
  m_pConnection = std::make_unique<db::Connection>();
  // The string and the time-outs are set before Open so that they apply to it. Copies made earlier
  // still share the previous connection.
  m_pConnection->SetConnectionString(connectionString);
  if (connectionTimeout != kProviderConnectionTimeout) m_pConnection->SetConnectionTimeout(connectionTimeout);
  m_pConnection->SetCommandTimeout(queryTimeout);
  // A failure is neither kept nor logged here. The connection object stays in place, so the caller
  // can still take the error from it and report it.
  m_bConnected = m_pConnection->Open();
  return m_bConnected;
}

// Hands ok back unchanged so that callers can return the outcome of a connection call directly.
// The error is read from m_pConnection, which must therefore exist when ok is false.
bool DatabaseInterfaceBase::ConnectionCallDone(bool ok, const char* operation) {
  if (!ok) ReportComError(Operation(operation), m_pConnection->GetLastError());
  return ok;
}

bool DatabaseInterfaceBase::CloseConnection() {
  if (!HasConnection()) return false;
  bool closed = m_pConnection->Close();
  // Cleared even when the close failed: the object counts as disconnected either way.
  m_bConnected = false;
  return ConnectionCallDone(closed, "CloseConnection");
}

bool DatabaseInterfaceBase::BeginDone(bool ok) {
  if (ok || m_bReadOnlyBeginsLogged) return ConnectionCallDone(ok, "BeginTransaction");
  // The error has to be kept before the next line, because IsReadOnlyRefusal looks at the kept
  // description, not at the connection. Any other refusal is then kept again and logged as usual.
  KeepError(Operation("BeginTransaction"), m_pConnection->GetLastError());
  if (!IsReadOnlyRefusal()) ReportComError(Operation("BeginTransaction"), m_pConnection->GetLastError());
  return false;
}

bool DatabaseInterfaceBase::IsReadOnlyRefusal() const {
  // Success does not clear the kept description, so the answer means something only right after a
  // failed call.
  return m_sErrorDescription.find("readonly database") != std::string::npos;
}

bool DatabaseInterfaceBase::BeginTransaction() { return HasConnection() && BeginDone(m_pConnection->BeginTrans()); }

bool DatabaseInterfaceBase::CommitTransation() {
  return HasConnection() && ConnectionCallDone(m_pConnection->CommitTrans(), "CommitTransation");
}

bool DatabaseInterfaceBase::RollBackTransaction() {
  // RollbackTrans runs only when Cancel succeeded; a failure of either is reported under the same
  // operation name.
  return HasConnection() &&
         ConnectionCallDone(m_pConnection->Cancel() && m_pConnection->RollbackTrans(), "RollBackTransaction");
}

bool DatabaseInterfaceBase::ExecuteTransaction(std::vector<std::string>& statements, bool* pStatementFailed) {
  *pStatementFailed = false;
  std::vector<std::string> taken;
  // The swap comes before the connection test, so the caller's list is emptied even without a
  // connection. The local list also keeps the statements alive for the error report below.
  taken.swap(statements);
  if (!HasConnection()) return false;
  using Step = db::Connection::TransactionStep;
  Step failedAt = Step::Begin;
  size_t failedIndex = 0;
  if (m_pConnection->ExecuteTransaction(taken, &failedAt, &failedIndex)) return true;
  // Begin and commit failures return from inside the switch, leaving *pStatementFailed false; only
  // a failing statement gets past it, and only then does failedIndex name an entry of the list.
  switch (failedAt) {
    case Step::Begin: return BeginDone(false);
    case Step::Commit: return ConnectionCallDone(false, "CommitTransation");
    case Step::Statement: break;
  }
  *pStatementFailed = true;
  ReportQueryError(Operation("ExecuteSQLQuery"), m_pConnection->GetLastError(), taken[failedIndex]);
  return false;
}

bool DatabaseInterfaceBase::ExecuteOnConnection(const std::string& sql, const std::vector<db::Parameter>& params) {
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection->Execute(sql, params, &recordset)) {
    ReportQueryError(Operation("ExecuteQuery"), m_pConnection->GetLastError(), sql);
    return false;
  }
  // Replaced only on success, so after a failure m_pRecordset still holds the result of an earlier
  // execution.
  m_pRecordset = std::move(recordset);
  return true;
}

// No transaction is begun here: when the third of five statements fails, the first two have
// already run and the last two are never sent. A caller that needs all or nothing uses
// ExecuteTransaction.
bool DatabaseInterfaceBase::ExecuteEachOnConnection(const std::vector<std::string>& statements, bool keepResults) {
  m_pConnection->SetCursorLocation(db::CursorLocation::Client);
  for (const auto& statement : statements) {
    std::shared_ptr<db::Recordset> recordset;
    // Without keepResults no result is asked for, and m_pRecordset keeps what it held before the
    // call.
    if (!m_pConnection->Execute(statement, keepResults ? &recordset : nullptr)) {
      ReportQueryError(Operation("ExecuteSQLQuery"), m_pConnection->GetLastError(), statement);
      return false;
    }
    if (keepResults) m_pRecordset = std::move(recordset);
  }
  return true;
}

// The result goes to the caller alone and m_pRecordset is left untouched, so this query does not
// disturb the last kept result.
AdoRecordSet DatabaseInterfaceBase::RecordSetOnConnection(const std::string& query,
                                                          const std::vector<db::Parameter>& params) {
  m_pConnection->SetCursorLocation(db::CursorLocation::Client);  // the record count is known at once
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection->Execute(query, params, &recordset)) {
    ReportQueryError(Operation("ExeGetRecordSet"), m_pConnection->GetLastError(), query);
    return AdoRecordSet();
  }
  return AdoRecordSet(recordset);
}

AdoRecordSet DatabaseInterfaceBase::ForwardRecordSetOnConnection(const std::string& query,
                                                                 const std::vector<db::Parameter>& params) {
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection->ExecuteForwardOnly(query, params, &recordset)) {
    ReportQueryError(Operation("ExeGetRecordSet"), m_pConnection->GetLastError(), query);
    return AdoRecordSet();
  }
  // The operation and query go along because rows are still being read after this method returns,
  // when a failure can no longer be reported from here.
  return AdoRecordSet(recordset, Operation("ExeGetRecordSet"), query);
}

// Being static, it can't keep or log an error; the caller has to report *pError. A missing column
// or record brings the record set's own error, while a value without text gets a type mismatch
// made here.
bool DatabaseInterfaceBase::FieldText(db::Recordset& recordset, const std::string& column, std::string* pText,
                                      db::Error* pError) {
  db::Value field;
  if (!recordset.GetValue(column, &field)) {
    *pError = recordset.GetLastError();
    return false;
  }
  if (!field.ToText(pText)) {
    *pError = db::MakeError(db::kErrTypeMismatch, "");
    return false;
  }
  return true;
}

bool DatabaseInterfaceBase::OpenDatabaseProps(SettingsFile& file) const {
  if (file.Open(ManagementSettingsPath("database.props"))) return true;
  if (m_eService == DatabaseService::Tools) return false;
  throw CWOLKException(FileOpenFailed, file.GetOsError());
}

std::string DatabaseInterfaceBase::SqlServerConnection(std::string host, const std::string& instance,
                                                       const std::string& database) {
  // With a host of 3 characters, an instance of 5 is ignored and one of 6 is appended. Adding 2 to
  // the host's size, rather than subtracting sizes, avoids unsigned wrap-around when the instance
  // is the shorter one.
  if (instance.size() > host.size() + 2) host += "\\" + TextAfterSeparator(instance);
  // Kept before ConnectionValue is applied, so GetHostName returns the plain name and not its form
  // inside the connection string.
  m_sHostName = host;
  return "Provider=sqloledb;Data Source=" + ConnectionValue(host) + ";Initial Catalog=" + ConnectionValue(database) +
         ";Integrated Security=SSPI";
}

std::string DatabaseInterfaceBase::OracleConnection(const std::string& user, const std::string& password,
                                                    const std::string& dataSource) {
  return "Provider=OraOLEDB.Oracle;User ID=" + ConnectionValue(user) + ";Password=" + ConnectionValue(password) +
         ";Data Source=" + ConnectionValue(dataSource);
}

// Three tool runs feed each other: the host name selects the key, and the key text unlocks the
// lookup under storeKey. They share one output variable, so each result must be extracted before
// the next run. *pPassword is written only after the last run succeeds.
bool DatabaseInterfaceBase::PasswordFromStore(const char* storeKey, PasswordKeyLines keyLines,
                                              std::string* pPassword) {
  std::string output;
  if (!RunToolForOutput("hostname", {}, &output)) return false;
  std::string hostName = FirstLineWithoutBlanks(output);
  if (!RunToolForOutput("qepassword", PasswordKeyArguments(hostName), &output)) return false;
  // With FirstUnlessLeadingBreak, output "ab", break, "cd" gives the key "ab"; with a break in
  // front of "ab" too, all lines are joined.
  bool allLines = keyLines == PasswordKeyLines::All || BeginsWithLineBreak(output);
  std::string keyText = allLines ? WithoutBlanks(output) : FirstLineWithoutBlanks(output);
  if (!RunToolForOutput("qepassword", PasswordLookupArguments(storeKey, keyText), &output)) return false;
  *pPassword = FirstLineWithoutBlanks(output);
  return true;
}

int32_t DatabaseInterfaceBase::GetQueryTimeout() { return ReadQueryTimeoutFile(); }

void DatabaseInterfaceBase::ReportComError(const std::string& operation, const db::Error& error) {
  // Keeping comes first because the log call reads the kept fields; with logging switched off the
  // getters still show this error.
  KeepError(operation, error);
  if (m_bFailuresLogged) LogComError(operation, m_iErrorNumber, m_sErrorMessage, m_sErrorDescription);
}

void DatabaseInterfaceBase::ReportOpen(const std::string& operation, const db::Error* pError) {
  if (pError == nullptr) {
    // After three counted failures this returns 3 and resets the count, so the recovery is logged
    // once; it returns 0 when none came before.
    const int failed = m_rClassValues.NoteOpened();
    if (failed > 0) LogDetail(m_pSubject, operation + " succeeded after " + std::to_string(failed) + " failed attempts");
    return;
  }
  KeepError(operation, *pError);
  // The order of the tests matters: with logging off the failure is not counted, so it can't use
  // up the one log line of the spell.
  if (!m_bFailuresLogged || !m_rClassValues.NoteOpenFailed()) return;
  LogDetail(m_pSubject, operation + " failed. Error = " + std::to_string(m_iErrorNumber) + ", Message = " +
                            m_sErrorMessage + ", Description = " + m_sErrorDescription +
                            "; further failures to open are not logged until a connection opens");
}

void DatabaseInterfaceBase::ReportQueryError(const std::string& operation, const db::Error& error,
                                             const std::string& sql) {
  // Kept even when not logged; the SQL text goes only to the log and is not part of the last
  // error.
  KeepError(operation, error);
  if (m_bFailuresLogged) LogQueryError(operation, m_iErrorNumber, m_sErrorMessage, m_sErrorDescription, sql);
}

// The one place where the last-error fields are written. They are set together, so number, message
// and description belong to the same failure, and they stay until the next failure replaces them.
void DatabaseInterfaceBase::KeepError(const std::string& operation, const db::Error& error) {
  ComErrorText text = DescribeComError(error);
  m_sErrorOperation = operation;
  m_iErrorNumber = text.iNumber;
  m_sErrorMessage = text.sMessage;
  m_sErrorDescription = text.sDescription;
}

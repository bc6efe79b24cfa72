#include "foundation/zr7_database_interface.h"

#include <atomic>

#include "foundation/cwolk_exception.h"
#include "foundation/gate_lock.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/management_settings.h"
#include "foundation/sql_dialect.h"

namespace db = platform::database;

namespace {

constexpr const char* kSubject = "ZR7DatabaseInterface";
constexpr const char* kPasswordStoreKey = "EOBibgsSobudkar";
constexpr long kConnectionTimeout = 30;
constexpr long kToolsGlobalConnectionTimeout = 60;
constexpr long kNoConnectionTimeout = -1;  // the provider's own

GateLock& ZR7ConnectionLock() {
  static GateLock lock;
  return lock;
}

// Class-wide values; the texts only under ZR7ConnectionLock.
std::string& GlobalConnectionString() {
  static std::string text;
  return text;
}
std::string& GlobalDatabaseName() {
  static std::string text;
  return text;
}
std::atomic<int32_t> g_iGlobalQueryTimeout{0};

// The error of an operation that needs a connection when none was ever made.
db::Error NoConnectionError() { return db::MakeError(db::kErrObjectClosed, "Operation is not allowed when the object is closed."); }

bool BeginsWithLineBreak(const std::string& output) {
  return !output.empty() && (output[0] == '\n' || output[0] == '\r');
}

}  // namespace

ZR7DatabaseInterface::ZR7DatabaseInterface(DatabaseService service) : m_eService(service) {}

ZR7DatabaseInterface::~ZR7DatabaseInterface() = default;

void ZR7DatabaseInterface::SetGlobalConnectionString(const std::string& text) {
  GateLockGuard hold(ZR7ConnectionLock());
  GlobalConnectionString() = text;
}

std::string ZR7DatabaseInterface::GetGlobalConnectionString() {
  GateLockGuard hold(ZR7ConnectionLock());
  std::string copy = GlobalConnectionString();
  return copy;
}

void ZR7DatabaseInterface::SetGlobalDatabaseName(const std::string& name) {
  GateLockGuard hold(ZR7ConnectionLock());
  GlobalDatabaseName() = name;
}

void ZR7DatabaseInterface::SetGlobalQueryTimeout(int32_t seconds) { g_iGlobalQueryTimeout = seconds; }

int32_t ZR7DatabaseInterface::GetGlobalQueryTimeout() { return g_iGlobalQueryTimeout; }

bool ZR7DatabaseInterface::OpenNewConnection(const std::string& connectionString, int32_t queryTimeout,
                                             long connectionTimeout) {
  // The database stand-in needs no per-thread initialisation; every failure below is the
  // database's own.
  m_pConnection = std::make_unique<db::Connection>();
  m_pConnection->SetConnectionString(connectionString);
  if (connectionTimeout != kNoConnectionTimeout) m_pConnection->SetConnectionTimeout(connectionTimeout);
  m_pConnection->SetCommandTimeout(queryTimeout);
  return m_pConnection->Open();
}

bool ZR7DatabaseInterface::OpenGlobalConnection() {
  bool tools = m_eService == DatabaseService::Tools;
  if (tools) LogDetail(kSubject, "OpenGlobalConnection started");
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
  std::string connection = type == "Oracle" ? GetOracleDatabaseParameters() : GetSqlServerDatabaseParameters();
  int32_t timeout = GetQueryTimeout();
  SetGlobalQueryTimeout(timeout);
  SetGlobalConnectionString(connection);

  if (OpenNewConnection(GetGlobalConnectionString(), timeout,
                        tools ? kToolsGlobalConnectionTimeout : kConnectionTimeout))
    return true;
  ReportComError("ZR7 OpenGlocalConnection", m_pConnection->GetLastError());
  return false;
}

bool ZR7DatabaseInterface::OpenConnection() {
  int32_t timeout = GetGlobalQueryTimeout();
  std::string connection;
  {
    GateLockGuard hold(ZR7ConnectionLock());
    connection = GlobalConnectionString();
    m_sDatabaseName = GlobalDatabaseName();
  }
  bool tools = m_eService == DatabaseService::Tools;
  if (OpenNewConnection(connection, timeout, tools ? kNoConnectionTimeout : kConnectionTimeout)) return true;
  ReportComError("ZR7 OpenConnection", m_pConnection->GetLastError());
  return false;
}

bool ZR7DatabaseInterface::CloseConnection() {
  if (!m_pConnection) return false;
  if (m_pConnection->Close()) return true;
  ReportComError("ZR7 CloseConnection", m_pConnection->GetLastError());
  return false;
}

bool ZR7DatabaseInterface::BeginTransaction() {
  if (!m_pConnection) return false;
  if (m_pConnection->BeginTrans()) return true;
  ReportComError("ZR7 BeginTransaction", m_pConnection->GetLastError());
  return false;
}

bool ZR7DatabaseInterface::CommitTransation() {
  if (!m_pConnection) return false;
  if (m_pConnection->CommitTrans()) return true;
  ReportComError("ZR7 CommitTransation", m_pConnection->GetLastError());
  return false;
}

bool ZR7DatabaseInterface::RollBackTransaction() {
  if (!m_pConnection) return false;
  if (m_pConnection->Cancel() && m_pConnection->RollbackTrans()) return true;
  ReportComError("ZR7 RollBackTransaction", m_pConnection->GetLastError());
  return false;
}

bool ZR7DatabaseInterface::ExecuteQuery(const std::string& sql) {
  OpenConnection();  // a failed open fails the statement, which reports it
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection->Execute(sql, &recordset)) {
    ReportQueryError("ZR7 ExecuteQuery", m_pConnection->GetLastError(), sql);
    CloseConnection();
    return false;
  }
  m_pRecordset = std::move(recordset);
  CloseConnection();
  return true;
}

bool ZR7DatabaseInterface::ExecuteSQLQuery(const std::vector<std::string>& statements) {
  OpenConnection();
  m_pConnection->SetCursorLocation(db::CursorLocation::Client);
  for (const auto& statement : statements) {
    std::shared_ptr<db::Recordset> recordset;
    if (!m_pConnection->Execute(statement, &recordset)) {
      ReportQueryError("ZR7 ExecuteSQLQuery", m_pConnection->GetLastError(), statement);
      CloseConnection();
      return false;
    }
    m_pRecordset = std::move(recordset);
  }
  CloseConnection();
  return true;
}

bool ZR7DatabaseInterface::ExecuteForFieldValue(const std::string& query, const std::string& column,
                                                std::vector<std::string>& values) {
  values.clear();
  bool opened = OpenConnection();
  m_pConnection->SetCursorLocation(db::CursorLocation::Client);
  std::shared_ptr<db::Recordset> recordset;
  db::Error error;
  long count = 0;
  if (!m_pConnection->Execute(query, &recordset)) {
    error = m_pConnection->GetLastError();
  } else if (m_pRecordset = recordset; !recordset->GetRecordCount(&count)) {
    error = recordset->GetLastError();
  } else {
    for (long i = 0; i < count && error.code == 0; ++i) {
      db::Value field;
      std::string text;
      if (!recordset->GetValue(column, &field)) error = recordset->GetLastError();
      else if (!field.ToText(&text)) error = db::MakeError(db::kErrTypeMismatch, "");  // a null has no text
      else values.push_back(text);
      if (error.code == 0 && !recordset->MoveNext()) error = recordset->GetLastError();
    }
    if (error.code == 0 && !recordset->Close()) error = recordset->GetLastError();
  }
  if (error.code == 0) {
    m_pConnection->SetCursorLocation(db::CursorLocation::Server);
    if (opened) CloseConnection();
    return true;
  }
  if (opened) CloseConnection();
  ReportQueryError("ZR7 ExecuteForFieldValue", error, query);
  return false;
}

AdoRecordSet ZR7DatabaseInterface::ExeGetRecordSet(const std::string& query) {
  if (!m_pConnection) {
    ReportQueryError("ZR7 ExeGetRecordSet", NoConnectionError(), query);
    return AdoRecordSet();
  }
  m_pConnection->SetCursorLocation(db::CursorLocation::Client);
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection->Execute(query, &recordset)) {
    ReportQueryError("ZR7 ExeGetRecordSet", m_pConnection->GetLastError(), query);
    return AdoRecordSet();
  }
  return AdoRecordSet(recordset);
}

std::string ZR7DatabaseInterface::GetSqlServerDatabaseParameters() {
  SettingsFile file;
  if (!file.Open(ManagementSettingsPath("database.props"))) {
    if (m_eService == DatabaseService::Tools) return "";
    throw CWOLKException(FileOpenFailed, file.GetOsError());
  }
  std::string databaseName, host, instance, key, value;
  bool hasKey = false;
  while (file.ReadLine(&key, &value, &hasKey)) {
    if (!hasKey) continue;
    if (key == "dv.Database.databaseName") SetGlobalDatabaseName(databaseName = value);
    else if (key == "dv.Database.hostName") host = value;
    else if (key == "dv.Database.instance") instance = value;
  }
  if (instance.size() > host.size() + 2) host += "\\" + TextAfterSeparator(instance);
  m_sHostName = host;
  return "Provider=sqloledb;Data Source=" + ConnectionValue(host) + ";Initial Catalog=" +
         ConnectionValue(databaseName) + ";Integrated Security=SSPI";
}

std::string ZR7DatabaseInterface::GetOracleDatabaseParameters() {
  SettingsFile file;
  if (!file.Open(ManagementSettingsPath("database.props"))) {
    if (m_eService == DatabaseService::Tools) return "";
    throw CWOLKException(FileOpenFailed, file.GetOsError());
  }
  std::string databaseName, key, value;
  bool hasKey = false;
  while (file.ReadLine(&key, &value, &hasKey)) {
    if (!hasKey) continue;
    if (key == "dv.Database.databaseName") SetGlobalDatabaseName(databaseName = value);
    else if (key == "dv.Database.adminUser") m_sUserName = value;
  }
  std::string password = GetPassword();
  return "Provider=OraOLEDB.Oracle;User ID=" + ConnectionValue(m_sUserName) + ";Password=" +
         ConnectionValue(password) + ";Data Source=" + ConnectionValue(databaseName);
}

std::string ZR7DatabaseInterface::GetPassword() {
  bool tools = m_eService == DatabaseService::Tools;
  if (tools) LogDetail(kSubject, "GetPassword()");
  std::string output;
  if (!RunToolForOutput("hostname", {}, &output)) return "";
  std::string hostName = FirstLineWithoutBlanks(output);
  if (!RunToolForOutput("qepassword", PasswordKeyArguments(hostName), &output)) return "";
  // A key printed after an empty first line is taken with all its lines.
  std::string keyText = BeginsWithLineBreak(output) ? WithoutBlanks(output) : FirstLineWithoutBlanks(output);
  if (!RunToolForOutput("qepassword", PasswordLookupArguments(kPasswordStoreKey, keyText), &output)) return "";
  std::string password = FirstLineWithoutBlanks(output);
  if (tools) LogDetail(kSubject, "password extracted");
  return password;
}

int32_t ZR7DatabaseInterface::GetQueryTimeout() { return ReadQueryTimeoutFile(); }

void ZR7DatabaseInterface::ReportComError(const std::string& operation, const db::Error& error) {
  ComErrorText text = DescribeComError(error);
  m_sErrorOperation = operation;
  m_iErrorNumber = text.iNumber;
  m_sErrorMessage = text.sMessage;
  m_sErrorDescription = text.sDescription;
  LogComError(operation, m_iErrorNumber, m_sErrorMessage, m_sErrorDescription);
}

void ZR7DatabaseInterface::ReportQueryError(const std::string& operation, const db::Error& error,
                                            const std::string& sql) {
  ComErrorText text = DescribeComError(error);
  m_sErrorOperation = operation;
  m_iErrorNumber = text.iNumber;
  m_sErrorMessage = text.sMessage;
  m_sErrorDescription = text.sDescription;
  LogQueryError(operation, m_iErrorNumber, m_sErrorMessage, m_sErrorDescription, sql);
}

#include "foundation/rux_database_interface.h"

#include <atomic>
#include <climits>
#include <cstdlib>

#include "foundation/cwolk_exception.h"
#include "foundation/gate_lock.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/management_settings.h"
#include "foundation/sql_dialect.h"
#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"

namespace db = platform::database;

namespace {

constexpr const char* kSubject = "RUXDatabaseInterface";
constexpr const char* kProductDatabase = "TAV_v3_0";
constexpr const char* kPasswordStoreKey = "QeTAVPassword";
constexpr long kConnectionTimeout = 60;

GateLock& RUXConnectionLock() {
  static GateLock lock;
  return lock;
}

// Class-wide values; the texts only under RUXConnectionLock.
std::string& GlobalConnectionString() {
  static std::string text;
  return text;
}
std::string& GlobalSchemaUser() {
  static std::string text;
  return text;
}
std::atomic<int32_t> g_iGlobalQueryTimeout{0};

// Leading white space, an optional sign and the digits up to the first other character.
int32_t LeadingInteger(const std::string& text) {
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

RUXDatabaseInterface::RUXDatabaseInterface(DatabaseService service) : m_eService(service) {}

RUXDatabaseInterface::~RUXDatabaseInterface() = default;

void RUXDatabaseInterface::SetGlobalConnectionString(const std::string& text) {
  GateLockGuard hold(RUXConnectionLock());
  GlobalConnectionString() = text;
}

std::string RUXDatabaseInterface::GetGlobalConnectionString() {
  GateLockGuard hold(RUXConnectionLock());
  std::string copy = GlobalConnectionString();
  return copy;
}

void RUXDatabaseInterface::SetSchemaUser(const std::string& user) {
  GateLockGuard hold(RUXConnectionLock());
  GlobalSchemaUser() = user;
}

std::string RUXDatabaseInterface::GetSchemaUser() {
  GateLockGuard hold(RUXConnectionLock());
  std::string copy = GlobalSchemaUser();
  return copy;
}

void RUXDatabaseInterface::SetGlobalQueryTimeout(int32_t seconds) { g_iGlobalQueryTimeout = seconds; }

int32_t RUXDatabaseInterface::GetGlobalQueryTimeout() { return g_iGlobalQueryTimeout; }

bool RUXDatabaseInterface::OpenNewConnection(int32_t queryTimeout) {
  // The database stand-in needs no per-thread initialisation, so the open cannot fail the
  // way a COM initialisation can; every failure below is the database's own.
  m_pConnection = std::make_unique<db::Connection>();
  m_pConnection->SetConnectionString(GetGlobalConnectionString());
  m_pConnection->SetConnectionTimeout(kConnectionTimeout);
  m_pConnection->SetCommandTimeout(queryTimeout);
  m_bConnected = m_pConnection->Open();
  return m_bConnected;
}

bool RUXDatabaseInterface::OpenGlobalConnection() {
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

  if (OpenNewConnection(timeout)) return true;
  if (!tools) LogDetail(kSubject, "OpenGlobalConnection failed");
  ReportComError("OpenGlocalConnection", m_pConnection->GetLastError());
  return false;
}

bool RUXDatabaseInterface::OpenConnection() {
  int32_t timeout = GetGlobalQueryTimeout();
  if (m_bConnected) return false;
  if (OpenNewConnection(timeout)) return true;
  ReportComError("OpenConnection", m_pConnection->GetLastError());
  return false;
}

bool RUXDatabaseInterface::CloseConnection() {
  if (!IsUsable()) return false;
  bool closed = m_pConnection->Close();
  m_bConnected = false;
  if (!closed) ReportComError("CloseConnection", m_pConnection->GetLastError());
  return closed;
}

bool RUXDatabaseInterface::BeginTransaction() {
  if (!IsUsable()) return false;
  if (m_pConnection->BeginTrans()) return true;
  ReportComError("BeginTransaction", m_pConnection->GetLastError());
  return false;
}

bool RUXDatabaseInterface::CommitTransation() {
  if (!IsUsable()) return false;
  if (m_pConnection->CommitTrans()) return true;
  ReportComError("CommitTransation", m_pConnection->GetLastError());
  return false;
}

bool RUXDatabaseInterface::RollBackTransaction() {
  if (!IsUsable()) return false;
  if (m_pConnection->Cancel() && m_pConnection->RollbackTrans()) return true;
  ReportComError("RollBackTransaction", m_pConnection->GetLastError());
  return false;
}

bool RUXDatabaseInterface::ExecuteQuery(std::string sql) {
  if (!IsUsable()) return false;
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection->Execute(sql, &recordset)) {
    ReportQueryError("ExecuteQuery", m_pConnection->GetLastError(), sql);
    return false;
  }
  m_pRecordset = std::move(recordset);
  return true;
}

bool RUXDatabaseInterface::ExecuteSQLQuery(std::vector<std::string>& statements) {
  if (!IsUsable()) return false;
  m_pConnection->SetCursorLocation(db::CursorLocation::Client);
  bool ok = true;
  for (const auto& statement : statements) {
    if (!m_pConnection->Execute(statement)) {
      ReportQueryError("ExecuteSQLQuery", m_pConnection->GetLastError(), statement);
      ok = false;
      break;
    }
  }
  statements.clear();
  return ok;
}

bool RUXDatabaseInterface::ExecuteForFieldValue(const std::string& query, const std::string& column,
                                                std::string& value) {
  bool opened = OpenConnection();
  bool result = false;
  db::Error error;
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection || !m_pConnection->Execute(query, &recordset)) {
    error = m_pConnection ? m_pConnection->GetLastError() : db::MakeError(db::kErrObjectClosed, "");
  } else {
    m_pRecordset = recordset;
    db::Value field;
    std::string text;
    if (!recordset->GetValue(column, &field)) {
      error = recordset->GetLastError();
    } else if (!field.ToText(&text)) {
      error = db::MakeError(db::kErrTypeMismatch, "");  // a null has no text
    } else {
      value = text;
      result = true;
      if (!recordset->Close()) error = recordset->GetLastError();
    }
  }
  if (error.code != 0) ReportQueryError("ExecuteForFieldValue", error, query);
  if (opened) CloseConnection();
  return result;
}

int32_t RUXDatabaseInterface::ExecuteForIntValue(const std::string& query, const std::string& column) {
  std::string text;
  if (!ExecuteForFieldValue(query, column, text)) return 0;
  return LeadingInteger(text);
}

AdoRecordSet RUXDatabaseInterface::ExeGetRecordSet(const std::string& query) {
  AdoRecordSet neverOpened;
  if (!IsUsable()) return neverOpened;
  m_pConnection->SetCursorLocation(db::CursorLocation::Client);  // the record count is known at once
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection->Execute(query, &recordset)) {
    ReportQueryError("ExeGetRecordSet", m_pConnection->GetLastError(), query);
    return neverOpened;
  }
  return AdoRecordSet(recordset);
}

bool RUXDatabaseInterface::ExecuteQuery(const std::string& sql, const std::vector<db::Parameter>& params) {
  if (!IsUsable()) return false;
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection->Execute(sql, params, &recordset)) {
    ReportQueryError("ExecuteQuery", m_pConnection->GetLastError(), sql);
    return false;
  }
  m_pRecordset = std::move(recordset);
  return true;
}

AdoRecordSet RUXDatabaseInterface::ExeGetRecordSet(const std::string& query, const std::vector<db::Parameter>& params) {
  AdoRecordSet neverOpened;
  if (!IsUsable()) return neverOpened;
  m_pConnection->SetCursorLocation(db::CursorLocation::Client);
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection->Execute(query, params, &recordset)) {
    ReportQueryError("ExeGetRecordSet", m_pConnection->GetLastError(), query);
    return neverOpened;
  }
  return AdoRecordSet(recordset);
}

int32_t RUXDatabaseInterface::OpenAndGetRecordSet(const std::string& query, AdoRecordSet& recordSet,
                                                  bool keepSeveral) {
  if (!OpenConnection()) return 0;
  recordSet = ExeGetRecordSet(query);
  int32_t count = recordSet.GetRecordCount();
  if (count == 0 || (count > 1 && !keepSeveral)) {
    recordSet.Close();
    CloseConnection();
  }
  return count;
}

void RUXDatabaseInterface::CloseConnectionAndSet(AdoRecordSet& recordSet) {
  recordSet.Close();
  CloseConnection();
}

std::string RUXDatabaseInterface::GetSqlServerDatabaseParameters() {
  m_sDatabaseName = kProductDatabase;
  SettingsFile file;
  if (!file.Open(ManagementSettingsPath("database.props"))) {
    if (m_eService == DatabaseService::Tools) return "";
    throw CWOLKException(FileOpenFailed, file.GetOsError());
  }
  std::string host, instance, key, value;
  bool hasKey = false;
  while (file.ReadLine(&key, &value, &hasKey)) {
    if (!hasKey) continue;
    if (key == "dv.Database.hostName") host = value;
    else if (key == "dv.Database.instance") instance = value;
    else if (key == "dv.Database.username") SetSchemaUser(TextAfterSeparator(value));
  }
  if (instance.size() > host.size() + 2) host += "\\" + TextAfterSeparator(instance);
  m_sHostName = host;
  return "Provider=sqloledb;Data Source=" + ConnectionValue(host) + ";Initial Catalog=" +
         ConnectionValue(m_sDatabaseName) + ";Integrated Security=SSPI";
}

std::string RUXDatabaseInterface::GetOracleDatabaseParameters() {
  LogDetail(kSubject, "GetOracleDatabaseParameters started");
  SettingsFile file;
  if (!file.Open(platform::paths::Join(GetExtensionBase(), "\\tavdatabase.props"))) {
    if (m_eService == DatabaseService::Engine) LogDetail("TAVInstallDir", "file not opened");
    return "";
  }
  std::string key, value;
  bool hasKey = false;
  while (file.ReadLine(&key, &value, &hasKey)) {
    if (!hasKey) continue;
    if (key == "tav.Database.username") SetSchemaUser(value);
    else if (key == "tav.Database.databaseName") m_sDatabaseName = value;
  }
  std::string password = GetPassword();
  LogDetail(kSubject, "GetOracleDatabaseParameters finished");
  return "Provider=OraOLEDB.Oracle;User ID=" + ConnectionValue(GetSchemaUser()) + ";Password=" +
         ConnectionValue(password) + ";Data Source=" + ConnectionValue(m_sDatabaseName);
}

std::string RUXDatabaseInterface::GetPassword() {
  LogDetail(kSubject, "GetPassword()");
  {
    // Only the settings file's presence counts here.
    SettingsFile file;
    if (!file.Open(ManagementSettingsPath("database.props"))) {
      if (m_eService == DatabaseService::Tools) return "";
      throw CWOLKException(FileOpenFailed, file.GetOsError());
    }
  }
  std::string output;
  if (!RunToolForOutput("hostname", {}, &output)) return "";
  std::string hostName = FirstLineWithoutBlanks(output);
  if (!RunToolForOutput("qepassword", PasswordKeyArguments(hostName), &output)) return "";
  std::string keyText = WithoutBlanks(output);
  if (!RunToolForOutput("qepassword", PasswordLookupArguments(kPasswordStoreKey, keyText), &output)) return "";
  std::string password = FirstLineWithoutBlanks(output);
  LogDetail(kSubject, "password extracted");
  return password;
}

int32_t RUXDatabaseInterface::GetQueryTimeout() { return ReadQueryTimeoutFile(); }

void RUXDatabaseInterface::ReportComError(const std::string& operation, const db::Error& error) {
  ComErrorText text = DescribeComError(error);
  m_sErrorOperation = operation;
  m_iErrorNumber = text.iNumber;
  m_sErrorMessage = text.sMessage;
  m_sErrorDescription = text.sDescription;
  LogComError(operation, m_iErrorNumber, m_sErrorMessage, m_sErrorDescription);
}

void RUXDatabaseInterface::ReportQueryError(const std::string& operation, const db::Error& error,
                                            const std::string& sql) {
  ComErrorText text = DescribeComError(error);
  m_sErrorOperation = operation;
  m_iErrorNumber = text.iNumber;
  m_sErrorMessage = text.sMessage;
  m_sErrorDescription = text.sDescription;
  LogQueryError(operation, m_iErrorNumber, m_sErrorMessage, m_sErrorDescription, sql);
}

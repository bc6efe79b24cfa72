/*
 * Separates a one-time set-up from many short uses. OpenGlobalConnection fills the single
 * ClassValues object behind Values, and OpenConnection reads the connection string, database name
 * and query time-out back from it, so these must be set before other objects can connect.
 * ExecuteQuery, ExecuteSQLQuery and ExecuteForFieldValue open and close around their own work,
 * whereas ExeGetRecordSet uses a connection the caller has opened. The two parameter overrides
 * turn the properties file into a connection string. The service passed to the constructor selects
 * the connection time-outs and whether GetPassword logs its steps.
 */
#include "foundation/zr7_database_interface.h"

#include "foundation/log.h"
#include "foundation/management_settings.h"

namespace db = platform::database;

namespace {

constexpr const char* kSubject = "ZR7DatabaseInterface";
constexpr const char* kPasswordStoreKey = "EOBibgsSobudkar";
constexpr long kConnectionTimeout = 30;
constexpr long kToolsGlobalConnectionTimeout = 60;

// The error of an operation that needs a connection when none was ever made.
db::Error NoConnectionError() { return db::MakeError(db::kErrObjectClosed, "Operation is not allowed when the object is closed."); }

}  // namespace

ZR7DatabaseInterface::ZR7DatabaseInterface(DatabaseService service)
    : DatabaseInterfaceBase(service, kSubject, "ZR7 ", Values()) {}

ZR7DatabaseInterface::~ZR7DatabaseInterface() = default;

DatabaseInterfaceBase::ClassValues& ZR7DatabaseInterface::Values() {
  // Built at the first call and then shared by every object, so it is ready even when the
  // constructor hands it to the base class.
  static ClassValues values;
  return values;
}

void ZR7DatabaseInterface::SetGlobalConnectionString(const std::string& text) { Values().SetConnectionString(text); }

std::string ZR7DatabaseInterface::GetGlobalConnectionString() { return Values().GetConnectionString(); }

void ZR7DatabaseInterface::SetGlobalDatabaseName(const std::string& name) { Values().SetDatabaseName(name); }

void ZR7DatabaseInterface::SetGlobalQueryTimeout(int32_t seconds) { Values().SetQueryTimeout(seconds); }

int32_t ZR7DatabaseInterface::GetGlobalQueryTimeout() { return Values().GetQueryTimeout(); }

bool ZR7DatabaseInterface::OpenGlobalConnection() {
  // Has to run first, since the connection string read below is one of the values it stores. The
  // result is the query time-out; the time allowed for connecting is chosen separately, 60 for
  // Tools and 30 for the engine.
  int32_t timeout = StoreClassValues();
  bool tools = m_eService == DatabaseService::Tools;
  if (OpenNewConnection(GetGlobalConnectionString(), timeout,
                        tools ? kToolsGlobalConnectionTimeout : kConnectionTimeout))
    return true;
  ReportComError("ZR7 OpenGlocalConnection", m_pConnection->GetLastError());
  return false;
}

bool ZR7DatabaseInterface::OpenConnection() {
  int32_t timeout = GetGlobalQueryTimeout();
  // The same call also fills in this object's own database name.
  std::string connection = Values().GetConnectionString(&m_sDatabaseName);
  bool tools = m_eService == DatabaseService::Tools;
  if (OpenNewConnection(connection, timeout, tools ? kProviderConnectionTimeout : kConnectionTimeout)) {
    ReportOpen("ZR7 OpenConnection", nullptr);
    return true;
  }
  ReportOpen("ZR7 OpenConnection", &m_pConnection->GetLastError());
  return false;
}

bool ZR7DatabaseInterface::ExecuteQuery(const std::string& sql) {
  OpenConnection();  // a failed open fails the statement, which reports it
  bool ok = ExecuteOnConnection(sql);
  // The statement's result was saved before closing, so the caller learns how the statement went,
  // not how the close did.
  CloseConnection();
  return ok;
}

bool ZR7DatabaseInterface::ExecuteSQLQuery(const std::vector<std::string>& statements) {
  OpenConnection();
  bool ok = ExecuteEachOnConnection(statements, true);
  CloseConnection();
  return ok;
}

bool ZR7DatabaseInterface::ExecuteForFieldValue(const std::string& query, const std::string& column,
                                                std::vector<std::string>& values) {
  return ExecuteForFieldValue(query, {}, column, values);
}

// Every step puts its failure into the one local error, and a code of 0 at the end is the only
// test for success. Values read before a failure stay in the list, so a caller must look at the
// result before treating it as complete.
bool ZR7DatabaseInterface::ExecuteForFieldValue(const std::string& query, const std::vector<db::Parameter>& params,
                                                const std::string& column, std::vector<std::string>& values) {
  values.clear();
  bool opened = OpenConnection();
  // The loop below runs by record count, so the client cursor is requested before the query is
  // executed. The success path sets it back to Server.
  m_pConnection->SetCursorLocation(db::CursorLocation::Client);
  std::shared_ptr<db::Recordset> recordset;
  db::Error error;
  long count = 0;
  if (!m_pConnection->Execute(query, params, &recordset)) {
    error = m_pConnection->GetLastError();
  } else if (m_pRecordset = recordset; !recordset->GetRecordCount(&count)) {
    // The condition above first keeps the record set in the object and then asks for its count, so
    // this branch means the query ran but the count failed.
    error = recordset->GetLastError();
  } else {
    // Stops at the first record that can't be read or moved past. With a count of 0 the loop is
    // skipped and the call succeeds with an empty list.
    for (long i = 0; i < count && error.code == 0; ++i) {
      std::string text;
      if (FieldText(*recordset, column, &text, &error)) values.push_back(text);
      if (error.code == 0 && !recordset->MoveNext()) error = recordset->GetLastError();
    }
    if (error.code == 0 && !recordset->Close()) error = recordset->GetLastError();
  }
  if (error.code == 0) {
    m_pConnection->SetCursorLocation(db::CursorLocation::Server);
    if (opened) CloseConnection();
    return true;
  }
  // The error was copied out of the connection or record set earlier, so closing first doesn't
  // lose what is reported next.
  if (opened) CloseConnection();
  ReportQueryError("ZR7 ExecuteForFieldValue", error, query);
  return false;
}

AdoRecordSet ZR7DatabaseInterface::ExeGetRecordSet(const std::string& query) {
  // Unlike the methods above, this one doesn't open a connection itself. Without one it reports
  // the closed-object error and returns a record set that was never opened.
  if (!m_pConnection) {
    ReportQueryError("ZR7 ExeGetRecordSet", NoConnectionError(), query);
    return AdoRecordSet();
  }
  return RecordSetOnConnection(query);
}

std::string ZR7DatabaseInterface::GetSqlServerDatabaseParameters() {
  SettingsFile file;
  if (!OpenDatabaseProps(file)) return "";
  std::string databaseName, host, instance, key, value;
  bool hasKey = false;
  while (file.ReadLine(&key, &value, &hasKey)) {
    if (!hasKey) continue;
    // One assignment serves both uses: the name goes to the class-wide values and into the
    // connection string built below. If a key occurs twice, the later line wins.
    if (key == "dv.Database.databaseName") SetGlobalDatabaseName(databaseName = value);
    else if (key == "dv.Database.hostName") host = value;
    else if (key == "dv.Database.instance") instance = value;
  }
  return SqlServerConnection(host, instance, databaseName);
}

// Takes the database name and the administrator's name from the file, but the password from the
// password store. The user name is kept in the object, so one given through SetUserName remains
// when the file has no adminUser line.
std::string ZR7DatabaseInterface::GetOracleDatabaseParameters() {
  SettingsFile file;
  if (!OpenDatabaseProps(file)) return "";
  std::string databaseName, key, value;
  bool hasKey = false;
  while (file.ReadLine(&key, &value, &hasKey)) {
    if (!hasKey) continue;
    if (key == "dv.Database.databaseName") SetGlobalDatabaseName(databaseName = value);
    else if (key == "dv.Database.adminUser") m_sUserName = value;
  }
  std::string password = GetPassword();
  return OracleConnection(m_sUserName, password, databaseName);
}

std::string ZR7DatabaseInterface::GetPassword() {
  bool tools = m_eService == DatabaseService::Tools;
  if (tools) LogDetail(kSubject, "GetPassword()");
  std::string password;
  if (!PasswordFromStore(kPasswordStoreKey, PasswordKeyLines::FirstUnlessLeadingBreak, &password)) return "";
  // Reached only after a successful lookup, so a Tools log with the first line but not this one
  // points to the password store.
  if (tools) LogDetail(kSubject, "password extracted");
  return password;
}

/*
 * Opens database connections and runs queries on them, reporting failures to the log. Each object
 * has its own connection, while the connection string, schema user and query timeout are class
 * values shared by the objects. The single-value methods open a connection when there is none and
 * close only what they opened; OpenAndGetRecordSet may leave its connection open for the caller to
 * end with CloseConnectionAndSet. The parameter readers build a connection text from a settings
 * file and set the shared schema user on the way.
 */
#include "foundation/rux_database_interface.h"

#include <climits>
#include <cstdlib>

#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/management_settings.h"
#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"

namespace db = platform::database;

namespace {

constexpr const char* kSubject = "RUXDatabaseInterface";
constexpr const char* kProductDatabase = "TAV_v3_0";
constexpr const char* kPasswordStoreKey = "QeTAVPassword";
constexpr long kConnectionTimeout = 60;

// Leading white space, an optional sign and the digits up to the first other character.
int32_t LeadingInteger(const std::string& text) {
  // Without digits strtoll gives 0, and on overflow it stops at the limits of long long, so the
  // cuts below hold for a number of any length: "3000000000" becomes 2147483647.
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

RUXDatabaseInterface::RUXDatabaseInterface(DatabaseService service)
    : DatabaseInterfaceBase(service, kSubject, "", Values()) {}

RUXDatabaseInterface::~RUXDatabaseInterface() = default;

DatabaseInterfaceBase::ClassValues& RUXDatabaseInterface::Values() {
  // Built at the first call, which may come from a constructor that passes it to the base class
  // before the object itself is complete. The static setters and getters reach the same values
  // without an object.
  static ClassValues values;
  return values;
}

void RUXDatabaseInterface::SetGlobalConnectionString(const std::string& text) { Values().SetConnectionString(text); }

std::string RUXDatabaseInterface::GetGlobalConnectionString() { return Values().GetConnectionString(); }

void RUXDatabaseInterface::SetSchemaUser(const std::string& user) { Values().SetSchemaUser(user); }

std::string RUXDatabaseInterface::GetSchemaUser() { return Values().GetSchemaUser(); }

void RUXDatabaseInterface::SetGlobalQueryTimeout(int32_t seconds) { Values().SetQueryTimeout(seconds); }

int32_t RUXDatabaseInterface::GetGlobalQueryTimeout() { return Values().GetQueryTimeout(); }

bool RUXDatabaseInterface::OpenGlobalConnection() {
  // Runs before the connection string is fetched from the class values for the open below.
  int32_t timeout = StoreClassValues();
  if (OpenNewConnection(GetGlobalConnectionString(), timeout, kConnectionTimeout)) return true;
  // This line is left out for the Tools service and while failures are not logged; ReportComError
  // is called in either case.
  if (m_eService != DatabaseService::Tools && AreFailuresLogged()) LogDetail(kSubject, "OpenGlobalConnection failed");
  ReportComError("OpenGlocalConnection", m_pConnection->GetLastError());
  return false;
}

bool RUXDatabaseInterface::OpenConnection() {
  int32_t timeout = GetGlobalQueryTimeout();
  // False also means that the object was connected already, which is not reported. Callers
  // therefore take true as "opened by this call, so this call closes it".
  if (m_bConnected) return false;
  if (OpenNewConnection(GetGlobalConnectionString(), timeout, kConnectionTimeout)) {
    ReportOpen("OpenConnection", nullptr);
    return true;
  }
  ReportOpen("OpenConnection", &m_pConnection->GetLastError());
  return false;
}

bool RUXDatabaseInterface::ExecuteQuery(std::string sql) { return HasConnection() && ExecuteOnConnection(sql); }

bool RUXDatabaseInterface::ExecuteQuery(const std::string& sql, const std::vector<db::Parameter>& params) {
  return HasConnection() && ExecuteOnConnection(sql, params);
}

bool RUXDatabaseInterface::ExecuteSQLQuery(std::vector<std::string>& statements) {
  // Without a connection the caller's statements stay in the list; once they have been tried it is
  // emptied, whether they succeeded or not.
  if (!HasConnection()) return false;
  bool ok = ExecuteEachOnConnection(statements, false);
  statements.clear();
  return ok;
}

bool RUXDatabaseInterface::ExecuteForFieldValue(const std::string& query, const std::string& column,
                                                std::string& value) {
  // Only decides about closing at the end: a connection that was open before the call stays open.
  bool opened = OpenConnection();
  bool result = false;
  db::Error error;
  std::shared_ptr<db::Recordset> recordset;
  if (!m_pConnection || !m_pConnection->Execute(query, &recordset)) {
    error = m_pConnection ? m_pConnection->GetLastError() : db::MakeError(db::kErrObjectClosed, "");
  } else {
    m_pRecordset = recordset;
    std::string text;
    if (FieldText(*recordset, column, &text, &error)) {
      // Assigned only here, so after a failure the caller's value is what it was before.
      value = text;
      result = true;
      // A failed close is reported below, but the value already read still counts as a success.
      if (!recordset->Close()) error = recordset->GetLastError();
    }
  }
  if (error.code != 0) ReportQueryError("ExecuteForFieldValue", error, query);
  if (opened) CloseConnection();
  return result;
}

int32_t RUXDatabaseInterface::ExecuteForIntValue(const std::string& query, const std::string& column) {
  std::string text;
  // A failed query, a text without leading digits and a stored 0 all give 0; callers that must
  // tell them apart need ExecuteForFieldValue.
  if (!ExecuteForFieldValue(query, column, text)) return 0;
  return LeadingInteger(text);
}

AdoRecordSet RUXDatabaseInterface::ExeGetRecordSet(const std::string& query) {
  if (!HasConnection()) return AdoRecordSet();
  return RecordSetOnConnection(query);
}

AdoRecordSet RUXDatabaseInterface::ExeGetRecordSet(const std::string& query, const std::vector<db::Parameter>& params) {
  if (!HasConnection()) return AdoRecordSet();
  return RecordSetOnConnection(query, params);
}

AdoRecordSet RUXDatabaseInterface::ExeGetForwardRecordSet(const std::string& query,
                                                         const std::vector<db::Parameter>& params) {
  if (!HasConnection()) return AdoRecordSet();
  return ForwardRecordSetOnConnection(query, params);
}

// Needs an object that is not connected, since OpenConnection refuses a connected one and the
// result is then 0 with the query not run. When the set is left open, the caller must close both
// it and the connection.
int32_t RUXDatabaseInterface::OpenAndGetRecordSet(const std::string& query, AdoRecordSet& recordSet,
                                                  bool keepSeveral) {
  if (!OpenConnection()) return 0;
  recordSet = ExeGetRecordSet(query);
  int32_t count = recordSet.GetRecordCount();
  // With keepSeveral false, 3 rows are closed here and 3 is still returned, so the count alone
  // does not show that the set can be read. A negative count passes this test and leaves
  // everything open.
  if (count == 0 || (count > 1 && !keepSeveral)) {
    recordSet.Close();
    CloseConnection();
  }
  return count;
}

int32_t RUXDatabaseInterface::OpenAndGetRecordSet(const std::string& query, const std::vector<db::Parameter>& params,
                                                  AdoRecordSet& recordSet, bool keepSeveral) {
  if (!OpenConnection()) return 0;
  recordSet = RecordSetOnConnection(query, params);
  // A query that gave no open set ends here as 0, before a count is asked of it.
  if (!recordSet.IsOpen()) {
    CloseConnection();
    return 0;
  }
  int32_t count = recordSet.GetRecordCount();
  if (count == 0 || (count > 1 && !keepSeveral)) {
    recordSet.Close();
    CloseConnection();
  }
  return count;
}

std::string RUXDatabaseInterface::ExecuteForFieldValue(const std::string& query, const std::vector<db::Parameter>& params,
                                                       const std::string& column, bool* pFailed) {
  const bool opened = OpenConnection();
  // Stays true when there is no connection or the query fails, and is cleared once the query has
  // run; through pFailed the caller can tell an empty value from a failure.
  bool failed = true;
  std::string text;
  if (HasConnection()) {
    // Set before the query runs, as the field is read only if the record count is above 0, and a
    // client-side cursor can tell that count.
    m_pConnection->SetCursorLocation(db::CursorLocation::Client);
    std::shared_ptr<db::Recordset> recordset;
    if (!m_pConnection->Execute(query, params, &recordset)) {
      ReportQueryError("ExecuteForFieldValue", m_pConnection->GetLastError(), query);
    } else {
      m_pRecordset = recordset;
      failed = false;
      long count = 0;
      db::Value field;
      // No record, an unknown column or a null: the empty text, and not a failure.
      if (recordset->GetRecordCount(&count) && count > 0 && recordset->GetValue(column, &field) &&
          !field.ToText(&text))
        text.clear();
      recordset->Close();
    }
  }
  if (opened) CloseConnection();
  if (pFailed) *pFailed = failed;
  return text;
}

void RUXDatabaseInterface::CloseConnectionAndSet(AdoRecordSet& recordSet) {
  // The set was opened on this connection, so it is closed first.
  recordSet.Close();
  CloseConnection();
}

std::string RUXDatabaseInterface::GetSqlServerDatabaseParameters() {
  // The database name is fixed here and not taken from the file, unlike in the Oracle case; it is
  // set even when the file cannot be opened.
  m_sDatabaseName = kProductDatabase;
  SettingsFile file;
  if (!OpenDatabaseProps(file)) return "";
  std::string host, instance, key, value;
  bool hasKey = false;
  // Other keys are passed over, and of a key that occurs twice the last value wins. The user name
  // goes into the class values, so it changes for other objects too.
  while (file.ReadLine(&key, &value, &hasKey)) {
    if (!hasKey) continue;
    if (key == "dv.Database.hostName") host = value;
    else if (key == "dv.Database.instance") instance = value;
    else if (key == "dv.Database.username") SetSchemaUser(TextAfterSeparator(value));
  }
  return SqlServerConnection(host, instance, m_sDatabaseName);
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
  // The password is not among the keys read above; it comes from the password store.
  std::string password = GetPassword();
  LogDetail(kSubject, "GetOracleDatabaseParameters finished");
  // The user is read back from the class values, so a file without a user name leaves the one set
  // earlier in use.
  return OracleConnection(GetSchemaUser(), password, m_sDatabaseName);
}

std::string RUXDatabaseInterface::GetPassword() {
  LogDetail(kSubject, "GetPassword()");
  {
    // Only the settings file's presence counts here.
    SettingsFile file;
    // The file is closed again at the end of this block, before the store is asked.
    if (!OpenDatabaseProps(file)) return "";
  }
  std::string password;
  if (!PasswordFromStore(kPasswordStoreKey, PasswordKeyLines::All, &password)) return "";
  // Logs that a password was found, not its text.
  LogDetail(kSubject, "password extracted");
  return password;
}

// Access to the management server's own database (its devices, their names and the status
// rows published there), found through the management server's "database.props". Shaped
// like RUXDatabaseInterface: OpenGlobalConnection, run once at service start on the global
// object, keeps the connection string, the database name and the command time-out
// class-wide; every other use builds a local object that opens, works, closes and is
// destroyed. Errors are caught here, kept as the object's last error and logged under
// "ZR7 " and the operation's name; no connection string, password or key text reaches the
// log or an error text.
// An object belongs to the one thread that made it; the class-wide texts are read and
// written under ZR7ConnectionLock, held only for the copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ado_record_set.h"
#include "foundation/database_support.h"
#include "platform/database/connection.h"
#include "platform/database/error.h"
#include "platform/database/recordset.h"

class ZR7DatabaseInterface {
 public:
  // The Tools service builds its objects with DatabaseService::Tools.
  explicit ZR7DatabaseInterface(DatabaseService service = DatabaseService::Engine);
  ~ZR7DatabaseInterface();
  ZR7DatabaseInterface(const ZR7DatabaseInterface&) = delete;
  ZR7DatabaseInterface& operator=(const ZR7DatabaseInterface&) = delete;

  // Works out and stores the class-wide values, then opens this object's connection. The
  // engine's form throws CWOLKException FileOpenFailed when "globalsettings.props" or
  // "database.props" cannot be opened.
  bool OpenGlobalConnection();
  // A new connection from the class-wide values at every call (a previous one is dropped).
  bool OpenConnection();
  bool CloseConnection();  // false without a log line when no open was ever tried
  bool BeginTransaction();
  bool CommitTransation();
  bool RollBackTransaction();

  // These three open and close by themselves. ExecuteSQLQuery runs the list in order and
  // stops at the first failing statement (logged with it).
  bool ExecuteQuery(const std::string& sql);
  bool ExecuteSQLQuery(const std::vector<std::string>& statements);
  // The named column of every record, converted to text, in `values`. True only when the
  // whole list was read; false when the query failed or a record could not be read (a null
  // among them), `values` then holding the records before the failing one.
  bool ExecuteForFieldValue(const std::string& query, const std::string& column,
                            std::vector<std::string>& values);
  // The query's result on the connection the caller opened; a never-opened record set when
  // the query fails (logged).
  AdoRecordSet ExeGetRecordSet(const std::string& query);

  std::string GetSqlServerDatabaseParameters();
  std::string GetOracleDatabaseParameters();
  // The administrator's password from the password-store tool; empty when it cannot be had.
  std::string GetPassword();
  int32_t GetQueryTimeout();

  void ReportComError(const std::string& operation, const platform::database::Error& error);
  void ReportQueryError(const std::string& operation, const platform::database::Error& error,
                        const std::string& sql);

  void SetDatabaseName(const std::string& name) { m_sDatabaseName = name; }
  const std::string& GetDatabaseName() const { return m_sDatabaseName; }
  void SetUserName(const std::string& name) { m_sUserName = name; }
  const std::string& GetUserName() const { return m_sUserName; }
  void SetHostName(const std::string& name) { m_sHostName = name; }
  const std::string& GetHostName() const { return m_sHostName; }

  // The last error: number (the code's lowest 8 bits), operation, message and description.
  int32_t GetErrorNumber() const { return m_iErrorNumber; }
  const std::string& GetErrorOperation() const { return m_sErrorOperation; }
  const std::string& GetErrorMessage() const { return m_sErrorMessage; }
  const std::string& GetErrorDescription() const { return m_sErrorDescription; }

  static void SetGlobalConnectionString(const std::string& text);
  static std::string GetGlobalConnectionString();  // a copy
  static void SetGlobalDatabaseName(const std::string& name);
  static void SetGlobalQueryTimeout(int32_t seconds);
  static int32_t GetGlobalQueryTimeout();

 private:
  bool OpenNewConnection(const std::string& connectionString, int32_t queryTimeout, long connectionTimeout);

  DatabaseService m_eService;
  std::unique_ptr<platform::database::Connection> m_pConnection;  // a new one at every open
  std::shared_ptr<platform::database::Recordset> m_pRecordset;    // of the last execution
  std::string m_sDatabaseName;
  std::string m_sUserName;
  std::string m_sHostName;
  int32_t m_iErrorNumber = 0;
  std::string m_sErrorOperation;
  std::string m_sErrorMessage;
  std::string m_sErrorDescription;
};

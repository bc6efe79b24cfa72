// Access to the management server's own database (its devices, their names and the status
// rows published there), found through the management server's "database.props". Shaped
// like RUXDatabaseInterface: OpenGlobalConnection, run once at service start on the global
// object, keeps the connection string, the database name and the command time-out
// class-wide; every other use builds a local object that opens, works, closes and is
// destroyed. Errors are caught here, kept as the object's last error and logged under
// "ZR7 " and the operation's name; no connection string, password or key text reaches the
// log or an error text.
// An object belongs to the one thread that made it; the class-wide values serve every thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ado_record_set.h"
#include "foundation/database_interface_base.h"
#include "foundation/database_support.h"

class ZR7DatabaseInterface : public DatabaseInterfaceBase {
 public:
  // The Tools service builds its objects with DatabaseService::Tools.
  explicit ZR7DatabaseInterface(DatabaseService service = DatabaseService::Engine);
  ~ZR7DatabaseInterface() override;

  // Works out and stores the class-wide values, then opens this object's connection. The
  // engine's form throws CWOLKException FileOpenFailed when "globalsettings.props" or
  // "database.props" cannot be opened.
  bool OpenGlobalConnection();
  // A new connection from the class-wide values at every call (a previous one is dropped).
  // CloseConnection and the transactions answer false without a log line when no open was
  // ever tried.
  bool OpenConnection();

  // These three open and close by themselves. ExecuteSQLQuery runs the list in order and
  // stops at the first failing statement (logged with it).
  bool ExecuteQuery(const std::string& sql);
  bool ExecuteSQLQuery(const std::vector<std::string>& statements);
  // The named column of every record, converted to text, in `values`. True only when the
  // whole list was read; false when the query failed or a record could not be read (a null
  // among them), `values` then holding the records before the failing one.
  bool ExecuteForFieldValue(const std::string& query, const std::string& column,
                            std::vector<std::string>& values);
  // The same with values bound in order to the statement's "?" markers.
  bool ExecuteForFieldValue(const std::string& query, const std::vector<platform::database::Parameter>& params,
                            const std::string& column, std::vector<std::string>& values);
  // The query's result on the connection the caller opened; a never-opened record set when
  // the query fails (logged).
  AdoRecordSet ExeGetRecordSet(const std::string& query);

  std::string GetSqlServerDatabaseParameters() override;
  std::string GetOracleDatabaseParameters() override;
  // The administrator's password from the password-store tool; empty when it cannot be had.
  std::string GetPassword();

  void SetUserName(const std::string& name) { m_sUserName = name; }
  const std::string& GetUserName() const { return m_sUserName; }

  static void SetGlobalConnectionString(const std::string& text);
  static std::string GetGlobalConnectionString();  // a copy
  static void SetGlobalDatabaseName(const std::string& name);
  static void SetGlobalQueryTimeout(int32_t seconds);
  static int32_t GetGlobalQueryTimeout();

 private:
  static ClassValues& Values();
  bool HasConnection() const override { return m_pConnection != nullptr; }

  std::string m_sUserName;
};

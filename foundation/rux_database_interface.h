// The only access to the product database (SQL Server or Oracle, as the management server's
// "dbType" says), through the database stand-in. OpenGlobalConnection, run once at service
// start on the one global object, works out the connection string, the database user and
// the command time-out and keeps them class-wide; every other use builds a local object that
// opens its own connection from them, works, closes and is destroyed. Errors of the database
// are caught here, kept as the object's last error, logged once and answered as false, 0, an
// unchanged out value or a never-opened record set; no connection string, password or key
// text reaches the log or an error text.
// An object belongs to the one thread that made it; the class-wide values serve every thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ado_record_set.h"
#include "foundation/database_interface_base.h"
#include "foundation/database_support.h"
#include "platform/database/value.h"

class RUXDatabaseInterface : public DatabaseInterfaceBase {
 public:
  // The Tools service builds its objects with DatabaseService::Tools.
  explicit RUXDatabaseInterface(DatabaseService service = DatabaseService::Engine);
  ~RUXDatabaseInterface() override;
  // Another interface on this one's open connection: the static-analysis report hands its
  // connection to the steps that read for it this way. Destroying the copy closes nothing.
  RUXDatabaseInterface(const RUXDatabaseInterface& other) = default;
  RUXDatabaseInterface& operator=(const RUXDatabaseInterface&) = delete;

  // Works out and stores the class-wide values, then opens this object's connection (kept
  // open for the life of the global object). The engine's form throws CWOLKException
  // FileOpenFailed when a settings file of the management server cannot be opened.
  bool OpenGlobalConnection();
  // False at once when already connected; false with a logged error when the open fails.
  // CloseConnection, the transactions and the statements below answer false without a log
  // line when not connected.
  bool OpenConnection();

  // Statements on the connection the caller opened. ExecuteSQLQuery runs the list in order,
  // stops at the first failing statement (logged with it) and empties the list in either
  // case.
  bool ExecuteQuery(std::string sql);
  bool ExecuteSQLQuery(std::vector<std::string>& statements);
  // One value of the first record, converted to text; opens and closes by itself unless the
  // connection was already open. False (value unchanged, error logged with the query) when
  // there is no record, the column is unknown or the value is null.
  bool ExecuteForFieldValue(const std::string& query, const std::string& column, std::string& value);
  // The value's leading decimal integer; 0 when it cannot be read.
  int32_t ExecuteForIntValue(const std::string& query, const std::string& column);
  // The query's result on the caller's open connection; a never-opened record set when not
  // connected or when the query fails (logged).
  AdoRecordSet ExeGetRecordSet(const std::string& query);
  // The same two with values bound in order to the statement's "?" markers, for texts from
  // outside (a page request, the management server's data): they never become part of the
  // statement, and the log names the statement only.
  bool ExecuteQuery(const std::string& sql, const std::vector<platform::database::Parameter>& params);
  AdoRecordSet ExeGetRecordSet(const std::string& query, const std::vector<platform::database::Parameter>& params);
  // The same for a reader that only moves forward (the reports): the record set holds the
  // records of its cache alone, so memory stays the same however long the result. It cannot
  // count (GetRecordCount answers -1: test IsOpen for a failed query), page or move back,
  // and it closes with the connection.
  AdoRecordSet ExeGetForwardRecordSet(const std::string& query,
                                      const std::vector<platform::database::Parameter>& params);
  // Opens, runs the query and answers the record count. With no record, or several and
  // keepSeveral false, record set and connection are closed again; otherwise both stay open
  // for the caller. 0 without running anything when the open is refused or fails.
  int32_t OpenAndGetRecordSet(const std::string& query, AdoRecordSet& recordSet, bool keepSeveral);
  // The same with values bound in order to the statement's "?" markers. A failing statement
  // (logged with it) closes the connection and answers 0.
  int32_t OpenAndGetRecordSet(const std::string& query, const std::vector<platform::database::Parameter>& params,
                              AdoRecordSet& recordSet, bool keepSeveral);
  // The Tools service's form: the column of the first record as text, with values bound to
  // the statement; opens and closes by itself unless the connection was already open. The
  // empty text for no record, a null, an unknown column or a failing statement (logged);
  // *pFailed, when given, tells a failing statement or connection from a missing row.
  std::string ExecuteForFieldValue(const std::string& query, const std::vector<platform::database::Parameter>& params,
                                   const std::string& column, bool* pFailed = nullptr);
  void CloseConnectionAndSet(AdoRecordSet& recordSet);

  // The connection strings of the two databases, from the settings files.
  std::string GetSqlServerDatabaseParameters() override;
  std::string GetOracleDatabaseParameters() override;
  // The product database password from the password-store tool; empty when it cannot be had.
  std::string GetPassword();

  // Class-wide values; the connection string is handed out as a copy.
  static void SetGlobalConnectionString(const std::string& text);
  static std::string GetGlobalConnectionString();
  static void SetSchemaUser(const std::string& user);
  static std::string GetSchemaUser();
  static void SetGlobalQueryTimeout(int32_t seconds);
  static int32_t GetGlobalQueryTimeout();

 private:
  static ClassValues& Values();
  bool HasConnection() const override { return m_bConnected && m_pConnection != nullptr; }
};

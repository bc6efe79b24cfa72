// What the product database's and the management server's database interfaces
// (RUXDatabaseInterface, ZR7DatabaseInterface) have in common: the connection an object
// opens and holds, its last error and how that is kept and logged, transactions and
// statements on the held connection, the settings and password-store reading, and the
// values each interface keeps once for the whole process. When a statement opens by itself,
// the time-outs, settings keys and operation names stay each interface's own.
// An object belongs to the one thread that made it. ClassValues serve every thread: the
// texts under their own lock, held only for the copy; the time-out atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ado_record_set.h"
#include "foundation/database_support.h"
#include "foundation/gate_lock.h"
#include "platform/database/connection.h"
#include "platform/database/error.h"
#include "platform/database/recordset.h"
#include "platform/database/value.h"

class SettingsFile;

class DatabaseInterfaceBase {
 public:
  virtual ~DatabaseInterfaceBase();
  DatabaseInterfaceBase& operator=(const DatabaseInterfaceBase&) = delete;

  // False without a log line while HasConnection() is false.
  bool CloseConnection();
  bool BeginTransaction();
  bool CommitTransation();
  bool RollBackTransaction();
  // The statements as one transaction of their own (begin, each in order, commit), which the
  // catalog's writer may commit together with other connections' transactions; each keeps
  // its own outcome and a failure undoes this one alone. A failing step is logged as
  // BeginTransaction, ExecuteSQLQuery (with the statement) or CommitTransation would log it;
  // *pStatementFailed tells a failing statement from a failing begin or commit. The list is
  // emptied in either case.
  bool ExecuteTransaction(std::vector<std::string>& statements, bool* pStatementFailed);

  // The connection strings of the two database kinds, from the settings files.
  virtual std::string GetSqlServerDatabaseParameters() = 0;
  virtual std::string GetOracleDatabaseParameters() = 0;
  int32_t GetQueryTimeout();

  // False: a failure is still kept as the last error but not logged, for a retry whose
  // failure was logged before (WriteRetryLog). True until set.
  void SetFailuresLogged(bool logged) { m_bFailuresLogged = logged; }
  bool AreFailuresLogged() const { return m_bFailuresLogged; }
  // False: a transaction's begin the catalog refuses as read-only is kept as the last error
  // but not logged, for a caller that logs a spell of such refusals once itself. True until set.
  void SetReadOnlyBeginsLogged(bool logged) { m_bReadOnlyBeginsLogged = logged; }
  // The last error is a write the catalog refused because it is read-only.
  bool IsReadOnlyRefusal() const;

  // Keep the error as the object's last one and log it (with the statement).
  void ReportComError(const std::string& operation, const platform::database::Error& error);
  // A local connection's open, done (the error is null) or failed: the failure is kept as the
  // last error, and of a spell of failures of the interface's connections (a catalog that
  // cannot be opened while every request tries) only the first is logged, in one line, and
  // their count once a connection opens again.
  void ReportOpen(const std::string& operation, const platform::database::Error* pError);
  void ReportQueryError(const std::string& operation, const platform::database::Error& error,
                        const std::string& sql);

  void SetDatabaseName(const std::string& name) { m_sDatabaseName = name; }
  const std::string& GetDatabaseName() const { return m_sDatabaseName; }
  void SetHostName(const std::string& name) { m_sHostName = name; }
  const std::string& GetHostName() const { return m_sHostName; }

  // The last error: number (the code's lowest 8 bits), operation, message and description.
  int32_t GetErrorNumber() const { return m_iErrorNumber; }
  const std::string& GetErrorOperation() const { return m_sErrorOperation; }
  const std::string& GetErrorMessage() const { return m_sErrorMessage; }
  const std::string& GetErrorDescription() const { return m_sErrorDescription; }

 protected:
  // One interface's class-wide values: set by the global open at service start, read by the
  // local objects of every thread. Each interface has one, as a function-local static.
  class ClassValues {
   public:
    void SetConnectionString(const std::string& text);
    // A copy; with pDatabaseName, the database name copied under the same hold.
    std::string GetConnectionString(std::string* pDatabaseName = nullptr);
    void SetDatabaseName(const std::string& name);
    void SetSchemaUser(const std::string& user);
    std::string GetSchemaUser();
    void SetQueryTimeout(int32_t seconds) { m_iQueryTimeout = seconds; }
    int32_t GetQueryTimeout() const { return m_iQueryTimeout; }
    // The interface's connections that could not open since the last that did, over every
    // thread: a failure answers whether it is the spell's first, an open the spell's count.
    bool NoteOpenFailed() { return m_iFailedOpens.fetch_add(1) == 0; }
    int NoteOpened() { return m_iFailedOpens.load(std::memory_order_relaxed) == 0 ? 0 : m_iFailedOpens.exchange(0); }

   private:
    GateLock m_lock;  // guards the three texts
    std::string m_sConnectionString;
    std::string m_sDatabaseName;
    std::string m_sSchemaUser;
    std::atomic<int32_t> m_iQueryTimeout{0};
    std::atomic<int> m_iFailedOpens{0};
  };

  // How the password-store tool's key output becomes the key text.
  enum class PasswordKeyLines {
    All,                      // every line, joined
    FirstUnlessLeadingBreak,  // the first line; all lines when the output starts with a line break
  };

  // Leaves the connection time-out at the provider's own.
  static constexpr long kProviderConnectionTimeout = -1;

  // `subject` names the interface in its detail log lines; `operationPrefix` goes before
  // every operation name under which an error is kept and logged.
  DatabaseInterfaceBase(DatabaseService service, const char* subject, const char* operationPrefix,
                        ClassValues& classValues);
  // A second object on the same connection and last result (shared, not reopened), with
  // copies of the texts; destroying it closes nothing, and only the object that opened the
  // connection closes it. Both belong to the one thread that made the first.
  DatabaseInterfaceBase(const DatabaseInterfaceBase& other) = default;

  // Whether there is a connection the transactions, the close and the statements may use.
  virtual bool HasConnection() const = 0;
  std::string Operation(const char* name) const { return m_sOperationPrefix + name; }

  // OpenGlobalConnection's first half: works out the connection string from the database
  // type and the query time-out and stores both class-wide; answers the time-out.
  int32_t StoreClassValues();
  // A new connection at every call (a previous one is dropped); m_bConnected tells the result.
  bool OpenNewConnection(const std::string& connectionString, int32_t queryTimeout, long connectionTimeout);

  // On m_pConnection, which must exist; a failure is kept and logged with the statement.
  // The statement's result is kept as the last one.
  bool ExecuteOnConnection(const std::string& sql, const std::vector<platform::database::Parameter>& params = {});
  // Runs the statements in order with the client cursor and stops at the first failing one;
  // with keepResults each statement's result is kept as the last one.
  bool ExecuteEachOnConnection(const std::vector<std::string>& statements, bool keepResults);
  // A never-opened record set when the query fails.
  AdoRecordSet RecordSetOnConnection(const std::string& query,
                                     const std::vector<platform::database::Parameter>& params = {});
  // The same as a forward-only record set (rows read as it moves, a cache's worth held).
  AdoRecordSet ForwardRecordSetOnConnection(const std::string& query,
                                            const std::vector<platform::database::Parameter>& params);
  // The column of the current record as text; false with the error in pError (a null has
  // no text).
  static bool FieldText(platform::database::Recordset& recordset, const std::string& column, std::string* pText,
                        platform::database::Error* pError);

  // Opens the management server's "database.props". When it cannot be opened: false in the
  // Tools service's form; the engine's throws CWOLKException FileOpenFailed.
  bool OpenDatabaseProps(SettingsFile& file) const;
  // The SQL Server connection string; the host, with an instance longer than it by more
  // than two characters appended, is kept as the host name.
  std::string SqlServerConnection(std::string host, const std::string& instance, const std::string& database);
  static std::string OracleConnection(const std::string& user, const std::string& password,
                                      const std::string& dataSource);
  // Asks the password-store tool, keyed by this host, for the password under storeKey;
  // false when a tool's output could not be had. Nothing here logs.
  static bool PasswordFromStore(const char* storeKey, PasswordKeyLines keyLines, std::string* pPassword);

  const DatabaseService m_eService;
  const char* const m_pSubject;
  ClassValues& m_rClassValues;  // the interface's own, living for the whole process
  std::shared_ptr<platform::database::Connection> m_pConnection;  // a new one at every open; shared by copies
  std::shared_ptr<platform::database::Recordset> m_pRecordset;    // of the last execution
  std::string m_sDatabaseName;
  std::string m_sHostName;
  bool m_bConnected = false;  // the last open succeeded and no close came after it

 private:
  // ok, or the connection's error kept and logged under the operation.
  bool ConnectionCallDone(bool ok, const char* operation);
  void KeepError(const std::string& operation, const platform::database::Error& error);
  // ConnectionCallDone for a transaction's begin (SetReadOnlyBeginsLogged).
  bool BeginDone(bool ok);

  const std::string m_sOperationPrefix;
  bool m_bFailuresLogged = true;
  bool m_bReadOnlyBeginsLogged = true;
  int32_t m_iErrorNumber = 0;
  std::string m_sErrorOperation;
  std::string m_sErrorMessage;
  std::string m_sErrorDescription;
};

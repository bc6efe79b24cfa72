// The functions libProvisor.so exports to the product's installer, as plain C functions:
// texts are zero-terminated UTF-8, results 32-bit. The installer calls them one at a time on
// its own thread; each blocks until the programs it starts have ended.
#pragma once

#include <cstdint>

extern "C" {

// A name, server, folder or line that would go into a tool's command line, a script or a
// settings line is checked first (setup/provisor/command_values.h); one that is refused
// gets a debug line and the failure code said with each export, and nothing runs.

// Exit code of the program the command line names, or the system error number when it
// cannot be started (2: not found).
int32_t RunProgram(const char* commandLine);
// 1 when this machine's kernel release is at least the set-up's minimum, -2 below, -1 unknown.
int32_t IsValidOS(void);
// 1 when the account logs on with the password, 0 when not, -1 when domain or user is missing.
int32_t ValidAccount(const char* domain, const char* user, const char* password);

// 1 when the statement ran on the connection string's database; else the failing result
// code (negative).
int32_t ExecSQL(const char* connectionString, const char* statement);
// Creates the database (unless skipCreation is non-zero) and its tables with the work
// folder's osql and TAV_v4_0.sql: 0 done, the result code of the create statement, or
// osql's exit code (a database it made is dropped again when its tables cannot be made);
// E_INVALIDARG for a refused value. Appends its messages to the set-up log.
int32_t CreateDatabase(const char* server, const char* name, const char* folder, const char* logPath,
                       int32_t skipCreation);
// Appends the two lines to the settings file where it lacks them: 0 done, -1 cannot append
// or a line holds a line break.
int32_t EditGlobalSettings(const char* path, const char* firstLine, const char* secondLine);
// Loads the data lists DataLoad.txt and DataLoadJpn.txt ("ja") or DataLoadEng.txt with the
// work folder's bcp into TAV_V3_0..TABLE (whatever the log-in's default database), each
// table's rows replaced: 0 done, -1 a list cannot be opened (nothing is loaded then), 87 a
// refused value, else bcp's exit code (its reason on the debug line).
int32_t LoadData(const char* server, const char* folder, const char* language);
// The data source as a unixODBC system entry: 0 done, 87 a refused value (also one whose
// line of odbc.ini the ODBC manager would cut), else the first failing write's number.
int32_t CreateDSN(const char* name, const char* server, const char* database);
// 0 removed; 2 when there is no such data source; 87 a name that is not a data-source name
// or too long for odbc.ini.
int32_t DeleteDSN(const char* name);
// 0 installed; -1 no service name; -2 no display name; else the service manager's number.
int32_t ServiceInstall(const char* name, const char* displayName, const char* domain, const char* user,
                       const char* password, const char* programPath, int32_t serviceType, int32_t startType,
                       const char* description, const char* dependencies);
int32_t ServiceStart(const char* name);
int32_t ServiceStop(const char* name);
// The service's state (1 to 7), else the service manager's number.
int32_t ServiceStatus(const char* name);
// Copies the management server's dv.Database.dsn into the product key's InstallValue:
// 0 done or no database.props, 1 the value cannot be written.
int32_t KORDSNName(void);
// The web servers' default settings: the result of WibSetupSetupFromWizard.
int32_t WIBCONFIG(void);
// 1 when the management server's database host is this machine, 2 another, -1 unreadable.
int32_t isLocalDatabase(void);
// Detaches and attaches the database again: 1 attached (or answering), 0 not (also for a
// refused value), -1 no output.
int32_t usedatabase(const char* server, const char* name, const char* folder, const char* logPath,
                    int32_t localFlag);
// 0 dropped, -1 not (the drop script stays) or a refused value.
int32_t deletedatabase(const char* server, const char* folder, const char* unused);
// 0 the product database answers, -1 not or a refused server.
int32_t DoTransaction(const char* server, const char* logPath);

// Oracle. Values that would change a statement or a file's lines give -1 (a schema user
// that is not a plain identifier, a password with a double quote or a control character,
// host, port or net service name outside letters, digits, ".", "_" and "-", a path with a
// quote), the management server's values of database.props included.
// The schema script TAVSchema_Oracle.sql of the work folder: sqlplus's exit code.
int32_t CreateOracleDatabase(const char* folder, const char* user, const char* password, const char* name);
// Loads DataLoad1.txt, then DataLoadJpn1.txt ("ja") or DataLoadEng1.txt with sqlldr, one
// summary entry per load in the summary file, each table's rows replaced: 0, -1 (a list,
// log or summary file cannot be used, or a line lacks its two tabs; both lists are read
// before the first load), or the loader's exit code.
int32_t LoadOracleData(const char* name, const char* folder, const char* language, const char* user,
                       const char* password, const char* logPath, const char* summaryPath);
// Adds the product database's name entry, tests the log-on and whether the user may read
// the DBA role grants: 0, -1, or sqlplus's exit code.
int32_t ValidateTAVDetails(const char* user, const char* password, const char* name, const char* port,
                           const char* host, const char* spool);
// Writes tavdatabase.props (five lines) and stores the password as QeTAVPassword: 0, -1 the
// file cannot be written, -2 the password store failed.
int32_t CreateTAVDBProps(const char* folder, const char* user, const char* password, const char* host,
                         const char* name, const char* port);
// Adds the management server's database name entry (port 1521) and tests its log-on.
int32_t ValidateDVKORDetails(void);
// Creates the database link TAV_DVKOR unless it exists: 0 it exists, 1 still missing, -1.
int32_t CreateDVKORLink(const char* user, const char* password, const char* name, const char* spool);
// The Japanese data script TAVJPNDBLOAD.sql: sqlplus's exit code.
int32_t LoadJpnOracleDatabase(const char* folder, const char* user, const char* password, const char* name);
// TAVDBLOAD.sql, then TAVJPNDBLOAD.sql ("ja") or TAVENGDBLOAD.sql: 0 or the first failure.
int32_t LoadOracleDatabase(const char* folder, const char* user, const char* password, const char* name,
                           const char* language);

}

/*
 * Creates, fills, attaches, checks and drops the product's database on a SQL Server. Work goes two
 * ways: single statements through ExecSql over a connection, and scripts or bulk loads through
 * command-line tools judged by exit code or by the output file they leave. The operations that
 * take a server name check their values before building any command or connection text.
 * CheckLocalDatabase records the configured host that UseExistingDatabase later compares with its
 * server, so it has to run first for that comparison to count. Success is 1 from ExecSql and
 * UseExistingDatabase, but 0 from the create, load, drop and check operations.
 */
#include "setup/provisor/sql_server_setup.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/database/connection.h"
#include "platform/file/whole_file_writer.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/data_list.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/generated_file.h"
#include "setup/provisor/registry_strings.h"
#include "setup/provisor/run_hidden.h"
#include "setup/provisor/settings_lines.h"
#include "setup/provisor/system_checks.h"
#include "setup/provisor/trim.h"

namespace setup {

namespace db = platform::database;

namespace {

// Guards g_databaseHost, which stays empty until CheckLocalDatabase has read the setting. Readers
// get a copy made under the lock.
std::mutex g_hostLock;
std::string g_databaseHost;

// For creating and dropping the product's database: master is there before the database exists,
// and a database cannot be dropped while the session is using it.
std::string MasterConnection(const std::string& server) {
  return "Provider=sqloledb; Data Source=" + server + "; Initial Catalog = master; Integrated Security=SSPI;";
}

// Opening this already fails when TAV_V3_0 is missing or closed to the current log-in, so a simple
// query over it tests the database as well as the table.
std::string ProductConnection(const std::string& server) {
  return "Provider=sqloledb; Data Source=" + server + "; Initial Catalog = TAV_V3_0; Integrated Security=SSPI;";
}

std::string InFolder(const std::string& folder, const char* rest) { return platform::paths::Join(folder, rest); }

// Appends a fixed message to the set-up log.
void AppendLog(const std::string& logPath, const std::string& text) { AppendSetUpLog(logPath, text); }

// The output file's lines joined, each taken once (line breaks dropped). Only the file the
// tool wrote: a link at its name is not read through, and a folder there is no output.
bool ReadToolOutput(const std::string& path, std::string* pText) {
  // Read into a local first, so the caller's text stays as it was when the file cannot be read.
  std::string all;
  std::string reason;
  if (!ReadSetUpFile(path, false, &all, &reason)) {
    OutputDebugText("The tool's output " + path + " cannot be read: " + reason);
    return false;
  }
  pText->clear();
  std::istringstream in(all);
  std::string line;
  // Lines are joined with nothing between them: "ab\r\ncd\n" becomes "abcd". UseExistingDatabase
  // compares the joined text with the bare prompts.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    *pText += line;
  }
  return true;
}

bool IsLoopbackAddress(const std::string& host) {
  in_addr v4{};
  // In host byte order the first octet is the top byte, so all of 127.x.x.x counts and not just
  // 127.0.0.1. inet_pton takes only numeric addresses; a host name fails both parses and gives
  // false without a lookup.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// This machine's addresses as texts.
bool IsOwnAddress(const std::string& host) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  // The loop stops through its condition and not by a return, so the list is freed on a match too.
  for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    // An interface can be listed without an address.
    if (a->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    int family = a->ifa_addr->sa_family;
    if (family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    else if (family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
    else
      continue;
    // Case is ignored because the hex digits of an IPv6 address may be written either way.
    found = strcasecmp(text, host.c_str()) == 0;
  }
  freeifaddrs(list);
  return found;
}

// The canonical (fully qualified) name of this host, as the resolver gives it.
std::string CanonicalHostName(const std::string& name) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  // A failed lookup gives an empty name, which IsThisMachine skips.
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return "";
  std::string canonical = result->ai_canonname ? result->ai_canonname : "";
  freeaddrinfo(result);
  return canonical;
}

}  // namespace

// Gives 1 for success, otherwise the connection's error code. Each call opens and closes a
// connection of its own, so nothing such as a chosen database carries over to the next statement.
int32_t ExecSql(const std::string& connectionString, const std::string& statement) {
  db::Connection connection;
  connection.SetCommandTimeout(180);
  connection.SetConnectionTimeout(25);
  bool ok = connection.Open(connectionString) && connection.Execute(statement);
  // Copied before Close, which could replace the error of the failed open or statement.
  db::Error error = connection.GetLastError();
  // Close stands first so that it runs even after a failed statement; a failed close also turns a
  // success into a failure.
  if (connection.IsOpen()) ok = connection.Close() && ok;
  if (ok) return 1;
  // With no error from the statement, the failure may have come from closing, so the error is read
  // once more.
  if (error.code == 0) error = connection.GetLastError();
  std::string message = error.message;
  if (message.empty()) {
    char fallback[64];
    // The cast to 32 bits keeps a negative code at eight hex digits where long has 64 bits:
    // -2147467259 prints as 0x80004005.
    std::snprintf(fallback, sizeof fallback, "Unknown error 0x%0lX", static_cast<unsigned long>(static_cast<uint32_t>(error.code)));
    message = fallback;
  }
  OutputDebugText("\n\n\n\nexec sql " + statement + " " + std::to_string(error.code) + " " + message + " " +
                  error.description);
  return error.code;
}

int32_t CreateProductDatabase(const std::string& server, const std::string& name, const std::string& folder,
                              const std::string& logPath, int32_t skipCreation) {
  if (!CommandValueCheck("CreateDatabase", logPath)
           .Server("the server", server)
           .SqlName("the database name", name)
           .Folder("the work folder", folder)
           .Ok())
    return kInvalidArgumentResult;
  // Any value but 0 means the caller has made the database already, and only the tables are
  // created.
  if (skipCreation == 0) {
    int32_t result = ExecSql(MasterConnection(server), "create database " + name);
    if (result != 1) {
      AppendLog(logPath, "Error in Creating Database TAV_V3_0");
      OutputDebugText("Error in Creating Database TAV_V3_0");
      return result;
    }
    AppendLog(logPath, "Database TAV_V3_0 sucessfully created\n");
    OutputDebugText("Database TAV_V3_0 sucessfully created");
  }
  std::string command = Quoted(InFolder(folder, "\\osql")) + " -S" + Quoted(server) + " -d" + Quoted(name) + " -i" +
                        Quoted(InFolder(folder, "\\TAV_v4_0.sql")) + " -E";
  // The command can serve as its own display text because it holds no password: -E logs in as the
  // current Windows user.
  int32_t result = RunHidden(command, command);
  if (result != 0) {
    AppendLog(logPath, "Error in creating Tables of TAV_V3_0");
    // A database made here without its tables would pass for a finished one ("already
    // exists") on the next run: it goes again. One the caller made (skip set) stays.
    if (skipCreation == 0 && ExecSql(MasterConnection(server), "drop database " + name) == 1)
      OutputDebugText("Database TAV_V3_0 removed again: its tables could not be created");
    return result;
  }
  AppendLog(logPath, "Tables TAV_v3_0 sucessfully created");
  OutputDebugText("Tables TAV_v3_0 sucessfully created");
  return 0;
}

int32_t LoadReferenceData(const std::string& server, const std::string& folder, const std::string& language) {
  if (!CommandValueCheck("LoadData").Server("the server", server).Folder("the work folder", folder).Ok())
    return kInvalidParameter;
  std::vector<DataListLoad> loads;
  // All the lists are read before the first copy starts, so a list that cannot be read stops the
  // load before any row has gone in.
  int32_t result = ReadDataLists("LoadData", folder, language, &loads);
  if (result != 0) return result;
  // The product's database is named in every load: whatever the log-in's default database is
  // (master when none is set), the rows go into TAV_V3_0 or the load fails.
  result = RunBulkCopies("LoadData", folder, loads, "TAV_V3_0", server, " -T -q -c");
  if (result != 0) return result;
  OutputDebugText("Loading Data into the Database");
  return 0;
}

bool LocalHostName(std::string* pName) {
  platform::process::RunResult r = platform::process::Run("hostname", {});
  if (!r.Succeeded()) return false;
  // Without a line break find gives npos, and substr then takes the whole output.
  std::string first = r.output.substr(0, r.output.find('\n'));
  StripSpaces(first);
  *pName = first;
  return true;
}

bool IsThisMachine(const std::string& host, const std::string& localHostName) {
  if (host.empty()) return false;
  for (const char* local : {"localhost", "(local)", "."})
    if (strcasecmp(host.c_str(), local) == 0) return true;
  if (IsLoopbackAddress(host)) return true;
  if (!localHostName.empty() && strcasecmp(host.c_str(), localHostName.c_str()) == 0) return true;
  std::string own = ThisHostName();
  if (!own.empty() && strcasecmp(host.c_str(), own.c_str()) == 0) return true;
  std::string canonical = CanonicalHostName(own);
  if (!canonical.empty() && strcasecmp(host.c_str(), canonical.c_str()) == 0) return true;
  return IsOwnAddress(host);
}

// Gives 1 when the configured database host is this machine, 2 when it is another, and -1 when the
// local name or the settings file cannot be read. A file without the key leaves the value empty,
// which is recorded as such and gives 2.
int32_t CheckLocalDatabase() {
  std::string localName;
  if (!LocalHostName(&localName)) return -1;
  std::string value;
  if (!ReadSettingValue(ManagementDatabaseProps(), "dv.Database.hostName", &value)) return -1;
  StripSpaces(value);
  {
    // Held for the assignment only, so that readers do not wait for the name lookups in
    // IsThisMachine.
    std::lock_guard lock(g_hostLock);
    g_databaseHost = value;
  }
  return IsThisMachine(value, localName) ? 1 : 2;
}

std::string RecordedDatabaseHost() {
  std::lock_guard lock(g_hostLock);
  return g_databaseHost;
}

// Detaches the database, then attaches it from the server's own data folder. Gives 1 when it is
// attached or can be queried anyway, 0 when a value is refused or the database stays unusable, and
// -1 when a script cannot be written or the tool's output cannot be read.
int32_t UseExistingDatabase(const std::string& server, const std::string& name, const std::string& folder,
                            const std::string& logPath, int32_t localFlag) {
  CommandValueCheck check("usedatabase", logPath);
  if (!check.Server("the server", server).SqlName("the database name", name).Folder("the work folder", folder).Ok())
    return 0;
  const std::string script = InFolder(folder, "\\attachDetachTAVDB.sql");
  const std::string output = InFolder(folder, "\\log.txt");

  // Where the server keeps its files: the default instance's key, or the named instance's
  // (a port after the comma names no instance and no host).
  const std::string withoutPort = server.substr(0, server.find(','));
  // "HOST1\INST,1433" loses its port, then splits into host "HOST1" and instance "INST". Without a
  // backslash both keep the whole text.
  std::string host = withoutPort, instance = withoutPort;
  bool defaultInstance = strcasecmp(withoutPort.c_str(), RecordedDatabaseHost().c_str()) == 0;
  if (!defaultInstance) {
    size_t slash = withoutPort.find('\\');
    if (slash != std::string::npos) {
      host = withoutPort.substr(0, slash);
      instance = withoutPort.substr(slash + 1);
    }
  }
  std::string key = defaultInstance ? "SOFTWARE\\Microsoft\\MSSQLServer\\Setup"
                                    : "SOFTWARE\\Microsoft\\Microsoft SQL Server\\" + instance + "\\setup";
  // Any flag but 1 goes through the remote reader, which gives a blank for a host that is not this
  // machine. A blank data root then falls back to the SQL path.
  auto read = [&](const char* value) {
    return localFlag == 1 ? RegReadString(platform::registry::kLocalMachine, key, value)
                          : RemoteRegReadString(host, key, value);
  };
  std::string sqlPath = read("SQLPath");
  std::string dataRoot = read("SQLDataRoot");
  if (dataRoot == kAbsent) dataRoot = sqlPath;
  // The server's data folder goes into the attach script.
  if (!check.QuotedText("the server's data folder", dataRoot).Ok()) return 0;
  if (!WriteGeneratedFile(script, "sp_detach_db  " + Quoted(name) + "\ngo")) return -1;

  // One command line serves both runs: the script file is written anew between them, and the
  // output file is removed before each.
  std::string command = Quoted(InFolder(folder, "\\osql")) + " -S" + Quoted(server) + " -i" + Quoted(script) +
                        " -o" + Quoted(output) + " -E";
  // The tool makes its output afresh: whatever link or file an earlier run left at the name goes.
  unlink(output.c_str());
  // The exit code is not used; the output file tells how the detach went.
  RunHidden(command, command);
  std::remove(script.c_str());
  std::string text;
  if (!ReadToolOutput(output, &text)) return -1;
  std::remove(output.c_str());
  // These are the tool's line prompts for a statement, its "go" and the next batch. Nothing else
  // in the text means the server had no message. A failed detach is only logged, and the attach is
  // still tried.
  if (text == "1> 2> 1> ") AppendLog(logPath, "Dettached the database successfully....");
  else AppendLog(logPath, "Setup failed in detaching the database  with the below error" + text);

  // A data root of "D:\SQL" gives "D:\SQL\Data\TAV_V3_0.mdf" and the log file beside it.
  if (!WriteGeneratedFile(script, "sp_attach_db  " + Quoted(name) + " , " +
                         Quoted(dataRoot + "\\Data\\TAV_V3_0.mdf") + " , " +
                         Quoted(dataRoot + "\\Data\\TAV_V3_0_log.ldf") + "\ngo"))
    return -1;
  unlink(output.c_str());
  RunHidden(command, command);
  std::remove(script.c_str());
  if (!ReadToolOutput(output, &text)) return -1;
  std::remove(output.c_str());
  if (text == "1> 2> 1> ") {
    AppendLog(logPath, "Attached the database successfully....");
    return 1;
  }
  AppendLog(logPath, "Setup failed in attaching the database  with the below error" + text);
  // A message from the attach need not mean the database is unusable, since it may be attached
  // already. The query decides: if it runs, the result is still 1.
  return ExecSql(ProductConnection(server), "Select count(*) from Supported_Software") == 1 ? 1 : 0;
}

int32_t DropProductDatabase(const std::string& server, const std::string& folder) {
  if (!CommandValueCheck("deletedatabase").Server("the server", server).Folder("the work folder", folder).Ok()) return -1;
  const std::string script = InFolder(folder, "\\delete.sql");
  if (!WriteGeneratedFile(script, "drop database TAV_V3_0\ngo")) return -1;
  std::string command = Quoted(InFolder(folder, "\\osql")) + " -S" + Quoted(server) + " -i" + Quoted(script) + " -E";
  // Only the exit code counts here; the tool's messages are not kept.
  if (RunHidden(command, command) != 0) return -1;
  std::remove(script.c_str());
  return 0;
}

int32_t CheckProductDatabase(const std::string& server, const std::string& logPath) {
  if (!CommandValueCheck("DoTransaction", logPath).Server("the server", server).Ok()) return -1;
  // The count itself is not looked at, so an empty table passes too. ExecSql's 1 becomes 0 here
  // and any other result -1; the real error code is found only in the debug output.
  int32_t result = ExecSql(ProductConnection(server), "Select count(*) from Supported_Software");
  if (result == 1) {
    AppendLog(logPath, "Transaction Successful");
    return 0;
  }
  AppendLog(logPath, "Transaction Failed");
  return -1;
}

}  // namespace setup

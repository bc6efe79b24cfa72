#include "setup/provisor/oracle_setup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/file/shared_file_edit.h"
#include "platform/file/whole_file_writer.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/generated_file.h"
#include "setup/provisor/registry_strings.h"
#include "setup/provisor/run_hidden.h"
#include "setup/provisor/settings_lines.h"
#include "setup/provisor/sql_server_setup.h"
#include "setup/provisor/trim.h"

namespace setup {

namespace {

std::mutex g_hostLock;
std::string g_localHost;

std::string OracleHome() { return RegReadString(platform::registry::kLocalMachine, "SOFTWARE\\oracle", "ORACLE_HOME"); }
std::string InHome(const char* rest) { return platform::paths::Join(OracleHome(), rest); }
std::string NameFile() { return InHome("\\network\\admin\\tnsnames.ora"); }
std::string ScriptFile() { return InHome("\\test.sql"); }

// The log-on values of a sqlplus or sqlldr run: user, password and net service name.
CommandValueCheck& LogOnValues(CommandValueCheck& check, const std::string& user, const std::string& password,
                               const std::string& name) {
  return check.OracleName("the schema user", user).Secret("the password", password).Host("the net service name", name);
}

// A file read whole, following a link at its name (the spool may be one); false when it
// cannot be, with the reason in *pReason.
bool ReadWhole(const std::string& path, std::string* pText, std::string* pReason = nullptr) {
  return ReadSetUpFile(path, true, pText, pReason);
}

// The same, with a debug-output line naming the call and the file when it cannot be read.
bool ReadWholeTelling(const std::string& path, std::string* pText, const std::string& call, const char* what) {
  std::string reason;
  if (ReadWhole(path, pText, &reason)) return true;
  OutputDebugText(call + ": " + what + " " + path + " cannot be read: " + reason);
  return false;
}

// A file only its owner may read, holding one secret line, removed when the object goes.
class SecretFile {
 public:
  explicit SecretFile(const std::string& secret) {
    std::string pattern = TemporaryFolder() + "/tav-setup-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
      m_sReason = platform::file::ReasonText(errno);
      return;
    }
    m_sPath = pattern;
    std::string line = secret + "\n";
    errno = 0;
    bool ok = fchmod(fd, 0600) == 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!ok) m_sReason = errno == 0 ? "it was written short" : platform::file::ReasonText(errno);
    close(fd);
    if (!ok) Remove();
  }
  ~SecretFile() { Remove(); }
  SecretFile(const SecretFile&) = delete;
  SecretFile& operator=(const SecretFile&) = delete;
  bool Ok() const { return !m_sPath.empty(); }
  const std::string& Path() const { return m_sPath; }
  // Why it could not be written, when not Ok().
  const std::string& Reason() const { return m_sReason; }

 private:
  void Remove() {
    if (!m_sPath.empty()) unlink(m_sPath.c_str());
    m_sPath.clear();
  }
  std::string m_sPath;
  std::string m_sReason;
};

// sqlplus with the password in a private file; the display text is the command itself.
int32_t RunSqlplus(const std::string& user, const std::string& password, const std::string& name,
                   const std::string& script, bool tryOnce) {
  SecretFile secret(password);
  if (!secret.Ok()) return -1;
  std::string command = Quoted(InHome("\\bin\\sqlplus")) + (tryOnce ? " -L  " : " ") + user + "@" + name + " " +
                        Quoted("@" + script) + " -K " + Quoted(secret.Path());
  return RunHidden(command, command);
}

// The script file is one for every call: this library's calls take turns from the write to
// the end of the run, so a call never runs another's script, and a script that cannot be
// written is never run (an older one would be). Only the file's edits hold its folder's
// shared-edit lock: sqlplus itself may edit a file of that folder (the registry) while it
// runs. Nothing when it cannot be written, else sqlplus's answer; a secret script goes at once.
std::optional<int32_t> RunScript(const std::string& user, const std::string& password, const std::string& name,
                                 const std::string& text, bool secret = false) {
  static std::mutex scriptTurn;
  std::lock_guard turn(scriptTurn);
  {
    platform::file::SharedFileEdit edit(ScriptFile());
    if (!(secret ? WriteSecretFile(ScriptFile(), text) : WriteGeneratedFile(ScriptFile(), text))) return std::nullopt;
  }
  int32_t result = RunSqlplus(user, password, name, ScriptFile(), true);
  if (secret) {
    platform::file::SharedFileEdit edit(ScriptFile());
    std::remove(ScriptFile().c_str());
  }
  return result;
}

// First line of a program's output through the pipe; false when it could not be run.
bool FirstOutputLine(const std::string& program, const std::vector<std::string>& args, std::string* pLine) {
  platform::process::RunResult r = platform::process::Run(program, args);
  if (!r.started || r.timedOut) return false;
  *pLine = r.output.substr(0, r.output.find('\n'));
  return true;
}

// The management server's database password from its store.
bool ManagementPassword(const std::string& host, std::string* pPassword) {
  std::string key;
  if (!FirstOutputLine("qepassword", {"-e", host}, &key)) return false;
  StripSpaces(key);
  std::string password;
  if (!FirstOutputLine("qepassword", {"-l", "-x", "QeDBUserPassword", "-k", key}, &password)) return false;
  StripSpaces(password);
  *pPassword = password;
  return true;
}

struct ManagementDatabase {
  std::string service, host, user;
};

// database.props read whole: the first line of each key.
bool ReadManagementDatabase(ManagementDatabase* p) {
  std::string path = ManagementDatabaseProps();
  if (!ReadSettingValue(path, "dv.Database.databaseName", &p->service)) return false;
  ReadSettingValue(path, "dv.Database.hostName", &p->host);
  ReadSettingValue(path, "dv.Database.username", &p->user);
  TrimRight(p->service);
  TrimRight(p->host);
  TrimRight(p->user);
  return true;
}

CommandValueCheck& ManagementValues(CommandValueCheck& check, const ManagementDatabase& dv) {
  return check.OracleName("the management server's database user", dv.user)
      .Host("the management server's net service name", dv.service);
}

std::string LocalHost() {
  std::lock_guard lock(g_hostLock);
  return g_localHost;
}

void SetLocalHost(const std::string& host) {
  std::lock_guard lock(g_hostLock);
  g_localHost = host;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Where the entry of NAME begins: its name and " =" at a line's start (any case); npos.
size_t EntryStart(const std::string& text, const std::string& upperName) {
  const std::string head = upperName + " =";
  for (size_t at = 0; at < text.size(); ) {
    if (text.size() - at >= head.size() && strncasecmp(text.c_str() + at, head.c_str(), head.size()) == 0) return at;
    size_t next = text.find('\n', at);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return std::string::npos;
}

size_t FindNoCase(const std::string& text, const std::string& what, size_t from) {
  for (size_t i = from; i + what.size() <= text.size(); ++i)
    if (strncasecmp(text.c_str() + i, what.c_str(), what.size()) == 0) return i;
  return std::string::npos;
}

std::string LinkCheckScript(const std::string& spool, const std::string& user) {
  return "spool " + spool + "\nselect DB_LINK  from  DBA_DB_LINKS where owner=upper('" + user + "')\n/ \n spool off\nquit\n/";
}

const char* ScriptName(OracleScript script) {
  switch (script) {
    case OracleScript::Schema: return "\\TAVSchema_Oracle.sql";
    case OracleScript::GeneralData: return "\\TAVDBLOAD.sql";
    case OracleScript::JapaneseData: return "\\TAVJPNDBLOAD.sql";
    case OracleScript::EnglishData: return "\\TAVENGDBLOAD.sql";
  }
  return "";
}

struct OracleLoad {
  std::string dataFile, table, fields;
  bool replace = true;  // the table's first load replaces its rows; later ones add
};

// The lines of one list; false when it cannot be opened or a line lacks its table or field list.
bool ReadOracleList(const std::string& path, bool languageList, std::vector<OracleLoad>* pLoads) {
  std::ifstream list(path, std::ios::binary);
  if (!list) return false;
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    size_t first = line.find('\t');
    size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) return false;
    OracleLoad load{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
    if (languageList) load.fields = WidenLastField(load.fields);
    pLoads->push_back(load);
  }
  return true;
}

// Where the entry of `name` lies in the name file's text: [first, last], or npos.
std::pair<size_t, size_t> EntrySpan(const std::string& text, const std::string& name) {
  const size_t w = EntryStart(text, Upper(name));
  if (w == std::string::npos) return {std::string::npos, std::string::npos};
  const size_t h = FindNoCase(text, name + ")", w);
  if (h == std::string::npos) return {std::string::npos, std::string::npos};
  const size_t j = text.find('=', h);
  const size_t m = j == std::string::npos ? text.rfind(')') : text.rfind(')', j);
  return {w, m};
}

// The text without the entry of `name`: the old entry goes with the line breaks it was
// written with (its last line's end and the line break before it, unless that ends a line
// the rest would then run into), so that writing the same entry again leaves the file as it was.
std::string WithoutEntry(const std::string& text, const std::string& name) {
  const auto [w, m] = EntrySpan(text, name);
  if (w == std::string::npos) return text;
  std::string before = text.substr(0, w);
  std::string after = m == std::string::npos ? "" : text.substr(m + 1);
  if (after.rfind("\r\n", 0) == 0) after.erase(0, 2);
  else if (after.rfind('\n', 0) == 0) after.erase(0, 1);
  if ((after.empty() || after[0] == '\n' || after[0] == '\r') && !before.empty() && before.back() == '\n') {
    before.pop_back();
    if (!before.empty() && before.back() == '\r') before.pop_back();
  }
  return before + after;
}

// One load: its control file, the loader, the summary entry; 0, -1, or the loader's code.
int32_t RunOracleLoad(const OracleLoad& load, const std::string& name, const std::string& folder,
                      const std::string& user, const std::string& password, const std::string& logPath,
                      const std::string& summaryPath) {
  // "replace": the table's rows give way to the file's in the loader's one transaction.
  // A folder passed with its trailing backslash names the file with one separator still.
  std::string base = folder;
  while (!base.empty() && base.back() == '\\') base.pop_back();
  std::string control = "load data infile '" + base + "\\" + load.dataFile + "'" +
                        (load.replace ? " replace" : " append") + " into table " + load.table +
                        " fields terminated by \"\\t\" TRAILING NULLCOLS " + load.fields;
  std::string controlPath = platform::paths::Join(folder, "\\loader2.ctl");
  if (!WriteGeneratedFile(controlPath, control)) return -1;
  SecretFile secret(password);
  if (!secret.Ok()) return -1;
  std::string command = Quoted(InHome("\\bin\\sqlldr")) + " " + user + "@" + name + " " +
                        Quoted("control='" + controlPath + "'") + " " + Quoted("log=" + logPath) + " -K " +
                        Quoted(secret.Path());
  int32_t result = RunHidden(command, command);
  std::string log;
  if (!ReadWholeTelling(logPath, &log, "LoadOracleData", "the loader's log")) return -1;
  if (!AppendSetUpLog(summaryPath, LoaderSummary(log, result == 0))) return -1;
  return result;
}

}  // namespace

std::string LoaderSummary(const std::string& log, bool succeeded) {
  if (succeeded) {
    size_t table = log.rfind("Table");
    if (table == std::string::npos) return log + "Loaded\n";
    size_t loaded = log.find("loaded.", table);
    return log.substr(table, loaded == std::string::npos ? std::string::npos : loaded - table) + "Loaded\n";
  }
  size_t forAt = log.rfind("For");
  return forAt == std::string::npos ? log : log.substr(forAt);
}

std::string WidenLastField(std::string fields) {
  TrimRight(fields);
  size_t close = fields.rfind(')');
  if (close == std::string::npos) return fields + " CHAR(2500) )";
  return fields.substr(0, close) + " CHAR(2500) )";
}

int32_t AddTnsEntry(const std::string& user, const std::string& password, const std::string& name,
                    const std::string& port, const std::string& host, const char* call) {
  CommandValueCheck check(call);
  if (!LogOnValues(check, user, password, name).Port("the port", port).Host("the host", host).Ok()) return -1;
  const std::string upperName = Upper(name);
  std::string entry = "\n" + upperName + " =\n" + "  (DESCRIPTION =\n" + "    (ADDRESS_LIST =\n" +
                      "      (ADDRESS = (PROTOCOL = TCP)(HOST = " + host + ")(PORT = " + port + "))\n" + "    )\n" +
                      "    (CONNECT_DATA =\n" + "      (SERVICE_NAME = " + name + ")\n" + "    )\n" + "  )\n";
  // The name file is shared with every other client of the machine: each read-modify-write
  // holds its shared-edit lock, and the log-on runs between two of them.
  std::string previous, written;
  {
    platform::file::SharedFileEdit edit(NameFile());
    if (!ReadWholeTelling(NameFile(), &previous, call, "the name file")) return -1;
    written = WithoutEntry(previous, name) + entry;
    if (!WriteSharedFile(NameFile(), written)) return -1;
  }
  const int32_t result = RunScript(user, password, name, "quit\n/").value_or(-1);
  if (result == 0) return 0;
  // A failed log-on takes back this call's entry alone: the file as it was when nothing else
  // changed it meanwhile, else the other calls' entries kept and this name's old entry put back.
  platform::file::SharedFileEdit edit(NameFile());
  std::string now;
  if (!ReadWholeTelling(NameFile(), &now, call, "the name file")) return -1;
  std::string restored = previous;
  if (now != written) {
    const auto [w, m] = EntrySpan(previous, name);
    restored = WithoutEntry(now, name);
    if (w != std::string::npos) restored += "\n" + previous.substr(w, m == std::string::npos ? m : m + 1 - w) + "\n";
  }
  if (!WriteSharedFile(NameFile(), restored)) return -1;
  return result;
}

int32_t ValidateManagementDetails() {
  {
    platform::file::SharedFileEdit edit(NameFile());
    std::string existing;
    if (!ReadWhole(NameFile(), &existing) && !WriteSharedFile(NameFile(), "# TNSNAMES.ORA Network Configuration File"))
      return -1;
  }
  ManagementDatabase dv;
  if (!ReadManagementDatabase(&dv)) return -1;
  CommandValueCheck check("ValidateDVKORDetails");
  if (!ManagementValues(check, dv).Host("the management server's database host", dv.host).Ok()) return -1;
  std::string localHost;
  if (!LocalHostName(&localHost)) return -1;
  SetLocalHost(localHost);
  std::string password;
  if (!ManagementPassword(localHost, &password)) return -1;
  return AddTnsEntry(dv.user, password, dv.service, "1521", dv.host, "ValidateDVKORDetails");
}

int32_t ValidateProductDetails(const std::string& user, const std::string& password, const std::string& name,
                               const std::string& port, const std::string& host, const std::string& spool) {
  if (!CommandValueCheck("ValidateTAVDetails").Path("the spool file", spool).Ok()) return -1;
  int32_t result = AddTnsEntry(user, password, name, port, host, "ValidateTAVDetails");
  if (result != 0) {
    std::remove(spool.c_str());
    return result;
  }
  const std::optional<int32_t> exitCode =
      RunScript(user, password, name,
                "spool " + spool + "\nselect * from dba_role_privs where grantee=upper('" + user +
                    "') and granted_role='DBA'\n/\n spool off \n quit \n /");
  std::string text;
  if (!exitCode || !ReadWholeTelling(spool, &text, "ValidateTAVDetails", "the spool file")) result = -1;
  else if (text.find("ORA-00942") != std::string::npos) result = -1;
  else result = *exitCode;
  std::remove(spool.c_str());
  return result;
}

int32_t WriteProductDatabaseProps(const std::string& folder, const std::string& user, const std::string& password,
                                  const std::string& host, const std::string& name, const std::string& port) {
  // Each value is a line of the file, and the services build their connection text from it.
  CommandValueCheck check("CreateTAVDBProps");
  check.Folder("the folder", folder).OracleName("the schema user", user).Secret("the password", password);
  check.Host("the database host", host).Host("the net service name", name);
  if (!port.empty()) check.Port("the listener port", port);
  if (!check.Ok()) return -1;
  std::string text = "tav.Database.username=" + user + "\n" + "tav.Database.hostName=" + host + "\n" +
                     "tav.Database.databaseName=" + name + "\n" + "tav.Database.portNumber=" + port + "\n" +
                     "tav.Database.linkName=TAV_DVKOR";
  if (!WriteGeneratedFile(platform::paths::Join(folder, "\\tavdatabase.props"), text)) return -1;
  RunHidden("qepassword -r -x QeTAVPassword", "qepassword -r -x QeTAVPassword");
  SecretFile secret(password);
  if (!secret.Ok()) {
    OutputDebugText("CreateTAVDBProps: the password's file in " + TemporaryFolder() +
                    " cannot be written: " + secret.Reason());
    return -2;
  }
  std::string command = "qepassword -a -x QeTAVPassword -f " + Quoted(secret.Path());
  return RunHiddenTellingWhy(command, command) == 0 ? 0 : -2;
}

int32_t CreateManagementLink(const std::string& user, const std::string& password, const std::string& name,
                             const std::string& spool) {
  CommandValueCheck check("CreateDVKORLink");
  if (!LogOnValues(check, user, password, name).Path("the spool file", spool).Ok()) return -1;
  // The management server's values go into the link statement: checked before anything runs.
  ManagementDatabase dv;
  bool haveSettings = ReadManagementDatabase(&dv);
  if (haveSettings && !ManagementValues(check, dv).Ok()) return -1;
  if (!RunScript(user, password, name, LinkCheckScript(spool, user))) return -1;
  std::string text;
  if (!ReadWholeTelling(spool, &text, "CreateDVKORLink", "the spool file")) return -1;
  if (text.find("TAV_DVKOR") != std::string::npos) {
    std::remove(spool.c_str());
    return 0;
  }
  if (!haveSettings) return -1;
  std::string host = LocalHost();
  if (host.empty() && !LocalHostName(&host)) return -1;
  std::string dvPassword;
  if (!ManagementPassword(host, &dvPassword) ||
      !check.Secret("the management server's database password", dvPassword).Ok())
    return -1;
  // The statement holds the management server's password: its script is private and goes at once.
  std::string statement = "CREATE DATABASE LINK TAV_DVKOR CONNECT TO \"" + dv.user + "\"  IDENTIFIED BY  \"" +
                          dvPassword + "\"  USING  '" + dv.service + "'\n/\nquit\n/";
  if (!RunScript(user, password, name, statement, true)) return -1;
  if (!RunScript(user, password, name, LinkCheckScript(spool, user))) return -1;
  if (!ReadWholeTelling(spool, &text, "CreateDVKORLink", "the spool file")) return -1;
  std::remove(spool.c_str());
  return text.find("TAV_DVKOR") != std::string::npos ? 0 : 1;
}

int32_t RunOracleScript(const std::string& folder, const std::string& user, const std::string& password,
                        const std::string& name, OracleScript script) {
  CommandValueCheck check(script == OracleScript::Schema ? "CreateOracleDatabase" : "LoadOracleDatabase");
  if (!LogOnValues(check.Folder("the work folder", folder), user, password, name).Ok()) return -1;
  return RunSqlplus(user, password, name, platform::paths::Join(folder, ScriptName(script)), false);
}

int32_t LoadOracleLists(const std::string& name, const std::string& folder, const std::string& language,
                        const std::string& user, const std::string& password, const std::string& logPath,
                        const std::string& summaryPath) {
  CommandValueCheck check("LoadOracleData");
  if (!LogOnValues(check.Folder("the work folder", folder), user, password, name).Path("the loader log", logPath).Ok())
    return -1;
  // Both lists are read and checked before the first load, so a list that cannot be read
  // or a line that is refused leaves every table as it was.
  std::vector<OracleLoad> loads;
  const char* second = language == "ja" ? "\\DataLoadJpn1.txt" : "\\DataLoadEng1.txt";
  if (!ReadOracleList(platform::paths::Join(folder, "\\DataLoad1.txt"), false, &loads) ||
      !ReadOracleList(platform::paths::Join(folder, second), true, &loads))
    return -1;
  for (size_t i = 0; i < loads.size(); ++i) {
    check.FileName("the data file", loads[i].dataFile).OracleName("the table", loads[i].table);
    check.QuotedText("the field list", loads[i].fields);
    for (size_t j = 0; j < i && loads[i].replace; ++j)
      loads[i].replace = strcasecmp(loads[j].table.c_str(), loads[i].table.c_str()) != 0;
  }
  if (!check.Ok()) return -1;
  for (const auto& load : loads) {
    int32_t result = RunOracleLoad(load, name, folder, user, password, logPath, summaryPath);
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace setup

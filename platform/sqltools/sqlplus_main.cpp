// The Oracle client's script tool as the set-up runs it, over the database stand-in:
//   sqlplus [-L] USER@SERVICE @SCRIPT [-K PASSWORDFILE]
// The password is the first line of PASSWORDFILE (only its owner may read it) or of
// standard input, never "USER/PASSWORD" in the arguments. A log-on that fails (the name file
// does not resolve the service to a catalog, or the account is unknown or its password
// wrong) prints the Oracle error and ends with status 1, never prompting. The script runs
// statement by statement: a statement ends with a line "/" (or a line ending in ";");
// "spool FILE" and "spool off" copy the output to a file; "quit" ends. The dictionary views
// DBA_DB_LINKS and dba_role_privs and CREATE DATABASE LINK are answered from the stand-in's
// links and accounts. The statements' changes are one transaction, committed by COMMIT, at
// "quit" and at the script's end, and undone by ROLLBACK. Statement errors are printed and do
// not change the status (0), unless "WHENEVER SQLERROR EXIT [FAILURE|SUCCESS|n] [ROLLBACK|
// COMMIT]" came before: the first error then ends the tool with that status (FAILURE: 1),
// the transaction rolled back (the default) or committed.
#include <cctype>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database/catalog_folder.h"
#include "platform/database/connection.h"
#include "platform/database/recordset.h"
#include "platform/file/whole_file_writer.h"
#include "platform/registry/registry.h"
#include "platform/sqltools/oracle_client.h"
#include "platform/sqltools/tool_options.h"

namespace db = platform::database;
namespace st = platform::sqltools;

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class Session {
 public:
  Session(st::LogOn logOn, std::string password) : m_logOn(std::move(logOn)), m_sPassword(std::move(password)) {}

  bool Open() {
    m_connection.SetCommandTimeout(0);
    if (m_connection.Open(st::OracleConnectionString(m_logOn.user, m_sPassword, m_logOn.catalog))) return true;
    Print(m_connection.GetLastError().description + "\n");
    return false;
  }

  void Spool(const std::string& path) {
    m_spool.close();
    m_spool.clear();
    if (!path.empty()) m_spool.open(path, std::ios::binary | std::ios::trunc);
  }

  // Commits (true) or rolls back the open transaction, if any.
  void End(bool commit) {
    if (!m_bInTransaction) return;
    m_bInTransaction = false;
    if (commit ? m_connection.CommitTrans() : m_connection.RollbackTrans()) return;
    Print("ERROR:\n" + m_connection.GetLastError().description + "\n\n");
  }

  // False when the statement failed.
  bool Run(const std::string& statement) {
    static const std::regex kEnd(R"(^\s*(commit|rollback)(\s+work)?\s*$)", std::regex::icase);
    std::smatch end;
    if (std::regex_match(statement, end, kEnd)) {
      End(Lower(end[1].str()) == "commit");
      Print(Lower(end[1].str()) == "commit" ? "\nCommit complete.\n\n" : "\nRollback complete.\n\n");
      return true;
    }
    return RunStatement(statement);
  }

 private:
  bool RunStatement(const std::string& statement) {
    static const std::regex kLinks(R"(from\s+dba_db_links\b)", std::regex::icase);
    static const std::regex kRoles(R"(from\s+dba_role_privs\s+where\s+grantee\s*=\s*upper\s*\(\s*'([^']*)'\s*\))",
                                   std::regex::icase);
    static const std::regex kCreateLink(
        R"re(^\s*create\s+database\s+link\s+([A-Za-z_][A-Za-z0-9_]*)\s+connect\s+to\s+"([^"]*)"\s+identified\s+by\s+"([^"]*)"\s+using\s+'([^']*)'\s*$)re",
        std::regex::icase);
    std::smatch m;
    if (std::regex_search(statement, m, kLinks)) {
      std::vector<std::vector<std::string>> rows;
      for (const auto& link : platform::registry::ValueNames(db::kLinksKey)) rows.push_back({link});
      PrintRows({"DB_LINK"}, rows);
      return true;
    }
    if (std::regex_search(statement, m, kRoles)) {
      if (!m_logOn.dba) {
        Print("ERROR at line 1:\nORA-00942: table or view does not exist\n\n");
        return false;
      }
      std::string grantee = m[1].str();
      for (char& c : grantee) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      std::vector<std::vector<std::string>> rows;
      if (st::HasDbaRole(grantee)) rows.push_back({grantee, "DBA", "NO", "YES"});
      PrintRows({"GRANTEE", "GRANTED_ROLE", "ADMIN_OPTION", "DEFAULT_ROLE"}, rows);
      return true;
    }
    if (std::regex_match(statement, m, kCreateLink)) return CreateLink(m[1].str(), m[2].str(), m[3].str(), m[4].str());
    if (!m_bInTransaction) {
      if (!m_connection.BeginTrans()) {
        Print("ERROR:\n" + m_connection.GetLastError().description + "\n\n");
        return false;
      }
      m_bInTransaction = true;
    }
    std::shared_ptr<db::Recordset> rs;
    long affected = 0;
    if (!m_connection.Execute(statement, &rs, &affected)) {
      std::string text = m_connection.GetLastError().description;
      if (text.rfind("ORA-", 0) != 0) text = "ORA-00900: " + text;
      Print("ERROR at line 1:\n" + text + "\n\n");
      return false;
    }
    if (rs && rs->IsOpen()) {
      std::vector<std::string> columns;
      for (int i = 0; i < rs->GetFieldCount(); ++i) {
        std::string name;
        rs->GetFieldName(i, &name);
        columns.push_back(name);
      }
      std::vector<std::vector<std::string>> rows;
      bool eof = true;
      rs->IsEOF(&eof);
      while (!eof) {
        std::vector<std::string> row;
        for (int i = 0; i < rs->GetFieldCount(); ++i) {
          db::Value v;
          std::string text;
          if (rs->GetValue(i, &v) && !v.IsNull()) v.ToText(&text);
          row.push_back(text);
        }
        rows.push_back(row);
        rs->MoveNext();
        rs->IsEOF(&eof);
      }
      PrintRows(columns, rows);
    } else {
      Print("\nStatement processed.\n\n");
    }
    return true;
  }

  void Print(const std::string& text) {
    std::cout << text;
    if (m_spool.is_open()) m_spool << text;
  }

  void PrintRows(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) {
      Print("\nno rows selected\n\n");
      return;
    }
    std::string header, rule;
    for (size_t i = 0; i < columns.size(); ++i) {
      header += (i ? " " : "") + columns[i];
      rule += (i ? " " : "") + std::string(columns[i].size(), '-');
    }
    std::string text = "\n" + header + "\n" + rule + "\n";
    for (const auto& row : rows) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? " " : "") + row[i];
      text += line + "\n";
    }
    text += "\n" + std::to_string(rows.size()) + (rows.size() == 1 ? " row selected.\n\n" : " rows selected.\n\n");
    Print(text);
  }

  bool CreateLink(const std::string& name, const std::string& user, const std::string& password,
                  const std::string& service) {
    std::string catalog = st::ResolveServiceName(service);
    if (catalog.empty() || db::FindCatalogFile(db::CatalogFolder(), catalog).empty()) {
      Print("ERROR at line 1:\nORA-12154: TNS:could not resolve the connect identifier specified\n\n");
      return false;
    }
    bool dba = false;
    if (!st::CheckAccount(user, password, &dba)) {
      Print("ERROR at line 1:\nORA-01017: invalid username/password; logon denied\n\n");
      return false;
    }
    for (const auto& existing : platform::registry::ValueNames(db::kLinksKey))
      if (Lower(existing) == Lower(name)) {
        Print("ERROR at line 1:\nORA-02011: duplicate database link name\n\n");
        return false;
      }
    if (!platform::registry::WriteString(db::kLinksKey, name, catalog)) {
      Print("ERROR at line 1:\nORA-01031: insufficient privileges\n\n");
      return false;
    }
    Print("\nDatabase link created.\n\n");
    return true;
  }

  st::LogOn m_logOn;
  std::string m_sPassword;
  db::Connection m_connection;
  std::ofstream m_spool;
  bool m_bInTransaction = false;
};

// What "WHENEVER SQLERROR" asks for when a statement fails.
struct OnError {
  bool exit = false;
  int status = 1;
  bool commit = false;
};

// "WHENEVER SQLERROR CONTINUE" or "WHENEVER SQLERROR EXIT [FAILURE|SUCCESS|n] [ROLLBACK|COMMIT]".
bool ReadWhenever(const std::string& line, OnError* pOnError) {
  static const std::regex kWhenever(
      R"(^\s*whenever\s+sqlerror\s+(continue|exit(?:\s+(failure|success|\d+))?(?:\s+(rollback|commit))?)\s*;?\s*$)",
      std::regex::icase);
  std::smatch m;
  if (!std::regex_match(line, m, kWhenever)) return false;
  OnError e;
  e.exit = Lower(m[1].str()).rfind("exit", 0) == 0;
  std::string status = Lower(m[2].str());
  e.status = status == "success" ? 0 : status.empty() || status == "failure" ? 1 : std::stoi(status);
  e.commit = Lower(m[3].str()) == "commit";
  *pOnError = e;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  st::LogToolCall("sqlplus", args);
  std::string userAtService, script, passwordFile;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-L" || a == "-l" || a == "-S" || a == "-s") continue;
    if (a.rfind("-K", 0) == 0) {
      // A bare "-K" never takes the script or option after it.
      passwordFile = st::OptionValue(args, &i, [](const std::string& word) {
        return st::IsOptionWord(word, "LlSsK") || word.rfind('@', 0) == 0;
      });
    } else if (a.size() > 1 && a[0] == '@') script = a.substr(1);
    else if (userAtService.empty()) userAtService = a;
    else {
      std::cout << "SP2-0306: Invalid option.\n";
      return 1;
    }
  }
  if (userAtService.find('/') != std::string::npos) {
    std::cout << "sqlplus: a password is read from a file (-K) or standard input, never from the arguments\n";
    return 1;
  }
  std::string password;
  if (!st::ReadPassword(passwordFile, &password)) {
    std::cout << "ERROR:\nORA-01017: invalid username/password; logon denied\n";
    return 1;
  }
  st::LogOn logOn = st::CheckLogOn(userAtService, password);
  if (!logOn.error.empty()) {
    std::cout << "ERROR:\n" << logOn.error << "\n\nSP2-0751: Unable to connect to Oracle.  Exiting SQL*Plus\n";
    return 1;
  }
  Session session(logOn, password);
  if (!session.Open()) return 1;
  if (script.empty()) return 0;
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::cout << "SP2-0310: unable to open file \"" << script << "\"\n";
    return 0;
  }
  std::string line, buffer;
  OnError onError;
  // Runs a statement; false when the tool must end (a failure under WHENEVER SQLERROR EXIT).
  auto run = [&](const std::string& statement) {
    if (session.Run(statement) || !onError.exit) return true;
    session.End(onError.commit);
    session.Spool("");
    return false;
  };
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    std::string lower = Lower(t);
    if (buffer.empty() && (lower == "quit" || lower == "exit")) break;
    if (buffer.empty() && ReadWhenever(t, &onError)) continue;
    if (buffer.empty() && lower.rfind("spool ", 0) == 0) {
      std::string target = Trim(t.substr(6));
      session.Spool(Lower(target) == "off" ? "" : target);
      continue;
    }
    if (t == "/") {
      if (!Trim(buffer).empty() && !run(buffer)) return onError.status;
      buffer.clear();
      continue;
    }
    if (!t.empty() && t.back() == ';') {
      buffer += line.substr(0, line.rfind(';')) + "\n";
      if (!run(buffer)) return onError.status;
      buffer.clear();
      continue;
    }
    buffer += line + "\n";
  }
  session.End(true);
  session.Spool("");
  return 0;
}

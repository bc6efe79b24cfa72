// The Oracle loader as the set-up runs it, over the database stand-in:
//   sqlldr USER@SERVICE control='FILE' log=FILE [-K PASSWORDFILE]
// The password is the first line of PASSWORDFILE (only its owner may read it) or of
// standard input. The control file is one "load data infile 'DATA' [append|replace|truncate]
// into table T fields terminated by "\t" TRAILING NULLCOLS (COLUMN [TYPE], ...)" statement;
// every row of DATA goes into T in one transaction, missing trailing fields and empty ones as
// nulls; with "replace" or "truncate" the table's rows are deleted first in it. The log ends,
// on success, with "Table T:" and "  N Rows successfully loaded."; on failure with a line
// beginning "For table T" that says why nothing was loaded. Exit status 0 done, 1 failed,
// 3 when the log-on or the control file fails.
#include <strings.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "platform/file/whole_file_writer.h"
#include "platform/paths/paths.h"
#include "platform/sqltools/oracle_client.h"
#include "platform/sqltools/tool_options.h"

namespace db = platform::database;
namespace st = platform::sqltools;

namespace {

std::string Unquote(std::string s) {
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  return s;
}

// Column names of a field list "(A, B CHAR(2500), C)": the first word of each top-level item.
std::vector<std::string> FieldNames(const std::string& list) {
  std::vector<std::string> names;
  size_t open = list.find('(');
  size_t close = list.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return names;
  std::string inner = list.substr(open + 1, close - open - 1);
  int depth = 0;
  std::string item;
  auto take = [&] {
    std::istringstream words(item);
    std::string first;
    if (words >> first) names.push_back(first);
    item.clear();
  };
  for (char c : inner) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) take();
    else item += c;
  }
  take();
  return names;
}

bool IsName(const std::string& s) {
  static const std::regex kName(R"([A-Za-z_][A-Za-z0-9_$#]*)");
  return std::regex_match(s, kName);
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  st::LogToolCall("sqlldr", args);
  std::string userAtService, control, logPath, passwordFile;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("-K", 0) == 0) {
      // A bare "-K" never takes the keyword after it.
      passwordFile = st::OptionValue(args, &i, [](const std::string& word) {
        return st::IsOptionWord(word, "K") || word.rfind("control=", 0) == 0 || word.rfind("log=", 0) == 0;
      });
    } else if (a.rfind("control=", 0) == 0) control = Unquote(a.substr(8));
    else if (a.rfind("log=", 0) == 0) logPath = Unquote(a.substr(4));
    else if (userAtService.empty()) userAtService = a;
  }
  std::ostringstream log;
  log << "SQL*Loader: stand-in of the database stand-in\n\nControl File:   " << control << "\n";
  auto finish = [&](int status) {
    if (!logPath.empty()) {
      std::ofstream out(platform::paths::Native(logPath), std::ios::binary | std::ios::trunc);
      out << log.str();
    }
    std::cout << log.str();
    return status;
  };
  if (userAtService.find('/') != std::string::npos) {
    log << "SQL*Loader-128: a password is read from a file (-K) or standard input, never from the arguments\n";
    return finish(3);
  }
  std::string password;
  if (!st::ReadPassword(passwordFile, &password)) {
    log << "ORA-01017: invalid username/password; logon denied\n";
    return finish(3);
  }
  st::LogOn logOn = st::CheckLogOn(userAtService, password);
  if (!logOn.error.empty()) {
    log << logOn.error << "\n";
    return finish(3);
  }

  std::ifstream controlFile(platform::paths::Native(control), std::ios::binary);
  std::ostringstream controlText;
  controlText << controlFile.rdbuf();
  static const std::regex kControl(
      R"re(^\s*load\s+data\s+infile\s+'([^']*)'\s+(?:(append|replace|truncate)\s+)?into\s+table\s+(\S+)\s+fields\s+terminated\s+by\s+"\\t"\s+trailing\s+nullcols\s*(\(.*\))\s*$)re",
      std::regex::icase);
  std::smatch m;
  std::string text = controlText.str();
  if (!controlFile || !std::regex_match(text, m, kControl)) {
    log << "SQL*Loader-350: Syntax error in the control file\n";
    return finish(3);
  }
  std::string dataPath = m[1].str(), method = m[2].str(), table = m[3].str();
  const bool replace = strcasecmp(method.c_str(), "replace") == 0 || strcasecmp(method.c_str(), "truncate") == 0;
  std::vector<std::string> columns = FieldNames(m[4].str());
  log << "Data File:      " << dataPath << "\n\nTable " << table << ", loaded from every logical record.\n\n";
  bool namesOk = IsName(table) && !columns.empty();
  for (const auto& c : columns) namesOk = namesOk && IsName(c);
  if (!namesOk) {
    log << "SQL*Loader-350: Syntax error in the field list\n";
    return finish(3);
  }

  std::ifstream data(platform::paths::Native(dataPath), std::ios::binary);
  db::Connection connection;
  connection.SetCommandTimeout(0);
  std::string failure;
  long rows = 0;
  if (!data) failure = "SQL*Loader-500: Unable to open file (" + dataPath + ")";
  else if (!connection.Open(st::OracleConnectionString(logOn.user, password, logOn.catalog)) || !connection.BeginTrans())
    failure = connection.GetLastError().description;
  if (failure.empty() && replace && !connection.Execute("DELETE FROM " + table))
    failure = connection.GetLastError().description;
  std::string insert = "INSERT INTO " + table + " (";
  std::string marks;
  for (size_t i = 0; i < columns.size(); ++i) {
    insert += (i ? ", " : "") + columns[i];
    marks += i ? ", ?" : "?";
  }
  insert += ") VALUES (" + marks + ")";
  std::string line;
  while (failure.empty() && std::getline(data, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<db::Parameter> params(columns.size());
    size_t start = 0, field = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      std::string value = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      if (field < params.size() && !value.empty()) params[field].value = db::Value::Text(value);
      ++field;
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (field > columns.size()) {
      failure = "Record " + std::to_string(rows + 1) + ": Rejected - more fields than columns";
      break;
    }
    if (!connection.Execute(insert, params)) {
      failure = "Record " + std::to_string(rows + 1) + ": Rejected - Error on table " + table + ".\n" +
                connection.GetLastError().description;
      break;
    }
    ++rows;
  }
  if (failure.empty() && !connection.CommitTrans()) failure = connection.GetLastError().description;
  if (!failure.empty()) {
    if (connection.IsOpen()) connection.RollbackTrans();
    log << failure << "\n\nFor table " << table << ": no row loaded, the load was rolled back.\n";
    return finish(1);
  }
  log << "Table " << table << ":\n  " << rows << (rows == 1 ? " Row" : " Rows") << " successfully loaded.\n";
  return finish(0);
}

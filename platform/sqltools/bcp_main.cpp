// The SQL Server bulk-copy tool as the set-up runs it, over the database stand-in:
//   bcp TABLE in FILE -S SERVER (-T | -U USER -K PASSWORDFILE) [-d DATABASE] -q -c [-h HINTS]
// FILE holds character rows, one per line, fields separated by tabs; an empty field is a
// null. Every row goes into the table in one transaction: all or none. With the hint
// REPLACE (-h "REPLACE", hints separated by commas) the table's rows are deleted first in
// that transaction, so a repeated load gives the same table. The table may be named
// DATABASE.dbo.TABLE (or DATABASE..TABLE); otherwise the database is -d, else the log-in's
// default database (the value named after the -U user, or with -T after the account the
// tool runs under, of HKLM\SOFTWARE\Platform\Database\Logins, as sp_defaultdb sets it),
// else DefaultDatabase of HKLM\SOFTWARE\Platform\Database (default "master"); a database
// that does not exist fails the load. Exit status 0 done, 1 failed. A password is read from
// the file named by -K, never from the arguments.
#include <strings.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/database/catalog_folder.h"
#include "platform/database/connection.h"
#include "platform/file/whole_file_writer.h"
#include "platform/registry/registry.h"
#include "platform/sqltools/tool_options.h"

namespace db = platform::database;
namespace st = platform::sqltools;

namespace {

int Fail(const std::string& text) {
  std::cout << "SQLState = 37000, NativeError = 4060\nError = " << text << "\n";
  return 1;
}

bool IsName(const std::string& s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = line.find(sep, start);
    parts.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// Whether the comma-separated hints name `hint` (any case, blanks around ignored).
bool HasHint(const std::string& hints, const std::string& hint) {
  for (std::string h : Split(hints, ',')) {
    size_t a = h.find_first_not_of(' ');
    size_t b = h.find_last_not_of(' ');
    if (a != std::string::npos && strcasecmp(h.substr(a, b - a + 1).c_str(), hint.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  st::LogToolCall("bcp", args);
  st::ParsedOptions o = st::ParseOptions(args, "SUPKdtrh", "Tqc");
  if (!o.error.empty()) return Fail(o.error);
  if (o.Has('P')) return Fail("a password is read from a file (-K), never from the arguments");
  if (o.words.size() != 3 || o.words[1] != "in") return Fail("usage: bcp TABLE in FILE -S server (-T | -U user -K file) -q -c");
  if (!o.Has('c')) return Fail("only character files (-c) are read");
  if (!o.Has('T')) {
    std::string password;
    if (!o.Has('U') || !o.Has('K') || !st::ReadPasswordFile(o.Value('K'), &password))
      return Fail("Login failed for user '" + o.Value('U') + "'.");
  }

  // DATABASE.dbo.TABLE, DATABASE..TABLE or TABLE.
  std::vector<std::string> parts = Split(o.words[0], '.');
  std::string database = o.Has('d') ? o.Value('d') : st::DefaultDatabase(st::LogInName(o, o.Has('T')));
  std::string table = parts.back();
  if (parts.size() == 3) database = parts[0];
  else if (parts.size() != 1) return Fail("Invalid object name '" + o.words[0] + "'.");
  if (!IsName(table) || !IsName(database)) return Fail("Invalid object name '" + o.words[0] + "'.");

  // A database that is not there fails the load, as the server refuses the log-in to it.
  if (db::FindCatalogFile(db::CatalogFolder(), database).empty())
    return Fail("Cannot open database \"" + database + "\" requested by the login. The login failed.");

  std::ifstream in(o.words[2], std::ios::binary);
  if (!in) return Fail("Unable to open BCP host data-file");

  db::Connection connection;
  connection.SetCommandTimeout(0);
  if (!connection.Open(st::SqlServerConnectionString(o.Value('S'), database)))
    return Fail(connection.GetLastError().description);
  if (!connection.BeginTrans()) return Fail(connection.GetLastError().description);
  if (HasHint(o.Value('h'), "REPLACE") && !connection.Execute("DELETE FROM " + table)) {
    std::string text = connection.GetLastError().description;
    connection.RollbackTrans();
    return Fail(text);
  }
  long rows = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields = Split(line, '\t');
    std::vector<db::Parameter> params;
    std::string marks;
    for (const auto& f : fields) {
      db::Parameter p;
      if (!f.empty()) p.value = db::Value::Text(f);
      params.push_back(p);
      marks += marks.empty() ? "?" : ", ?";
    }
    if (!connection.Execute("INSERT INTO " + table + " VALUES (" + marks + ")", params)) {
      std::string text = connection.GetLastError().description;
      connection.RollbackTrans();
      return Fail(text + " (row " + std::to_string(rows + 1) + ")");
    }
    ++rows;
  }
  if (!connection.CommitTrans()) return Fail(connection.GetLastError().description);
  std::cout << "\nStarting copy...\n\n" << rows << " rows copied.\n";
  return 0;
}

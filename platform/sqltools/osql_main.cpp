// The SQL Server query tool as the set-up runs it, over the database stand-in:
//   osql -S SERVER [-d DATABASE] (-i FILE | -Q QUERY) [-o FILE] [-n] (-E | -U USER -K PASSWORDFILE)
// A script is read line by line and run in batches ended by "go" lines (and by its end);
// each line read is prompted with its number in the batch ("1> 2> "), as the tool does,
// unless -n is given. A statement that fails prints the server's message; the exit status
// is 1 when a statement failed or the database could not be reached, else 0. A password is
// read from the file named by -K (only its owner may read it), never from the arguments.
// "EXEC sp_defaultdb N'LOGIN', N'DATABASE'" sets the log-in's default database, where bcp
// loads a table that names no database.
#include <fcntl.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstdio>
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
#include "platform/database/sql_translator.h"
#include "platform/file/whole_file_writer.h"
#include "platform/sqltools/tool_options.h"

namespace db = platform::database;
namespace st = platform::sqltools;

namespace {

class Osql {
 public:
  Osql(std::ostream& out, std::string server) : m_out(out), m_sServer(std::move(server)) {}

  bool Connect(const std::string& database) {
    m_connection.SetCommandTimeout(0);
    if (m_connection.Open(st::SqlServerConnectionString(m_sServer, database))) return true;
    m_out << "[DBNETLIB]ConnectionOpen (Connect()).\n" << m_connection.GetLastError().description << "\n";
    return false;
  }

  // Runs every statement of a batch; false when one failed.
  bool RunBatch(const std::string& batch) {
    bool ok = true;
    for (const auto& statement : db::SqlTranslator::SplitScript(batch)) {
      if (statement.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      std::shared_ptr<db::Recordset> recordset;
      long affected = 0;
      std::string failure;
      if (IsDefaultDatabase(statement, &failure)) {
        if (failure.empty()) continue;
      } else if (!m_connection.Execute(statement, &recordset, &affected)) {
        const db::Error& e = m_connection.GetLastError();
        failure = e.description.empty() ? e.message : e.description;
      }
      if (!failure.empty()) {
        m_out << "Msg 50000, Level 16, State 1, Server " << m_sServer << ", Line 1\n" << failure << "\n";
        ok = false;
        continue;
      }
      if (recordset && recordset->IsOpen()) PrintRows(*recordset);
    }
    return ok;
  }

 private:
  // sp_defaultdb: true when the statement is one (*pFailure then says why it failed, if it did).
  static bool IsDefaultDatabase(const std::string& statement, std::string* pFailure) {
    static const std::regex kDefaultDb(
        R"(^\s*(?:exec(?:ute)?\s+)?sp_defaultdb\s+N?'([^'\r\n\]=[]+)'\s*,\s*N?'([A-Za-z_][A-Za-z0-9_]*)'\s*;?\s*$)",
        std::regex::icase);
    std::smatch m;
    if (!std::regex_match(statement, m, kDefaultDb)) return false;
    if (db::FindCatalogFile(db::CatalogFolder(), m[2].str()).empty())
      *pFailure = "Cannot open database '" + m[2].str() + "'. It does not exist.";
    else if (!st::SetDefaultDatabase(m[1].str(), m[2].str()))
      *pFailure = "The default database of '" + m[1].str() + "' cannot be changed.";
    return true;
  }

  void PrintRows(db::Recordset& rs) {
    int fields = rs.GetFieldCount();
    std::string header, rule;
    for (int i = 0; i < fields; ++i) {
      std::string name;
      rs.GetFieldName(i, &name);
      header += (i ? " " : "") + name;
      rule += (i ? " " : "") + std::string(name.empty() ? 1 : name.size(), '-');
    }
    m_out << " " << header << "\n " << rule << "\n";
    long count = 0;
    bool eof = true;
    rs.IsEOF(&eof);
    while (!eof) {
      std::string line;
      for (int i = 0; i < fields; ++i) {
        db::Value v;
        std::string text = "NULL";
        if (rs.GetValue(i, &v) && !v.IsNull()) v.ToText(&text);
        line += (i ? " " : "") + text;
      }
      m_out << " " << line << "\n";
      ++count;
      rs.MoveNext();
      rs.IsEOF(&eof);
    }
    m_out << "\n(" << count << (count == 1 ? " row affected)\n" : " rows affected)\n");
  }

  std::ostream& m_out;
  std::string m_sServer;
  db::Connection m_connection;
};

bool IsGo(const std::string& line) {
  size_t a = line.find_first_not_of(" \t\r");
  if (a == std::string::npos) return false;
  size_t b = line.find_last_not_of(" \t\r");
  std::string word = line.substr(a, b - a + 1);
  return word.size() == 2 && (word[0] == 'g' || word[0] == 'G') && (word[1] == 'o' || word[1] == 'O');
}

int Usage(const std::string& why) {
  std::cerr << "osql: " << why << "\n"
            << "usage: osql -S server [-d database] (-i file | -Q query) [-o file] [-n] (-E | -U user -K passwordfile)\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  st::LogToolCall("osql", args);
  st::ParsedOptions o = st::ParseOptions(args, "SdiQqoUPK", "nEb");
  if (!o.error.empty()) return Usage(o.error);
  if (o.Has('P')) return Usage("a password is read from a file (-K), never from the arguments");
  if (!o.Has('i') && !o.Has('Q') && !o.Has('q')) return Usage("a script (-i) or a query (-Q) is needed");

  // The output file is never written through a link at its name, nor is a folder there taken.
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> fileBuffer;
  std::ostream file(nullptr);
  if (o.Has('o')) {
    const int fd = open(o.Value('o').c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      return Usage("the output file cannot be written: " + platform::file::ReasonText(error) +
                   (error == ELOOP ? " (a symbolic link stands at its name)" : ""));
    }
    fileBuffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out);
    file.rdbuf(fileBuffer.get());
  }
  std::ostream& out = o.Has('o') ? file : std::cout;

  if (!o.Has('E')) {
    std::string password;
    if (!o.Has('U') || !o.Has('K') || !st::ReadPasswordFile(o.Value('K'), &password)) {
      out << "Login failed for user '" << o.Value('U') << "'.\n";
      return 1;
    }
  }
  Osql osql(out, o.Value('S'));
  if (!osql.Connect(o.Has('d') ? o.Value('d') : "master")) return 1;

  if (o.Has('Q') || o.Has('q')) return osql.RunBatch(o.Has('Q') ? o.Value('Q') : o.Value('q')) ? 0 : 1;

  std::ifstream script(o.Value('i'), std::ios::binary);
  if (!script) {
    out << "Cannot open input file - " << o.Value('i') << "\n";
    return 1;
  }
  const bool prompts = !o.Has('n');
  bool ok = true;
  int number = 1;
  std::string batch, line;
  while (std::getline(script, line)) {
    if (prompts) out << number << "> ";
    if (IsGo(line)) {
      ok = osql.RunBatch(batch) && ok;
      batch.clear();
      number = 1;
      continue;
    }
    batch += line + "\n";
    ++number;
  }
  if (prompts) out << number << "> ";
  if (batch.find_first_not_of(" \t\r\n") != std::string::npos) ok = osql.RunBatch(batch) && ok;
  out.flush();
  return ok ? 0 : 1;
}

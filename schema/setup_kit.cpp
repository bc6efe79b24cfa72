/*
 * Generates installer files for SQL Server and Oracle from the same schema scripts. The table
 * scripts are the source statements re-joined with each tool's own terminator, while the data
 * files come from a temporary catalog that is built from the scripts, read back table by table and
 * then deleted. ReferenceTables fixes the order of the tables and whether each belongs to the
 * general or the language lists. Every helper that can fail fills the caller's error text and
 * returns false, and the main function stops at the first such failure.
 */
#include "schema/setup_kit.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/database/catalog_builder.h"
#include "platform/database/catalog_handle.h"
#include "platform/database/recordset.h"
#include "platform/database/sql_translator.h"
#include "platform/file/whole_file_writer.h"
#include "schema/create_databases.h"

namespace fs = std::filesystem;
namespace db = platform::database;

namespace {

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened reads as
// empty text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits the reference tables into language-dependent and general ones, for the data lists as well
// as for the Oracle data scripts. The comparison is case-sensitive, so a script has to spell these
// names exactly this way.
bool IsMessageTable(const std::string& table) { return table == "Analysis_Message" || table == "Action_Message"; }

// Every statement of the scripts, each followed by a "go" line.
std::string ScriptOf(const std::vector<std::string>& files) {
  std::string out;
  for (const auto& file : files) {
    out += "-- " + fs::path(file).filename().string() + "\n";
    for (const auto& statement : db::SqlTranslator::SplitScript(ReadText(file))) {
      // A blank piece between two separators would otherwise become an empty batch.
      if (statement.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      out += statement;
      // The separator counts only on a line of its own, so a statement without a final line break
      // gets one first.
      if (out.back() != '\n') out += "\n";
      out += "go\n";
    }
  }
  return out;
}

// Every statement of the scripts in the Oracle form: each followed by a "/" line.
// `keep` selects the statements by the table they insert into ("" for any statement).
// A data script (`replaceRows`) empties each of its tables first and stops at its first
// error with everything undone, so that running it again gives the same tables and a
// failed run leaves them as they were.
std::string OracleScriptOf(const std::vector<std::string>& files, const std::function<bool(const std::string&)>& keep,
                           bool replaceRows = false) {
  static const std::regex kInsert(R"(^\s*insert\s+into\s+([A-Za-z_][A-Za-z0-9_]*))", std::regex::icase);
  std::vector<std::string> tables;
  std::string out;
  for (const auto& file : files) {
    for (const auto& statement : db::SqlTranslator::SplitScript(ReadText(file))) {
      if (statement.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      std::smatch m;
      // A statement that does not begin with an insert has the table name "", and `keep` decides
      // on that too: a filter that refuses "" drops everything but inserts.
      std::string table = std::regex_search(statement, m, kInsert) ? m[1].str() : "";
      if (!keep(table)) continue;
      // A plain vector keeps the tables in the order of their first insert, which a set would
      // lose; each is listed once, so it gets one DELETE however many inserts it has.
      if (!table.empty() && std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
      std::string text = statement;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
      // A line of its own that is only "/" would end the statement early; none of ours has one.
      out += text + "\n/\n";
    }
  }
  if (!replaceRows) return out;
  // The deletes are built last because the table list is complete only after the loop, yet they
  // must stand before the inserts. Deletes and inserts share one transaction, ended by the single
  // COMMIT, so the rollback on an error also brings the deleted rows back.
  std::string head = "WHENEVER SQLERROR EXIT FAILURE ROLLBACK\n";
  for (const auto& table : tables) head += "DELETE FROM " + table + "\n/\n";
  return head + out + "COMMIT\n/\n";
}

// Puts the writer's own message behind a common prefix. Returning a bool lets the caller chain the
// writes with && and keep the message of the one that failed.
bool Write(const std::string& path, const std::string& text, std::string* pError) {
  std::string error;
  if (platform::file::WriteWholeFile(path, text, 0644, error)) return true;
  *pError = "cannot write " + error;
  return false;
}

// The rows of one table as data-file text, and its column list "(A, B, C)".
bool DumpTable(db::CatalogHandle& handle, const std::string& table, std::string* pText, std::string* pColumns,
               std::string* pError) {
  db::SqlTranslator translator("kit");
  db::TranslatedSql sql = translator.Translate("SELECT * FROM " + table);
  std::shared_ptr<db::Recordset> rs;
  db::Error error;
  // A statement that succeeds without giving a recordset is treated as a failure too, since the
  // code below reads from it.
  if (!handle.Execute(sql, {}, &rs, nullptr, &error) || !rs) {
    *pError = table + ": " + error.description;
    return false;
  }
  pText->clear();
  *pColumns = "(";
  // The column names come from the recordset, so the list has the same order as the fields of each
  // data line.
  for (int i = 0; i < rs->GetFieldCount(); ++i) {
    std::string name;
    rs->GetFieldName(i, &name);
    *pColumns += (i ? ", " : "") + name;
  }
  *pColumns += ")";
  // Starting at true means the loop is entered only when the recordset itself reports a row.
  bool eof = true;
  rs->IsEOF(&eof);
  while (!eof) {
    for (int i = 0; i < rs->GetFieldCount(); ++i) {
      db::Value v;
      std::string text;
      // A null leaves the text empty, so the row (1, null, x) becomes "1", tab, tab, "x". An empty
      // string gives the same empty field.
      if (rs->GetValue(i, &v) && !v.IsNull()) v.ToText(&text);
      // Tab and line break are the field and row separators, and the format has no escape for
      // them. The whole dump is refused rather than written with shifted columns; the caller then
      // does not write this table's file.
      if (text.find_first_of("\t\r\n") != std::string::npos) {
        *pError = table + ": a value holds a tab or a line break, which a data file cannot carry";
        return false;
      }
      if (i > 0) *pText += "\t";
      *pText += text;
    }
    *pText += "\n";
    rs->MoveNext();
    rs->IsEOF(&eof);
  }
  return true;
}

}  // namespace

std::vector<SetupKitTable> ReferenceTables(const std::string& schemaDir) {
  // Unlike the pattern in OracleScriptOf this one has no anchor, because it searches a whole file
  // and has to find the inserts in the middle of it.
  static const std::regex kInsert(R"(insert\s+into\s+([A-Za-z_][A-Za-z0-9_]*))", std::regex::icase);
  std::vector<SetupKitTable> tables;
  std::set<std::string> seen;
  for (const auto& file : SchemaScripts(schemaDir, "reference")) {
    std::string text = ReadText(file);
    for (std::sregex_iterator it(text.begin(), text.end(), kInsert), end; it != end; ++it) {
      std::string table = (*it)[1].str();
      // Only the first insert of a table adds an entry; later ones, in this file or another, are
      // skipped.
      if (!seen.insert(table).second) continue;
      tables.push_back({table, table + ".dat", IsMessageTable(table)});
    }
  }
  return tables;
}

bool WriteSqlServerSetupKit(const std::string& folder, std::string* pError, const std::string& schemaDir) {
  std::error_code ec;
  // The error code is not looked at here: a folder that could not be made shows up as a failure of
  // the first write.
  fs::create_directories(folder, ec);
  std::vector<std::string> product = SchemaScripts(schemaDir, "product");
  std::vector<std::string> reference = SchemaScripts(schemaDir, "reference");
  if (product.empty()) {
    *pError = "no product scripts in " + schemaDir;
    return false;
  }
  if (!Write(folder + "/TAV_v4_0.sql", ScriptOf(product), pError)) return false;

  // The reference rows as the schema command loads them, read back from a catalog of its own.
  std::string work = folder + "/.kit-" + std::to_string(getpid());
  // The table scripts come before the reference rows, which are inserted into those tables.
  std::vector<std::string> all = product;
  all.insert(all.end(), reference.begin(), reference.end());
  db::Error error;
  if (!db::CreateCatalog(work, "kit", all, true, &error)) {
    *pError = error.description;
    fs::remove_all(work, ec);
    return false;
  }
  bool ok = true;
  // Lines of the data lists, gathered while the tables are dumped. A table T with columns A and B
  // adds "T.dat", tab, "T" to a general or language list, and the same plus tab and "(A, B)" to
  // its Oracle counterpart.
  std::string general, language, oracleGeneral, oracleLanguage;
  {
    // The handle lives in a block of its own so that it is closed before the working folder is
    // deleted.
    std::unique_ptr<db::CatalogHandle> handle = db::CatalogHandle::Open(work + "/kit.sqlite", false, &error);
    if (!handle) {
      *pError = error.description;
      ok = false;
    }
    // When the catalog did not open, the loop runs over an empty list and the null handle is never
    // used.
    for (const auto& t : ok ? ReferenceTables(schemaDir) : std::vector<SetupKitTable>{}) {
      std::string rows, columns;
      if (!DumpTable(*handle, t.table, &rows, &columns, pError) || !Write(folder + "/" + t.dataFile, rows, pError)) {
        ok = false;
        break;
      }
      (t.isMessageTable ? language : general) += t.dataFile + "\t" + t.table + "\n";
      (t.isMessageTable ? oracleLanguage : oracleGeneral) += t.dataFile + "\t" + t.table + "\t" + columns + "\n";
    }
  }
  // Runs after success and failure alike, so the temporary catalog does not stay in the kit
  // folder.
  fs::remove_all(work, ec);
  auto any = [](const std::string&) { return true; };
  // Refusing "" keeps statements other than inserts out of the data script; `any` above accepts
  // them, as the table script needs.
  auto generalRows = [](const std::string& table) { return !table.empty() && !IsMessageTable(table); };
  auto messageRows = [](const std::string& table) { return IsMessageTable(table); };
  // The chain stops at the first write that fails, so pError holds that one's message. Files
  // written before it stay in the folder.
  return ok && Write(folder + "/DataLoad.txt", general, pError) && Write(folder + "/DataLoadEng.txt", language, pError) &&
         Write(folder + "/DataLoadJpn.txt", language, pError) &&
         Write(folder + "/TAVSchema_Oracle.sql", OracleScriptOf(product, any), pError) &&
         Write(folder + "/TAVDBLOAD.sql", OracleScriptOf(reference, generalRows, true), pError) &&
         Write(folder + "/TAVENGDBLOAD.sql", OracleScriptOf(reference, messageRows, true), pError) &&
         Write(folder + "/TAVJPNDBLOAD.sql", OracleScriptOf(reference, messageRows, true), pError) &&
         Write(folder + "/DataLoad1.txt", oracleGeneral, pError) &&
         Write(folder + "/DataLoadEng1.txt", oracleLanguage, pError) &&
         Write(folder + "/DataLoadJpn1.txt", oracleLanguage, pError);
}

/*
 * Builds a SQLite catalog from schema scripts under a working name and gives it its final name
 * only once every script has run. Creating and upgrading share that build; an upgrade then
 * attaches the old catalog to the new one and copies its rows across before the files are swapped.
 * The handle on the working file must be closed before the file is moved, since only the main file
 * is moved and not its log. Failures travel through pError, and a failed build, copy or placement
 * removes the working file.
 */
#include "platform/database/catalog_builder.h"

#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/database/catalog_folder.h"
#include "platform/database/catalog_handle.h"
#include "platform/database/handle_pool.h"
#include "platform/database/sql_translator.h"

namespace platform::database {

namespace fs = std::filesystem;

namespace {

bool ReadFile(const std::string& path, std::string* pText) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *pText = s.str();
  return true;
}

// Takes the catalog with its log, shared-memory and journal files; the empty suffix is the catalog
// itself. A file that is absent is no error, and other failures are ignored too.
void RemoveCatalogFiles(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ec);
}

// Runs the scripts into a new catalog file at `building`; nothing is left there on failure.
bool BuildFile(const std::string& building, const std::string& name, const std::vector<std::string>& scriptFiles,
               Error* pError) {
  // A build that was cut short may have left a file under this name if its process id has come
  // round again; the scripts must start on an empty catalog.
  RemoveCatalogFiles(building);
  std::unique_ptr<CatalogHandle> h = CatalogHandle::Open(building, true, pError);
  if (!h) return false;
  // Expects *pError to be set already and only adds the place, such as " (tables.sql, statement
  // 3)". The handle is closed before its files are removed.
  auto fail = [&](const std::string& where) {
    pError->description += " (" + where + ")";
    h.reset();
    RemoveCatalogFiles(building);
    return false;
  };
  // Without a journal nothing can be rolled back, which is acceptable only because a failed build
  // is thrown away whole.
  if (!h->Run("PRAGMA journal_mode=OFF", pError) || !h->Run("PRAGMA synchronous=OFF", pError))
    return fail("preparing the catalog");
  SqlTranslator translator(name);
  for (const auto& file : scriptFiles) {
    std::string where = fs::path(file).filename().string();
    std::string script;
    if (!ReadFile(file, &script)) {
      *pError = MakeError(kErrUnspecified, "The script cannot be read.");
      return fail(where);
    }
    if (!h->Run("BEGIN", pError)) return fail(where);
    int index = 0;
    for (const auto& statement : SqlTranslator::SplitScript(script)) {
      ++index;
      TranslatedSql t = translator.Translate(statement);
      if (!t.attaches.empty()) {
        *pError = MakeError(kErrCommand, "A schema script may not name another catalog.");
        return fail(where + ", statement " + std::to_string(index));
      }
      if (!h->Execute(t, {}, nullptr, nullptr, pError)) return fail(where + ", statement " + std::to_string(index));
    }
    if (!h->Run("COMMIT", pError)) return fail(where);
  }
  // WAL mode is stored in the file, so the finished catalog keeps it. It is set after the last
  // COMMIT because SQLite cannot change into WAL inside a transaction.
  if (!h->Run("PRAGMA journal_mode=WAL", pError)) return fail("finishing the catalog");
  return true;
}

// Doubles embedded quotes, so a"b becomes "a""b" and stays one identifier.
std::string QuoteName(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// The first column of a statement's rows, as text.
std::vector<std::string> Texts(CatalogHandle& h, const std::string& sql, const std::vector<Parameter>& params,
                               Error* pError, bool* pOk) {
  std::vector<std::string> out;
  std::shared_ptr<Recordset> rs;
  TranslatedSql t;
  t.text = sql;
  // Each bind points at the caller's parameter of the same position; the empty Value is the
  // literal, which Execute does not read when the index is 0 or more.
  for (size_t i = 0; i < params.size(); ++i) t.binds.push_back({static_cast<int>(i), Value()});
  *pOk = h.Execute(t, params, &rs, nullptr, pError);
  if (!*pOk) return out;
  bool eof = false;
  while (rs->IsEOF(&eof) && !eof) {
    Value v;
    std::string text;
    if (rs->GetValue(0, &v) && v.ToText(&text)) out.push_back(text);
    rs->MoveNext();
  }
  return out;
}

// Copies the rows of the catalog attached as "old" into the tables of the same name, by
// the columns both have. Tables the scripts filled (reference rows) keep the new rows and
// gain only the old rows they lack.
bool CopyRows(CatalogHandle& h, Error* pError) {
  bool ok = true;
  // The underscore is escaped because LIKE would otherwise let it stand for any character.
  // SQLite's own tables are left out, as it maintains them itself.
  std::vector<std::string> tables =
      Texts(h, "SELECT name FROM old.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'", {},
            pError, &ok);
  if (!ok) return false;
  for (const auto& table : tables) {
    std::vector<std::string> oldColumns = Texts(h, "SELECT name FROM pragma_table_info(?, 'old')", {{Value::Text(table)}}, pError, &ok);
    if (!ok) return false;
    // A table the new catalog lacks gives no rows here, so no column is shared and the table is
    // passed over below.
    std::vector<std::string> newColumns = Texts(h, "SELECT name FROM pragma_table_info(?, 'main')", {{Value::Text(table)}}, pError, &ok);
    if (!ok) return false;
    std::string columns;
    for (const auto& c : oldColumns) {
      bool shared = std::any_of(newColumns.begin(), newColumns.end(),
                                [&](const std::string& n) { return ::strcasecmp(n.c_str(), c.c_str()) == 0; });
      // Old columns Id, Name, Fax against new ID, name, Mail give "Id", "Name". Fax is not copied
      // and Mail takes its default; the old spelling serves both sides, as SQLite ignores case in
      // column names.
      if (shared) columns += (columns.empty() ? "" : ", ") + QuoteName(c);
    }
    if (columns.empty()) continue;
    std::string target = "main." + QuoteName(table);
    std::vector<std::string> filled = Texts(h, "SELECT count(*) FROM " + target, {}, pError, &ok);
    if (!ok) return false;
    std::string copy = "INSERT OR IGNORE INTO " + target + " (" + columns + ") SELECT " + columns + " FROM old." +
                       QuoteName(table);
    // OR IGNORE alone finds no conflict in a table without a unique key, so equal rows are taken
    // out first. With new rows (1,a), (2,x) and old rows (1,a), (2,b), (3,c), EXCEPT drops (1,a);
    // if the first column is the key, OR IGNORE then drops (2,b) and only (3,c) is added.
    if (!filled.empty() && filled[0] != "0") copy += " EXCEPT SELECT " + columns + " FROM " + target;
    if (!h.Run(copy, pError)) {
      pError->description += " (copying " + table + ")";
      return false;
    }
  }
  return true;
}

// Puts a finished catalog file in place of `target`.
bool ReplaceWith(const std::string& building, const std::string& target, Error* pError) {
  HandlePool::Clear();
  // The old log must go as well: SQLite finds a log by the catalog's name and would take it for
  // the new file's.
  RemoveCatalogFiles(target);
  if (::rename(building.c_str(), target.c_str()) != 0) {
    RemoveCatalogFiles(building);
    *pError = MakeError(kErrUnspecified, "The catalog file cannot be put in place.");
    return false;
  }
  return true;
}

}  // namespace

bool CreateCatalog(const std::string& folder, const std::string& name,
                   const std::vector<std::string>& scriptFiles, bool replace, Error* pError) {
  if (!IsValidCatalogName(name)) {
    *pError = MakeError(kErrInvalidArgument, "The catalog name is not valid.");
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The search ignores case, so a catalog that differs from the name only in case counts as
  // existing, and a replacement keeps the existing file's spelling.
  std::string existing = FindCatalogFile(folder, name);
  if (!existing.empty() && !replace) {
    *pError = MakeError(kErrCommand, "Database '" + name + "' already exists.");
    return false;
  }
  std::string target = existing.empty() ? folder + "/" + name + kCatalogSuffix : existing;
  // For Shop and process 4711 this is ".Shop.building-4711". The leading dot and the missing
  // suffix keep it out of ListCatalogs, the id keeps processes apart, and the same folder keeps
  // rename() and link() on one file system.
  std::string building = folder + "/." + name + ".building-" + std::to_string(::getpid());
  if (!BuildFile(building, name, scriptFiles, pError)) return false;
  if (replace) return ReplaceWith(building, target, pError);
  // link() never replaces: a catalog made meanwhile by someone else is kept.
  bool placed = ::link(building.c_str(), target.c_str()) == 0;
  // After a successful link() both names lead to the same file, so removing this one leaves the
  // catalog in place.
  RemoveCatalogFiles(building);
  if (!placed) {
    *pError = MakeError(kErrUnspecified, "The catalog file cannot be put in place.");
    return false;
  }
  return true;
}

bool UpgradeCatalog(const std::string& folder, const std::string& name,
                    const std::vector<std::string>& scriptFiles, Error* pError) {
  if (!IsValidCatalogName(name)) {
    *pError = MakeError(kErrInvalidArgument, "The catalog name is not valid.");
    return false;
  }
  std::string existing = FindCatalogFile(folder, name);
  // Passing false for replace means a catalog that appears in the meantime makes this fail instead
  // of being overwritten.
  if (existing.empty()) return CreateCatalog(folder, name, scriptFiles, false, pError);
  std::string building = folder + "/." + name + ".building-" + std::to_string(::getpid());
  if (!BuildFile(building, name, scriptFiles, pError)) return false;
  {
    HandlePool::Clear();
    std::unique_ptr<CatalogHandle> h = CatalogHandle::Open(building, false, pError);
    // Attach opens the old catalog read-only, so the copy cannot change it. All tables are copied
    // in one transaction, and the first step that fails skips the rest.
    bool ok = h && h->Attach("old", existing, pError) && h->Run("BEGIN", pError) && CopyRows(*h, pError) &&
              h->Run("COMMIT", pError);
    if (!ok) {
      h.reset();
      RemoveCatalogFiles(building);
      return false;
    }
  }
  return ReplaceWith(building, existing, pError);
}

}  // namespace platform::database

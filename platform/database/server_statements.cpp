/*
 * Carries out statements that create, drop, detach or attach a database as operations on catalog
 * files in one folder. RunServerStatement matches the whole text against five patterns, strips the
 * quoting from the names and passes them to one helper per action. Each helper checks the database
 * name before building a path from it, and looks for an existing catalog before it changes a file.
 * Drop and detach also empty the handle pool before they touch the catalog's files.
 */
#include "platform/database/server_statements.h"

#include <strings.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/database/catalog_folder.h"
#include "platform/database/catalog_handle.h"
#include "platform/database/handle_pool.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace platform::database {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSetupKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MSSQLServer\\Setup";

// The name becomes part of a file name, so slashes, dots and blanks must not pass. The casts
// matter because the character tests are undefined for negative char values.
bool IsPlainIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// A name as written: plain, [bracketed], 'quoted', "quoted" or N'quoted'.
std::string Unwrap(std::string name) {
  // Only the N goes here, and the next test strips the quotes: N'Sales' becomes 'Sales', then
  // Sales. Text with unpaired quoting comes back unchanged, and as a database name it then fails
  // IsPlainIdentifier.
  if (name.size() >= 3 && (name[0] == 'N' || name[0] == 'n') && name[1] == '\'') name.erase(0, 1);
  if (name.size() >= 2 && ((name.front() == '[' && name.back() == ']') || (name.front() == '\'' && name.back() == '\'') ||
                           (name.front() == '"' && name.back() == '"')))
    return name.substr(1, name.size() - 2);
  return name;
}

bool Fail(Error* pError, const std::string& text) {
  *pError = MakeError(kErrCommand, text);
  return false;
}

void RemoveCatalogFiles(const std::string& path) {
  // Removing a file that does not exist is no error, so the list can name side files that this
  // catalog never had.
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ec);
}

// Folds the write-ahead log into the file so that it can be moved alone.
bool Checkpoint(const std::string& path, Error* pError) {
  // A truncating checkpoint has to wait for other connections that are using the log, so the pool
  // is emptied before the catalog is opened here.
  HandlePool::Clear();
  std::unique_ptr<CatalogHandle> h = CatalogHandle::Open(path, false, pError);
  if (!h) return false;
  bool ok = h->Run("PRAGMA wal_checkpoint(TRUNCATE)", pError);
  h.reset();
  std::error_code ec;
  fs::remove(path + "-wal", ec);
  fs::remove(path + "-shm", ec);
  return ok;
}

// Both the rename and the copy replace an existing target, so callers must first make sure that
// the target name is free.
bool MoveFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Another file system: copy, then remove the original.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::remove(from, ec);
  return true;
}

bool CreateDatabase(const std::string& name, const std::string& folder, bool onlyIfMissing, Error* pError) {
  if (!IsPlainIdentifier(name)) return Fail(pError, "Incorrect syntax near '" + name + "'.");
  if (!FindCatalogFile(folder, name).empty()) {
    if (onlyIfMissing) return true;
    return Fail(pError, "Database '" + name + "' already exists. Choose a different database name.");
  }
  std::string path = folder + "/" + name + kCatalogSuffix;
  std::unique_ptr<CatalogHandle> h = CatalogHandle::Open(path, true, pError);
  if (!h) return false;
  // WAL mode is recorded in the database file itself, so later connections find it already set.
  if (!h->Run("PRAGMA journal_mode=WAL", pError)) {
    // The handle goes first, then its files; a half-made catalog left behind could make the next
    // attempt answer that the database already exists.
    h.reset();
    RemoveCatalogFiles(path);
    return false;
  }
  return true;
}

bool DropDatabase(const std::string& name, const std::string& folder, Error* pError) {
  // A name that is not plain gives an empty path and so the same answer as a missing database. The
  // master catalog is refused in the same words.
  std::string path = IsPlainIdentifier(name) ? FindCatalogFile(folder, name) : "";
  if (path.empty() || IsMasterCatalog(name))
    return Fail(pError, "Cannot drop the database '" + name + "', because it does not exist or you do not have permission.");
  // On POSIX systems a deleted file lives on for whoever has it open, so a handle kept across the
  // drop would go on working in the old catalog.
  HandlePool::Clear();
  RemoveCatalogFiles(path);
  return true;
}

std::string DataRoot() {
  std::string root = platform::registry::ReadSetting(kSetupKey, "SQLDataRoot", "");
  // An empty setting counts as missing. If both are empty the result is too, and DetachDatabase
  // refuses rather than build a path from it.
  if (root.empty()) root = platform::registry::ReadSetting(kSetupKey, "SQLPath", "");
  return root;
}

bool DetachDatabase(const std::string& name, const std::string& folder, Error* pError) {
  std::string path = IsPlainIdentifier(name) ? FindCatalogFile(folder, name) : "";
  if (path.empty() || IsMasterCatalog(name))
    return Fail(pError, "The database '" + name + "' does not exist. Supply a valid database name.");
  std::string root = DataRoot();
  if (root.empty()) return Fail(pError, "The server's data folder is not known.");
  std::string data = platform::paths::Join(root, "\\Data");
  std::error_code ec;
  // A failure to make the folder is not reported here; it shows when the move into the folder
  // fails.
  fs::create_directories(data, ec);
  std::string mdf = data + "/" + name + ".mdf";
  // Tested before the checkpoint, so a refused detach leaves the catalog as it was, and needed
  // because MoveFile would overwrite the file.
  if (fs::exists(mdf, ec)) return Fail(pError, "The file '" + mdf + "' already exists.");
  if (!Checkpoint(path, pError)) return false;
  if (!MoveFile(path, mdf)) return Fail(pError, "The file '" + mdf + "' cannot be written.");
  // The unnamed stream creates or empties the file and closes it at once. AttachDatabase never
  // reads this file, it only removes it.
  std::ofstream(data + "/" + name + "_log.ldf", std::ios::binary | std::ios::trunc);
  return true;
}

bool AttachDatabase(const std::string& name, const std::string& mdfText, const std::string& ldfText,
                    const std::string& folder, Error* pError) {
  if (!IsPlainIdentifier(name)) return Fail(pError, "Incorrect syntax near '" + name + "'.");
  if (!FindCatalogFile(folder, name).empty())
    return Fail(pError, "Database '" + name + "' already exists. Choose a different database name.");
  std::string mdf = platform::paths::Native(mdfText);
  std::error_code ec;
  if (!fs::is_regular_file(mdf, ec))
    return Fail(pError, "Device activation error. The physical file name '" + mdfText + "' may be incorrect.");
  // This is a move, so the .mdf file is gone from its old place once the attach succeeds.
  if (!MoveFile(mdf, folder + "/" + name + kCatalogSuffix))
    return Fail(pError, "The file '" + mdfText + "' cannot be read.");
  // The outcome is ignored, so a log file that is already missing does not fail the attach.
  fs::remove(platform::paths::Native(ldfText), ec);
  return true;
}

}  // namespace

bool IsMasterCatalog(const std::string& catalog) { return strcasecmp(catalog.c_str(), "master") == 0; }

bool RunServerStatement(const std::string& sql, const std::string& folder, bool* pHandled, Error* pError) {
  static const std::regex kCreate(R"(^\s*create\s+database\s*(\S+)\s*;?\s*$)", std::regex::icase);
  static const std::regex kDrop(R"(^\s*drop\s+database\s+(\S+)\s*;?\s*$)", std::regex::icase);
  static const std::regex kDetach(R"(^\s*(?:exec(?:ute)?\s+)?sp_detach_db\s+(\S+)\s*;?\s*$)", std::regex::icase);
  // Both file arguments must be quoted, so a path may hold blanks and commas. In "sp_attach_db X,
  // 'a', 'b'" the name group first takes "X," and then gives the comma back.
  static const std::regex kAttach(
      R"(^\s*(?:exec(?:ute)?\s+)?sp_attach_db\s+(\S+)\s*,\s*('[^']*'|"[^"]*"|N'[^']*')\s*,\s*('[^']*'|"[^"]*"|N'[^']*')\s*;?\s*$)",
      std::regex::icase);
  static const std::regex kCreateIfMissing(
      R"(^\s*if\s+not\s+exists\s*\(\s*select\s+name\s+from\s+master\.dbo\.sysdatabases\s+where\s+name\s*=\s*N?'([^']*)'\s*\)\s*create\s+database\s*\[([^\]]*)\]\s*;?\s*$)",
      std::regex::icase);
  std::smatch m;
  *pHandled = true;
  if (std::regex_match(sql, m, kCreateIfMissing)) {
    // CreateDatabase tests and creates a single name, so the two must be equal, including case: a
    // test for 'Sales' followed by [sales] is refused.
    if (m[1].str() != m[2].str()) return Fail(pError, "The existence test and the created database differ.");
    return CreateDatabase(m[1].str(), folder, true, pError);
  }
  if (std::regex_match(sql, m, kCreate)) return CreateDatabase(Unwrap(m[1].str()), folder, false, pError);
  if (std::regex_match(sql, m, kDrop)) return DropDatabase(Unwrap(m[1].str()), folder, pError);
  if (std::regex_match(sql, m, kDetach)) return DetachDatabase(Unwrap(m[1].str()), folder, pError);
  if (std::regex_match(sql, m, kAttach))
    return AttachDatabase(Unwrap(m[1].str()), Unwrap(m[2].str()), Unwrap(m[3].str()), folder, pError);
  *pHandled = false;
  // This false is no failure: *pError is untouched, so callers must look at *pHandled before the
  // result.
  return false;
}

}  // namespace platform::database

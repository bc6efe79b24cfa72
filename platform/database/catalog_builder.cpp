#include "platform/database/catalog_builder.h"

#include <unistd.h>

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

void RemoveCatalogFiles(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ec);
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
  std::string existing = FindCatalogFile(folder, name);
  if (!existing.empty() && !replace) {
    *pError = MakeError(kErrCommand, "Database '" + name + "' already exists.");
    return false;
  }
  std::string target = existing.empty() ? folder + "/" + name + kCatalogSuffix : existing;
  std::string building = folder + "/." + name + ".building-" + std::to_string(::getpid());
  RemoveCatalogFiles(building);
  {
    std::unique_ptr<CatalogHandle> h = CatalogHandle::Open(building, true, pError);
    if (!h) return false;
    auto fail = [&](const std::string& where) {
      pError->description += " (" + where + ")";
      h.reset();
      RemoveCatalogFiles(building);
      return false;
    };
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
    if (!h->Run("PRAGMA journal_mode=WAL", pError)) return fail("finishing the catalog");
  }
  if (replace) {
    HandlePool::Clear();
    RemoveCatalogFiles(target);
    if (::rename(building.c_str(), target.c_str()) != 0) {
      RemoveCatalogFiles(building);
      *pError = MakeError(kErrUnspecified, "The catalog file cannot be put in place.");
      return false;
    }
    return true;
  }
  // link() never replaces: a catalog made meanwhile by someone else is kept.
  bool placed = ::link(building.c_str(), target.c_str()) == 0;
  RemoveCatalogFiles(building);
  if (!placed) {
    *pError = MakeError(kErrUnspecified, "The catalog file cannot be put in place.");
    return false;
  }
  return true;
}

}  // namespace platform::database

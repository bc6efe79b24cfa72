/*
 * Turns folders of SQL scripts into a product catalog and a management catalog. Both script lists
 * are gathered through SchemaScripts before a catalog is touched, so a missing script folder is
 * reported early. One shared lambda then creates or upgrades each catalog, the product first, and
 * the first failure ends the call.
 */
#include "schema/create_databases.h"

#include <algorithm>
#include <filesystem>

#include "platform/database/catalog_builder.h"

namespace fs = std::filesystem;

std::vector<std::string> SchemaScripts(const std::string& schemaDir, const std::string& subFolder) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code passed, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& e : fs::directory_iterator(fs::path(schemaDir) / subFolder, ec))
    if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool CreateDatabases(const std::string& folder, const std::string& managementCatalog, bool replace,
                     std::string* pError, const std::string& schemaDir) {
  std::vector<std::string> product = SchemaScripts(schemaDir, "product");
  std::vector<std::string> reference = SchemaScripts(schemaDir, "reference");
  product.insert(product.end(), reference.begin(), reference.end());
  std::vector<std::string> management = SchemaScripts(schemaDir, "management");
  if (product.empty() || management.empty()) {
    *pError = "no schema scripts in " + schemaDir;
    return false;
  }
  platform::database::Error e;
  auto make = [&](const std::string& name, const std::vector<std::string>& scripts) {
    return replace ? platform::database::CreateCatalog(folder, name, scripts, true, &e)
                   : platform::database::UpgradeCatalog(folder, name, scripts, &e);
  };
  if (!make(kProductCatalog, product)) {
    *pError = std::string(kProductCatalog) + ": " + e.description;
    return false;
  }
  // A failure here leaves the product catalog as the step above made it.
  if (!make(managementCatalog, management)) {
    *pError = managementCatalog + ": " + e.description;
    return false;
  }
  return true;
}

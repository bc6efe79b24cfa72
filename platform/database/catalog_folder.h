// Where the stand-in's catalogs live: the folder named by the registry value
// HKEY_LOCAL_MACHINE\SOFTWARE\Platform\Database "Folder" (default /var/lib/tav/databases),
// one SQLite file "<catalog>.sqlite" per catalog, found whatever the case of the name (the
// system writes "TAV_v3_0" and "TAV_V3_0" for the same database). The target catalog of a
// database link is the value named after the link under ...\Platform\Database\Links.
// The last folder listing is kept until the folder changes; any thread.
#pragma once

#include <string>
#include <vector>

namespace platform::database {

inline constexpr const char* kDatabaseKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database";
inline constexpr const char* kLinksKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database\\Links";
inline constexpr const char* kCatalogSuffix = ".sqlite";

std::string CatalogFolder();
// A name that can only name a file inside the folder: not empty, no path separator, no
// leading dot, no control character.
bool IsValidCatalogName(const std::string& name);
// The path of an existing catalog file, or empty.
std::string FindCatalogFile(const std::string& folder, const std::string& name);
// Catalog names of the files in the folder.
std::vector<std::string> ListCatalogs(const std::string& folder);
// The catalog a link leads to, or empty when the link is not defined.
std::string LinkTarget(const std::string& link);

}  // namespace platform::database

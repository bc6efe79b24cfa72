#include "platform/database/catalog_folder.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/registry/registry.h"

namespace platform::database {

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string CatalogFolder() {
  return platform::registry::ReadSetting(kDatabaseKey, "Folder", "/var/lib/tav/databases");
}

bool IsValidCatalogName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() > 200) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) return false;
  return true;
}

std::string FindCatalogFile(const std::string& folder, const std::string& name) {
  if (!IsValidCatalogName(name)) return "";
  std::string exact = folder + "/" + name + kCatalogSuffix;
  if (IsFile(exact)) return exact;
  std::string wanted = name + kCatalogSuffix;
  std::string found;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, wanted.c_str()) == 0 && IsFile(folder + "/" + e->d_name)) {
        found = folder + "/" + e->d_name;
        break;
      }
    }
    ::closedir(d);
  }
  return found;
}

std::vector<std::string> ListCatalogs(const std::string& folder) {
  std::vector<std::string> names;
  const std::string suffix = kCatalogSuffix;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string f = e->d_name;
      if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          IsValidCatalogName(f) && IsFile(folder + "/" + f))
        names.push_back(f.substr(0, f.size() - suffix.size()));
    }
    ::closedir(d);
  }
  return names;
}

std::string LinkTarget(const std::string& link) {
  return platform::registry::ReadString(kLinksKey, link).value_or("");
}

}  // namespace platform::database

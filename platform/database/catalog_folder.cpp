#include "platform/database/catalog_folder.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <mutex>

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

namespace {

std::vector<std::string> ReadCatalogNames(const std::string& folder) {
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

// Every transaction lists the folder, so the last listing is kept while the folder stays the
// same one with the same modification and change times (a file made, removed or renamed in
// it moves them on). A folder modified within the last second may be modified again without
// its time moving on (file times advance in clock ticks), so it is listed afresh until older.
struct Listing {
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{}, changed{};
  std::vector<std::string> names;
  bool valid = false;

  bool Matches(const std::string& f, const struct stat& st) const {
    return valid && folder == f && device == st.st_dev && inode == st.st_ino &&
           modified.tv_sec == st.st_mtim.tv_sec && modified.tv_nsec == st.st_mtim.tv_nsec &&
           changed.tv_sec == st.st_ctim.tv_sec && changed.tv_nsec == st.st_ctim.tv_nsec;
  }
};

std::mutex g_listingMutex;
Listing g_listing;  // guarded by g_listingMutex

}  // namespace

std::vector<std::string> ListCatalogs(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return {};
  {
    std::lock_guard<std::mutex> guard(g_listingMutex);
    if (g_listing.Matches(folder, st)) return g_listing.names;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::vector<std::string> names = ReadCatalogNames(folder);
  struct stat after;
  bool settled = st.st_mtim.tv_sec + 1 < now.tv_sec && ::stat(folder.c_str(), &after) == 0 && after.st_mtim.tv_sec == st.st_mtim.tv_sec &&
                 after.st_mtim.tv_nsec == st.st_mtim.tv_nsec && after.st_ctim.tv_sec == st.st_ctim.tv_sec &&
                 after.st_ctim.tv_nsec == st.st_ctim.tv_nsec;
  if (settled) {
    std::lock_guard<std::mutex> guard(g_listingMutex);
    g_listing = {folder, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, names, true};
  }
  return names;
}

std::string LinkTarget(const std::string& link) {
  return platform::registry::ReadString(kLinksKey, link).value_or("");
}

}  // namespace platform::database

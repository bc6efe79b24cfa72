#include "foundation/sql_dialect.h"

#include <sys/stat.h>

#include <ctime>
#include <mutex>

#include "foundation/cwolk_exception.h"
#include "foundation/management_settings.h"
#include "foundation/text_helpers.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"

namespace {

// What identifies one version of the settings file: a rewrite, a rename over it or an edit
// in place changes at least one of these.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

std::string ParseDatabaseType(const std::string& path) {
  SettingsFile file;
  if (!file.Open(path)) throw CWOLKException(FileOpenFailed, file.GetOsError());
  std::string key, value;
  bool hasKey = false;
  while (file.ReadLine(&key, &value, &hasKey))
    if (hasKey && key == "dbType") return value;
  return "";
}

// The last type read, with the file version it came from; all guarded by g_typeMutex. The
// dialect helpers ask for the type once for every literal they build, dozens of times a
// sample, so a kept type is served without looking at the file (no system call) and the
// file is looked at again once kRecheckMs have passed on the monotonic clock; another
// registry file (another installation) is seen at once.
constexpr long long kRecheckMs = 1000;
std::mutex g_typeMutex;
bool g_bTypeKept = false;
std::string g_sTypePath;
std::string g_sRegistryPath;
FileStamp g_typeStamp;
std::string g_sType;
long long g_llCheckedMs = 0;

bool IsOracle() { return ReadDatabaseType() == "Oracle"; }

}  // namespace

std::string ReadDatabaseType() {
  const std::string registry = platform::registry::FilePath();
  const long long now = platform::clock::MonotonicMs();
  {
    std::lock_guard<std::mutex> guard(g_typeMutex);
    if (g_bTypeKept && g_sRegistryPath == registry && now >= g_llCheckedMs && now - g_llCheckedMs < kRecheckMs)
      return g_sType;
  }
  const std::string path = ManagementSettingsPath("globalsettings.props");
  FileStamp stamp;
  const bool stamped = StampOf(path, stamp);
  if (stamped) {
    std::lock_guard<std::mutex> guard(g_typeMutex);
    if (g_bTypeKept && g_sTypePath == path && g_sRegistryPath == registry && g_typeStamp == stamp) {
      g_llCheckedMs = now;
      return g_sType;
    }
  }
  std::string type = ParseDatabaseType(path);
  // A file changed within the last second may change again without a new time stamp, so
  // only a settled version is kept; the file is read outside the lock.
  FileStamp after;
  const bool settled =
      stamped && stamp.modified.tv_sec + 1 < std::time(nullptr) && StampOf(path, after) && after == stamp;
  std::lock_guard<std::mutex> guard(g_typeMutex);
  g_bTypeKept = settled;
  if (!settled) return type;
  g_sTypePath = path;
  g_sRegistryPath = registry;
  g_typeStamp = stamp;
  g_sType = type;
  g_llCheckedMs = now;
  return type;
}

std::string TimestampLiteralPrefix(const std::string& timestamp) {
  return (IsOracle() ? "TIMESTAMP'" : "'") + timestamp;
}

std::string IsoTimestampLiteralPrefix(const std::string& timestamp) {
  bool isoForm = timestamp.size() >= 8 && timestamp[7] == '-';
  return (IsOracle() && isoForm ? "TIMESTAMP'" : "'") + timestamp;
}

std::string GetIsNullFunction() { return IsOracle() ? "NVL" : "ISNULL"; }

std::string SqlDateToChar(const std::string& targetType, const std::string& column, const std::string& style) {
  // Without a format Oracle drops the time of day; the format keeps style 120's form.
  if (IsOracle()) return "to_char ( " + column + " ,'YYYY-MM-DD HH24:MI:SS' )";
  return "convert (" + targetType + " , " + column + " , " + style + ")";
}

std::string NormalizeModelName(const std::string& productName) {
  std::string copy;
  for (char c : productName) {
    if (c == ' ') continue;
    copy += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  auto startsWith = [&](const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; };
  if (startsWith(copy, "KELVADOR")) {
    std::string model = copy.substr(8);
    // A model named without its generation counts as the first generation.
    if ((startsWith(model, "XW") || startsWith(model, "XK") || startsWith(model, "XN")) && model.size() >= 2 &&
        model[model.size() - 2] != 'V')
      model += "V7";
    return model;
  }
  if (startsWith(copy, "SERVER")) return copy.substr(6);
  if (startsWith(copy, "FARROWIND")) return copy.substr(9);
  return productName;
}

void FormatMegabytes(int32_t megabytes1000000, int32_t megabytes1048576, std::string& text) {
  if (megabytes1000000 < 1 || megabytes1048576 < 1) {
    text += "<!=DVUT_Unknown=RUXMSG>Unknown<!/DVUT_Unknown>";
    return;
  }
  text += IntToText(megabytes1000000);
  text += "<!=DVUT_MB_1000000=RUXMSG> MBytes @ 1000000 Bytes/MByte, <!/DVUT_MB_1000000>";
  text += IntToText(megabytes1048576);
  text += "<!=DVUT_MB_1048576=RUXMSG> MBytes @ 1048576 Bytes/MByte<!/DVUT_MB_1048576>";
}

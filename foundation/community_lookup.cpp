#include "foundation/community_lookup.h"

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/base64_decoder.h"
#include "foundation/database_lookups.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/management_settings.h"
#include "foundation/snmp_session.h"
#include "foundation/sql_dialect.h"
#include "foundation/xml_document.h"

GateLock CommunityLock;

namespace {


bool IsDefaultName(const std::string& name) {
  return name.size() == 9 && name.compare(0, 8, "@default") == 0 && name[8] >= '1' && name[8] <= '8';
}

// The value of the first "snmp" child of a node element, or false when it has none.
bool FirstSnmpValue(const XmlDocument& doc, int32_t element, std::string* pValue) {
  const int32_t children = doc.GetChildCount(element);
  for (int32_t k = 0; k < children; ++k) {
    if (doc.GetChildAttribute(element, k, 0) == "snmp") {
      *pValue = doc.GetChildAttribute(element, k, 1);
      return true;
    }
  }
  return false;
}

std::string Decode(const std::string& encoded) {
  Base64Decoder decoder;
  const char* decoded = decoder.Decode(encoded.c_str());
  return decoded != nullptr ? std::string(decoded) : std::string();
}

// The name the device's entry carries in the node-security file: its full DNS name in the
// management server's database, else the agent address. A null name reads as one blank;
// Oracle installations list such a device under its address. Throws
// CWOLKException(FileOpenFailed) when the database type cannot be read.
std::string DeviceName(int32_t deviceKey, const std::string& agent) {
  std::string name = GetFullDnsName(deviceKey);
  if (name.empty()) name = agent;
  if (ReadDatabaseType() == "Oracle" && name == " ") name = agent;
  return name;
}

// What a lookup needs of one version of the node-security file.
struct NodeSecurity {
  std::unordered_map<std::string, std::string> devices;  // entry name -> encoded value (of its last entry)
  std::vector<std::string> defaults;                     // encoded values of the defaults, in file order
};

NodeSecurity Parse(const std::string& installPath, const std::string& path) {
  NodeSecurity parsed;
  XmlDocument doc;
  doc.Create();
  // An unreadable install path (one blank) names no file, rather than one relative to the
  // working folder.
  if (installPath != " ") doc.Load(path);
  doc.SelectElements("node");
  const int32_t count = doc.GetElementCount();
  for (int32_t j = 0; j < count; ++j) {
    const std::string name = doc.GetAttribute(j, 0);
    std::string value;
    if (!FirstSnmpValue(doc, j, &value)) continue;
    if (IsDefaultName(name) && !value.empty()) parsed.defaults.push_back(value);
    parsed.devices[name] = value;
  }
  doc.Close();
  return parsed;
}

// What identifies one version of the file: a rewrite, a rename over it or an edit in place
// changes at least one of these.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  bool operator==(const FileStamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileStamp StampOf(const std::string& path) {
  FileStamp f;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return f;
  f = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return f;
}

// The parsed file, kept while the file stays the same version; guarded by g_keptMutex, which
// is held only to look at or replace the pointer.
std::mutex g_keptMutex;
std::string g_sKeptPath;
FileStamp g_keptStamp;
std::shared_ptr<const NodeSecurity> g_pKept;

// The current file's entries: the kept ones while the file is unchanged, else parsed afresh
// (outside every lock, so lookups of other servers go on meanwhile). A file changed within
// the last second may change again without a new time stamp, so only a settled version is
// kept.
std::shared_ptr<const NodeSecurity> CurrentNodeSecurity() {
  const std::string installPath = GetManagementInstallPath();
  const std::string path = ManagementSettingsPath("nodesecurity.xml");
  const FileStamp stamp = StampOf(path);
  {
    std::lock_guard<std::mutex> guard(g_keptMutex);
    if (g_pKept && g_sKeptPath == path && g_keptStamp == stamp) return g_pKept;
  }
  auto parsed = std::make_shared<const NodeSecurity>(Parse(installPath, path));
  if (stamp.exists && stamp.modified.tv_sec + 1 < std::time(nullptr) && StampOf(path) == stamp) {
    std::lock_guard<std::mutex> guard(g_keptMutex);
    g_sKeptPath = path;
    g_keptStamp = stamp;
    g_pKept = parsed;
  }
  return parsed;
}

}  // namespace

std::string GetCommunityString(int32_t deviceKey, const std::string& agent) {
  const std::shared_ptr<const NodeSecurity> security = CurrentNodeSecurity();
  GateLockGuard hold(CommunityLock);
  const std::string deviceName = DeviceName(deviceKey, agent);
  auto own = security->devices.find(deviceName);
  if (own != security->devices.end()) return Decode(own->second);

  SnmpSession probe;
  for (const std::string& candidate : security->defaults) {
    const std::string community = Decode(candidate);
    const bool bAnswered = probe.ProbeOpen(agent, community);
    probe.CloseSession();
    if (bAnswered) return community;
  }
  return SnmpSession::kUndefinedCommunity;
}

#include "foundation/community_lookup.h"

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

}  // namespace

std::string GetCommunityString(int32_t deviceKey, const std::string& agent) {
  GateLockGuard hold(CommunityLock);
  const std::string deviceName = DeviceName(deviceKey, agent);

  std::vector<std::string> candidates;
  std::string deviceValue;
  bool bDeviceFound = false;
  {
    XmlDocument doc;
    doc.Create();
    // An unreadable install path (one blank) names no file, rather than one relative to the
    // working folder.
    if (GetManagementInstallPath() != " ") doc.Load(ManagementSettingsPath("nodesecurity.xml"));
    doc.SelectElements("node");
    const int32_t count = doc.GetElementCount();
    for (int32_t j = 0; j < count; ++j) {
      const std::string name = doc.GetAttribute(j, 0);
      std::string value;
      if (IsDefaultName(name) && FirstSnmpValue(doc, j, &value) && !value.empty()) candidates.push_back(value);
      if (name == deviceName && FirstSnmpValue(doc, j, &value)) {
        deviceValue = value;
        bDeviceFound = true;
      }
    }
    doc.Close();
  }
  if (bDeviceFound) return Decode(deviceValue);

  SnmpSession probe;
  for (const std::string& candidate : candidates) {
    const std::string community = Decode(candidate);
    const bool bAnswered = probe.ProbeOpen(agent, community);
    probe.CloseSession();
    if (bAnswered) return community;
  }
  return SnmpSession::kUndefinedCommunity;
}

/*
 * Finds the management agent in the software table of a server over SNMP, reads its version text
 * and turns it into a number that can be compared. UpdateAgentVersion remembers the table entries
 * it found, so later calls search again only when the saved entry no longer names an agent. The
 * two support checks compare the stored number with the minimum for the operating-system type, so
 * both need the type set and a version read first; until then they answer false.
 */
#include "engine/framework/agent_version_info.h"

#include <strings.h>

#include "foundation/cwolk_exception.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/snmp_value.h"

namespace {

const char* kNameColumn = ".1.3.6.1.4.1.32473.11.2.7.2.1.4";
// Ends in a dot because the row index is appended; the name column has none, being the root of a
// table walk.
const char* kVersionColumn = ".1.3.6.1.4.1.32473.11.2.7.2.1.9.";

// Leading decimal digits of a part; an empty part is 0.
int32_t LeadingNumber(const std::string& s) {
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

// The last dotted component of an identifier text.
std::string LastComponent(const std::string& oid) {
  size_t dot = oid.rfind('.');
  return dot == std::string::npos ? oid : oid.substr(dot + 1);
}

}  // namespace

bool AgentVersionInfo::IsWindowsServerType() const {
  return m_iOsType == 15 || m_iOsType == 17 || m_iOsType == 18;
}

bool AgentVersionInfo::IsWindows() const { return m_iOsType == kOsWindows || IsWindowsServerType(); }

bool AgentVersionInfo::NamesAgent(const std::string& name) {
  // The first three names match in any case, the last only exactly.
  return strcasecmp(name.c_str(), "TxMgHost.exe") == 0 ||
         strcasecmp(name.c_str(), "PROBEREV.DLL") == 0 ||
         strcasecmp(name.c_str(), "VAZIRAVO.DLL") == 0 || name == "dvqox";
}

bool AgentVersionInfo::UpdateAgentVersion(SnmpSession& session) {
  bool entryValid = false;
  if (!m_sAgentEntry.empty()) {
    try {
      // The saved row may by now describe another program, so its name is checked before its
      // version is used. A failed read leads to a new search.
      entryValid = NamesAgent(session.GetText(m_sAgentEntry));
    } catch (const CWOLKException&) {
    }
  }
  if (!entryValid) {
    // Both entries go before the search, so a search that finds nothing cannot fall back on the
    // old version entry.
    m_sAgentEntry.clear();
    m_sVersionEntry.clear();
    try {
      SnmpTableWalk walk(session, kNameColumn);
      SnmpValue value;
      while (walk.Next(value)) {
        const std::string oid = value.GetName();
        if (NamesAgent(value.GetText())) {
          m_sAgentEntry = oid;
          // Name and version share the row index: a name found at an identifier ending in .17 has
          // its version in the version column at 17.
          m_sVersionEntry = kVersionColumn + LastComponent(oid);
          break;
        }
      }
    } catch (const CWOLKException&) {
    }
  }
  if (m_sVersionEntry.empty()) return false;
  std::string text;
  try {
    text = session.GetText(m_sVersionEntry);
  } catch (const CWOLKException&) {
    return false;
  }
  if (m_sAgentVersion.empty()) {
    m_sAgentVersion = text;
    m_iAgentVersion = ParseVersion(text);
    return true;
  }
  if (text == m_sAgentVersion) return true;
  // The new text is stored before false is returned, so the next call with the same text answers
  // true.
  m_sAgentVersion = text;
  m_iAgentVersion = ParseVersion(text);
  return false;
}

int32_t AgentVersionInfo::ParseVersion(const std::string& text) {
  // Splits at the first three dots (or, with "-", at two dots and the dash).
  auto part = [&](size_t from, size_t to) {
    return LeadingNumber(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
  };
  size_t d1 = text.find('.');
  size_t d2 = d1 == std::string::npos ? std::string::npos : text.find('.', d1 + 1);
  size_t dash = text.find('-');
  int64_t a = part(0, d1);
  int64_t b = d1 == std::string::npos ? 0 : part(d1 + 1, d2);
  if (dash != std::string::npos) {
    int64_t c = d2 == std::string::npos ? 0 : part(d2 + 1, dash);
    int64_t d = part(dash + 1, std::string::npos);
    // "7.1.1-87" gives 70000000 + 1000000 + 10000 + 87 = 71010087. This scale differs from the
    // dotted one, so only versions of the same form compare meaningfully.
    return static_cast<int32_t>(a * 10000000 + b * 1000000 + c * 10000 + d);
  }
  size_t d3 = d2 == std::string::npos ? std::string::npos : text.find('.', d2 + 1);
  int64_t c = d2 == std::string::npos ? 0 : part(d2 + 1, d3);
  int64_t rest = d3 == std::string::npos ? 0 : part(d3 + 1, std::string::npos);
  return static_cast<int32_t>(a * 1000000 + b * 10000 + c * 100 + rest);
}

namespace {
struct Required {
  int osType;
  const char* ata;       // null: not supported
  const char* analysis;  // null: not supported
};
const Required kRequired[] = {
    {3, "6.10.0.2", "6.10.0.1"}, {14, nullptr, "7.1.1-87"}, {15, "6.30.0.0", "6.20.0.0"},
    {17, "6.40.0.0", "6.40.0.0"}, {18, nullptr, "3.10.0.0"},
};
}  // namespace

bool AgentVersionInfo::SupportsAtaStorage() {
  for (const auto& r : kRequired) {
    if (r.osType != m_iOsType) continue;
    if (r.ata == nullptr) return false;
    m_sRequiredAtaVersion = r.ata;
    return m_iAgentVersion >= ParseVersion(r.ata);
  }
  return false;
}

bool AgentVersionInfo::SupportsStorageAnalysis() {
  for (const auto& r : kRequired) {
    if (r.osType != m_iOsType) continue;
    if (r.analysis == nullptr) return false;
    m_sRequiredAnalysisVersion = r.analysis;
    return m_iAgentVersion >= ParseVersion(r.analysis);
  }
  return false;
}

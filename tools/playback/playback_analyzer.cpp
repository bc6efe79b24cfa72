#include "tools/playback/playback_analyzer.h"

#include "foundation/rux_database_interface.h"
#include "tools/playback/metric_catalogue.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

namespace db = platform::database;

bool KeyContains(const std::string& key, const char* code) { return key.find(code) != std::string::npos; }

// The stored text of a message id; " " for an id of 0 or less and when none can be read.
std::string MessageText(const char* table, int32_t id) {
  if (id <= 0) return " ";
  RUXDatabaseInterface database(DatabaseService::Tools);
  // The id is a whole number read from the database: it may stand in the statement.
  const std::string text = database.ExecuteForFieldValue(
      std::string("select message from ") + table + " where Message_Id = " + std::to_string(id), {}, "Message");
  return text.empty() ? " " : text;
}

// Changes_Detected_Time of the device's configuration row at the time, as text; the empty
// text without a row. *pFailed tells a lookup the database failed.
std::string ChangesDetectedTime(const char* table, int32_t deviceKey, const std::string& cfgTime, bool* pFailed) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  const std::string sql = "select " + SqlDateAsText("nvarchar(20)", "Changes_Detected_Time", "120") +
                          " as Changes_Detected_Time from " + table + " where TAV_Device_Key = ? and Cfg_Time = ?";
  return database.ExecuteForFieldValue(
      sql, {db::Parameter{db::Value::Integer(deviceKey)}, db::Parameter{db::Value::Date(StripSqlDatePrefix(cfgTime))}},
      "Changes_Detected_Time", pFailed);
}

bool SameConfiguration(const char* table, int32_t deviceKey, const std::string& cfgTime, const std::string& otherCfgTime) {
  bool otherFailed = false;
  bool ownFailed = false;
  const std::string other = ChangesDetectedTime(table, deviceKey, otherCfgTime, &otherFailed);
  const std::string own = ChangesDetectedTime(table, deviceKey, cfgTime, &ownFailed);
  // A database that cannot answer proves no sameness: reports would merge periods and
  // playback would miss a configuration change.
  if (otherFailed || ownFailed) return false;
  return other == own;
}

}  // namespace

void PlaybackAnalyzer::ResolveServerNodeKind() {
  const std::string& code = m_strNodeTypeCode;
  const std::string& key = m_strNodeKey;
  struct Plain {
    const char* code;
    int32_t kind;
    bool wholeDevice;  // values kept per device and sample, not per node
  };
  static const Plain kPlain[] = {
      {"Server", 1, true}, {"CPU", 2, true}, {"MEM", 3, true}, {"NIC", 4, true}, {"Storage", 5, true},
      {"PCISubsystem", 6, true}, {"NA", 7, false}, {"NP", 8, false}, {"AC", 9, false}, {"AR", 10, false},
  };
  for (const auto& p : kPlain) {
    if (code != p.code) continue;
    m_iNodeKind = p.kind;
    if (p.wholeDevice) m_iNodeSeq = -1;
    return;
  }
  // Drives and buses are told apart by the controller family their key passes through; an
  // array controller's comes first.
  if (code == "LD") {
    if (KeyContains(key, "AC")) { m_iNodeKind = 11; return; }
    if (KeyContains(key, "FCSB")) { m_iNodeKind = 23; return; }
  } else if (code == "SB" || code == "HD") {
    const bool bus = code == "SB";
    if (KeyContains(key, "AC")) { m_iNodeKind = bus ? 12 : 13; return; }
    if (KeyContains(key, "SC")) { m_iNodeKind = bus ? 15 : 16; return; }
  } else {
    static const Plain kRest[] = {
        {"SC", 14, false}, {"IC", 17, false}, {"IB", 18, false}, {"IA", 19, false}, {"ID", 20, false},
        {"FCSB", 21, false}, {"HBA", 22, false}, {"PCI", 24, false}, {"UD", 25, false},
    };
    for (const auto& p : kRest) {
      if (code != p.code) continue;
      m_iNodeKind = p.kind;
      return;
    }
  }
  m_iNodeKind = 1;
  m_iNodeSeq = -1;
}

void PlaybackAnalyzer::ResolveStorageNodeKind() {
  static const struct {
    const char* code;
    int32_t kind;
  } kCodes[] = {{"NSEncl", 26}, {"AC", 27}, {"AR", 28}, {"LD", 29}, {"SS", 30}, {"SB", 31}, {"HD", 32}};
  for (const auto& c : kCodes) {
    if (m_strNodeTypeCode != c.code) continue;
    m_iNodeKind = c.kind;
    if (c.kind == 26) m_iNodeSeq = -1;
    return;
  }
}

void PlaybackAnalyzer::SetNodeKind(int32_t kind) {
  const CatalogueKind* entry = FindCatalogueKind(kind);
  if (entry == nullptr) return;
  for (size_t i = 0; i < entry->metricCount; ++i)
    AddMetric(entry->metrics[i].label, entry->metrics[i].column, entry->metrics[i].scaleLimit);
  SetMetricsTable(entry->metricsTable);
}

void PlaybackAnalyzer::AddMetric(const std::string& label, const std::string& column, double scaleLimit) {
  m_vecLabels.push_back(label);
  m_vecColumns.push_back(column);
  m_vecScaleLimits.push_back(scaleLimit);
}

void PlaybackAnalyzer::AddMetricLabel(const std::string& label, double scaleLimit) {
  m_vecLabels.push_back(label);
  m_vecScaleLimits.push_back(scaleLimit);
}

std::string PlaybackAnalyzer::GetAnalysisMessage() const { return MessageText("Analysis_Message", m_iMessageId); }

std::string PlaybackAnalyzer::GetActionMessage() const { return MessageText("Action_Message", m_iActionId); }

bool PlaybackAnalyzer::IsSameServerConfiguration(const std::string& otherCfgTime) const {
  return SameConfiguration("Server_Cfg", m_iDeviceKey, m_strCfgTime, otherCfgTime);
}

bool PlaybackAnalyzer::IsSameConfiguration(const std::string& otherCfgTime, const std::string& deviceType) const {
  return SameConfiguration(deviceType == "storage" ? "NS_Enclosure_Cfg" : "Server_Cfg", m_iDeviceKey, m_strCfgTime,
                           otherCfgTime);
}

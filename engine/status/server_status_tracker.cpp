#include "engine/status/server_status_tracker.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <memory>
#include <vector>

#include "engine/status/event_poster.h"
#include "engine/status/performance_event.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "foundation/zr7_database_interface.h"

namespace {

std::string TimestampStatement(const std::string& keyText) {
  return "UPDATE devices SET timestamp= " + std::to_string(static_cast<long long>(GetTimeNow())) +
         " WHERE devicekey = " + keyText;
}

// A key read back from the database goes into SQL only as the decimal text of an integer.
bool ParseDeviceKey(const std::string& text, int32_t* key) {
  const char* end = text.data() + text.size();
  auto [last, error] = std::from_chars(text.data(), end, *key);
  return error == std::errc() && last == end && !text.empty();
}

}  // namespace

ServerStatusTracker::ServerStatusTracker() = default;
ServerStatusTracker::~ServerStatusTracker() = default;

void ServerStatusTracker::SetIdentity(int32_t corvaneDeviceKey, int32_t deviceKey,
                                      const std::string& serverName, const std::string& serverIp,
                                      int mode) {
  m_iCorvaneDeviceKey = corvaneDeviceKey;
  m_iDeviceKey = deviceKey;
  m_sServerName = serverName;
  m_sServerIp = serverIp;
  m_iMode = mode;
}

int ServerStatusTracker::PublishedValue(int status) { return status >= 2 ? status + 1 : status; }

bool ServerStatusTracker::RaisesEvent(int previous, int current) {
  switch (previous) {
    case 0:
    case 1:
      return current == 2 || current == 3;
    case 2:
      return current == 1 || current == 3;
    case 3:
      return current == 1 || current == 2;
    default:
      return false;
  }
}

std::string ServerStatusTracker::StripMessageMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool marker = text.compare(i, 3, "<!=") == 0 || text.compare(i, 3, "<!/") == 0;
    size_t close = marker ? text.find('>', i) : std::string::npos;
    if (close == std::string::npos) {
      out += text[i++];
    } else {
      i = close + 1;
    }
  }
  return out;
}

DeviceKnowledge ServerStatusTracker::QueryDeviceKnown() {
  ZR7DatabaseInterface db;
  std::vector<std::string> keys;
  // Asked at every sample of every server: the key is bound, so that the statement is
  // translated and prepared once per handle rather than once per server and sample.
  using platform::database::Parameter;
  using platform::database::Value;
  if (!db.ExecuteForFieldValue("SELECT devicekey, name FROM devices WHERE devicekey = ?",
                               {Parameter{Value::Integer(m_iCorvaneDeviceKey)}}, "devicekey", keys)) {
    return DeviceKnowledge::QueryFailed;
  }
  int32_t key = 0;
  return !keys.empty() && ParseDeviceKey(keys.front(), &key) && key == m_iCorvaneDeviceKey
             ? DeviceKnowledge::Known
             : DeviceKnowledge::Unknown;
}

bool ServerStatusTracker::Update(const SubsystemStatusList& statuses) {
  return Update(statuses, QueryDeviceKnown());
}

bool ServerStatusTracker::Update(const SubsystemStatusList& statuses, DeviceKnowledge known) {
  if (!statuses.empty()) m_statuses = statuses;
  switch (known) {
    case DeviceKnowledge::Unknown:
      MarkNotMonitored();
      return false;
    case DeviceKnowledge::QueryFailed:
      // The management server may still know the device: try again with the next sample.
      return true;
    case DeviceKnowledge::Known:
      break;
  }
  if (m_statuses.empty()) return true;
  if (m_bFirstPublication) {
    // A row that could not be written is tried again at the next update rather than left
    // missing until the service restarts.
    if (PublishFirstStatus()) m_bFirstPublication = false;
    return true;
  }
  const SubsystemStatusEntry& server = m_statuses.front();
  if (server.iStatus != server.iPreviousStatus) PublishStatus();
  if (m_iMode == 2 || m_iMode == 3) {
    for (size_t i = 1; i < m_statuses.size(); ++i) {
      if (RaisesEvent(m_statuses[i].iPreviousStatus, m_statuses[i].iStatus)) RaiseEvent(i);
    }
  }
  return true;
}

bool ServerStatusTracker::PublishFirstStatus() {
  if (m_statuses.empty()) return false;
  const std::string key = IntToText(m_iCorvaneDeviceKey);
  const std::string value = IntToText(PublishedValue(m_statuses.front().iStatus));
  ZR7DatabaseInterface db;
  int32_t rows = -1;
  if (db.OpenConnection()) {
    AdoRecordSet recordSet = db.ExeGetRecordSet("SELECT devicekey from RUXStatus  WHERE devicekey = " + key);
    rows = recordSet.GetRecordCount();
    recordSet.Close();
  }
  db.CloseConnection();
  bool rowWritten = false;
  if (rows == 0) {
    rowWritten = db.ExecuteQuery("INSERT INTO ruxstatus(devicekey, perfstatus) VALUES(" + key + "," + value + ")");
  } else if (rows > 0) {
    // A row left from an earlier run holds an old status: the current one replaces it.
    rowWritten = db.ExecuteQuery("UPDATE ruxstatus SET perfstatus = " + value + " WHERE devicekey = " + key);
  }
  bool touched = db.ExecuteQuery(TimestampStatement(key));
  return rowWritten && touched;
}

bool ServerStatusTracker::WriteStatusAndTimestamp(const std::string& statusStatement,
                                                  const std::string& keyText) {
  ZR7DatabaseInterface db;
  return db.ExecuteSQLQuery({statusStatement, TimestampStatement(keyText)});
}

bool ServerStatusTracker::PublishStatus() {
  if (m_statuses.empty()) return false;
  const std::string key = IntToText(m_iCorvaneDeviceKey);
  return WriteStatusAndTimestamp("UPDATE ruxstatus SET perfstatus = " +
                                     IntToText(PublishedValue(m_statuses.front().iStatus)) +
                                     " WHERE devicekey = " + key,
                                 key);
}

bool ServerStatusTracker::ResetPublishedStatus(int32_t corvaneDeviceKey, int status) {
  if (m_bWithdrawnAtStop && corvaneDeviceKey == m_iCorvaneDeviceKey) return true;
  const std::string key = IntToText(corvaneDeviceKey);
  return WriteStatusAndTimestamp(
      "UPDATE ruxstatus SET perfstatus = " + IntToText(PublishedValue(status)) + " WHERE devicekey = " + key, key);
}

bool ServerStatusTracker::RemovePublishedStatus() {
  const std::string key = IntToText(m_iCorvaneDeviceKey);
  return WriteStatusAndTimestamp("DELETE FROM ruxstatus WHERE devicekey = " + key, key);
}

bool ServerStatusTracker::RemovePublishedStatusOf(const std::string& deviceKeyText) {
  int32_t key = 0;
  if (!ParseDeviceKey(deviceKeyText, &key)) {
    Log("RemovePublishedStatusOf - status row with a device key that is no number left in place");
    return false;
  }
  const std::string keyText = IntToText(key);
  return WriteStatusAndTimestamp("DELETE FROM ruxstatus WHERE devicekey = " + keyText, keyText);
}

bool ServerStatusTracker::RemovePublishedStatusOfAll(const std::vector<int32_t>& deviceKeys) {
  bool allRemoved = true;
  for (size_t from = 0; from < deviceKeys.size(); from += kRemovalBatch) {
    const size_t to = std::min(deviceKeys.size(), from + kRemovalBatch);
    // One transaction a batch: at thousands of servers a commit per key made the stop take
    // minutes. The statements and their order are those of one key at a time.
    std::vector<std::string> statements;
    statements.reserve(2 * (to - from));
    for (size_t i = from; i < to; ++i) {
      const std::string key = IntToText(deviceKeys[i]);
      statements.push_back("DELETE FROM ruxstatus WHERE devicekey = " + key);
      statements.push_back(TimestampStatement(key));
    }
    ZR7DatabaseInterface db;
    bool statementFailed = false;
    const bool opened = db.OpenConnection();
    const bool committed = opened && db.ExecuteTransaction(statements, &statementFailed);
    db.CloseConnection();
    if (committed) continue;
    // The batch was undone: each key on its own, as before, so that one key's failure costs
    // no other key its removal.
    for (size_t i = from; i < to; ++i) {
      const std::string key = IntToText(deviceKeys[i]);
      allRemoved = WriteStatusAndTimestamp("DELETE FROM ruxstatus WHERE devicekey = " + key, key) && allRemoved;
    }
  }
  return allRemoved;
}

bool ServerStatusTracker::ClearAllStatus() {
  ZR7DatabaseInterface db;
  std::vector<std::string> texts;
  bool allRead = db.ExecuteForFieldValue("SELECT devicekey FROM ruxstatus", "devicekey", texts);
  bool allParsed = true;
  std::vector<int32_t> keys;
  keys.reserve(texts.size());
  for (const auto& text : texts) {
    int32_t key = 0;
    if (ParseDeviceKey(text, &key)) keys.push_back(key);
    else allParsed = RemovePublishedStatusOf(text) && allParsed;  // refused and logged there
  }
  const bool allRemoved = RemovePublishedStatusOfAll(keys);
  return allRead && allParsed && allRemoved;
}

bool ServerStatusTracker::MarkNotMonitored() {
  RUXDatabaseInterface db;
  bool opened = db.OpenConnection();
  bool updated = db.ExecuteQuery(
      "UPDATE TAV_Monitored_Servers Set Is_Monitored = 0, Currently_Discovered = 0 WHERE TAV_Device_Key = " +
      IntToText(m_iDeviceKey));
  bool removed = RemovePublishedStatus();
  bool closed = db.CloseConnection();
  return opened && updated && removed && closed;
}

bool ServerStatusTracker::RaiseEvent(size_t index) {
  assert(index < m_statuses.size());
  if (index >= m_statuses.size()) return false;
  const SubsystemStatusEntry entry = m_statuses[index];
  auto event = std::make_unique<PerformanceEvent>();
  event->SetSourceAddress(m_sServerIp);
  event->SetSubsystemName(entry.sName);
  event->SetSeverity(entry.iStatus);
  event->SetPreviousStatus(entry.iPreviousStatus);
  event->SetOverallStatus(m_statuses.front().iStatus);

  // Texts come from the database as UTF-8 in either language, so a Japanese message needs
  // no conversion.
  std::string explanation = IntToText(entry.iMessageId);
  RUXDatabaseInterface db;
  std::string message;
  if (db.ExecuteForFieldValue("SELECT Message FROM Analysis_Message WHERE Message_Id = " + IntToText(entry.iMessageId),
                              "Message", message)) {
    explanation = message;
  }
  event->SetExplanation(StripMessageMarkup(explanation));
  // Posted by the poster thread: a slow receiver must not hold this server's worker.
  return GetEventPoster().Enqueue(std::move(event));
}

// A scripted double of the playback analysis and lookups: logged devices with their
// samples, the links between server and enclosure samples, and the lines each node answer
// gives, all set by the test. It answers as the real ones do from such rows (times in and
// out in the forms their contracts name) and keeps the analyzer each computation was handed.
// Installed for its lifetime; one test at a time, its fields set before requests run.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tools/service/tools_parts.h"
#include "tools/service/tools_sql_dialect.h"

namespace toolstest {

// Times are compared as text throughout, which gives time order because year to second stand in
// fixed widths. Tests fill the fields by position, so their order matters.
struct LoggedSample {
  std::string time;  // display form, whole minutes
  std::string cfgTime;
  bool changed = false;  // the performance state changed at this sample
  int status = 0;
};

// Lookups reach a device by key and type, by serial and type, or, for a server, by GUID.
struct LoggedDevice {
  int key = 0;
  std::string type;  // "server" or "storage"
  std::string serial, name, ip, product, guid, os;
  std::vector<LoggedSample> samples;  // in time order
};

// A server's sample of its enclosure node and the enclosure sample recorded with it.
struct SampleLink {
  int serverKey = 0;
  std::string serverSerial;
  int nodeSeq = 0;
  std::string serverTime;
  int storageKey = 0;
  std::string storageTime;
};

// The analyzer carries the state between calls: ComputeNodeStatus writes the sample reached, its
// configuration and its status into it, and the calls for graph, tree and issues add to or answer
// from the same object. The device rows are only read.
class ScriptedPlayback : public PlaybackAnalysis, public PlaybackLookups {
 public:
  // Both registrations keep this object's address, so it has to stay where it was built and
  // outlive the requests that use it.
  ScriptedPlayback() {
    UsePlaybackAnalysisForTests(this);
    UsePlaybackLookupsForTests(this);
  }
  ~ScriptedPlayback() override {
    UsePlaybackAnalysisForTests(nullptr);
    UsePlaybackLookupsForTests(nullptr);
  }

  std::vector<LoggedDevice> devices;
  std::vector<SampleLink> links;
  bool sameConfiguration = false;  // whether two configuration times hold the same configuration
  std::vector<std::string> statusLines, graphLines, treeStatus, inventory, configIssues, configTree, staticItems;
  int schemaVersion = 4;

  PlaybackAnalyzer seen;           // as the last status, inventory, tree or static-analysis call got it
  std::string seenIdentityCfgTime;  // the configuration time GetDeviceIdentity got
  std::vector<std::string> seenKeys;  // every device key, serial and GUID text a lookup got

  // The two resolvers give different numbers, so a test can tell from the analyzer which of them
  // ran.
  void ResolveServerNodeKind(PlaybackAnalyzer& a) override { a.m_iNodeKind = 7; }
  void ResolveStorageNodeKind(PlaybackAnalyzer& a) override { a.m_iNodeKind = 28; }
  void SetNodeKind(PlaybackAnalyzer&, int32_t kind) override { m_iKindSet = kind; }
  int KindSet() const { return m_iKindSet; }
  std::string GetAnalysisMessage(const PlaybackAnalyzer& a) override { return "message " + std::to_string(a.m_iMessageId); }
  std::string GetActionMessage(const PlaybackAnalyzer& a) override { return "action " + std::to_string(a.m_iActionId); }

  int ComputeNodeStatus(PlaybackAnalyzer& a) override {
    // Copied before anything is changed, so the tests see what was handed in and not the result.
    seen = a;
    const LoggedDevice* d = ByKey(a.m_iDeviceKey, a.m_strDeviceType);
    if (!d || d->samples.empty()) return 1;
    const std::string base = Plain(a.m_strRequestedSampleTime);
    // Stops at the first sample at or after the base time, or at the last one when there is none:
    // 10:05 gives index 1 of the server's four. The bound keeps at on a valid index.
    long at = 0;
    while (at + 1 < static_cast<long>(d->samples.size()) && d->samples[at].time < base) ++at;
    // The leading 0 makes an empty count read as 0, where std::stol would throw; "2" becomes "02"
    // and still gives 2.
    const long steps = std::stol("0" + a.m_strStepCount);
    // Moves are held within the samples: ten back from index 3 gives 0. Signs other than < and >
    // leave the index where the base time put it.
    if (a.m_strNavOperator == "<") at = std::max(0L, at - steps);
    if (a.m_strNavOperator == ">") at = std::min<long>(d->samples.size() - 1, at + steps);
    const LoggedSample& s = d->samples[at];
    a.m_strSampleTime = PrefixSqlDate(s.time);
    a.m_iPerformance = s.status;
    // Offsets of 10 and 20 keep the message and action numbers apart from each other and from the
    // status: status 1 gives 11 and 21.
    a.m_iMessageId = 10 + s.status;
    a.m_iActionId = 20 + s.status;
    a.m_iAnalyzedSamples = static_cast<int>(at) + 1;
    a.m_vecStatusLines = statusLines;
    return MoveConfiguration(a, s.cfgTime);
  }
  bool ComputeGraphValues(PlaybackAnalyzer& a) override {
    a.m_vecGraphLines = graphLines;
    return true;
  }
  std::vector<std::string> GetTreeStatus(PlaybackAnalyzer& a) override {
    // The version reaches the analyzer through this call or GetConfigTree; the other calls leave
    // it alone.
    a.m_iSchemaVersion = schemaVersion;
    return treeStatus;
  }
  int GetNodeInventory(PlaybackAnalyzer& a) override {
    seen = a;
    const LoggedDevice* d = nullptr;  // the inventory is asked without a device type
    for (const auto& x : devices)
      if (x.key == a.m_iDeviceKey) d = &x;
    // The time must match a sample exactly. For an unknown device or time the call returns 1 with
    // no items and no status set.
    const LoggedSample* s = d ? At(*d, Plain(a.m_strSampleTime)) : nullptr;
    if (!s) return 1;
    // Another configuration ends the call before items and status are filled in, but the analyzer
    // has already taken the new configuration time.
    if (MoveConfiguration(a, s->cfgTime) == 3) return 3;
    a.m_vecStatusLines = inventory;
    a.m_iPerformance = s->status;
    return 1;
  }
  std::vector<std::string> GetNodeConfigIssues(PlaybackAnalyzer&) override { return configIssues; }
  void GetConfigTree(PlaybackAnalyzer& a) override {
    seen = a;
    a.m_vecStatusLines = configTree;
    a.m_iSchemaVersion = schemaVersion;
  }
  void GetStaticAnalysisItems(PlaybackAnalyzer& a) override {
    seen = a;
    a.m_vecStatusLines = staticItems;
  }
  std::vector<std::string> GetDeviceIdentity(int32_t key, const std::string& cfgTime,
                                             const std::string& type) override {
    // Kept before the device is looked for, so the test sees it even when nothing is found.
    seenIdentityCfgTime = cfgTime;
    const LoggedDevice* d = ByKey(key, type);
    if (!d) return {};
    if (type == "storage") return {d->name, d->product};
    return {d->name, d->ip, d->os};
  }

  std::vector<std::string> FindServerByGuid(const std::string& guid) override {
    seenKeys.push_back(guid);
    // An empty GUID matches nothing, even a server that was logged without one.
    for (const auto& d : devices)
      if (d.type == "server" && d.guid == guid && !guid.empty()) return Session(d);
    return {};
  }
  std::vector<std::string> FindServerByKey(const std::string&, const std::string& key) override {
    seenKeys.push_back(key);
    // The 0 in front turns an empty key into 0 and keeps std::stoi from throwing on text without
    // leading digits.
    const LoggedDevice* d = ByKey(std::stoi("0" + key), "server");
    return d ? Session(*d) : std::vector<std::string>{};
  }
  std::vector<std::string> FindServerSampleBefore(const std::string& serial, const std::string& time,
                                                  const std::string& comparison, std::string& previous,
                                                  std::string& found, std::string& foundCfgTime) override {
    return SampleBefore("server", serial, time, comparison, previous, found, foundCfgTime);
  }
  std::vector<std::string> FindStorageSampleBefore(const std::string& serial, const std::string& time,
                                                   const std::string& comparison, std::string& previous,
                                                   std::string& found, std::string& foundCfgTime) override {
    return SampleBefore("storage", serial, time, comparison, previous, found, foundCfgTime);
  }
  std::string GetLatestSampleTime(const std::string& key, const std::string& type) override {
    seenKeys.push_back(key);
    const LoggedDevice* d = ByKey(std::stoi("0" + key), type);
    // Given in display form, unlike GetSampleTimeRange, which gives its times in the opening form
    // that the analyzer takes.
    return d && !d->samples.empty() ? d->samples.back().time : "";
  }
  void GetSampleTimeRange(const std::string& key, const std::string& type, std::string& first,
                          std::string& latest) override {
    seenKeys.push_back(key);
    // Cleared first, so an unknown device or one without samples leaves both ends empty and not
    // with the caller's old values.
    first.clear();
    latest.clear();
    const LoggedDevice* d = ByKey(std::stoi("0" + key), type);
    if (!d || d->samples.empty()) return;
    first = PrefixSqlDate(d->samples.front().time);
    latest = PrefixSqlDate(d->samples.back().time);
  }
  std::string GetSampleAtOrAfter(int32_t key, std::string& sampleTime, const std::string& type) override {
    // sampleTime goes in as the wanted time and comes out as the sample found; it keeps its value
    // when there is none, and the empty result tells so. A slash marks the US form, which has to
    // be turned round before times compare as text.
    std::string wanted = Plain(sampleTime);
    if (wanted.find('/') != std::string::npos) wanted = UsDateToIsoDate(wanted);
    const LoggedDevice* d = ByKey(key, type);
    if (d)
      for (const auto& s : d->samples)
        if (s.time >= wanted) {
          sampleTime = s.time;
          return s.cfgTime;
        }
    return "";
  }
  std::string FindPerformanceChange(const std::string& key, const std::string& type, const std::string& time,
                                    const std::string& comparison) override {
    const LoggedDevice* d = ByKey(std::stoi("0" + key), type);
    if (!d) return " ";
    const std::string t = Plain(time);
    // A single blank, not an empty text, stands for no change. Going back, later matches overwrite
    // best, so the nearest earlier change remains; going forward, the first match is the nearest.
    // Both rest on the samples being in time order.
    std::string best = " ";
    for (const auto& s : d->samples) {
      if (!s.changed) continue;
      if (comparison == "<" && s.time < t) best = s.time;
      if (comparison == ">" && s.time > t) return s.time;
    }
    return best;
  }
  bool GetLinkedStorageSampleTime(const std::string& serverKey, const std::string& nodeSeq,
                                  const std::string& serverTime, std::string& storageTime) override {
    seenKeys.push_back(serverKey);
    seenKeys.push_back(nodeSeq);
    // Key and sequence are compared as text, so "012" would not match 12. storageTime is written
    // on a match and otherwise keeps its value.
    for (const auto& l : links)
      if (std::to_string(l.serverKey) == serverKey && std::to_string(l.nodeSeq) == nodeSeq &&
          l.serverTime == Plain(serverTime)) {
        storageTime = PrefixSqlDate(l.storageTime);
        return true;
      }
    return false;
  }
  bool GetLinkedServerSampleTime(const std::string& serial, const std::string& storageKey,
                                 const std::string& storageTime, std::string& serverTime) override {
    seenKeys.push_back(serial);
    seenKeys.push_back(storageKey);
    // The whole list is searched because links need not be in time order: 10:10 is replaced by
    // 10:05 when both lead to the same enclosure sample.
    std::string earliest;
    for (const auto& l : links)
      if (l.serverSerial == serial && std::to_string(l.storageKey) == storageKey &&
          l.storageTime == Plain(storageTime) && (earliest.empty() || l.serverTime < earliest))
        earliest = l.serverTime;
    if (earliest.empty()) return false;
    serverTime = PrefixSqlDate(earliest);
    return true;
  }

 private:
  static std::string Plain(const std::string& opening) { return StripSqlDatePrefix(opening); }

  const LoggedDevice* ByKey(int key, const std::string& type) const {
    // Any type other than storage counts as a server, so requests that send no device type still
    // find one.
    const std::string kind = type == "storage" ? "storage" : "server";
    for (const auto& d : devices)
      if (d.key == key && d.type == kind) return &d;
    return nullptr;
  }
  static const LoggedSample* At(const LoggedDevice& d, const std::string& time) {
    for (const auto& s : d.samples)
      if (s.time == time) return &s;
    return nullptr;
  }
  static std::vector<std::string> Session(const LoggedDevice& d) {
    // Six texts in the order the session answer gives them; the fifth is the first sample's time,
    // or "" when nothing was logged.
    return {std::to_string(d.key), d.name, d.ip, d.product, d.samples.empty() ? "" : d.samples.front().time, d.serial};
  }
  // The configuration at the sample reached: the analyzer takes its time when it differs,
  // and 3 tells that it is another configuration.
  int MoveConfiguration(PlaybackAnalyzer& a, const std::string& cfgTime) const {
    if (cfgTime == Plain(a.m_strCfgTime)) return 1;
    // The new time is taken even when sameConfiguration makes the result 1, so the caller still
    // sees that the time moved.
    a.m_strCfgTime = PrefixSqlDate(cfgTime);
    return sameConfiguration ? 1 : 3;
  }
  // For 10:07 and ">" on the server, previous ends as 10:05 and found as 10:10. A known device
  // gives its four texts even when no sample fits; an empty result means that the serial is
  // unknown for that type.
  std::vector<std::string> SampleBefore(const std::string& type, const std::string& serial, const std::string& time,
                                        const std::string& comparison, std::string& previous, std::string& found,
                                        std::string& foundCfgTime) {
    seenKeys.push_back(serial);
    previous.clear();
    found.clear();
    foundCfgTime.clear();
    const LoggedDevice* d = nullptr;
    for (const auto& x : devices)
      if (x.type == type && x.serial == serial) d = &x;
    if (!d) return {};
    const std::string t = Plain(time);
    // The loop does not stop at found: previous follows the samples before the time, while found
    // keeps the first that fits.
    for (const auto& s : d->samples) {
      if (s.time < t) previous = s.time;
      if (found.empty() && ((comparison == "=" && s.time == t) || (comparison == ">" && s.time > t))) {
        found = s.time;
        foundCfgTime = s.cfgTime;
      }
    }
    // An enclosure has its serial where a server has its address.
    return {std::to_string(d->key), d->name, type == "storage" ? serial : d->ip, d->product};
  }

  // Stays -1 until SetNodeKind is called, a value that neither resolver gives.
  int m_iKindSet = -1;
};

}  // namespace toolstest

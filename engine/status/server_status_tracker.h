// The published status of one monitored server: its identity at the management server, the
// subsystem statuses last handed to it, its row in the management server's ruxstatus table
// with the device's timestamp in devices, and, in the alerting modes, a performance event for
// every subsystem that moves between known status levels. Held by value in each
// ManagedServer and used by the worker thread holding that server's lock; a default one on
// the stack serves ClearAllStatus at service start and stop. No lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/status/subsystem_status_entry.h"

// What the management server's devices table says about a device key. A failed query says
// nothing: the caller must not take the server out of monitoring for it.
enum class DeviceKnowledge { Known, Unknown, QueryFailed };

class ServerStatusTracker {
 public:
  ServerStatusTracker();
  ~ServerStatusTracker();

  // Refreshed by the server at the start of every work cycle.
  void SetIdentity(int32_t corvaneDeviceKey, int32_t deviceKey, const std::string& serverName,
                   const std::string& serverIp, int mode);
  // The next Update publishes as for the first time (the device key may have changed).
  void RequestRepublish() { m_bFirstPublication = true; }
  // The engine's stop removed this server's row and touched its device's timestamp in its
  // batches: the reset the server's deletion does next would find no row and only touch the
  // timestamp again, ten thousand commits at ten thousand servers, so it is left out.
  void SetWithdrawnAtStop() { m_bWithdrawnAtStop = true; }

  DeviceKnowledge QueryDeviceKnown();
  // True only when the devices table answered with this device's row.
  bool IsDeviceKnown() { return QueryDeviceKnown() == DeviceKnowledge::Known; }

  // A non-empty list replaces the kept statuses. False only when the management server no
  // longer knows the device (the server is then marked not monitored); a failed device
  // query skips the update. The first update creates or rewrites the status row and raises
  // no event; later ones publish when the server's own status changed and, in modes 2 and
  // 3, raise an event for each subsystem whose change RaisesEvent.
  bool Update(const SubsystemStatusList& statuses);
  // The same with the answer the caller already has about the device (asked once per sample).
  bool Update(const SubsystemStatusList& statuses, DeviceKnowledge known);
  // The status row with the server's current status (inserted, or rewritten when present)
  // and the device's timestamp; true when both were written.
  bool PublishFirstStatus();
  // The server's current status into its row, and the timestamp.
  bool PublishStatus();
  // The given status into the row of the given device key (the server's own), and the
  // timestamp; used after a critical error and at the server's deletion (nothing, answering
  // true, for its own key once withdrawn at the stop).
  bool ResetPublishedStatus(int32_t corvaneDeviceKey, int status);
  // Deletes this server's row and touches the device's timestamp.
  bool RemovePublishedStatus();
  // The same for a device key read back from the status table; false, touching nothing,
  // when the text is not a decimal integer.
  bool RemovePublishedStatusOf(const std::string& deviceKeyText);
  // RemovePublishedStatusOf for each of these keys, in order, kRemovalBatch keys to a
  // transaction; a batch that fails is done again one key at a time. True when every key's
  // row was removed and its timestamp touched.
  static bool RemovePublishedStatusOfAll(const std::vector<int32_t>& deviceKeys);
  static constexpr size_t kRemovalBatch = 500;
  // Removes every row of the status table (RemovePublishedStatusOfAll); true when every row
  // read was removed.
  bool ClearAllStatus();
  // Is_Monitored and Currently_Discovered := 0 in the server's TAV_Monitored_Servers row,
  // and the status row removed; true only when every step succeeded.
  bool MarkNotMonitored();
  // Queues the performance event of the kept entry at `index` (never the server's own) for
  // the event poster; false when the index is out of range or the queue is full.
  bool RaiseEvent(size_t index);

  // The perfstatus that stands for a PerformanceStatus: 0 and 1 as they are, 2 or more plus one.
  static int PublishedValue(int status);
  // Whether a subsystem's move from `previous` to `current` raises an event: between
  // normal, minor and major, or from not analysed to minor or major.
  static bool RaisesEvent(int previous, int current);
  // A message text without the markers of the message markup ("<!=KEY=TAG>", "<!=KEY>",
  // "<!/KEY>"); the default texts between them are kept.
  static std::string StripMessageMarkup(const std::string& text);

  int32_t GetCorvaneDeviceKey() const { return m_iCorvaneDeviceKey; }
  int32_t GetDeviceKey() const { return m_iDeviceKey; }
  const std::string& GetServerName() const { return m_sServerName; }
  const std::string& GetServerIp() const { return m_sServerIp; }
  int GetMode() const { return m_iMode; }
  const SubsystemStatusList& GetStatuses() const { return m_statuses; }
  bool IsFirstPublication() const { return m_bFirstPublication; }

 private:
  static bool WriteStatusAndTimestamp(const std::string& statusStatement, const std::string& keyText);

  int32_t m_iCorvaneDeviceKey = -1;  // devicekey in the management server's devices table
  int32_t m_iDeviceKey = -1;         // TAV_Device_Key in the product database
  std::string m_sServerName;
  std::string m_sServerIp;           // the source address of the events
  int m_iMode = -1;                  // ModeOfOperation: 2 and 3 alert
  SubsystemStatusList m_statuses;    // of the last update; the server's entry first
  bool m_bFirstPublication = true;
  bool m_bWithdrawnAtStop = false;
};

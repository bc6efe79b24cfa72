#include "engine/web/monitored_list_maintenance.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/server/managed_server.h"
#include "engine/server/server_scheduler.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/web/device_lookup.h"
#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "platform/database/value.h"

namespace {

using platform::database::Parameter;
using platform::database::Value;

// Runs `action` on the live server of the serial under the server-list lock (which keeps the
// object alive) and answers whether there was one. The action only sets the server's atomic
// flags: no statement, no wait, and no need for the server's own lock, so a server in the
// middle of its cycle takes the change at its next one.
bool WithLiveServer(const std::string& serial, const std::function<void(ManagedServer&)>& action) {
  ServerScheduler& scheduler = GetServerScheduler();
  GateLockGuard list(scheduler.GetListLock());
  ManagedServer* found = scheduler.FindServerBySerial(serial);
  if (found == nullptr) return false;
  action(*found);
  return true;
}

bool UpdateServerRow(RUXDatabaseInterface& db, const std::string& serial, int mode, int samples, int monitored) {
  return db.ExecuteQuery(
      "UPDATE TAV_Monitored_Servers SET Mode_Of_Operation = ?, Analysis_Samples = ?, Is_Monitored = ? "
      "WHERE Server_Serial = ?",
      {{Value::Integer(mode)}, {Value::Integer(samples)}, {Value::Integer(monitored)}, {Value::Text(serial)}});
}

// The settings of a new live server, read from its rows before the server-list lock is taken.
struct ServerRow {
  std::string sSerial;
  int32_t iCorvaneDeviceKey = -1;
  int32_t iDeviceKey = -1;
  std::string sName;
  std::string sIp;
  int iMode = 0;
  int iSampleSeconds = 0;
  int iAnalysisSamples = 0;
};

ServerRow ReadServerRow(AdoRecordSet& row, const std::string& serial) {
  ServerRow r;
  r.sSerial = serial;
  r.iCorvaneDeviceKey = row.GetFieldInt("Corvane_Device_Key");
  r.iDeviceKey = row.GetFieldInt("TAV_Device_Key");
  r.sName = row.GetFieldValue("Server_Name");
  r.sIp = row.GetFieldValue("Server_IP");
  r.iMode = row.GetFieldInt("Mode_Of_Operation");
  r.iSampleSeconds = row.GetFieldInt("Sample_Seconds");
  r.iAnalysisSamples = row.GetFieldInt("Analysis_Samples");
  return r;
}

// Hands a live server for the row to the scheduler unless one for the serial came meanwhile.
// Building the object touches nothing outside memory, so it may happen under the list lock.
void AddServerIfAbsent(const ServerRow& r) {
  ServerScheduler& scheduler = GetServerScheduler();
  GateLockGuard list(scheduler.GetListLock());
  if (scheduler.FindServerBySerial(r.sSerial) != nullptr) return;
  auto server = std::make_unique<ManagedServer>(r.sSerial);
  server->SetCorvaneDeviceKey(r.iCorvaneDeviceKey);
  server->SetDeviceKey(r.iDeviceKey);
  server->SetServerName(r.sName);
  server->SetServerIp(r.sIp);
  server->SetMode(r.iMode);
  server->SetSampleSeconds(r.iSampleSeconds);
  server->SetAnalysisSamplesSetting(r.iAnalysisSamples);
  server->SetKeepMonitoring(true);
  scheduler.AddServer(std::move(server));
}

void BringServerOnline(RUXDatabaseInterface& db, const std::string& serial) {
  AdoRecordSet row = db.ExeGetRecordSet(
      "SELECT d.Corvane_Device_Key, m.TAV_Device_Key, d.Server_Name, d.Server_IP, m.Mode_Of_Operation, "
      "m.Sample_Seconds, m.Analysis_Samples FROM TAV_Monitored_Servers m "
      "JOIN TAV_Discovered_Servers d ON d.Server_Serial = m.Server_Serial WHERE m.Server_Serial = ?",
      {{Value::Text(serial)}});
  // No row: the serial is not discovered now; several: two devices report it. A later
  // refresh starts the server once the discovered list names it once.
  const bool one = row.GetRecordCount() == 1;
  ServerRow r;
  if (one) r = ReadServerRow(row, serial);
  row.Close();
  if (one) AddServerIfAbsent(r);
}

// Whether every serial has its settings row; the pages only offer serials of listed rows,
// so one without a row is a forged or stale request.
bool AllRowsExist(RUXDatabaseInterface& db, const char* table, const char* column,
                  const std::vector<std::string>& serials) {
  for (const std::string& serial : serials) {
    AdoRecordSet row = db.ExeGetRecordSet(
        std::string("SELECT ") + column + " FROM " + table + " WHERE " + column + " = ?", {{Value::Text(serial)}});
    int32_t count = row.GetRecordCount();
    row.Close();
    if (count < 1) {
      Log(std::string("Settings refused: no row in ") + table + " for the serial given");
      return false;
    }
  }
  return true;
}

bool SettingsInRange(int mode, int maxMode, int analysisSamples) {
  if (mode >= 0 && mode <= maxMode && analysisSamples >= kMinAnalysisSamples && analysisSamples <= kMaxAnalysisSamples)
    return true;
  Log("Settings refused: mode " + std::to_string(mode) + ", analysis over " + std::to_string(analysisSamples) +
      " samples");
  return false;
}

}  // namespace

bool StopMonitoringServer(const std::vector<std::string>& serials) {
  RUXDatabaseInterface db;
  db.OpenConnection();
  if (!AllRowsExist(db, "TAV_Monitored_Servers", "Server_Serial", serials)) {
    db.CloseConnection();
    return false;
  }
  bool ok = true;
  for (const std::string& serial : serials) {
    // The next worker pass removes and deletes a deactivated server.
    WithLiveServer(serial, [](ManagedServer& server) { server.Deactivate(); });
    if (!db.ExecuteQuery("UPDATE TAV_Monitored_Servers SET Is_Monitored = 0 WHERE Server_Serial = ?",
                         {{Value::Text(serial)}}))
      ok = false;
  }
  db.CloseConnection();
  return ok;
}

bool ApplyServerSettings(const std::vector<std::string>& serials, int mode, int analysisSamples,
                         int bringOnline) {
  if (!SettingsInRange(mode, 3, analysisSamples)) return false;
  RUXDatabaseInterface db;
  db.OpenConnection();
  if (!AllRowsExist(db, "TAV_Monitored_Servers", "Server_Serial", serials)) {
    db.CloseConnection();
    return false;
  }
  bool ok = true;
  for (const std::string& serial : serials) {
    const bool live = WithLiveServer(serial, [](ManagedServer&) {});
    const bool rowOk = UpdateServerRow(db, serial, mode, analysisSamples, live || bringOnline > 0 ? 1 : 0);
    // Told after the row is written: its next cycle re-reads mode and window. One that was
    // removed meanwhile needs nothing.
    if (live) WithLiveServer(serial, [](ManagedServer& server) { server.SetSettingsChanged(true); });
    else if (rowOk && bringOnline > 0) BringServerOnline(db, serial);
    if (!rowOk) ok = false;
  }
  db.CloseConnection();
  return ok;
}

bool UpdateStorageSettings(const std::vector<std::string>& serials, int logStatistics, int analysisSamples) {
  // Any logging value above 0 turns logging on; only a negative one is nonsense.
  if (!SettingsInRange(logStatistics, INT32_MAX, analysisSamples)) return false;
  RUXDatabaseInterface db;
  db.OpenConnection();
  if (!AllRowsExist(db, "TAV_Licensed_Storage", "Serial_Number", serials)) {
    db.CloseConnection();
    return false;
  }
  bool ok = true;
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  for (const std::string& serial : serials) {
    bool registered;
    {
      GateLockGuard hold(registry.GetLock());
      registered = registry.FindBySerial(serial) != nullptr;
    }
    // A registered enclosure is waited for as the device pages wait (a server may be
    // sampling it), and changed together with its row under its lock: the enclosure only
    // reads its row when it is initialised, so a row changed alone could disagree with it
    // for good. One that stays busy through the wait keeps row and settings as they were.
    std::optional<GateLockGuard> hold;
    NSEncl* enclosure = nullptr;
    if (registered) {
      enclosure = FindAndLockEnclosure(serial);
      if (enclosure == nullptr) {
        Log("Storage settings not applied: the enclosure stayed busy");
        ok = false;
        continue;
      }
      hold.emplace(enclosure->GetLock(), GateLockGuard::kAdopt);
    }
    if (!db.ExecuteQuery(
            "UPDATE TAV_Licensed_Storage SET Log_Statistics = ?, Analysis_Samples = ? WHERE Serial_Number = ?",
            {{Value::Integer(logStatistics)}, {Value::Integer(analysisSamples)}, {Value::Text(serial)}})) {
      ok = false;
      continue;
    }
    if (enclosure != nullptr) {
      enclosure->SetAnalysisSamples(analysisSamples);
      enclosure->SetLogStatistics(logStatistics > 0);
    }
  }
  db.CloseConnection();
  return ok;
}

void RefreshMonitoredServers() {
  RUXDatabaseInterface db;
  db.OpenConnection();
  AdoRecordSet rows = db.ExeGetRecordSet(
      "SELECT d.Corvane_Device_Key, d.Server_Serial, d.Server_Name, d.Server_IP, "
      "m.TAV_Device_Key, m.Mode_Of_Operation, m.Sample_Seconds, m.Analysis_Samples "
      "FROM TAV_Monitored_Servers m, TAV_Discovered_Servers d "
      "WHERE m.Server_Serial = d.Server_Serial AND m.Is_Monitored = 1 AND m.Currently_Discovered=1");
  std::vector<ServerRow> list;
  int32_t count = rows.GetRecordCount();
  for (int32_t i = 0; i < count; ++i, rows.MoveNext())
    list.push_back(ReadServerRow(rows, rows.GetFieldValue("Server_Serial")));
  rows.Close();
  db.CloseConnection();
  for (const ServerRow& r : list) {
    if (!WithLiveServer(r.sSerial, [](ManagedServer& server) { server.SetSettingsChanged(true); }))
      AddServerIfAbsent(r);
  }
}

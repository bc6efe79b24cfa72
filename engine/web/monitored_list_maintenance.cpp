#include "engine/web/monitored_list_maintenance.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "engine/core/managed_server.h"
#include "engine/core/server_scheduler.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/web/device_lookup.h"
#include "foundation/ado_record_set.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "platform/database/value.h"

namespace {

using platform::database::Parameter;
using platform::database::Value;

enum class Reach { Absent, Locked, Busy };

// Finds the live server of the serial and takes its lock, waiting for a busy one as the
// device pages do (LookupRetryPolicy). The server-list lock is held only while looking and
// trying, never while pausing, so the server's worker can finish its cycle meanwhile. When there is no live server, `whenAbsent` runs under the server-list lock, so
// that no other thread can add one for the serial in between.
Reach ReachServer(const std::string& serial, ManagedServer** server, const std::function<void()>& whenAbsent) {
  ServerScheduler& scheduler = GetServerScheduler();
  const LookupRetryPolicy policy = GetLookupRetryPolicy();
  for (int tries = 1;; ++tries) {
    scheduler.GetListLock().Lock();
    ManagedServer* found = scheduler.FindServerBySerial(serial);
    if (found == nullptr) {
      whenAbsent();
      scheduler.GetListLock().Unlock();
      return Reach::Absent;
    }
    if (found->TryLock()) {
      scheduler.GetListLock().Unlock();
      *server = found;
      return Reach::Locked;
    }
    scheduler.GetListLock().Unlock();
    if (tries >= policy.iTries) return Reach::Busy;
    if (policy.wait)
      policy.wait(policy.iIntervalMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(policy.iIntervalMs));
  }
}

bool UpdateServerRow(RUXDatabaseInterface& db, const std::string& serial, int mode, int samples, int monitored) {
  return db.ExecuteQuery(
      "UPDATE TAV_Monitored_Servers SET Mode_Of_Operation = ?, Analysis_Samples = ?, Is_Monitored = ? "
      "WHERE Server_Serial = ?",
      {{Value::Integer(mode)}, {Value::Integer(samples)}, {Value::Integer(monitored)}, {Value::Text(serial)}});
}

// A live server from a row of the monitored list joined with the discovered list, handed to
// the scheduler (whose list lock the caller holds).
void AddServerFromRow(AdoRecordSet& row, const std::string& serial) {
  auto* server = new ManagedServer(serial);
  server->SetCorvaneDeviceKey(row.GetFieldInt("Corvane_Device_Key"));
  server->SetDeviceKey(row.GetFieldInt("TAV_Device_Key"));
  server->SetServerName(row.GetFieldValue("Server_Name"));
  server->SetServerIp(row.GetFieldValue("Server_IP"));
  server->SetMode(row.GetFieldInt("Mode_Of_Operation"));
  server->SetSampleSeconds(row.GetFieldInt("Sample_Seconds"));
  server->SetAnalysisSamplesSetting(row.GetFieldInt("Analysis_Samples"));
  server->SetKeepMonitoring(true);
  GetServerScheduler().AddServer(server);
}

void BringServerOnline(RUXDatabaseInterface& db, const std::string& serial) {
  AdoRecordSet row = db.ExeGetRecordSet(
      "SELECT d.Corvane_Device_Key, m.TAV_Device_Key, d.Server_Name, d.Server_IP, m.Mode_Of_Operation, "
      "m.Sample_Seconds, m.Analysis_Samples FROM TAV_Monitored_Servers m "
      "JOIN TAV_Discovered_Servers d ON d.Server_Serial = m.Server_Serial WHERE m.Server_Serial = ?",
      {{Value::Text(serial)}});
  // No row: the serial is not discovered now; several: two devices report it. A later
  // refresh starts the server once the discovered list names it once.
  if (row.GetRecordCount() == 1) AddServerFromRow(row, serial);
  row.Close();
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
    ManagedServer* server = nullptr;
    switch (ReachServer(serial, &server, [] {})) {
      case Reach::Locked:
        server->Deactivate();  // the next worker pass removes and deletes it
        server->Unlock();
        break;
      case Reach::Busy:
        Log("StopMonitoringServer - a server stayed busy; it is monitored until the service restarts");
        ok = false;
        break;
      case Reach::Absent:
        break;
    }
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
    ManagedServer* server = nullptr;
    bool rowOk = true;
    Reach reach = ReachServer(serial, &server, [&] {
      rowOk = UpdateServerRow(db, serial, mode, analysisSamples, bringOnline > 0 ? 1 : 0);
      if (rowOk && bringOnline > 0) BringServerOnline(db, serial);
    });
    if (reach == Reach::Locked) {
      rowOk = UpdateServerRow(db, serial, mode, analysisSamples, 1);
      server->SetSettingsChanged(true);  // its next cycle re-reads mode and window
      server->Unlock();
    } else if (reach == Reach::Busy) {
      rowOk = UpdateServerRow(db, serial, mode, analysisSamples, 1);
      Log("ApplyServerSettings - a server stayed busy; it takes the settings at its next reload");
      ok = false;
    }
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
    registry.GetLock().Lock();
    // Enclosures stay in the registry until exit, so the pointer outlives the registry lock.
    NSEncl* enclosure = registry.FindBySerial(serial);
    registry.GetLock().Unlock();
    if (enclosure != nullptr && enclosure->GetLock().Lock()) {
      enclosure->SetAnalysisSamples(analysisSamples);
      enclosure->SetLogStatistics(logStatistics > 0);
      enclosure->GetLock().Unlock();
    }
    if (!db.ExecuteQuery(
            "UPDATE TAV_Licensed_Storage SET Log_Statistics = ?, Analysis_Samples = ? WHERE Serial_Number = ?",
            {{Value::Integer(logStatistics)}, {Value::Integer(analysisSamples)}, {Value::Text(serial)}}))
      ok = false;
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
  int32_t count = rows.GetRecordCount();
  for (int32_t i = 0; i < count; ++i, rows.MoveNext()) {
    std::string serial = rows.GetFieldValue("Server_Serial");
    ManagedServer* server = nullptr;
    Reach reach = ReachServer(serial, &server, [&] { AddServerFromRow(rows, serial); });
    if (reach == Reach::Locked) {
      server->SetSettingsChanged(true);
      server->Unlock();
    } else if (reach == Reach::Busy) {
      Log("RefreshMonitoredServers - a server stayed busy; it keeps its settings until its next reload");
    }
  }
  rows.Close();
  db.CloseConnection();
}

#include "engine/web/device_lookup.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/server/managed_server.h"
#include "engine/server/server_scheduler.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "foundation/ado_record_set.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/zr7_database_interface.h"
#include "foundation/sql_literal.h"

namespace {

std::mutex g_policyMutex;
LookupRetryPolicy g_policy;

// The search and try-lock shared by the three lookups; `count`, `at`, `match` and `tryLock`
// run with the list lock held.
template <class T, class Count, class At, class Match, class TryLock>
T* FindAndLock(GateLock& listLock, Count count, At at, Match match, TryLock tryLock) {
  const LookupRetryPolicy policy = GetLookupRetryPolicy();
  int remembered = -1;
  for (int tries = 0;;) {
    {
      GateLockGuard list(listLock);
      T* found = nullptr;
      // The list may have changed while we waited; the remembered place is only a shortcut.
      if (remembered >= 0 && remembered < count()) {
        T* candidate = at(remembered);
        if (candidate != nullptr && match(candidate)) found = candidate;
      }
      if (found == nullptr) {
        remembered = -1;
        for (int i = 0; i < count(); ++i) {
          T* candidate = at(i);
          if (candidate != nullptr && match(candidate)) {
            found = candidate;
            remembered = i;
            break;
          }
        }
      }
      if (found == nullptr) return nullptr;
      if (tryLock(found)) return found;
    }
    // Busy: the list lock is released while pausing, so the holder can finish.
    if (policy.wait)
      policy.wait(policy.iIntervalMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(policy.iIntervalMs));
    if (++tries >= policy.iTries) return nullptr;
  }
}

}  // namespace

void SetLookupRetryPolicy(const LookupRetryPolicy& policy) {
  std::lock_guard<std::mutex> guard(g_policyMutex);
  g_policy = policy;
}

LookupRetryPolicy GetLookupRetryPolicy() {
  std::lock_guard<std::mutex> guard(g_policyMutex);
  return g_policy;
}

ManagedServer* FindAndLockServer(const std::string& serial) {
  ServerScheduler& scheduler = GetServerScheduler();
  return FindAndLock<ManagedServer>(
      scheduler.GetListLock(), [&] { return scheduler.GetServerCount(); },
      [&](int i) { return scheduler.GetServer(i); },
      [&](ManagedServer* s) { return s->HasSerial(serial); }, [](ManagedServer* s) { return s->TryLock(); });
}

ManagedServer* FindAndLockServerByCorvaneKey(int32_t deviceKey) {
  ServerScheduler& scheduler = GetServerScheduler();
  return FindAndLock<ManagedServer>(
      scheduler.GetListLock(), [&] { return scheduler.GetServerCount(); },
      [&](int i) { return scheduler.GetServer(i); },
      [&](ManagedServer* s) { return s->GetCorvaneDeviceKey() == deviceKey; },
      [](ManagedServer* s) { return s->TryLock(); });
}

NSEncl* FindAndLockEnclosure(const std::string& serial) {
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  return FindAndLock<NSEncl>(
      registry.GetLock(), [&] { return registry.GetCount(); },
      [&](int i) { return registry.GetEnclosure(i); },
      [&](NSEncl* e) { return e->GetSerial() == serial; }, [](NSEncl* e) { return e->GetLock().TryLock(); });
}

int32_t LookupManagementDevice(const std::string& guid, std::string& serial) {
  int32_t key = -1;
  ZR7DatabaseInterface database;
  database.OpenConnection();  // a failed open fails the query, which logs it
  // The GUID comes from the page: it only ever forms a quoted literal.
  AdoRecordSet recordSet = database.ExeGetRecordSet(
      "SELECT d.devicekey AS DeviceKey, i.serialnumber AS SerialNumber FROM devices d, db_deviceinfoex i "
      "WHERE d.qeguid = " + SqlText(guid) + " AND i.devicekey = d.devicekey");
  if (recordSet.GetRecordCount() == 1) {
    key = recordSet.GetFieldInt("DeviceKey");
    serial = recordSet.GetFieldValue("SerialNumber");
  }
  recordSet.Close();
  database.CloseConnection();
  return key;
}

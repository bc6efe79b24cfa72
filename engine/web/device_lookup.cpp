#include "engine/web/device_lookup.h"

#include <chrono>
#include <mutex>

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

// The search and try-lock shared by the three lookups; `count`, `at`, `match` and `lockOf`
// run with the list lock held. A busy object is watched: the lookup waits for its release
// (or any watched one) and searches again, until the policy's whole time is spent.
template <class T, class Count, class At, class Match, class LockOf>
T* FindAndLock(GateLock& listLock, Count count, At at, Match match, LockOf lockOf) {
  const LookupRetryPolicy policy = GetLookupRetryPolicy();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t{policy.iTries} * policy.iIntervalMs);
  int remembered = -1;
  for (int tries = 0;;) {
    uint64_t release = 0;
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
      if (lockOf(found).TryLockOrWatch(release)) return found;
    }
    // Busy: the list lock is released while waiting, so the holder can finish; the found
    // object is not touched again before the list is searched anew.
    if (policy.wait) {
      policy.wait(policy.iIntervalMs);
      if (++tries >= policy.iTries) return nullptr;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return nullptr;
    GateLock::WaitForRelease(release, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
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
      [&](ManagedServer* s) { return s->HasSerial(serial); }, [](ManagedServer* s) -> GateLock& { return s->GetLock(); });
}

ManagedServer* FindAndLockServerByCorvaneKey(int32_t deviceKey) {
  ServerScheduler& scheduler = GetServerScheduler();
  return FindAndLock<ManagedServer>(
      scheduler.GetListLock(), [&] { return scheduler.GetServerCount(); },
      [&](int i) { return scheduler.GetServer(i); },
      [&](ManagedServer* s) { return s->GetCorvaneDeviceKey() == deviceKey; },
      [](ManagedServer* s) -> GateLock& { return s->GetLock(); });
}

NSEncl* FindAndLockEnclosure(const std::string& serial) {
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  return FindAndLock<NSEncl>(
      registry.GetLock(), [&] { return registry.GetCount(); },
      [&](int i) { return registry.GetEnclosure(i); },
      [&](NSEncl* e) { return e->GetSerial() == serial; }, [](NSEncl* e) -> GateLock& { return e->GetLock(); });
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

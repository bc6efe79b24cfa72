// The one engine-wide registry of network-storage enclosures, built before the program's
// entry and kept until exit. It owns the enclosures; while the engine runs, entries are only
// appended (by the fibre-channel layer when a server's array leads to a new enclosure, once
// that enclosure was read from the agent), so an index stays valid while the lock is held;
// the engine's stop empties it once its servers are gone. The engine's start asks it to reset
// every storage-list entry's performance status. Any thread; the lookups under the registry
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class SnmpSession;

#include "engine/storage/fibre/ns_encl.h"
#include "foundation/gate_lock.h"
#include "foundation/gate_lock_guard.h"

class NSEnclosureRegistry {
 public:
  NSEnclosureRegistry() = default;
  ~NSEnclosureRegistry();
  NSEnclosureRegistry(const NSEnclosureRegistry&) = delete;
  NSEnclosureRegistry& operator=(const NSEnclosureRegistry&) = delete;

  // Perf_Status := 0 for every entry of TAV_Licensed_Storage; true when written. A failure is
  // logged unless logFailure is false (a retry of one logged before).
  bool ResetPerfStatus(bool logFailure = true);

  GateLock& GetLock() { return m_lock; }
  // Appends under the registry lock (taken again when the caller holds it); the registry
  // owns the enclosure from then on.
  void Add(NSEncl* enclosure) {
    GateLockGuard hold(m_lock);
    Append(enclosure);
  }
  // The caller holds the registry lock for the rest.
  // A new enclosure read through the session at the agent's storage index, registered only
  // when that first initialisation succeeds; null (nothing registered) otherwise.
  NSEncl* CreateAndAdd(SnmpSession& session, int storageIndex);
  int GetCount() const { return static_cast<int>(m_enclosures.size()); }
  // Null when the index is outside the list.
  NSEncl* GetEnclosure(int index) const {
    return index >= 0 && index < GetCount() ? m_enclosures[index] : nullptr;
  }
  // A copy of the list, under the registry lock; the enclosures live until exit.
  std::vector<NSEncl*> Enclosures() {
    GateLockGuard hold(m_lock);
    return m_enclosures;
  }
  // The engine's stop, once every server has been deleted (no fibre array links an enclosure
  // any more): every enclosure leaves the list and is deleted, after a page handler that
  // still holds one has let it go. Kept, they would pin the heap pages of the trees freed
  // around them, and a later start would find enclosures read by the one before; it reads
  // them from the agents again. Returns how many were deleted. Not under the registry lock.
  int ReleaseAll();
  // While set (the engine's stop, after its workers have ended), a fibre array's deletion
  // holds its enclosure's refresh (NSEncl::HoldRefresh) instead of refreshing it at once.
  void SetRefreshesHeld(bool held) { m_bRefreshesHeld = held; }
  bool AreRefreshesHeld() const { return m_bRefreshesHeld; }
  // The first registered enclosure whose serial equals the text exactly, or null. Every
  // server's storage asks several times a sample: a walk of the list would cost a lock and a
  // copy per enclosure each time, so it reads an index of the serials, built again only after
  // a registered enclosure read another serial from its agent.
  NSEncl* FindBySerial(const std::string& serial) const;

 private:
  void Append(NSEncl* enclosure);

  GateLock m_lock;
  std::vector<NSEncl*> m_enclosures;
  std::atomic<bool> m_bRefreshesHeld{false};
  // Serial to the first enclosure of that serial in m_enclosures, as of the enclosures'
  // serial change count m_iIndexedChanges; both under m_lock.
  mutable std::unordered_map<std::string, NSEncl*> m_bySerial;
  mutable uint64_t m_iIndexedChanges = 0;
};

// The one registry.
NSEnclosureRegistry& GetNSEnclosureRegistry();

#include "engine/storage/fibre/ns_enclosure_registry.h"

#include "foundation/rux_database_interface.h"

bool NSEnclosureRegistry::ResetPerfStatus(bool logFailure) {
  RUXDatabaseInterface db;
  db.SetFailuresLogged(logFailure);
  if (!db.OpenConnection()) return false;
  const bool written = db.ExecuteQuery("UPDATE TAV_Licensed_Storage SET Perf_Status = 0");
  return db.CloseConnection() && written;
}

NSEnclosureRegistry::~NSEnclosureRegistry() {
  for (NSEncl* e : m_enclosures) delete e;
}

int NSEnclosureRegistry::ReleaseAll() {
  std::vector<NSEncl*> released;
  {
    GateLockGuard hold(m_lock);
    released.swap(m_enclosures);
    // Indexed as of now: the next lookup finds none of them without building it again.
    m_bySerial.clear();
  }
  for (NSEncl* enclosure : released) {
    // Out of the list no finder reaches it again; one that found it before (a page handler
    // under the registry lock) may still hold it, and is waited for.
    { GateLockGuard hold(enclosure->GetLock()); }
    delete enclosure;
  }
  return static_cast<int>(released.size());
}

NSEncl* NSEnclosureRegistry::CreateAndAdd(SnmpSession& session, int storageIndex) {
  auto* enclosure = new NSEncl();
  if (!enclosure->Initialize(session, storageIndex)) {
    delete enclosure;
    return nullptr;
  }
  Append(enclosure);
  return enclosure;
}

void NSEnclosureRegistry::Append(NSEncl* enclosure) {
  // Marked first: a serial read from here on makes the index be built again.
  enclosure->MarkRegistered();
  m_enclosures.push_back(enclosure);
  // Appended last, it is the first of its serial only where none was before.
  if (m_iIndexedChanges == NSEncl::RegisteredSerialChanges()) m_bySerial.emplace(enclosure->GetSerial(), enclosure);
}

NSEncl* NSEnclosureRegistry::FindBySerial(const std::string& serial) const {
  const uint64_t changes = NSEncl::RegisteredSerialChanges();
  if (changes != m_iIndexedChanges) {
    // Read before the serials: a change made while they are read counts after, and the next
    // lookup builds the index again.
    m_bySerial.clear();
    for (NSEncl* e : m_enclosures) m_bySerial.emplace(e->GetSerial(), e);
    m_iIndexedChanges = changes;
  }
  const auto found = m_bySerial.find(serial);
  return found != m_bySerial.end() ? found->second : nullptr;
}

NSEnclosureRegistry& GetNSEnclosureRegistry() {
  static NSEnclosureRegistry registry;
  return registry;
}

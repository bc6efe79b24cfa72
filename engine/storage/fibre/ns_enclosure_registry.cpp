#include "engine/storage/fibre/ns_enclosure_registry.h"

#include "foundation/rux_database_interface.h"

bool NSEnclosureRegistry::ResetPerfStatus(bool logFailure) {
  RUXDatabaseInterface db;
  db.SetFailuresLogged(logFailure);
  if (!db.OpenConnection()) return false;
  const bool written = db.ExecuteQuery("UPDATE TAV_Licensed_Storage SET Perf_Status = 0");
  return db.CloseConnection() && written;
}

NSEncl* NSEnclosureRegistry::CreateAndAdd(SnmpSession& session, int storageIndex) {
  auto* enclosure = new NSEncl();
  if (!enclosure->Initialize(session, storageIndex)) {
    delete enclosure;
    return nullptr;
  }
  m_enclosures.push_back(enclosure);
  return enclosure;
}

NSEnclosureRegistry& GetNSEnclosureRegistry() {
  static NSEnclosureRegistry registry;
  return registry;
}

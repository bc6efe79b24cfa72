#include "engine/storage/fibre/ns_enclosure_registry.h"

#include "foundation/rux_database_interface.h"

void NSEnclosureRegistry::ResetPerfStatus() {
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return;
  db.ExecuteQuery("UPDATE TAV_Licensed_Storage SET Perf_Status = 0");
  db.CloseConnection();
}

NSEnclosureRegistry& GetNSEnclosureRegistry() {
  static NSEnclosureRegistry registry;
  return registry;
}

#include "engine/storage/fibre/ns_enclosure_registry.h"

void NSEnclosureRegistry::ResetPerfStatus() {}

NSEnclosureRegistry& GetNSEnclosureRegistry() {
  static NSEnclosureRegistry registry;
  return registry;
}

// The one engine-wide registry of network-storage enclosures, built before the program's
// entry and kept until exit. The enclosures themselves belong to the fibre-channel storage
// model; the engine's start only asks the registry to reset every storage-list entry's
// performance status. Any thread.
#pragma once

class NSEnclosureRegistry {
 public:
  // Perf_Status := 0 for every entry of TAV_Licensed_Storage; a failure is logged and ignored.
  void ResetPerfStatus();
};

// The one registry.
NSEnclosureRegistry& GetNSEnclosureRegistry();

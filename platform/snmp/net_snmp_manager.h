// The SNMPv1 manager over net-snmp's single-session API. The library is set up once per
// process (SetUpNetSnmpLibrary, else the first open), loads no MIB files, reads no
// configuration, keeps no persistent state and leaves the locale as it was; a request waits
// for its answer in slices, so that CancelRequests ends it.
// Session opens are serialised (the library's open is not re-entrant); requests of
// different sessions run in parallel. Shared by every thread.
#pragma once

#include <memory>

#include "platform/snmp/snmp_manager.h"

namespace platform::snmp {

class NetSnmpManager : public Manager {
 public:
  std::unique_ptr<ManagerSession> Open(const OpenParams& params, int* pOsError) override;
};

}  // namespace platform::snmp

// The SNMPv1 manager over net-snmp's single-session API. The library is initialised once
// per process, loads no MIB files, reads no configuration and keeps no persistent state.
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

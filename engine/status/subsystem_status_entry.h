// The published status of the server node or of one subsystem node, handed in a list
// ("Server" first, then the subsystems in tree order) to the server's published-status
// record after every sample. A plain value.
#pragma once

#include <string>
#include <vector>

struct SubsystemStatusEntry {
  std::string sName;      // "Server", or the subsystem node's type name
  int iPreviousStatus = 0;
  int iStatus = 0;
  int iMessageId = 0;
};

using SubsystemStatusList = std::vector<SubsystemStatusEntry>;

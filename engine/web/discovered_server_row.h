// One entry of the discovered-server list page: a server the management server knows, or a
// storage enclosure of the storage list (without an address). A plain value, filled by
// QueryDiscoveredServerList and owned by the calling request tag.
#pragma once

#include <string>
#include <utility>

struct DiscoveredServerRow {
  explicit DiscoveredServerRow(std::string serial) : sSerial(std::move(serial)) {}

  std::string sSerial;
  std::string sProduct = "undefined";  // the model text
  std::string sName = "undefined";
  std::string sIp = "undefined";
};

// One entry of the monitored-storage list page: a network-storage enclosure of
// TAV_Licensed_Storage with its settings. A plain value, filled by QueryStorageList and
// owned by the calling request tag.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct StorageRow {
  explicit StorageRow(std::string serial) : sSerial(std::move(serial)) {}

  std::string sName = "undefined";
  std::string sSerial;
  int32_t iDeviceKey = 0;
  int iLogStatistics = 0;
  int iAnalysisSamples = 0;
  std::string sModel = "undefined";
  int iReserved = 0;  // never set; the page expects it last on the row's line
};

// One entry of the monitored-server list page: a discovered server with its monitoring
// settings. A plain value, filled by QueryMonitoredServerList and owned by the calling
// request tag.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct MonitoredServerRow {
  explicit MonitoredServerRow(std::string serial) : sSerial(std::move(serial)) {}

  std::string sName = "undefined";
  std::string sIp = "undefined";
  std::string sSerial;
  int32_t iCorvaneDeviceKey = 0;
  int iModeOfOperation = 0;
  int iSampleSeconds = 0;
  int iAnalysisSamples = 0;
  bool bMonitored = false;
  std::string sProduct = "undefined";
  int iReserved = 0;  // never set; the page expects it last on the row's line
};

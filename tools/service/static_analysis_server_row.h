// One device of the static-analysis report list: a server or network-storage device with a
// stored latest static analysis. A value handed from the report generator to the request
// thread that asked.
#pragma once

#include <cstdint>
#include <string>

struct StaticAnalysisServerRow {
  std::string sName;
  std::string sIp;
  std::string sSerial;
  int32_t iDeviceKey = 0;
  std::string sLatestCfgTime;  // of the latest static analysis, YYYY-MM-DD HH:MM:SS
  std::string sFirstCfgTime;
};

// One device that has logged data, as the purge and report pages list it: a monitored server
// or a network-storage device with its first and last sample time. A value; the lists hold
// rows by value and hand them to the one request thread that asked.
#pragma once

#include <cstdint>
#include <string>

class LoggedServerRow {
 public:
  explicit LoggedServerRow(std::string serial) : Server_Serial(std::move(serial)) {}

  std::string Server_Name = "undefined";
  std::string Server_IP = "undefined";  // empty for a storage device
  std::string Server_Serial;
  int32_t TAV_Device_Key = 0;
  int32_t Is_Monitored = 0;  // a storage device's statistics-logging flag
  std::string Start_Date = "undefined";  // YYYY-MM-DD HH:MM:SS
  std::string End_Date = "undefined";
};

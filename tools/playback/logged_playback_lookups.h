// The lookups of logged sessions over the product database (and, for a GUID, the management
// server's), the ones the Tools playback pages use (GetPlaybackLookups). Every call
// makes its own database interface and connection and closes it before it returns; keys,
// node numbers, serials, GUIDs and times are bound values, a key that is no whole number or
// a time that is no time finds nothing. Stateless; any thread, several calls at once.
#pragma once

#include <string>
#include <vector>

#include "tools/playback/playback_lookups.h"

class LoggedPlaybackLookups : public PlaybackLookups {
 public:
  // The serial number the management server records for a device GUID; "" when none.
  static std::string GetSerialByGuid(const std::string& guid);

  std::vector<std::string> FindServerByGuid(const std::string& guid) override;
  std::vector<std::string> FindServerByKey(const std::string& guid, const std::string& deviceKey) override;
  std::vector<std::string> FindServerSampleBefore(const std::string& serial, const std::string& time,
                                                  const std::string& comparison, std::string& previous,
                                                  std::string& found, std::string& foundCfgTime) override;
  std::vector<std::string> FindStorageSampleBefore(const std::string& serial, const std::string& time,
                                                   const std::string& comparison, std::string& previous,
                                                   std::string& found, std::string& foundCfgTime) override;
  std::string GetLatestSampleTime(const std::string& deviceKey, const std::string& deviceType) override;
  void GetSampleTimeRange(const std::string& deviceKey, const std::string& deviceType, std::string& first,
                          std::string& latest) override;
  std::string GetSampleAtOrAfter(int32_t deviceKey, std::string& sampleTime, const std::string& deviceType) override;
  std::string FindPerformanceChange(const std::string& deviceKey, const std::string& deviceType,
                                    const std::string& sampleTime, const std::string& comparison) override;
  bool GetLinkedStorageSampleTime(const std::string& serverKey, const std::string& nodeSeq,
                                  const std::string& serverSampleTime, std::string& storageSampleTime) override;
  bool GetLinkedServerSampleTime(const std::string& serverSerial, const std::string& storageKey,
                                 const std::string& storageSampleTime, std::string& serverSampleTime) override;
};

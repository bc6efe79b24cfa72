// The lookups of logged sessions that the playback pages use: a device and its first
// sample, the samples around a time, the device's sample range, state changes and the links
// between a server's samples and an enclosure's. Times given and answered as "literal
// openings" carry the opening of an SQL date literal; "display form" is year-month-day
// hours:minutes:seconds. Implementations bind every value they are given (keys, serials,
// GUIDs and times are never statement text) and answer the nothing-found form on any error;
// they never throw. Shared by the web server's threads, several calls at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PlaybackLookups {
 public:
  virtual ~PlaybackLookups() = default;

  // Device key, server name, address, product name, first sample time (display form) and
  // serial number; empty when nothing is found.
  virtual std::vector<std::string> FindServerByGuid(const std::string& guid) = 0;
  virtual std::vector<std::string> FindServerByKey(const std::string& guid, const std::string& deviceKey) = 0;
  // For the device of that serial: previous = the latest sample before the time; found =
  // the sample in the relation (">" later, "=" that very one) with its configuration time,
  // all in display form. Answers device key, name, address (an enclosure: the serial given)
  // and product name; empty when the serial is unknown.
  virtual std::vector<std::string> FindServerSampleBefore(const std::string& serial, const std::string& time,
                                                          const std::string& comparison, std::string& previous,
                                                          std::string& found, std::string& foundCfgTime) = 0;
  virtual std::vector<std::string> FindStorageSampleBefore(const std::string& serial, const std::string& time,
                                                           const std::string& comparison, std::string& previous,
                                                           std::string& found, std::string& foundCfgTime) = 0;
  // The device's latest sample time in display form.
  virtual std::string GetLatestSampleTime(const std::string& deviceKey, const std::string& deviceType) = 0;
  // The device's first and latest sample times as literal openings.
  virtual void GetSampleTimeRange(const std::string& deviceKey, const std::string& deviceType, std::string& first,
                                  std::string& latest) = 0;
  // The first sample at or after the time (a literal opening): the time is replaced by that
  // sample's time and its configuration time is answered, both in display form; a text of at
  // most two characters when there is none.
  virtual std::string GetSampleAtOrAfter(int32_t deviceKey, std::string& sampleTime, const std::string& deviceType) = 0;
  // The nearest earlier ("<") or later (">") sample whose performance state changed, in
  // display form; " " when there is none.
  virtual std::string FindPerformanceChange(const std::string& deviceKey, const std::string& deviceType,
                                            const std::string& sampleTime, const std::string& comparison) = 0;
  // The enclosure sample linked to a server's sample of the enclosure node, and the earliest
  // server sample linked to an enclosure sample, as literal openings; false when none.
  virtual bool GetLinkedStorageSampleTime(const std::string& serverKey, const std::string& nodeSeq,
                                          const std::string& serverSampleTime, std::string& storageSampleTime) = 0;
  virtual bool GetLinkedServerSampleTime(const std::string& serverSerial, const std::string& storageKey,
                                         const std::string& storageSampleTime, std::string& serverSampleTime) = 0;
};

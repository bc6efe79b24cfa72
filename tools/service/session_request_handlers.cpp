// The session tags of the playback pages: a session started on a device, the samples around
// a time of a device found by its serial number, and the step from a server's enclosure node
// to the enclosure's session and back at the linked sample.
#include <string>
#include <vector>

#include "tools/playback/playback_lookups.h"
#include "tools/service/playback_page_support.h"
#include "tools/service/tools_parts.h"
#include "tools/service/tools_reachability.h"
#include "tools/service/tools_request_handlers.h"
#include "tools/service/tools_sql_dialect.h"

using namespace playbackpage;

namespace {

// The comparison is exact: any other device_type, even "Storage" or an empty one, takes the server
// path.
constexpr const char* kStorageKind = "storage";

// Hands the same arguments to the lookup of the device's kind, so the caller handles one result
// shape for enclosures and servers.
std::vector<std::string> FindSampleBefore(const std::string& deviceType, const std::string& serial,
                                          const std::string& time, const char* comparison, std::string& previous,
                                          std::string& found, std::string& foundCfgTime) {
  PlaybackLookups& lookups = GetPlaybackLookups();
  if (deviceType == kStorageKind)
    return lookups.FindStorageSampleBefore(serial, time, comparison, previous, found, foundCfgTime);
  return lookups.FindServerSampleBefore(serial, time, comparison, previous, found, foundCfgTime);
}

}  // namespace

namespace TAVTools {

// A GET describes the server a session starts on, a POST turns the chosen time into a stored
// sample; another method answers nothing after the database tests. Both databases have to be
// reachable before either lookup runs.
int PlaybackSessionDetails(WebRequest* request, PageWriter write) {
  RequestParams params = PlaybackParams(request);
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  if (!IsManagementDatabaseReachable()) {
    WriteDatabaseUnreachable(request, write);
    return 0;
  }
  PlaybackLookups& lookups = GetPlaybackLookups();
  const std::string deviceKey = params.Get("devicekey");

  if (MethodIs(request, "get")) {
    const std::string guid = params.Get("guid");
    // Without a devicekey the guid alone finds the server; with one, its leading number goes along
    // with the guid.
    std::vector<std::string> device = deviceKey.empty() ? lookups.FindServerByGuid(guid)
                                                        : lookups.FindServerByKey(guid, LeadingNumberText(deviceKey));
    // Six fields mean a server was found; the test also keeps the loop below inside formats, which
    // has one entry for each field.
    if (device.size() != 6) {
      write(request, "%s", kNoDeviceData);
      return 0;
    }
    const char* formats[] = {"DeviceKey = '%s';\n", "ServerName = '%s';\n", "ServerIP = '%s';\n",
                             "ProductName = '%s';\n", "StartSampleTime = '%s';\n", "SerialNo = '%s';\n"};
    for (size_t i = 0; i < device.size(); ++i) WriteQuoted(request, write, formats[i], device[i]);
    return 0;
  }

  if (MethodIs(request, "post")) {
    const std::string deviceType = params.Get("device_type");
    // A server's page sends the time in US form, an enclosure's in display form.
    std::string sampleTime = deviceType == kStorageKind ? PrefixSqlDate(params.Get("sampletime"))
                                                    : ToSqlDateLiteral(params.Get("sampletime"));
    const std::string cfgTime = lookups.GetSampleAtOrAfter(LeadingNumber(deviceKey), sampleTime, deviceType);
    WriteQuoted(request, write, "device_type = '%s';\n", deviceType);
    // Two characters or fewer count as no sample, so both an empty text and a bare pair of quotes
    // end here, with device_type already written.
    if (cfgTime.size() <= 2) {
      write(request, "%s", kNoTimeFrameData);
      return 0;
    }
    // The key and the rate go out unquoted, so only the numbers they hold are written.
    write(request, "DeviceKey = %d;\n", LeadingNumber(deviceKey));
    WriteQuoted(request, write, "SampleTime = '%s';\n", sampleTime);
    WriteQuoted(request, write, "CfgTime = '%s';\n", cfgTime);
    write(request, "Rate = %s;\n", LeadingDecimalText(params.Get("rate")).c_str());
    WriteQuoted(request, write, "StartSampleTime = '%s';\n", sampleTime);
  }
  return 0;
}

// Offers the samples around a time for which the page has no data. The ">" asks the lookup for a
// later sample, whose time goes out as NextSampleTime beside the previous one; a method other than
// GET gets an empty answer once the database is reached.
int RedirectSessionDetails(WebRequest* request, PageWriter write) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  RequestParams params = PlaybackParams(request);
  if (!MethodIs(request, "get")) return 0;

  const std::string deviceType = params.Get("device_type");
  const std::string serial = params.Get("guid");
  const std::string time = PrefixSqlDate(params.Get("stime"));
  std::string previous, next, nextCfgTime;
  std::vector<std::string> device = FindSampleBefore(deviceType, serial, time, ">", previous, next, nextCfgTime);

  // Written before the outcome is tested, so it goes out with a found device too. The date prefix
  // that stime was given for the lookup is taken off again for GetDisplayDate.
  WriteQuoted(request, write,
              "msg = '<!=nosampledata=ApplnLabels>No data available for the selected sample <!/nosampledata>- ' + "
              "GetDisplayDate('%s') ;\n",
              StripSqlDatePrefix(time));
  WriteQuoted(request, write, "device_type = '%s';\n", deviceType);
  // Four fields mean a found sample, one for each format below; otherwise action = 0 follows the
  // no-data text.
  if (device.size() != 4) {
    write(request, "%s", kNoDeviceData);
    write(request, "action = 0 ;\n");
    return 0;
  }
  const char* formats[] = {"DeviceKey = '%s';\n", "ServerName = '%s';\n", "ServerIP = '%s';\n",
                           "ProductName = '%s';\n"};
  for (size_t i = 0; i < device.size(); ++i) WriteQuoted(request, write, formats[i], device[i]);
  WriteQuoted(request, write, "NextSampleTime = '%s';\n", next);
  WriteQuoted(request, write, "SerialNo = '%s';\n", serial);
  WriteQuoted(request, write, "PrevSampleTime = '%s';\n", previous);
  return 0;
}

// Follows the link between a server's sample and an enclosure's in two steps: the link lookup
// turns stime into the other device's linked time, then "=" asks for the sample at exactly that
// time. device_type names the kind of device to open, guid its serial number and skey the key of
// the device being left.
int LaunchSessionDetails(WebRequest* request, PageWriter write) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  RequestParams params = PlaybackParams(request);
  PlaybackLookups& lookups = GetPlaybackLookups();

  const std::string serial = params.Get("guid");
  const std::string leftKey = params.Get("skey");
  const std::string deviceType = params.Get("device_type");
  const std::string time = PrefixSqlDate(params.Get("stime"));
  std::string linked, previous, found, foundCfgTime;

  if (deviceType == kStorageKind) {
    // From a server's enclosure node to the enclosure.
    if (lookups.GetLinkedStorageSampleTime(LeadingNumberText(leftKey), LeadingNumberText(params.Get("id")), time,
                                           linked)) {
      std::vector<std::string> device =
          lookups.FindStorageSampleBefore(serial, linked, "=", previous, found, foundCfgTime);
      // A link can exist without a sample being found at its time; the answer then carries the
      // linked time, whereas without a link it carries the requested one.
      if (device.size() == 4) {
        WriteQuoted(request, write, "DeviceKey = '%s';\n", device[0]);
        WriteQuoted(request, write, "SampleTime = '%s';\n", found);
        WriteQuoted(request, write, "CfgTime = '%s';\n", foundCfgTime);
        write(request, "msg = 'success' ;\n");
      } else {
        write(request, "%s", kNoDeviceData);
        WriteQuoted(request, write, "SampleTime = '%s';\n", StripSqlDatePrefix(linked));
      }
    } else {
      write(request, "%s", kNoDeviceData);
      WriteQuoted(request, write, "SampleTime = '%s';\n", StripSqlDatePrefix(time));
    }
  } else if (lookups.GetLinkedServerSampleTime(serial, LeadingNumberText(leftKey), time, linked)) {
    // From the enclosure back to the server.
    std::vector<std::string> device = lookups.FindServerSampleBefore(serial, linked, "=", previous, found, foundCfgTime);
    // device_type goes out once a link exists, even when no sample is found at it.
    WriteQuoted(request, write, "device_type = '%s';\n", deviceType);
    if (device.size() == 4) {
      write(request, "DeviceKey = %d;\n", LeadingNumber(device[0]));
      WriteQuoted(request, write, "SampleTime = '%s';\n", found);
      WriteQuoted(request, write, "CfgTime = '%s';\n", foundCfgTime);
      write(request, "msg = 'success' ;\n");
    } else {
      write(request, "%s", kNoTimeFrameData);
    }
    // The page keeps the last assignment: the linked time.
    WriteQuoted(request, write, "SampleTime = '%s';\n", StripSqlDatePrefix(linked));
  } else {
    write(request, "%s", kNoDeviceData);
    WriteQuoted(request, write, "SampleTime = '%s';\n", StripSqlDatePrefix(time));
  }
  // Each outcome past the database test ends with these two, the serial number asked for and the
  // key left.
  WriteQuoted(request, write, "SerialNo = '%s';\n", serial);
  WriteQuoted(request, write, "skey = '%s';\n", leftKey);
  return 0;
}

}  // namespace TAVTools

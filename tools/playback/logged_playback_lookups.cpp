/*
 * Finds devices by GUID, key or serial and moves between logged samples: to the neighbouring one,
 * the first or latest, the nearest status change, or the linked sample on the other side of a
 * server and its enclosure. Keys given as text pass WholeNumber and times pass DateOfLiteral
 * before a connection is opened, and values are bound in the order of their placeholders. Servers
 * and enclosures share statements whose table names come from constants, and a comparison operator
 * is checked before it is concatenated. Some lookups return times as plain text and others as
 * literal openings made by PrefixSqlDate, so a caller has to know which form it receives.
 */
#include "tools/playback/logged_playback_lookups.h"

#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "foundation/zr7_database_interface.h"
#include "tools/playback/playback_sql.h"
#include "tools/service/tools_sql_dialect.h"

using namespace playbacksql;

namespace {

namespace db = platform::database;

constexpr const char* kStorage = "storage";

// The names in which the two device kinds differ, pasted into the shared statement of
// FindSampleBefore. The identity columns carry the alias "a", which that statement gives to the
// configuration table.
struct DeviceTables {
  const char* cfg;
  const char* metrics;
  const char* serialColumn;
  const char* identity;  // the identity columns of the configuration row "a"
};

// Identity reads these columns by name, so a column dropped here would be missing there.
const DeviceTables kServerTables = {"Server_Cfg", "Server_Metrics", "Server_Serial",
                                    "a.TAV_Device_Key, a.Server_Name, a.Server_IP, a.Product_Name"};
// The serial is not selected, because Identity returns the one the caller passed in.
const DeviceTables kStorageTables = {"NS_Enclosure_Cfg", "NS_Enclosure_Metrics", "Enclosure_Serial",
                                     "a.TAV_Device_Key, a.Enclosure_Name, a.Product_Name"};

// Any type other than "storage" reads the server table. The result is one of two constants, which
// is why callers may concatenate it.
const char* MetricsTable(const std::string& deviceType) {
  return deviceType == kStorage ? "NS_Enclosure_Metrics" : "Server_Metrics";
}

// The four answer texts of a sample-before row; an enclosure's third is the serial given.
std::vector<std::string> Identity(AdoRecordSet& row, bool storage, const std::string& serial) {
  // Both branches give exactly four entries; FindSampleBefore uses that size to see whether the
  // identity is already filled.
  if (storage)
    return {row.GetFieldValue("TAV_Device_Key"), row.GetFieldValue("Enclosure_Name"), serial,
            row.GetFieldValue("Product_Name")};
  return {row.GetFieldValue("TAV_Device_Key"), row.GetFieldValue("Server_Name"), row.GetFieldValue("Server_IP"),
          row.GetFieldValue("Product_Name")};
}

// With ">" it looks up the nearest sample on each side of the time, with "=" only the sample at
// that time. For samples at 10:00, 10:05 and 10:10 and the time 10:05, ">" sets previous to 10:00
// and found to 10:10. An output whose row is not found keeps the caller's value.
std::vector<std::string> FindSampleBefore(const DeviceTables& t, bool storage, const std::string& serial,
                                          const std::string& time, const std::string& comparison,
                                          std::string& previous, std::string& found, std::string& foundCfgTime) {
  std::vector<std::string> answer;
  // The operator goes into the statement text, so anything else ends here with an empty answer
  // before a connection is opened.
  if (comparison != ">" && comparison != "=") return answer;
  const std::optional<std::string> date = DateOfLiteral(time);
  if (!date) return answer;
  // The device is the one of the serial's newest configuration row; its identity comes from
  // its configuration row in force at the sample.
  const std::string from = std::string("from ") + t.cfg + " a, " + t.metrics + " b where a." + t.serialColumn +
                           " = ? and a.TAV_Device_Key = b.TAV_Device_Key and a.Cfg_Time = b.Cfg_Time" +
                           " and b.TAV_Device_Key = " + NewestKeyOfSerial(t.cfg, t.serialColumn);
  // The serial is bound twice, first for the configuration row and then for the subquery that
  // finds the newest key; the date comes last in both statements.
  const std::vector<db::Parameter> params = {Text(serial), Text(serial), Date(*date)};
  RUXDatabaseInterface database(DatabaseService::Tools);
  database.OpenConnection();
  if (comparison == ">") {
    // Descending order makes the first row the nearest earlier sample. The "<" is strict, so the
    // sample at the given time is never reported as its own predecessor.
    AdoRecordSet before = database.ExeGetRecordSet(
        FirstRow(std::string(t.identity) + ", " + TimeText("b.Sample_Time") + " as Sample_Time",
                 from + " and b.Sample_Time < ? order by b.Sample_Time desc"),
        params);
    if (before.GetRecordCount() == 1) {
      answer = Identity(before, storage, serial);
      previous = before.GetFieldValue("Sample_Time");
    }
    // Closed before the second statement runs on the same connection.
    before.Close();
  }
  // For ">" the ascending order makes the first row the nearest later sample.
  AdoRecordSet match = database.ExeGetRecordSet(
      FirstRow(std::string(t.identity) + ", " + TimeText("b.Cfg_Time") + " as Cfg_Time, " + TimeText("b.Sample_Time") +
                   " as Sample_Time",
               from + " and b.Sample_Time " + comparison + " ?" +
                   (comparison == ">" ? " order by b.Sample_Time" : "")),
      params);
  if (match.GetRecordCount() == 1) {
    // The identity of the earlier sample wins, and the matching row supplies it only when there
    // was none. After a configuration change between the two samples, the answer thus describes
    // the earlier one while foundCfgTime belongs to the later one. At the device's last sample the
    // answer is filled although found is not set.
    if (answer.size() != 4) answer = Identity(match, storage, serial);
    found = match.GetFieldValue("Sample_Time");
    foundCfgTime = match.GetFieldValue("Cfg_Time");
  }
  match.Close();
  database.CloseConnection();
  return answer;
}

// The linked time read by the statement: a literal opening when it holds a time.
bool LinkedTime(const std::string& sql, const std::vector<db::Parameter>& params, std::string& out) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  database.OpenConnection();
  AdoRecordSet row = database.ExeGetRecordSet(sql, params);
  bool linked = false;
  // One row does not yet prove a link, because an aggregate such as min() returns a row even when
  // nothing matched.
  if (row.GetRecordCount() == 1) {
    out = row.GetFieldValue("Sample_Time");
    // Text shorter than three characters holds no time and counts as not linked. The output has
    // been overwritten by then, so a caller must go by the return value.
    if (out.size() >= 3) {
      out = PrefixSqlDate(out);
      linked = true;
    }
  }
  row.Close();
  database.CloseConnection();
  return linked;
}

}  // namespace

// Looks the serial up through the other database interface, from GUID to device key to serial. An
// unknown GUID gives an empty text, which FindServerByGuid takes as not found.
std::string LoggedPlaybackLookups::GetSerialByGuid(const std::string& guid) {
  ZR7DatabaseInterface database(DatabaseService::Tools);
  std::vector<std::string> serials;
  database.ExecuteForFieldValue(
      "select SerialNumber from DB_DeviceInfoEx where DeviceKey = (select DeviceKey from Devices where QEGUID = ?)",
      {Text(guid)}, "SerialNumber", serials);
  if (serials.empty()) return "";
  std::string serial = serials.front();
  // Trailing padding would otherwise become part of the serial that FindServerByGuid binds and
  // compares with Server_Serial.
  TrimRight(serial);
  return serial;
}

// Answers six texts in a fixed order: key, name, IP, product, earliest sample time and serial. The
// list is empty when any of the lookups on the way finds nothing.
std::vector<std::string> LoggedPlaybackLookups::FindServerByGuid(const std::string& guid) {
  const std::string serial = GetSerialByGuid(guid);
  if (serial.empty()) return {};
  RUXDatabaseInterface database(DatabaseService::Tools);
  database.OpenConnection();
  std::vector<std::string> answer;
  // The earliest sample of the device of the serial's newest configuration row, and that
  // row's identity.
  AdoRecordSet sample = database.ExeGetRecordSet(
      FirstRow(TimeText("Sample_Time") + " as Sample_Time",
               "from Server_Metrics where TAV_Device_Key = " + NewestKeyOfSerial("Server_Cfg", "Server_Serial") +
                   " order by Server_Metrics.Sample_Time"),
      {Text(serial)});
  // A server with a configuration row but no sample is treated as not found. This record set stays
  // open during the identity query because its time is read into the answer there.
  if (sample.GetRecordCount() == 1) {
    // Sorted by configuration time descending, so a serial with several configuration rows yields
    // the newest identity.
    AdoRecordSet identity = database.ExeGetRecordSet(
        FirstRow("TAV_Device_Key, Server_Name, Server_IP, Product_Name",
                 "from Server_Cfg where Server_Serial = ? order by Cfg_Time desc"),
        {Text(serial)});
    if (identity.GetRecordCount() == 1)
      answer = {identity.GetFieldValue("TAV_Device_Key"), identity.GetFieldValue("Server_Name"),
                identity.GetFieldValue("Server_IP"),     identity.GetFieldValue("Product_Name"),
                sample.GetFieldValue("Sample_Time"),     serial};
    identity.Close();
  }
  sample.Close();
  database.CloseConnection();
  return answer;
}

// The first argument is ignored; the device is found by its key alone, and a key that is not a
// whole number gives an empty list.
std::vector<std::string> LoggedPlaybackLookups::FindServerByKey(const std::string&, const std::string& deviceKey) {
  const std::optional<int32_t> key = WholeNumber(deviceKey);
  if (!key) return {};
  RUXDatabaseInterface database(DatabaseService::Tools);
  // The two tables are tied to the device but not to each other by Cfg_Time, so every
  // configuration row pairs with every sample. The sort picks the wanted pair: with configurations
  // C1 and the newer C2 and samples S1 to S3, the first row is C2 with S1.
  AdoRecordSet row;
  // The device's earliest sample with the identity of its newest configuration row.
  const int32_t count = database.OpenAndGetRecordSet(
      FirstRow("a.Server_Serial, a.Server_Name, a.Server_IP, a.Product_Name, " + TimeText("b.Sample_Time") +
                   " as Sample_Time",
               "from Server_Cfg a , Server_Metrics b where a.TAV_Device_Key = ? and b.TAV_Device_Key = ? "
               "order by a.Cfg_Time desc, b.Sample_Time"),
      {Int(*key), Int(*key)}, row, false);
  std::vector<std::string> answer;
  // The six entries stand in the same order as in FindServerByGuid, so callers can read either
  // answer alike.
  if (count == 1)
    answer = {std::to_string(*key),           row.GetFieldValue("Server_Name"), row.GetFieldValue("Server_IP"),
              row.GetFieldValue("Product_Name"), row.GetFieldValue("Sample_Time"), row.GetFieldValue("Server_Serial")};
  database.CloseConnectionAndSet(row);
  return answer;
}

std::vector<std::string> LoggedPlaybackLookups::FindServerSampleBefore(const std::string& serial,
                                                                       const std::string& time,
                                                                       const std::string& comparison,
                                                                       std::string& previous, std::string& found,
                                                                       std::string& foundCfgTime) {
  // The flag and the table set have to agree, since the flag decides which column names Identity
  // reads from the row.
  return FindSampleBefore(kServerTables, false, serial, time, comparison, previous, found, foundCfgTime);
}

std::vector<std::string> LoggedPlaybackLookups::FindStorageSampleBefore(const std::string& serial,
                                                                        const std::string& time,
                                                                        const std::string& comparison,
                                                                        std::string& previous, std::string& found,
                                                                        std::string& foundCfgTime) {
  return FindSampleBefore(kStorageTables, true, serial, time, comparison, previous, found, foundCfgTime);
}

// The time comes back as plain text, not as the literal opening that GetSampleTimeRange gives. A
// key that is not a whole number gives an empty text.
std::string LoggedPlaybackLookups::GetLatestSampleTime(const std::string& deviceKey, const std::string& deviceType) {
  const std::optional<int32_t> key = WholeNumber(deviceKey);
  if (!key) return "";
  RUXDatabaseInterface database(DatabaseService::Tools);
  return database.ExecuteForFieldValue(
      FirstRow(TimeText("b.Sample_Time") + " as Sample_Time",
               std::string("from ") + MetricsTable(deviceType) + " b where b.TAV_Device_Key = ? order by b.Sample_Time desc"),
      {Int(*key)}, "Sample_Time");
}

void LoggedPlaybackLookups::GetSampleTimeRange(const std::string& deviceKey, const std::string& deviceType,
                                               std::string& first, std::string& latest) {
  // On a bad key, as on a failed statement, both outputs keep the values the caller gave them.
  const std::optional<int32_t> key = WholeNumber(deviceKey);
  if (!key) return;
  RUXDatabaseInterface database(DatabaseService::Tools);
  AdoRecordSet row;
  // The times rendered after the aggregates: the same texts. Each end is an aggregate of its
  // own, which the key's index answers from that end at once; both in one aggregate would
  // have the database step through every sample of the device on every request.
  const std::string table = MetricsTable(deviceType);
  // The last parenthesis closes the one opened before Select below, giving for a server "(Select
  // Min(Sample_Time) from Server_Metrics where TAV_Device_Key = ?)". Each of the two subqueries
  // has its own placeholder, so the key is bound twice.
  const std::string end = " from " + table + " where TAV_Device_Key = ?)";
  const int32_t count = database.OpenAndGetRecordSet(
      "Select " + TimeText("(Select Min(Sample_Time)" + end) + " as Min_Sample_Time, " +
          TimeText("(Select Max(Sample_Time)" + end) + " as Max_Sample_Time" + (SqlServerForm() ? "" : " from dual"),
      {Int(*key), Int(*key)}, row, false);
  // The outer select yields one row even for a device without samples, with null times, so this
  // count shows that the statement ran and not that samples exist.
  if (count == 1) {
    first = PrefixSqlDate(row.GetFieldValue("Min_Sample_Time"));
    latest = PrefixSqlDate(row.GetFieldValue("Max_Sample_Time"));
  }
  database.CloseConnectionAndSet(row);
}

// sampleTime is both input and output: it comes in as a literal and, when a sample is found,
// leaves as that sample's plain time text. The return value is the configuration time of the same
// row.
std::string LoggedPlaybackLookups::GetSampleAtOrAfter(int32_t deviceKey, std::string& sampleTime,
                                                      const std::string& deviceType) {
  const std::optional<std::string> date = DateOfLiteral(sampleTime);
  if (!date) return "";
  RUXDatabaseInterface database(DatabaseService::Tools);
  AdoRecordSet row;
  // The earliest sample at or after the time.
  const int32_t count = database.OpenAndGetRecordSet(
      FirstRow(TimeText("b.Cfg_Time") + " as Cfg_Time, " + TimeText("b.Sample_Time") + " as Sample_Time",
               std::string("from ") + MetricsTable(deviceType) +
                   " b where b.TAV_Device_Key = ? and b.Sample_Time >= ? order by b.Sample_Time"),
      {Int(deviceKey), Date(*date)}, row, false);
  // An empty result tells the caller that no sample was found, and sampleTime then still holds the
  // time asked for.
  std::string cfgTime;
  if (count == 1) {
    cfgTime = row.GetFieldValue("Cfg_Time");
    sampleTime = row.GetFieldValue("Sample_Time");
  }
  database.CloseConnectionAndSet(row);
  return cfgTime;
}

// Not finding a change is answered by a single blank, not by an empty text, and a bad key, time or
// operator gives the same blank.
std::string LoggedPlaybackLookups::FindPerformanceChange(const std::string& deviceKey, const std::string& deviceType,
                                                         const std::string& sampleTime, const std::string& comparison) {
  const std::optional<int32_t> key = WholeNumber(deviceKey);
  const std::optional<std::string> date = DateOfLiteral(sampleTime);
  if ((comparison != "<" && comparison != ">") || !key || !date) return " ";
  // The nearest change strictly before or after: the current sample is never its own change.
  RUXDatabaseInterface database(DatabaseService::Tools);
  AdoRecordSet row;
  // The sort follows the direction, so the first row is the nearest change: with changes at 10:00,
  // 10:20 and 10:40 and the current sample at 10:20, "<" gives 10:00 and ">" gives 10:40.
  const int32_t count = database.OpenAndGetRecordSet(
      FirstRow(TimeText("b.Sample_Time") + " as Sample_Time",
               std::string("from ") + MetricsTable(deviceType) +
                   " b where b.TAV_Device_Key = ? and b.Changed_From_Status is not NULL and b.Sample_Time " +
                   comparison + " ? order by b.Sample_Time" + (comparison == "<" ? " desc" : "")),
      {Int(*key), Date(*date)}, row, true);
  // A negative count from a failed statement also ends as the blank, so callers cannot tell it
  // from a device without changes.
  const std::string change = count > 0 ? row.GetFieldValue("Sample_Time") : " ";
  database.CloseConnectionAndSet(row);
  return change;
}

// Goes from a server sample to the enclosure sample: the metrics row of the server's enclosure
// node stores the enclosure's own sample time, so no search by nearness is needed.
bool LoggedPlaybackLookups::GetLinkedStorageSampleTime(const std::string& serverKey, const std::string& nodeSeq,
                                                       const std::string& serverSampleTime,
                                                       std::string& storageSampleTime) {
  const std::optional<int32_t> key = WholeNumber(serverKey);
  const std::optional<int32_t> node = WholeNumber(nodeSeq);
  const std::optional<std::string> date = DateOfLiteral(serverSampleTime);
  // All three values must parse; otherwise storageSampleTime is left as the caller gave it.
  if (!key || !node || !date) return false;
  return LinkedTime(FirstRow(TimeText("NS_Enclosure_Sample_Time") + " as Sample_Time",
                             "from FC_Enclosure_Metrics where TAV_Device_Key = ? and Node_Seq = ? and Sample_Time = ?"),
                    {Int(*key), Int(*node), Date(*date)}, storageSampleTime);
}

// The reverse direction. The server's configuration rows know an enclosure by its serial number,
// so the storage key is first turned into a serial by a subquery.
bool LoggedPlaybackLookups::GetLinkedServerSampleTime(const std::string& serverSerial, const std::string& storageKey,
                                                      const std::string& storageSampleTime,
                                                      std::string& serverSampleTime) {
  const std::optional<int32_t> key = WholeNumber(storageKey);
  const std::optional<std::string> date = DateOfLiteral(storageSampleTime);
  // Past this check the values are bound in the order the statement names them: server serial,
  // storage key, enclosure sample time. When no server sample links to that time, min() gives a
  // null, which LinkedTime reports as false.
  if (!key || !date) return false;
  // The earliest server sample whose node of that enclosure links to the enclosure sample.
  return LinkedTime("Select " + TimeText("min(m.Sample_Time)") +
                        " as Sample_Time From FC_Enclosure_Cfg c, FC_Enclosure_Metrics m "
                        "Where c.TAV_Device_Key = m.TAV_Device_Key and c.Cfg_Time = m.Cfg_Time "
                        "and c.Node_Seq = m.Node_Seq and c.TAV_Device_Key = " +
                        NewestKeyOfSerial("Server_Cfg", "Server_Serial") + " and c.Serial_Number = (" +
                        FirstRow("Enclosure_Serial", "from NS_Enclosure_Cfg where TAV_Device_Key = ?") +
                        ") and m.NS_Enclosure_Sample_Time = ?",
                    {Text(serverSerial), Int(*key), Date(*date)}, serverSampleTime);
}

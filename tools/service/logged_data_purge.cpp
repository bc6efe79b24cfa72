#include "tools/service/logged_data_purge.h"

#include <atomic>
#include <cctype>
#include <cstdio>

#include "foundation/ado_record_set.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "platform/database/value.h"
#include "tools/service/device_kind.h"
#include "tools/service/tools_sql_dialect.h"

namespace TAVTools {
GateLock PurgeLock;
}  // namespace TAVTools

namespace {

using platform::database::Parameter;
using platform::database::Value;

std::atomic<int32_t> PurgeRunning{0};

// Where a kind of device keeps its history, in the order the tables are purged. The samples
// table goes last of all: while it holds a row of the range the device is listed as logged
// and its span is what it was, so a purge stopped anywhere before its end is finished by the
// same purge run again.
struct DeviceTables {
  const char* samples;       // the device's own metrics table: its sample span and its listing
  const char* latestConfig;  // the table whose newest configuration the engine logs under
  std::vector<const char*> metrics;  // the other metrics tables
  std::vector<const char*> configuration;
  bool treeStatus;
};

const DeviceTables kServerTables = {
    "Server_Metrics",
    "Server_Cfg",
    {"NIC_Metrics", "NIC_Port_Metrics", "Tessel_Array_Metrics", "TS_SCSI_Bus_Metrics",
     "TS_Logical_Drive_Metrics", "TS_Drive_Array_Metrics", "FC_Enclosure_Metrics", "FC_HBA_Metrics",
     "SCSI_Adapter_Metrics", "SCSI_Bus_Metrics", "SCSI_Drive_Metrics", "PCI_Bus_Metrics", "TS_Drive_Metrics",
     "IDE_Controller_Metrics", "ATA_Array_Metrics", "ATA_Disk_Metrics", "IDE_Channel_Metrics",
     "FC_Logical_Drive_Metrics", "OS_Physical_Disk_Metrics"},
    {"Server_Cfg", "Node_Cfg", "Processor_Cfg", "Memory_Module_Cfg", "NIC_Cfg", "NIC_Port_Cfg", "File_System_Cfg",
     "OS_Physical_Disk_Cfg", "Tessel_Array_Cfg", "TS_SCSI_Bus_Cfg", "TS_Drive_Array_Cfg", "TS_Logical_Drive_Cfg",
     "TS_Drive_Cfg", "FC_Enclosure_Cfg", "FC_Logical_Drive_Cfg", "FC_HBA_Cfg", "SCSI_Adapter_Cfg", "SCSI_Bus_Cfg",
     "SCSI_Drive_Cfg", "Host_Bus_Cfg", "PCI_Device_Cfg", "IDE_Controller_Cfg", "ATA_Array_Cfg", "ATA_Disk_Cfg",
     "IDE_Channel_Cfg"},
    true};

// An enclosure writes its node rows into Node_Cfg as a server does; they go by the same rule.
const DeviceTables kStorageTables = {
    "NS_Enclosure_Metrics",
    "NS_Enclosure_Cfg",
    {"NS_Array_Metrics", "NS_Controller_Metrics", "NS_Lgcl_Drive_Metrics",
     "NS_Phy_Drive_Metrics", "NS_SCSI_Bus_Metrics", "NS_Server_Share_Metrics"},
    {"NS_Array_Cfg", "NS_Controller_Cfg", "NS_Enclosure_Cfg", "NS_Lgcl_Drive_Cfg", "NS_Phy_Drive_Cfg",
     "NS_SCSI_Bus_Cfg", "NS_Server_Share_Cfg", "Node_Cfg"},
    false};

bool IsOracle() { return !TAVTools::IsSqlServerDatabase(); }

Parameter Key(int32_t deviceKey) { return Parameter{Value::Integer(deviceKey)}; }
Parameter Date(const std::string& date) { return Parameter{Value::Date(date)}; }

// One column of the first record as text: false when the query failed; empty for no record
// or a null.
bool QueryText(RUXDatabaseInterface& database, const std::string& sql, const std::vector<Parameter>& params,
               const std::string& column, std::string* value) {
  AdoRecordSet records = database.ExeGetRecordSet(sql, params);
  if (records.GetRecordCount() < 0) return false;
  value->clear();
  if (!records.IsEOF()) {
    *value = records.GetFieldValue(column);
    if (*value == " ") value->clear();
  }
  records.Close();
  return true;
}

// "YYYY-MM-DD" of a date text beginning so; empty otherwise.
std::string IsoDay(const std::string& text) {
  if (text.size() < 10) return "";
  for (size_t i = 0; i < 10; ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : !std::isdigit(static_cast<unsigned char>(text[i]))) return "";
  }
  return text.substr(0, 10);
}

// "MM/DD/YYYY" (month and day also with one digit) as "YYYY-MM-DD"; empty when the text is
// no such date of the calendar.
std::string UsDayToIso(const std::string& text) {
  size_t from = text.find_first_not_of(' ');
  size_t to = text.find_last_not_of(' ');
  if (from == std::string::npos) return "";
  const std::string day = text.substr(from, to - from + 1);
  int month = 0, dayOfMonth = 0, year = 0, used = 0;
  if (std::sscanf(day.c_str(), "%2d/%2d/%4d%n", &month, &dayOfMonth, &year, &used) != 3 ||
      used != static_cast<int>(day.size()))
    return "";
  for (char c : day)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '/') return "";
  if (day.size() - day.rfind('/') != 5 || year < 1753 || month < 1 || month > 12 || dayOfMonth < 1) return "";
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (dayOfMonth > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return "";
  char iso[40];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, dayOfMonth);
  return iso;
}

// A day count of the page: digits only, at most nine; -1 otherwise.
int32_t WholeDays(const std::string& text) {
  size_t from = text.find_first_not_of(' ');
  size_t to = text.find_last_not_of(' ');
  if (from == std::string::npos || to - from + 1 > 9) return -1;
  int32_t days = 0;
  for (size_t i = from; i <= to; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    days = days * 10 + (text[i] - '0');
  }
  return days;
}

// The database server's current day as YYYY-MM-DD; empty when it cannot be read.
std::string CurrentDay(RUXDatabaseInterface& database) {
  std::string us;
  if (!QueryText(database, GetCurrentDate(), {}, "currentdate", &us)) return "";
  return UsDayToIso(us.substr(0, 10));
}

// The cut-off: 23:59:59 of the chosen day; empty when the page's values name no day.
std::string CutOff(RUXDatabaseInterface& database, const std::string& hDate, const std::string& hDays) {
  std::string day;
  if (!hDate.empty()) {
    day = UsDayToIso(hDate);
  } else {
    const int32_t days = WholeDays(hDays);
    if (days < 0) return "";
    std::string text;
    const bool read =
        IsOracle()
            ? QueryText(database, "select to_char(sysdate - ?, 'YYYY-MM-DD') as Delete_Date from dual",
                        {Parameter{Value::Integer(days)}}, "Delete_Date", &text)
            : QueryText(database, "select convert(nvarchar(10), dateadd(day, ?, getdate()), 120) as Delete_Date",
                        {Parameter{Value::Integer(-static_cast<int64_t>(days))}}, "Delete_Date", &text);
    if (read) day = IsoDay(text);
  }
  return day.empty() ? "" : day + " 23:59:59";
}

// The first and last sample times of the device, "" for both without samples; false when
// they cannot be read.
bool SampleSpan(RUXDatabaseInterface& database, const DeviceTables& tables, int32_t deviceKey, std::string* first,
                std::string* last) {
  const std::string sql = "select " + SqlDateAsText("nvarchar(20)", "min(Sample_Time)", "120") + " as first_sample, " +
                          SqlDateAsText("nvarchar(20)", "max(Sample_Time)", "120") + " as last_sample from " +
                          tables.samples + " where TAV_Device_Key = ?";
  AdoRecordSet records = database.ExeGetRecordSet(sql, {Key(deviceKey)});
  if (records.GetRecordCount() < 0) return false;
  *first = records.GetFieldValue("first_sample");
  *last = records.GetFieldValue("last_sample");
  if (*first == " ") first->clear();
  if (*last == " ") last->clear();
  records.Close();
  return true;
}

// The oldest configuration time that stays: that of the oldest sample after the cut-off
// when the cut-off day lies before the day of the last sample, else the end of the current
// day. Lowered to the device's newest configuration, which the engine may still be logging
// under, and to the oldest configuration of any metrics row the purge left. Empty when it
// cannot be read.
std::string RetainedCfgTime(RUXDatabaseInterface& database, const DeviceTables& tables, int32_t deviceKey,
                            const std::string& cutOff, const std::string& lastSample, const std::string& today) {
  std::string retained;
  if (cutOff.substr(0, 10) < IsoDay(lastSample)) {
    const std::string sql = "select " + SqlDateAsText("nvarchar(20)", "min(Cfg_Time)", "120") + " as cfgtime from " +
                            tables.samples + " where TAV_Device_Key = ? and Sample_Time >= ?";
    if (!QueryText(database, sql, {Key(deviceKey), Date(cutOff)}, "cfgtime", &retained)) return "";
  } else {
    retained = today + " 23:59:59";
  }
  return retained;
}

// The oldest configuration time that stays, lowered to the device's newest configuration and
// to the oldest configuration of any metrics row the purge leaves (a row after the cut-off or
// under a later configuration than `retained`). It reads the rows that stay whether or not the
// rows of the range are deleted yet, so it is the same before, during and after a purge.
std::string OldestConfigInUse(RUXDatabaseInterface& database, const DeviceTables& tables, int32_t deviceKey,
                              const std::string& retained, const std::string& cutOff, bool* ok) {
  std::string oldest = retained;
  auto lower = [&](const std::string& sql, const std::vector<Parameter>& params) {
    std::string time;
    if (!QueryText(database, sql, params, "cfgtime", &time)) *ok = false;
    if (!time.empty() && time < oldest) oldest = time;
  };
  lower("select " + SqlDateAsText("nvarchar(20)", "max(Cfg_Time)", "120") + " as cfgtime from " +
            tables.latestConfig + " where TAV_Device_Key = ?",
        {Key(deviceKey)});
  auto staying = [&](const char* table) {
    lower("select " + SqlDateAsText("nvarchar(20)", "min(Cfg_Time)", "120") + " as cfgtime from " + table +
              " where TAV_Device_Key = ? and (Cfg_Time > ? or Sample_Time > ?)",
          {Key(deviceKey), Date(retained), Date(cutOff)});
  };
  for (const char* table : tables.metrics) staying(table);
  staying(tables.samples);
  return oldest;
}

// What the deletes of a purge met: a catalog that refused them as read-only is said once for
// the whole purge, not with each statement of each device.
struct PurgeTally {
  int readOnlyRefusals = 0;  // devices whose delete the catalog refused as read-only
  bool anyDeleted = false;   // a delete statement went through
};

// One delete of the purge. Its failure is logged with the statement and `what`, unless the
// catalog refused it as read-only: that is counted, and said once by LogReadOnlyPurge.
bool Delete(RUXDatabaseInterface& database, const std::string& sql, const std::vector<Parameter>& params,
            const char* subject, const char* what, PurgeTally& tally) {
  database.SetFailuresLogged(false);
  const bool deleted = database.ExecuteQuery(sql, params);
  database.SetFailuresLogged(true);
  if (deleted) {
    tally.anyDeleted = true;
    return true;
  }
  if (database.IsReadOnlyRefusal()) {
    ++tally.readOnlyRefusals;
    return false;
  }
  LogQueryError(database.GetErrorOperation(), database.GetErrorNumber(), database.GetErrorMessage(),
                database.GetErrorDescription(), sql);
  if (subject != nullptr)
    LogDetail(subject, what);
  else
    Log(what);
  return false;
}

void LogReadOnlyPurge(const PurgeTally& tally) {
  if (tally.readOnlyRefusals == 0) return;
  if (!tally.anyDeleted)
    Log("Purge: the database is read-only: nothing was purged");
  else
    Log("Purge: the database is read-only: the data of " + std::to_string(tally.readOnlyRefusals) +
        (tally.readOnlyRefusals == 1 ? " device was" : " devices were") + " not purged");
}

bool DeleteMetrics(RUXDatabaseInterface& database, const char* table, int32_t deviceKey, const std::string& retained,
                   const std::string& cutOff, PurgeTally& tally) {
  const std::string sql =
      std::string("delete from ") + table + " where TAV_Device_Key = ? and Cfg_Time <= ? and Sample_Time <= ?";
  return Delete(database, sql, {Key(deviceKey), Date(retained), Date(cutOff)}, table, "Failed on delete Metrics Tables",
                tally);
}

// The device's rows of the range: the other metrics tables, the configurations no staying
// row needs, the tree status, and the samples table last.
bool PurgeDevice(const DeviceTables& tables, int32_t deviceKey, const std::string& cutOff, PurgeTally& tally) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return false;
  struct Closer {
    RUXDatabaseInterface& db;
    ~Closer() { db.CloseConnection(); }
  } closer{database};

  std::string first, last;
  if (!SampleSpan(database, tables, deviceKey, &first, &last)) return false;
  if (last.empty()) return true;  // nothing logged
  const std::string today = CurrentDay(database);
  if (today.empty()) return false;
  // Samples all of today: the engine is logging this device now; leave it alone.
  if (IsoDay(first) == today && IsoDay(last) == today) return true;

  const std::string retained = RetainedCfgTime(database, tables, deviceKey, cutOff, last, today);
  if (retained.empty()) return false;
  bool ok = true;
  const std::string keep = OldestConfigInUse(database, tables, deviceKey, retained, cutOff, &ok);
  if (!ok) return false;
  for (const char* table : tables.metrics)
    if (!DeleteMetrics(database, table, deviceKey, retained, cutOff, tally)) return false;
  for (const char* table : tables.configuration) {
    const std::string sql = std::string("delete from ") + table + " where TAV_Device_Key = ? and Cfg_Time < ?";
    if (!Delete(database, sql, {Key(deviceKey), Date(keep)}, table, "Failed on delete Cfg Tables", tally)) return false;
  }
  if (tables.treeStatus && !Delete(database, "delete from Tree_Status where TAV_Device_Key = ? and Sample_Time <= ?",
                                   {Key(deviceKey), Date(cutOff)}, nullptr, "Failed on delete Tree_Status Table", tally))
    return false;
  return DeleteMetrics(database, tables.samples, deviceKey, retained, cutOff, tally);
}

bool PurgeDeviceAlone(const DeviceTables& tables, int32_t deviceKey, const std::string& cutOff) {
  PurgeTally tally;
  const bool purged = PurgeDevice(tables, deviceKey, cutOff, tally);
  LogReadOnlyPurge(tally);
  return purged;
}

// The name a failed device is reported by.
std::string DeviceName(RUXDatabaseInterface& database, int32_t deviceKey, bool server) {
  std::string name;
  if (server)
    QueryText(database,
              "select c.server_name from TAV_Discovered_Servers c, TAV_Monitored_Servers a "
              "where c.Server_Serial = a.Server_Serial and a.TAV_Device_Key = ?",
              {Key(deviceKey)}, "server_name", &name);
  else
    QueryText(database, "select Name from TAV_Licensed_Storage where TAV_Device_Key = ?", {Key(deviceKey)}, "Name",
              &name);
  return name;
}

// PurgeLock held and PurgeRunning set for one scope; the flag drops before the lock.
class PurgeHold {
 public:
  PurgeHold() {
    TAVTools::PurgeLock.Lock();
    PurgeRunning = 1;
  }
  ~PurgeHold() {
    PurgeRunning = 0;
    TAVTools::PurgeLock.Unlock();
  }
  PurgeHold(const PurgeHold&) = delete;
  PurgeHold& operator=(const PurgeHold&) = delete;
};

}  // namespace

namespace TAVTools {

bool PurgeSelectedDevices(const std::vector<int32_t>& deviceKeys, const std::string& hDate, const std::string& hDays,
                          std::vector<std::string>& failures, bool* pReadOnly) {
  if (pReadOnly != nullptr) *pReadOnly = false;
  PurgeHold hold;
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return false;
  const std::string cutOff = CutOff(database, hDate, hDays);
  if (cutOff.empty()) {
    database.CloseConnection();
    return false;
  }
  PurgeTally tally;
  for (int32_t key : deviceKeys) {
    const bool server = IsServerDevice(key);
    const bool purged = PurgeDevice(server ? kServerTables : kStorageTables, key, cutOff, tally);
    if (!purged) failures.push_back(DeviceName(database, key, server));
  }
  database.CloseConnection();
  LogReadOnlyPurge(tally);
  if (pReadOnly != nullptr) *pReadOnly = tally.readOnlyRefusals > 0 && !tally.anyDeleted;
  return true;
}

bool IsPurgeRunning() { return PurgeRunning == 1; }

bool PurgeServerData(int32_t deviceKey, const std::string& cutOff) {
  return PurgeDeviceAlone(kServerTables, deviceKey, cutOff);
}

bool PurgeStorageData(int32_t deviceKey, const std::string& cutOff) {
  return PurgeDeviceAlone(kStorageTables, deviceKey, cutOff);
}

std::string GetPreviousDate() {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "";
  std::string date;
  QueryText(database,
            IsOracle() ? "select TO_CHAR(sysdate -1, 'YYYY-MM-DD HH24:MI:SS') as PrevDate FROM DUAL"
                       : "select convert(nvarchar(20), dateadd(day, -1, getdate()),120) as PrevDate",
            {}, "PrevDate", &date);
  database.CloseConnection();
  return date;
}

}  // namespace TAVTools

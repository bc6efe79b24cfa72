/*
 * Reads one page of the analysed devices and adds to each row the time of its earliest
 * configuration. One union statement gives servers and storage together, the record set's paging
 * picks the rows, and a further lookup per row runs on the same connection. The total comes from
 * the full record set, so it does not depend on the page asked for.
 */
#include "tools/reports/static_analysis_device_list.h"

#include <cstdlib>
#include <string>

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/tools_sql_dialect.h"

namespace db = platform::database;

namespace {

// Both the page size of the record set and the limit of the reading loop, which must agree.
constexpr int32_t kPageSize = 10;

// The numbers only choose between fixed texts, so 2 with 1 gives "ORDER BY Server_IP_Number DESC"
// and 3 with 0 gives no clause.
std::string OrderClause(int32_t sortColumn, int32_t sortOrder) {
  if ((sortColumn != 1 && sortColumn != 2) || (sortOrder != 0 && sortOrder != 1)) return "";
  return std::string(sortColumn == 1 ? "ORDER BY Server_Name" : "ORDER BY Server_IP_Number") +
         (sortOrder == 0 ? " ASC" : " DESC");
}

// The first of two or more stored configurations of the device, else the analysis time.
std::string FirstCfgTime(RUXDatabaseInterface& database, const std::string& deviceKey, const std::string& cfgTime) {
  for (const char* table : {"server_cfg", "ns_enclosure_cfg"}) {
    AdoRecordSet records = database.ExeGetRecordSet(
        "select " + SqlDateAsText("nvarchar(20)", "min(cfg_time)", "120") + " min_cfg_time from " + table +
            " where tav_device_key = ? having count(*) > 1",
        {DeviceKeyParameter(deviceKey)});
    // Without a "group by" all rows of the device form one group: three configurations give one
    // row with the earliest time, a single one gives no row and the next table is tried.
    if (!records.IsEOF()) {
      const std::string first = records.GetFieldValue("min_cfg_time");
      records.Close();
      return first;
    }
    records.Close();
  }
  return cfgTime;
}

}  // namespace

int32_t ListStaticAnalysisServers(int32_t page, int32_t sortColumn, int32_t sortOrder,
                                  std::vector<StaticAnalysisServerRow>& rows) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return -1;
  const std::string date = SqlDateAsText("nvarchar(20)", "a.cfg_time", "120");
  // Both halves must list the same columns in the same order; storage has no address here, so it
  // gets '' and 1 and shares one place when sorting by address number.
  AdoRecordSet records = database.ExeGetRecordSet(
      "Select a.server_serial, a.tav_device_key, b.server_name, b.server_ip, b.server_ip_number, " + date +
      " cfg_time from latest_static_analysis a, TAV_discovered_servers b where a.server_serial = b.server_serial "
      "union Select a.server_serial, a.tav_device_key, b.name as server_name, '', 1, " +
      date + " cfg_time from latest_static_analysis a, TAV_licensed_storage b where a.tav_device_key = b.tav_device_key " +
      OrderClause(sortColumn, sortOrder));
  const int32_t count = records.GetRecordCount();
  records.SetPageSize(kPageSize);
  records.SetCacheSize(kPageSize);
  const int32_t pages = records.GetPageCount();
  const int32_t wanted = page < 1 ? 1 : page;
  // With 23 devices page 3 yields the last three rows, and page 4 yields none while the count is
  // still returned.
  if (count > 0 && pages > 0 && wanted <= pages) {
    records.SetAbsolutePage(wanted);
    for (int32_t n = 0; n < kPageSize && !records.IsEOF(); ++n) {
      StaticAnalysisServerRow row;
      row.sSerial = records.GetFieldValue("Server_Serial");
      const std::string key = records.GetFieldValue("TAV_Device_Key");
      row.iDeviceKey = static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10));
      row.sName = records.GetFieldValue("Server_Name");
      row.sIp = records.GetFieldValue("Server_IP");
      row.sLatestCfgTime = records.GetFieldValue("Cfg_Time");
      // Needs sLatestCfgTime filled first, as that is the answer for a device with fewer than two
      // configurations.
      row.sFirstCfgTime = FirstCfgTime(database, key, row.sLatestCfgTime);
      rows.push_back(row);
      records.MoveNext();
    }
  }
  records.Close();
  database.CloseConnection();
  return count;
}

/*
 * Puts together one SQL statement from text pieces and reads a single page of its result. The
 * server and storage halves select the same eight columns in the same order, so a union can join
 * them or the server half can run alone. The order clause goes last and so sorts the joined
 * result, and ListPage picks the columns out by name.
 */
#include "tools/service/logged_device_lists.h"

#include <string>

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

constexpr int32_t kPageSize = 10;

// Both halves must give their metrics table the alias b, since these two columns name it. The text
// starts with a comma and ends with a space so that it fits between the last plain column and
// "from".
std::string SampleTimes() {
  return ", " + SqlDateAsText("nvarchar(20)", "min(b.Sample_Time)", "120") + " as Start_Date, " +
         SqlDateAsText("nvarchar(20)", "max(b.sample_Time)", "120") + " as End_Date ";
}

std::string ServerPart() {
  return "select a.server_serial, a.tav_device_key, c.server_name, c.server_ip, c.server_ip_number, "
         "a.is_monitored" +
         SampleTimes() +
         "from TAV_Monitored_Servers a, Server_Metrics b, TAV_Discovered_Servers c "
         "where a.tav_device_key = b.tav_device_key and a.server_serial = c.server_serial "
         "group by a.server_serial, a.tav_device_key, c.server_name, c.server_ip, c.server_ip_number, "
         "a.is_monitored ";
}

// The fixed 1 gives every storage device the same IP number, so a sort by that column keeps them
// together but leaves their order among themselves to the database.
std::string StoragePart() {
  return "select a.serial_number as server_serial, a.tav_device_key, a.name as server_name, '' as server_ip, "
         "1 as server_ip_number, a.log_statistics as is_monitored" +
         SampleTimes() +
         "from TAV_Licensed_Storage a, NS_Enclosure_Metrics b where a.tav_device_key = b.tav_device_key "
         "group by a.serial_number, a.tav_device_key, a.name, a.log_statistics ";
}

// Column 2 with order 1 gives "ORDER BY Server_IP_Number DESC". The two numbers only choose
// between fixed texts and never enter the statement themselves.
std::string OrderClause(int32_t sortColumn, int32_t sortOrder) {
  if ((sortColumn != 1 && sortColumn != 2) || (sortOrder != 0 && sortOrder != 1)) return "";
  return std::string(sortColumn == 1 ? "ORDER BY Server_Name" : "ORDER BY Server_IP_Number") +
         (sortOrder == 0 ? " ASC" : " DESC");
}

int32_t ListPage(const std::string& statement, int32_t page, std::vector<LoggedServerRow>& rows) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return -1;
  AdoRecordSet records = database.ExeGetRecordSet(statement);
  // The page size has to be set before the page count is read: 23 records then make 3 pages, page
  // 3 adds 3 rows, and page 4 adds none while the count returned is still 23.
  records.SetPageSize(kPageSize);
  records.SetCacheSize(kPageSize);
  const int32_t count = records.GetRecordCount();
  // Paging stays in the record set; a page beyond the last is empty rather than wherever
  // the failed move left the cursor.
  const int32_t pages = records.GetPageCount();
  const int32_t wanted = page < 1 ? 1 : page;
  if (pages > 0 && wanted <= pages) {
    records.SetAbsolutePage(wanted);
    for (int32_t n = 0; n < kPageSize && !records.IsEOF(); ++n) {
      LoggedServerRow row(records.GetFieldValue("Server_Serial"));
      row.Server_Name = records.GetFieldValue("Server_Name");
      row.Server_IP = records.GetFieldValue("Server_IP");
      row.Start_Date = records.GetFieldValue("Start_Date");
      row.End_Date = records.GetFieldValue("End_Date");
      row.TAV_Device_Key = records.GetFieldInt("TAV_Device_Key");
      row.Is_Monitored = records.GetFieldInt("Is_Monitored");
      rows.push_back(row);
      records.MoveNext();
    }
  }
  records.Close();
  database.CloseConnection();
  return count;
}

}  // namespace

namespace TAVTools {

int32_t ListLoggedDevices(int32_t page, int32_t sortColumn, int32_t sortOrder, std::vector<LoggedServerRow>& rows) {
  return ListPage(ServerPart() + "union " + StoragePart() + OrderClause(sortColumn, sortOrder), page, rows);
}

int32_t ListLoggedServers(int32_t page, int32_t sortColumn, int32_t sortOrder, std::vector<LoggedServerRow>& rows) {
  return ListPage(ServerPart() + OrderClause(sortColumn, sortOrder), page, rows);
}

}  // namespace TAVTools

/*
 * Puts together and runs the statements behind the list pages. A query joins a fixed SELECT, a
 * WHERE clause and an ORDER BY clause, then hands the text to ReadListPage with a lambda that
 * turns the current record into a row. View filters and sort keys only choose among literals here,
 * and the search text travels as a bound parameter, so no request text enters the SQL.
 * ReadListPage opens the connection, has MoveToPage correct the page number, reads that page and
 * closes up.
 */
#include "engine/web/list_queries.h"

#include <algorithm>

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "platform/database/value.h"

namespace {

using platform::database::Parameter;
using platform::database::Value;

// One column of the sort table of a list; empty: that key does not sort.
struct SortColumns {
  // byName, byModel and byModelThenName are joined without a null check, so every table must set
  // them; byAddress and byState may be null, and byStateReversed is read only when byState is set.
  const char* byName;
  const char* byAddress;
  const char* byState;  // key 3: its own two clauses, direction 0 first
  const char* byStateReversed;
  const char* byModel;
  const char* byModelThenName;
};

// The clause starts with a space so that it can be appended directly. Key 4 with direction 1 on
// kDiscoveredSort gives " ORDER BY Product_Name DESC, Server_Name ASC": the direction applies to
// the model, while names within one model stay ascending.
std::string SortClause(const SortColumns& columns, int key, int direction) {
  if (key < 1 || key > 4 || (direction != 0 && direction != 1)) return "";
  const char* dir = direction == 0 ? " ASC" : " DESC";
  switch (key) {
    case 1:
      return std::string(" ORDER BY ") + columns.byName + dir;
    case 2:
      if (columns.byAddress == nullptr) return "";
      return std::string(" ORDER BY ") + columns.byAddress + dir;
    case 3:
      if (columns.byState == nullptr) return "";
      // These clauses carry their own directions; a direction appended here would reach only the
      // last column.
      return std::string(" ORDER BY ") + (direction == 0 ? columns.byState : columns.byStateReversed);
    default:
      return std::string(" ORDER BY ") + columns.byModel + dir + ", " + columns.byModelThenName + " ASC";
  }
}

const SortColumns kDiscoveredSort = {"Server_Name", "Server_IP_Number", nullptr, nullptr,
                                     "Product_Name", "Server_Name"};
// Direction 0 on the state key puts monitored servers first, hence DESC on the flag; names ascend
// both ways.
const SortColumns kMonitoredSort = {"Server_Name", "Server_IP_Number",
                                    "Is_Monitored DESC,Server_Name ASC",
                                    "Is_Monitored ASC, Server_Name ASC", "Product_Name", "Server_Name"};
const SortColumns kStorageSort = {"Name", nullptr, "Perf_Status DESC, Name ASC",
                                  "Perf_Status ASC, Name ASC", "Model_Name", "Name"};

// Sets the paging of the result and moves to the page, brought within the existing pages.
// Answers the number of rows to read (0 when the page size cannot be had).
int32_t MoveToPage(AdoRecordSet& rs, int& page) {
  // The page size must be set before the page count is read, because the count depends on it.
  rs.SetPageSize(kListPageSize);
  rs.SetCacheSize(kListPageSize);
  int32_t size = rs.GetPageSize();
  int32_t count = rs.GetPageCount();
  // The inner max keeps the upper bound at 1 or more when the count is 0 or -1, as std::clamp
  // needs. With 250 rows there are 3 pages, so a request for page 7 becomes 3 and one for 0
  // becomes 1.
  page = std::clamp(page, 1, std::max(count, 1));
  if (count > 0) rs.SetAbsolutePage(page);
  return size > 0 ? size : 0;
}

// The paging loop of every list: runs the statement on its own connection, appends the rows
// of the page (each read from the current record by readRow) and answers the total count.
template <typename Row, typename ReadRow>
int32_t ReadListPage(const std::string& sql, const std::vector<Parameter>& params, int& page,
                     std::vector<Row>& rows, ReadRow readRow) {
  RUXDatabaseInterface db;
  db.OpenConnection();
  AdoRecordSet rs = params.empty() ? db.ExeGetRecordSet(sql) : db.ExeGetRecordSet(sql, params);
  // Counts the whole result, not the page; -1 from a failed read is passed on to the caller.
  int32_t total = rs.GetRecordCount();
  int32_t size = MoveToPage(rs, page);
  // The end-of-data test ends a short last page, such as the 50 rows of page 3 out of 250, and
  // also a result that cannot be read.
  for (int32_t i = 0; i < size && !rs.IsEOF(); ++i) {
    rows.push_back(readRow(rs));
    rs.MoveNext();
  }
  rs.Close();
  db.CloseConnection();
  return total;
}

// Modes 2 and 3 alert and modes 1 and 3 log, so mode 3 does both and mode 0 neither. The default
// drops the Currently_Discovered condition too, which makes the unfiltered list more than filters
// 1 and 2 together. The "m." prefix relies on the alias in QueryMonitoredServerList.
const char* MonitoredFilter(int filter) {
  switch (filter) {
    case 1: return " WHERE m.Currently_Discovered = 1 AND m.Is_Monitored = 1";
    case 2: return " WHERE m.Currently_Discovered = 1 AND m.Is_Monitored = 0";
    case 3:
      return " WHERE m.Currently_Discovered = 1 AND m.Is_Monitored = 1"
             " AND (m.Mode_Of_Operation = 2 OR m.Mode_Of_Operation = 3)";
    case 4:
      return " WHERE m.Currently_Discovered = 1 AND m.Is_Monitored = 1"
             " AND (m.Mode_Of_Operation = 0 OR m.Mode_Of_Operation = 1)";
    case 5:
      return " WHERE m.Currently_Discovered = 1 AND m.Is_Monitored = 1"
             " AND (m.Mode_Of_Operation = 1 OR m.Mode_Of_Operation = 3)";
    case 6:
      return " WHERE m.Currently_Discovered = 1 AND m.Is_Monitored = 1"
             " AND (m.Mode_Of_Operation = 0 OR m.Mode_Of_Operation = 2)";
    default: return "";
  }
}

const char* StorageFilter(int filter) {
  switch (filter) {
    case 1: return " WHERE Log_Statistics = 1";
    case 2: return " WHERE Log_Statistics = 0";
    default: return "";
  }
}

}  // namespace

// For example, "db_1" becomes "%db\_1%", where the underscore matches only itself. Empty text
// gives "%%", which matches any name that is not NULL.
std::string ContainsLikePattern(const std::string& text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

int32_t QueryDiscoveredServerList(int& page, int sortKey, int sortDirection,
                                  std::vector<DiscoveredServerRow>& rows, const std::string& searchText) {
  const bool search = searchText != kSearchPlaceholder;
  std::string sql =
      "SELECT Server_Serial, Server_Name, Server_IP, Server_IP_Number, Product_Name "
      "FROM TAV_Discovered_Servers";
  // A WHERE belongs to one SELECT of the union, so each half needs its own condition and its own
  // placeholder.
  if (search) sql += " WHERE Server_Name LIKE ? ESCAPE '\\'";
  // UNION matches columns by position, so both halves must list the same five in the same order.
  // Server_IP_Number is there for sorting only; enclosures share the constant 1.
  sql +=
      " UNION SELECT Serial_Number as Server_Serial, Name as Server_Name, '' as Server_IP, "
      "1 as Server_IP_Number, Model_Name as Product_Name FROM TAV_Licensed_Storage";
  if (search) sql += " WHERE Name LIKE ? ESCAPE '\\'";
  // Placed after the second SELECT, the clause orders the whole union.
  sql += SortClause(kDiscoveredSort, sortKey, sortDirection);
  std::vector<Parameter> params;
  if (search) {
    std::string pattern = ContainsLikePattern(searchText);
    params = {{Value::Text(pattern)}, {Value::Text(pattern)}};
  }
  return ReadListPage(sql, params, page, rows, [](AdoRecordSet& rs) {
    DiscoveredServerRow row(rs.GetFieldValue("Server_Serial"));
    row.sName = rs.GetFieldValue("Server_Name");
    row.sIp = rs.GetFieldValue("Server_IP");
    row.sProduct = rs.GetFieldValue("Product_Name");
    return row;
  });
}

int32_t QueryMonitoredServerList(int& page, int viewFilter, int sortKey, int sortDirection,
                                 std::vector<MonitoredServerRow>& rows) {
  // The join leaves out settings rows whose serial is not in the discovered table, and repeats one
  // whose serial is there twice.
  std::string sql =
      "SELECT d.Corvane_Device_Key, d.Server_Serial, d.Server_Name, d.Server_IP, "
      "m.Mode_Of_Operation, m.Sample_Seconds, m.Analysis_Samples, m.Is_Monitored, d.Product_Name "
      "FROM TAV_Monitored_Servers m JOIN TAV_Discovered_Servers d ON d.Server_Serial = m.Server_Serial";
  sql += MonitoredFilter(viewFilter);
  sql += SortClause(kMonitoredSort, sortKey, sortDirection);
  return ReadListPage(sql, {}, page, rows, [](AdoRecordSet& rs) {
    MonitoredServerRow row(rs.GetFieldValue("Server_Serial"));
    row.sName = rs.GetFieldValue("Server_Name");
    row.sIp = rs.GetFieldValue("Server_IP");
    row.iCorvaneDeviceKey = rs.GetFieldInt("Corvane_Device_Key");
    row.iModeOfOperation = rs.GetFieldInt("Mode_Of_Operation");
    row.iSampleSeconds = rs.GetFieldInt("Sample_Seconds");
    row.iAnalysisSamples = rs.GetFieldInt("Analysis_Samples");
    // An unreadable field comes back as -1 and so counts as not monitored.
    row.bMonitored = rs.GetFieldInt("Is_Monitored") > 0;
    row.sProduct = rs.GetFieldValue("Product_Name");
    return row;
  });
}

int32_t QueryStorageList(int& page, int viewFilter, int sortKey, int sortDirection,
                         std::vector<StorageRow>& rows) {
  std::string sql =
      "SELECT TAV_Device_Key, Serial_Number, Name, Log_Statistics, Analysis_Samples, Model_Name "
      "FROM TAV_Licensed_Storage";
  // The filter has to go in before the sort, since SQL wants WHERE ahead of ORDER BY.
  sql += StorageFilter(viewFilter);
  sql += SortClause(kStorageSort, sortKey, sortDirection);
  return ReadListPage(sql, {}, page, rows, [](AdoRecordSet& rs) {
    StorageRow row(rs.GetFieldValue("Serial_Number"));
    row.sName = rs.GetFieldValue("Name");
    row.iDeviceKey = rs.GetFieldInt("TAV_Device_Key");
    row.iLogStatistics = rs.GetFieldInt("Log_Statistics");
    row.iAnalysisSamples = rs.GetFieldInt("Analysis_Samples");
    row.sModel = rs.GetFieldValue("Model_Name");
    return row;
  });
}

// The queries behind the three list pages: one page (100 rows) of the discovered-server, the
// monitored-server and the storage list, sorted by the column the page asks for and
// narrowed by its view filter or search text (the display text of a mode of operation comes
// with them).
// Each query opens its own product-database connection and touches no live object; called
// by the list tags inside the list-page lock, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/mode_of_operation.h"
#include "engine/web/discovered_server_row.h"
#include "engine/web/monitored_server_row.h"
#include "engine/web/storage_row.h"

// The discovered list's search box sends its own prompt when nothing was typed: no search.
inline constexpr const char* kSearchPlaceholder = "Enter the device name you want to search for";
inline constexpr int kListPageSize = 100;

// Each query appends the rows of one page and answers the total number of rows of the
// query (-1 when the statement failed). `page` is brought into the range of existing pages
// (1 when there is no row) and the page whose rows were read is handed back in it.
// Sort keys 1 to 4 with direction 0 (ascending) or 1 (descending) order the list; any other
// key or direction leaves the database's order.
int32_t QueryDiscoveredServerList(int& page, int sortKey, int sortDirection,
                                  std::vector<DiscoveredServerRow>& rows, const std::string& searchText);
// viewFilter 1 monitored, 2 not monitored, 3 alerting, 4 not alerting, 5 logging, 6 not
// logging (3 to 6 among the monitored ones); any other value: every monitored-list row
// whose serial is in the discovered list.
int32_t QueryMonitoredServerList(int& page, int viewFilter, int sortKey, int sortDirection,
                                 std::vector<MonitoredServerRow>& rows);
// viewFilter 1 enclosures with statistics logged, 2 without; any other value: all.
int32_t QueryStorageList(int& page, int viewFilter, int sortKey, int sortDirection,
                         std::vector<StorageRow>& rows);

// The text as a LIKE pattern matching names that contain it anywhere: "%", "_", "[" and the
// escape character "\" are escaped, for a LIKE ... ESCAPE '\' clause.
std::string ContainsLikePattern(const std::string& text);

// The devices that have logged data, one page of ten at a time, for the purge and report
// pages: every server with a metrics row (and a discovered-server row under its serial
// number) and, in ListLoggedDevices, every network-storage device with an enclosure metrics
// row. Each call opens and closes a connection of its own; any thread, several at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/service/logged_server_row.h"

namespace TAVTools {

// Appends the rows of page `page` (from 1; a page below 1 reads page 1, a page beyond the
// last appends nothing) sorted by sortColumn (1 name, 2 IP number) and sortOrder (0
// ascending, 1 descending); any other pair leaves the database's order. Answers the number
// of devices in the whole list, -1 when the statement fails.
int32_t ListLoggedDevices(int32_t page, int32_t sortColumn, int32_t sortOrder, std::vector<LoggedServerRow>& rows);
// The same for the servers alone.
int32_t ListLoggedServers(int32_t page, int32_t sortColumn, int32_t sortOrder, std::vector<LoggedServerRow>& rows);

}  // namespace TAVTools

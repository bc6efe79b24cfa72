// The devices with a stored latest static analysis, servers and network-storage enclosures
// in one list sortable by name or address, read ten at a time for the static-analysis page.
// Each call has its own connection; any request thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/service/static_analysis_server_row.h"

// Appends the rows of the page (numbered from 1; a number below 1 reads page 1, one past the
// end gives no row) and answers the number of devices in the whole list, -1 when it cannot be
// read. Sort column 1 (name) or 2 (address number) with order 0 (ascending) or 1
// (descending); any other pair leaves the database's order.
int32_t ListStaticAnalysisServers(int32_t page, int32_t sortColumn, int32_t sortOrder,
                                  std::vector<StaticAnalysisServerRow>& rows);

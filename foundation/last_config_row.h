// Reading a device's newest stored configuration row, to tell what changed since: the server
// and the network-storage enclosure compare their live configuration with it before they
// write a new one. Any thread; each call uses a connection of its own.
#pragma once

#include <functional>
#include <string>

#include "foundation/ado_record_set.h"

// `query` builds the SELECT from the changes-time column as text (the dialect's form, named
// Changes_Detected_Time); `compare` answers the change mask from the row it found. The read
// runs in a transaction of its own. 0 when the database type cannot be read, the connection
// or transaction cannot be had (a read-only catalog's refusal not logged), or no row is stored.
int ReadLastConfigRow(const std::function<std::string(const std::string& changesColumn)>& query,
                      const std::function<int(AdoRecordSet& row)>& compare);

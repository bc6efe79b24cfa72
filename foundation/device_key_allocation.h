// The one way a device-list row gets its product device key (TAV_Device_Key): servers of
// the monitored list and network-storage enclosures of the storage list alike. The key is
// taken above every key in use and above every key handed out before, in one transaction
// that holds the key counter's row, so that two threads or processes never get the same
// key. Needs no lock of the engine; runs on the caller's open connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/rux_database_interface.h"

// Runs `insertSql`, whose first "?" takes the new key and the others `params`, in a
// transaction of its own. True with the key in `key`; false (nothing inserted, the
// transaction rolled back) when any step fails. The caller's connection must be open and
// outside a transaction.
bool InsertWithNewDeviceKey(RUXDatabaseInterface& db, const std::string& insertSql,
                            const std::vector<platform::database::Parameter>& params, int64_t& key);

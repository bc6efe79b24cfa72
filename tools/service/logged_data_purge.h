// The purge of logged data: for each chosen device, the metrics rows up to the end of a
// chosen day, the configuration rows no remaining sample needs and (for a server) its old
// tree-status rows; and the database server's date one day back for the purge page.
// One purge runs at a time (PurgeLock); a purge runs to its end on the request thread that
// asked for it, each device through a connection of its own. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/gate_lock.h"

namespace TAVTools {

// Held by PurgeSelectedDevices for the whole purge.
extern GateLock PurgeLock;

// Purges every device of `deviceKeys`, in order, up to 23:59:59 of the day `hDate`
// (MM/DD/YYYY) or, when hDate is empty, of the database server's date `hDays` days back.
// Appends to `failures` the name of each device whose purge failed (a server's name, a
// storage device's storage-list name; empty when it cannot be read) and goes on with the
// next. False when the product database cannot be opened, or when hDate is no date or
// hDays (hDate empty) no whole number: nothing is purged then. A catalog that refuses the
// deletes as read-only is logged in one line for the whole purge; *pReadOnly, when given, is
// true when it refused them so before any went through (nothing was purged).
bool PurgeSelectedDevices(const std::vector<int32_t>& deviceKeys, const std::string& hDate, const std::string& hDays,
                          std::vector<std::string>& failures, bool* pReadOnly = nullptr);
// True while a purge holds PurgeLock; read without the lock.
bool IsPurgeRunning();
// The rows of one device up to the cut-off (YYYY-MM-DD HH:MM:SS). A device whose samples
// all lie on the database server's current day, or that has none, is left alone. True when
// purged or left alone; false at the first failing statement (the rows deleted before stay
// deleted, the device's samples of the range are deleted last, and the same purge run again
// finishes it).
bool PurgeServerData(int32_t deviceKey, const std::string& cutOff);
bool PurgeStorageData(int32_t deviceKey, const std::string& cutOff);
// The database server's current date and time one day back, YYYY-MM-DD HH:MM:SS; empty when
// it cannot be read.
std::string GetPreviousDate();

}  // namespace TAVTools

#include "platform/database/sqlite_library.h"

#include <sqlite3.h>

#include <mutex>

namespace platform::database {

bool SetUpSqliteLibrary() {
  static std::once_flag once;
  static bool set = false;
  std::call_once(once, [] {
    set = sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK &&
          sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    // Initialised here, on the first caller's thread, not inside whichever open comes first.
    set = sqlite3_initialize() == SQLITE_OK && set;
  });
  return set;
}

}  // namespace platform::database

// The SQL functions the translated statements call, registered on every SQLite handle the
// stand-in opens: getdate, to_char, to_date, convert, dateadd, datediff, datepart, date
// arithmetic (tav_date_add, tav_date_sub) and the text collation SQLTEXT (SQL Server's
// default: letters compare without case, trailing blanks ignored). Used by the handle's
// owner thread only.
#pragma once

struct sqlite3;

namespace platform::database {

// False when SQLite refused a registration.
bool RegisterSqlFunctions(sqlite3* db);

}  // namespace platform::database

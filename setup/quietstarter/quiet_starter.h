// The older set-up's work: the database RUX_DB_V2 and its tables through osql, its data
// source as a unixODBC system entry, its reference data through bcp into RUX_DB_V2..TABLE
// (each table's rows replaced; no log-in's default database is looked at or changed), and
// the two settings lines of the older management server. The server, user and folders that
// go into the tools' command lines are checked first; a refused one gives 87 (the system's
// "the parameter is incorrect") and a debug line, and nothing runs. Passwords reach the
// tools only through a 0600 file that is removed after the run. The installer's thread, one
// call at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quietstarter {

int32_t CreateLegacyDatabase(const std::string& driverFolder, const std::string& toolFolder);
int32_t LoadLegacyData(const std::string& dataFolder, const std::string& language);
int32_t EditLegacyGlobalSettings(const std::string& path, const std::string& first, const std::string& second);

// Stops the service and waits while it is stopping, polling every 820 ms for at most 60 s:
// 0, or -1 when the service manager cannot be opened. The pause is a seam for tests.
int32_t StopServiceAndWait(const std::string& name, const std::function<void(int ms)>& pause = {});

}  // namespace quietstarter

// The functions libQuietStarter.so exports to the older installer, as plain C functions:
// texts are zero-terminated UTF-8, results 32-bit. One call at a time on the installer's thread.
#pragma once

#include <cstdint>

extern "C" {

// Exit code of the program, or the system error number when it cannot be started.
int32_t RunProgram(const char* commandLine);
// RUX_DB_V2 (when missing), its tables and its data source: 0, osql's exit code, the number
// of the data-source write that failed, or 87 for a refused server, user or folder (or a
// data-source value too long for odbc.ini).
int32_t CreateDatabase(const char* driverFolder, const char* toolFolder);
// Appends the missing lines, stopping "Lumerak Manager 7" first when the file must change:
// 0, or -1 when the file cannot be opened for appending.
int32_t EditGlobalSettings(const char* path, const char* firstLine, const char* secondLine);
// DataLoad.txt, then DataLoadJpn.txt ("ja") or DataLoadEng.txt into RUX_DB_V2..TABLE, each
// table's rows replaced: 0, -1 (a list cannot be opened: nothing is loaded), 87 (a refused
// value) or bcp's exit code (its reason on the debug line).
int32_t LoadData(const char* dataFolder, const char* language);

}

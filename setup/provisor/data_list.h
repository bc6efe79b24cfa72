// The installer's data lists of the SQL Server set-ups (DataLoad.txt, then DataLoadJpn.txt
// for "ja" or DataLoadEng.txt): one load per line, the data file's name, a tab, the table's
// name, anything after a further tab ignored; a line without a tab names both. Both lists
// are read and every line checked before the first load runs, so that a list that cannot be
// read or a line that is refused leaves every table as it was. A table's first load then
// replaces its rows in one transaction of the bulk-copy tool (a later load of the same table
// adds to them), so a repeated load gives the same tables. Pure helpers; the installer's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setup {

struct DataListLoad {
  std::string dataFile;
  std::string table;
  bool replace = true;  // the table's first load of the lists replaces its rows; later ones add
};

// The loads of both lists in order: 0, -1 when a list cannot be opened, or
// kInvalidParameter when a line's table or data file is refused (with its debug line).
int32_t ReadDataLists(const std::string& call, const std::string& folder, const std::string& language,
                      std::vector<DataListLoad>* pLoads);

// The bcp command line of one load: the folder's bcp, the table named with its database
// (DATABASE..TABLE, so that no log-in's default database decides where the rows go), " in ",
// the data file, " -S" and the server, then `options` (" -T -q -c" or the log-on's) and,
// for a load that replaces the table's rows, the hint -h"REPLACE".
std::string BulkCopyCommand(const std::string& folder, const DataListLoad& load, const std::string& database,
                            const std::string& server, const std::string& options);

// Runs the loads in order into `database`: 0, or the exit code of the first that fails,
// whose debug line (naming `call`, the table and the database) carries bcp's own reason.
int32_t RunBulkCopies(const std::string& call, const std::string& folder, const std::vector<DataListLoad>& loads,
                      const std::string& database, const std::string& server, const std::string& options);

}  // namespace setup

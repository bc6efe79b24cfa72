// Creates a catalog of the database stand-in from SQL Server DDL scripts, as the installer
// would run them: each script file is split at "GO" lines and ";", every statement goes
// through the same translation as the system's statements, and each file is one
// transaction. This is the only way a catalog comes to exist; Connection::Open never
// creates one. Any thread; callers must not build the same catalog twice at once.
#pragma once

#include <string>
#include <vector>

#include "platform/database/error.h"

namespace platform::database {

// Builds <folder>/<name>.sqlite from the scripts in order (the folder is created when
// missing). An existing catalog of that name is an error unless `replace` is set, in which
// case it is replaced as a whole once the new one is complete. On failure nothing is left
// behind and *pError names the file and statement that failed.
bool CreateCatalog(const std::string& folder, const std::string& name,
                   const std::vector<std::string>& scriptFiles, bool replace, Error* pError);

// Brings an existing catalog to the scripts' schema without losing rows: a new catalog is
// built from the scripts, the rows of the old one are copied into the tables and columns of
// the same names (tables the scripts fill keep their rows and gain the old rows they lack),
// and the new catalog takes the old one's place. With no catalog of that name it is created.
// Nothing may use the catalog meanwhile; on failure the old catalog is left as it was.
bool UpgradeCatalog(const std::string& folder, const std::string& name,
                    const std::vector<std::string>& scriptFiles, Error* pError);

}  // namespace platform::database

// The schema command's work: fresh product and management-server catalogs from the SQL
// Server scripts of this folder. The product catalog takes product/*.sql and then the
// reference rows of reference/*.sql, the management-server catalog management/*.sql, each
// folder's files in name order; adding a table is adding a file (or a block to one).
// Any thread; one call per folder at a time.
#pragma once

#include <string>
#include <vector>

// The product database's name, as the engine's connection string names it.
inline constexpr const char* kProductCatalog = "TAV_v3_0";
// The management server's database name used when none is given.
inline constexpr const char* kDefaultManagementCatalog = "DVKOR";

// The script files of one sub-folder of the schema folder, in name order.
std::vector<std::string> SchemaScripts(const std::string& schemaDir, const std::string& subFolder);

// Creates <folder>/TAV_v3_0.sqlite and <folder>/<managementCatalog>.sqlite. Existing
// catalogs are brought to the scripts' schema with their rows kept, or, with `replace`,
// replaced by fresh ones. False with a message in *pError.
bool CreateDatabases(const std::string& folder, const std::string& managementCatalog, bool replace,
                     std::string* pError, const std::string& schemaDir = TAV_SCHEMA_DIR);

// The product database's ODBC data source as a unixODBC system entry (odbc.ini of the
// folder $ODBCSYSINI names, else the system's), written through the odbcinst API: the
// SQLite ODBC driver over the database stand-in's catalog file. Results are 0 or the
// system's error numbers. The installer's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup/provisor/command_values.h"

namespace setup {

// Error numbers of the data-source exports.
inline constexpr int32_t kValueNotFound = 2;     // no such data source
inline constexpr int32_t kCannotWrite = 1013;    // the configuration could not be written

struct DataSourceValue {
  std::string name;
  std::string text;
};

// The driver library: the set-up setting OdbcDriver, else Debian's SQLite ODBC driver.
std::string SqliteOdbcDriver();
// The catalog file of a database of the stand-in (the file need not exist yet).
std::string CatalogFileOf(const std::string& database);

// Writes the section `name` with the values in order, then lists the name under
// "ODBC Data Sources" with `listing`; answers the first write that fails, kCannotWrite
// without writing anything when a name or value holds a line break, and kInvalidParameter
// without writing anything when one of its lines ("[name]", "value=text", "name=listing")
// would be longer than kLongestOdbcLine (a debug line naming `call` says which).
int32_t WriteSystemDataSource(const char* call, const std::string& name, const std::vector<DataSourceValue>& values,
                              const std::string& listing);
// Sets one value of an existing data source, bounded as above.
int32_t SetDataSourceValue(const char* call, const std::string& name, const DataSourceValue& value);
// Removes the section and its listing; kValueNotFound when there is no such data source.
int32_t RemoveSystemDataSource(const std::string& name);
// A value of a system data source ("" when absent).
std::string ReadDataSourceValue(const std::string& name, const std::string& value);

// The product's data source (CreateDSN), its name, server and database checked first:
// kInvalidParameter when one is refused.
int32_t CreateProductDataSource(const std::string& name, const std::string& server, const std::string& database);
// DeleteDSN: the name checked, then RemoveSystemDataSource.
int32_t RemoveProductDataSource(const std::string& name);

}  // namespace setup

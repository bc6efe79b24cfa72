// Lists of texts handed between the components and their callers: page answer lines
// (status, graph, inventory, issues) and the SQL statements a node appends for its rows.
#pragma once

#include <string>
#include <vector>

using TextLines = std::vector<std::string>;
// Insert statements appended by WriteConfig and WriteMetrics and run by the server.
using StatementList = std::vector<std::string>;

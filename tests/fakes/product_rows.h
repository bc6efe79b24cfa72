// Row reads and statement runs on the test installation's product database, through the
// product-database interface as the engine itself uses it. Any test thread.
#pragma once

#include <string>
#include <vector>

namespace tavtest {

// Each record of the query as its columns' texts joined by "|"; empty when the query fails.
std::vector<std::string> ProductRows(const std::string& query, const std::vector<std::string>& columns);
// The statements in one transaction, rolled back when one fails; true when all ran.
bool RunProductStatements(std::vector<std::string> statements);

}  // namespace tavtest

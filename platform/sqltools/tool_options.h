// Command-line reading shared by the SQL Server command-tool stand-ins: options of one
// letter whose value follows at once ("-Sserver") or as the next word ("-S server"), and
// the password file that stands in for "-P" (a regular file of this user that no one else
// may read). Pure helpers; any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform::sqltools {

struct ParsedOptions {
  std::map<char, std::string> values;  // options with a value
  std::vector<char> flags;             // options without one
  std::vector<std::string> words;      // words that are not options
  std::string error;                   // set when the command line cannot be read

  bool Has(char option) const;
  std::string Value(char option) const;
};

// `withValue` lists the letters that take a value; `flags` those that take none.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments, const std::string& withValue,
                           const std::string& flags);

// The first line of the password file; false when it is not a regular file of this user
// that only its owner may read.
bool ReadPasswordFile(const std::string& path, std::string* pPassword);

// "Provider=sqloledb;Data Source=<server>;Initial Catalog=<database>;Integrated Security=SSPI"
// with the values quoted where they hold a ";" or a quote.
// Appends "<tool>|arg1|arg2|...|" and a line feed to the file of registry
// HKLM\SOFTWARE\Platform\Database value ToolCallLog, when it is set.
void LogToolCall(const std::string& tool, const std::vector<std::string>& arguments);

std::string SqlServerConnectionString(const std::string& server, const std::string& database);

}  // namespace platform::sqltools

// Command-line reading shared by the SQL Server and Oracle command-tool stand-ins: options
// of one letter whose value follows at once ("-Sserver") or as the next word ("-S server"),
// and the password file that stands in for "-P" (a regular file of this user that no one
// else may read). Pure helpers; any thread.
#pragma once

#include <functional>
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

// `withValue` lists the letters that take a value; `flags` those that take none. An option
// written alone takes the next word as its value unless that word is itself one of these
// options: a command line's "-U""" (an empty value in quotes) is split to a bare "-U", and
// so is "-U" written last, and both give the empty value.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments, const std::string& withValue,
                           const std::string& flags);

// Whether a word is one of the options "-" + a letter of `letters` (with or without its value).
bool IsOptionWord(const std::string& word, const std::string& letters);

// The value of the one-letter option `arguments[*pIndex]`, read as ParseOptions reads one:
// the rest of its word, else the next word unless `isNoValue` holds for it (an option or
// keyword of the tool's own), else empty; `*pIndex` ends on the last word taken. A command
// line's "-K""" arrives as a bare "-K", and its value is then empty, never the word after it.
std::string OptionValue(const std::vector<std::string>& arguments, size_t* pIndex,
                        const std::function<bool(const std::string&)>& isNoValue);

// The first line of the password file; false when it is not a regular file of this user
// that only its owner may read.
bool ReadPasswordFile(const std::string& path, std::string* pPassword);

inline constexpr const char* kDatabaseSettingsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database";
// The server's log-ins and their default databases: values named after the log-in.
inline constexpr const char* kLogInsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database\\Logins";

// Appends "<tool>|arg1|arg2|...|" and a line feed to the file of registry
// HKLM\SOFTWARE\Platform\Database value ToolCallLog, when it is set.
void LogToolCall(const std::string& tool, const std::vector<std::string>& arguments);

// A value as a connection string carries it: as it stands, or in double quotes with each
// quote inside doubled where it holds a ";", a quote or blanks at its ends (the way
// ConnectionString reads it back).
std::string ConnectionValue(const std::string& value);
// "Provider=sqloledb;Data Source=<server>;Initial Catalog=<database>;Integrated Security=SSPI"
std::string SqlServerConnectionString(const std::string& server, const std::string& database);

// The log-in of a tool's command line: -U's user, or with a trusted log-on (-E, -T) the
// account the tool runs under.
std::string LogInName(const ParsedOptions& options, bool trusted);
// The database a log-in works in when its command names none: its value under
// kLogInsKey, else DefaultDatabase of ...\Platform\Database, else "master".
std::string DefaultDatabase(const std::string& logIn);
// Sets it (sp_defaultdb); false when the registry cannot be written.
bool SetDefaultDatabase(const std::string& logIn, const std::string& database);

}  // namespace platform::sqltools

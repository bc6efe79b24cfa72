// The SQL that differs between the two databases the management server may use, chosen by
// its "dbType" setting (kept from the last read and looked at again a second later, so a
// changed type takes effect within a second): timestamp literals, the null function, date-to-text conversion;
// also the model key of the reference tables and the megabyte size text. Exactly "Oracle"
// selects the Oracle forms; every other type (an empty one included) the SQL Server forms,
// matching the connection the database interfaces open for it. Reentrant; any thread.
#pragma once

#include <cstdint>
#include <string>

// The "dbType" value of the management server's "\config\globalsettings.props": the first
// line whose key is exactly "dbType", trailing white space removed; empty when there is no
// such line. Throws CWOLKException(FileOpenFailed, errno) when the file cannot be opened.
std::string ReadDatabaseType();

// "'" + timestamp on SQL Server, "TIMESTAMP'" + timestamp on Oracle; the caller closes the
// literal with "'". Throw as ReadDatabaseType.
std::string TimestampLiteralPrefix(const std::string& timestamp);
// As TimestampLiteralPrefix, but on Oracle "TIMESTAMP'" only for a text whose eighth
// character is "-" (YYYY-MM-DD...); any other text gets "'".
std::string IsoTimestampLiteralPrefix(const std::string& timestamp);
// "ISNULL" on SQL Server, "NVL" on Oracle.
std::string GetIsNullFunction();
// A date column as text: "convert (type , column , style)" on SQL Server,
// "to_char ( column ,'YYYY-MM-DD HH24:MI:SS' )" on Oracle (style 120's form in both).
std::string SqlDateToChar(const std::string& targetType, const std::string& column, const std::string& style);

// The key of a server model in Supported_Servers and Supported_Server_PCI.
std::string NormalizeModelName(const std::string& productName);
// Appends a size in both megabyte conventions (or the unknown text) to `text`.
void FormatMegabytes(int32_t megabytes1000000, int32_t megabytes1048576, std::string& text);

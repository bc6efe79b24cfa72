// The Tools service's SQL-dialect and date helpers: date columns as text, the openings of
// SQL date literals made from the dates the pages send and removed again, and the query of
// the database server's current date. The dialect follows the management server's "dbType",
// read anew at every call through TAVTools::ReadDatabaseType, the one reading of it in the
// service: date columns as text take the Oracle form only for exactly "Oracle", every other
// form (the literal openings, the current date, the statements of the lists, reports and
// playback) takes the SQL Server form only for exactly "MSSQL". So for any other value both
// sides agree with each other: a literal opening is always removed as it was made. Reentrant;
// any thread.
#pragma once

#include <string>

namespace TAVTools {
// "dbType" of the management server's "\config\globalsettings.props", trailing white space
// removed; empty when the file cannot be opened or holds no such line. A value that is neither
// "MSSQL" nor "Oracle" is logged once (again only after another value was read). Never throws.
std::string ReadDatabaseType();
// The two comparisons every caller makes of it: exactly "MSSQL" (the SQL Server form of a
// statement or literal) and exactly "Oracle" (the Oracle form of a date column as text).
bool IsSqlServerDatabase();
bool IsOracleDatabase();
}  // namespace TAVTools

// A date column or aggregate as text: "convert (type , expression , style)" on SQL Server,
// "to_char ( expression,'YYYY-MM-DD HH24:MI:SS' )" on Oracle (type and style unused).
std::string SqlDateAsText(const std::string& type, const std::string& expression, const std::string& style);

// Whether a page's text is a time, read the same for both dialects: the US form
// "MM/DD/YYYY hh:mm:ss AM|PM", the display form "YYYY-MM-DD HH:MM:SS" (either with "-" or
// "/", AM/PM optional, the seconds optional, a date alone), as the database reads it. A
// text holding anything but digits, "/", "-", ":", blanks and the markers AM and PM is no
// time. Gives the moment as YYYY-MM-DD HH:MM:SS when pIso is not null.
bool ReadPageTime(const std::string& text, std::string* pIso);

// A time from a page becomes the opening of a SQL date literal; the caller appends the
// closing "'". SQL Server: "'" and the text unchanged; Oracle: "TIMESTAMP'" and the moment
// ReadPageTime reads, as YYYY-MM-DD HH:MM:SS (a text of the date characters that names no
// moment, such as 02/30/2005, keeps its fields in that form). A text holding anything but
// the date characters counts as empty, so no page text reaches a statement; the empty text
// stays empty.
std::string ToSqlDateLiteral(const std::string& usDate);
void ToSqlDateLiteralInPlace(std::string& usDate);
// A US date-time text as YYYY-MM-DD HH:MM:00 (24-hour clock, the seconds set to 00).
std::string UsDateToIsoDate(const std::string& usDate);

// The opening for a text already in the ISO (or SQL Server) form: "'" + text on SQL Server,
// "TIMESTAMP'" + text on Oracle. PrefixSqlDate leaves one blank as it is; PrefixSqlDateInPlace
// leaves the empty text empty. A text that is no time (see above) counts as empty.
std::string PrefixSqlDate(const std::string& date);
void PrefixSqlDateInPlace(std::string& date);
// Removes an opening made above: the first character on SQL Server, the first ten on Oracle.
std::string StripSqlDatePrefix(const std::string& literal);

// The statement reading the database server's current date as MM/DD/YYYY in column
// currentdate. The argument is not used.
std::string GetCurrentDate(const std::string& unused = "");

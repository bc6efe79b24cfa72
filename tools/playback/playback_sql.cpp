/*
 * Builds the SQL fragments whose wording depends on the database type and turns request texts into
 * values ready to bind. The builders ask SqlServerForm on each call, so nothing is cached here.
 * The parsers answer nullopt for text they refuse, so a caller has to test the result before using
 * it.
 */
#include "tools/playback/playback_sql.h"

#include <cerrno>
#include <cstdlib>

#include "platform/database/date_text.h"
#include "tools/service/tools_sql_dialect.h"

namespace playbacksql {

namespace db = platform::database;

bool SqlServerForm() { return TAVTools::ReadDatabaseType() == "MSSQL"; }

std::string TimeText(const std::string& expression) {
  if (SqlServerForm()) return "convert (nvarchar(20) , " + expression + " , 120)";
  return "to_char ( " + expression + ",'YYYY-MM-DD HH24:MI:SS' )";
}

std::string FirstRow(const std::string& selectList, const std::string& rest) {
  if (SqlServerForm()) return "Select Top 1 " + selectList + " " + rest;
  return "Select * from (Select " + selectList + " " + rest + ") where ROWNUM <=1";
}

// Table and column names go into the text as given; only the serial is a bound value.
std::string NewestKeyOfSerial(const std::string& cfgTable, const std::string& serialColumn) {
  return "(" + FirstRow("TAV_Device_Key", "from " + cfgTable + " where " + serialColumn + " = ? order by Cfg_Time desc") +
         ")";
}

std::optional<int32_t> WholeNumber(const std::string& text) {
  // Steps over one sign; a sign with no digits after it then fails the size test.
  size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  if (i >= text.size() || text.find_first_not_of("0123456789", i) != std::string::npos) return std::nullopt;
  // strtoll reports overflow only by setting errno, so an old value must be cleared first.
  errno = 0;
  const long long n = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(n);
}

std::optional<int32_t> StepCount(const std::string& text) {
  if (text.empty()) return 1;
  if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // Leading zeros do not count towards the length, so "0007" gives 7; at most ten digits then
  // reach stoll, which cannot overflow.
  const size_t digits = text.find_first_not_of('0');
  if (digits == std::string::npos) return std::nullopt;  // zero
  // A count beyond 32 bits goes past every history as the largest one does.
  if (text.size() - digits > 10) return INT32_MAX;
  const long long n = std::stoll(text.substr(digits));
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

std::optional<std::string> DateOfLiteral(const std::string& literal) {
  std::string date;
  if (!db::NormalizeDateText(StripSqlDatePrefix(literal), &date)) return std::nullopt;
  return date;
}

db::Parameter Int(int64_t value) { return db::Parameter{db::Value::Integer(value)}; }
db::Parameter Text(const std::string& value) { return db::Parameter{db::Value::Text(value)}; }
db::Parameter Date(const std::string& dateText) { return db::Parameter{db::Value::Date(dateText)}; }

}  // namespace playbacksql

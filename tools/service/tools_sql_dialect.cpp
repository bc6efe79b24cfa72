#include "tools/service/tools_sql_dialect.h"

#include <cstdlib>
#include <mutex>

#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/sql_dialect.h"
#include "platform/database/date_text.h"

namespace {

// The literal openings and the current date: the SQL Server form only for "MSSQL".
bool IsOracle() { return !TAVTools::IsSqlServerDatabase(); }

// Logs a database type that is neither known value once, not at every statement.
void NoteUnknownType(const std::string& type) {
  static std::mutex s_mutex;
  static bool s_bLogged = false;
  static std::string s_sLogged;
  {
    std::lock_guard<std::mutex> guard(s_mutex);
    if (s_bLogged && s_sLogged == type) return;
    s_bLogged = true;
    s_sLogged = type;
  }
  LogDetail("ReadDatabaseType",
            (type.empty() ? std::string("no dbType in globalsettings.props")
                          : "dbType \"" + type + "\" is neither MSSQL nor Oracle") +
                ": statements take the Oracle form, date columns the SQL Server form");
}

// Only the characters of the date forms the pages send: digits, "/", "-", ":", blanks and
// the markers AM and PM.
bool IsDateText(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c >= '0' && c <= '9') || c == '/' || c == '-' || c == ':' || c == ' ') continue;
    if ((c == 'A' || c == 'P') && i + 1 < text.size() && text[i + 1] == 'M') {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

std::string TwoDigits(const std::string& number) { return number.size() == 1 ? "0" + number : number; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// "MM/DD/YYYY hh:mm:ss AM|PM" (or "YYYY/MM/DD ...") as "YYYY-MM-DD HH:MM:SS" on a 24-hour
// clock, field by field, month, day and hour written with two digits; the seconds are "00"
// unless kept.
std::string UsToIso(std::string text, bool keepSeconds) {
  size_t blank = text.find(' ');
  std::string date = text.substr(0, blank);
  if (date.substr(0, 4).find('/') == std::string::npos) {
    std::string rest = blank == std::string::npos ? "" : text.substr(blank);
    text = (date.size() > 5 ? date.substr(5) : "") + "/" + date.substr(0, 4) + rest;
    blank = text.find(' ');
    date = text.substr(0, blank);
  }
  std::string clock;
  if (blank != std::string::npos)
    for (char c : text.substr(blank + 1))
      if (!IsBlank(c)) clock += c;
  std::string marker = clock.size() >= 2 ? clock.substr(clock.size() - 2) : "";
  clock.resize(clock.size() >= 2 ? clock.size() - 2 : 0);

  size_t slash1 = date.find('/');
  size_t slash2 = slash1 == std::string::npos ? std::string::npos : date.find('/', slash1 + 1);
  std::string month = date.substr(0, slash1);
  std::string day = slash1 == std::string::npos ? "" : date.substr(slash1 + 1, slash2 - slash1 - 1);
  std::string year = slash2 == std::string::npos ? "" : date.substr(slash2 + 1);

  size_t colon1 = clock.find(':');
  std::string hour = clock.substr(0, colon1);
  std::string minutes = colon1 == std::string::npos ? "00" : clock.substr(colon1 + 1, 2);
  size_t colon2 = colon1 == std::string::npos ? std::string::npos : clock.find(':', colon1 + 1);
  std::string seconds = "00";
  if (keepSeconds && colon2 != std::string::npos && colon2 + 1 < clock.size()) seconds = clock.substr(colon2 + 1, 2);

  int h = std::atoi(hour.c_str());
  if (marker == "PM") {
    if (h < 12) hour = std::to_string(h + 12);
  } else if (h == 12) {
    hour = "00";
  }
  return year + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " " + TwoDigits(hour) + ":" + TwoDigits(minutes) +
         ":" + TwoDigits(seconds);
}

}  // namespace

namespace TAVTools {

std::string ReadDatabaseType() {
  std::string type;
  try {
    type = ::ReadDatabaseType();
  } catch (const CWOLKException&) {
    type.clear();
  }
  if (type != "MSSQL" && type != "Oracle") NoteUnknownType(type);
  return type;
}

bool IsSqlServerDatabase() { return ReadDatabaseType() == "MSSQL"; }

bool IsOracleDatabase() { return ReadDatabaseType() == "Oracle"; }

}  // namespace TAVTools

std::string SqlDateAsText(const std::string& type, const std::string& expression, const std::string& style) {
  if (TAVTools::IsOracleDatabase()) return "to_char ( " + expression + ",'YYYY-MM-DD HH24:MI:SS' )";
  return "convert (" + type + " , " + expression + " , " + style + ")";
}

std::string UsDateToIsoDate(const std::string& usDate) { return UsToIso(usDate, false); }

bool ReadPageTime(const std::string& text, std::string* pIso) {
  std::string iso;
  if (!IsDateText(text) || !platform::database::NormalizeDateText(text, &iso)) return false;
  if (pIso) *pIso = iso;
  return true;
}

std::string ToSqlDateLiteral(const std::string& usDate) {
  if (usDate.empty() || !IsDateText(usDate)) return "";
  // SQL Server reads the text as it came; Oracle is given the moment the same parser reads,
  // seconds kept, in whichever form it came.
  if (!IsOracle()) return "'" + usDate;
  std::string iso;
  if (ReadPageTime(usDate, &iso)) return "TIMESTAMP'" + iso;
  // A text that names no moment (a day past its month's end) keeps its fields, as SQL
  // Server's literal keeps the text: the statement finds nothing and a report says so.
  std::string slashed = usDate;
  for (char& c : slashed)
    if (c == '-') c = '/';
  return "TIMESTAMP'" + UsToIso(slashed, true);
}

void ToSqlDateLiteralInPlace(std::string& usDate) { usDate = ToSqlDateLiteral(usDate); }

std::string PrefixSqlDate(const std::string& date) {
  if (date == " ") return date;
  std::string text = ReadPageTime(date, nullptr) ? date : "";
  return (IsOracle() ? "TIMESTAMP'" : "'") + text;
}

void PrefixSqlDateInPlace(std::string& date) {
  if (!ReadPageTime(date, nullptr)) {
    date.clear();
    return;
  }
  date = (IsOracle() ? "TIMESTAMP'" : "'") + date;
}

std::string StripSqlDatePrefix(const std::string& literal) {
  if (literal.empty()) return literal;
  size_t opening = IsOracle() ? 10 : 1;
  return literal.size() > opening ? literal.substr(opening) : "";
}

std::string GetCurrentDate(const std::string&) {
  // Oracle names its format so that both give MM/DD/YYYY in the first ten characters.
  if (IsOracle()) return "select to_char(sysdate,'MM/DD/YYYY') as currentdate from dual";
  return "select convert(char(20),GETDATE (),101) as currentdate";
}

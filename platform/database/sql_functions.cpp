/*
 * Gives a SQLite connection the SQL Server and Oracle functions that rewritten statements call,
 * together with a text collation. RegisterSqlFunctions binds each SQL name and argument count to a
 * callback, and must run on a connection before statements that use them are prepared. Dates
 * travel as text: DateOf parses an argument into a DateTime, the callback works on its fields or
 * on calendar seconds, and FormatDateText writes a date result back. Date parts and the target
 * type of convert arrive as text too, already quoted by the dialect rewrites. The callbacks keep
 * nothing between calls.
 */
#include "platform/database/sql_functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock/clock.h"
#include "platform/database/date_text.h"
#include "platform/database/value.h"

namespace platform::database {

namespace {

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// SQL NULL yields a null pointer and so an empty string. The text is fetched before its length,
// because sqlite3_value_bytes then counts the UTF-8 form just made.
std::string TextOf(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_value_bytes(v)) : std::string();
}

// A date argument: a date text in any accepted form.
bool DateOf(sqlite3_value* v, DateTime* pOut) {
  // Only text can be a date. A number such as 2005 is refused here, which lets DateSub and
  // DateAddDays tell a date from a count of days.
  if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
  return ParseDateText(TextOf(v), pOut);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once; s is often a temporary that is gone when
// the callback returns.
void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

DateTime Now() {
  std::tm tm = platform::clock::LocalTime(platform::clock::Now());
  DateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

void GetDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, FormatDateText(Now())); }

const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An Oracle date format ("YYYY-MM-DD HH24:MI:SS" and its relatives).
std::string OracleFormat(const DateTime& t, const std::string& fmt) {
  std::string out;
  // The upper-case copy is only for finding codes; other characters are taken from fmt at the same
  // index, so their case survives.
  std::string u = fmt;
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char buf[16];
  auto two = [&](int v) { std::snprintf(buf, sizeof buf, "%02d", v); out += buf; };
  for (size_t i = 0; i < u.size();) {
    auto at = [&](const char* w) { return u.compare(i, std::strlen(w), w) == 0; };
    // Longer codes are tested before their own beginnings: with HH first, HH24 at 15:00 would give
    // 03 and then a literal 24.
    if (at("YYYY")) { std::snprintf(buf, sizeof buf, "%04d", t.year); out += buf; i += 4; }
    else if (at("YY")) { two(t.year % 100); i += 2; }
    else if (at("MM")) { two(t.month); i += 2; }
    else if (at("MON")) { out += kMonths[t.month - 1]; i += 3; }
    else if (at("DD")) { two(t.day); i += 2; }
    else if (at("HH24")) { two(t.hour); i += 4; }
    else if (at("HH12")) { two(t.hour % 12 == 0 ? 12 : t.hour % 12); i += 4; }
    else if (at("HH")) { two(t.hour % 12 == 0 ? 12 : t.hour % 12); i += 2; }
    else if (at("MI")) { two(t.minute); i += 2; }
    else if (at("SS")) { two(t.second); i += 2; }
    else if (at("AM") || at("PM")) { out += t.hour < 12 ? "AM" : "PM"; i += 2; }
    else if (u[i] == '"') {
      // Quoted text is copied without its quotes. With no closing quote the rest of the format is
      // taken and the loop ends.
      size_t e = fmt.find('"', i + 1);
      e = e == std::string::npos ? fmt.size() : e;
      out += fmt.substr(i + 1, e - i - 1);
      i = e + 1;
    } else { out += fmt[i]; ++i; }
  }
  return out;
}

// SQL Server's date styles of convert.
std::string SqlServerStyle(const DateTime& t, int style) {
  char buf[40];
  int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  switch (style) {
    case 1: case 101: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.month, t.day, t.year); break;
    case 2: case 102: std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", t.year, t.month, t.day); break;
    case 3: case 103: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year); break;
    case 8: case 108: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second); break;
    case 10: case 110: std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year); break;
    case 11: case 111: std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.year, t.month, t.day); break;
    case 12: case 112: std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day); break;
    case 20: case 120: return FormatDateText(t);
    case 21: case 121: return FormatDateText(t) + ".000";
    case 23: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day); break;
    case 126: std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second); break;
    default:  // 0 and 100: "Oct  3 2005  9:15AM"
      std::snprintf(buf, sizeof buf, "%s %2d %04d %2d:%02d%s", kMonths[t.month - 1], t.day, t.year, h12,
                    t.minute, t.hour < 12 ? "AM" : "PM");
  }
  return buf;
}

// to_char(x [, format]): a date in the stored form (or the format), a number as text.
void ToChar(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
  DateTime t;
  // A date text is tried first, and the format counts only for it; for numbers and other text a
  // second argument has no effect.
  if (DateOf(argv[0], &t)) {
    if (argc > 1 && sqlite3_value_type(argv[1]) == SQLITE_TEXT) return ResultText(ctx, OracleFormat(t, TextOf(argv[1])));
    return ResultText(ctx, FormatDateText(t));
  }
  if (type == SQLITE_FLOAT) return ResultText(ctx, FormatReal(sqlite3_value_double(argv[0])));
  ResultText(ctx, TextOf(argv[0]));
}

void ToDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  DateTime t;
  if (DateOf(argv[0], &t)) return ResultText(ctx, FormatDateText(t));
  ResultText(ctx, TextOf(argv[0]));
}

// convert(type, x [, style]) with the type as text ("nvarchar(20)", "char(20)", "int").
void Convert(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string type = Lower(TextOf(argv[0]));
  // For nvarchar(20) base is nvarchar and length 20. A length of -1 means no limit, as for max; a
  // character type without parentheses gets 30 further down, SQL Server's default for convert.
  std::string base = type.substr(0, type.find('('));
  long length = -1;
  if (type.find('(') != std::string::npos) {
    std::string inner = type.substr(type.find('(') + 1);
    length = inner.rfind("max", 0) == 0 ? -1 : std::strtol(inner.c_str(), nullptr, 10);
  }
  bool hasStyle = argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL;
  int style = hasStyle ? sqlite3_value_int(argv[2]) : 0;
  DateTime t;
  if (base == "char" || base == "nchar" || base == "varchar" || base == "nvarchar") {
    std::string s;
    int type1 = sqlite3_value_type(argv[1]);
    // A date is restyled only when a style is given; otherwise its stored text is kept.
    if (hasStyle && DateOf(argv[1], &t)) s = SqlServerStyle(t, style);
    else if (type1 == SQLITE_FLOAT) s = FormatReal(sqlite3_value_double(argv[1]));
    else s = TextOf(argv[1]);
    if (type.find('(') == std::string::npos) length = 30;
    if (length >= 0 && static_cast<long>(s.size()) > length) s.resize(length);
    // The fixed-width types are padded with blanks: convert(char(5), 'ab') yields ab and three
    // blanks.
    if ((base == "char" || base == "nchar") && length >= 0 && static_cast<long>(s.size()) < length) s.resize(length, ' ');
    return ResultText(ctx, s);
  }
  if (base == "int" || base == "integer" || base == "bigint" || base == "smallint" || base == "tinyint" || base == "bit") {
    if (sqlite3_value_type(argv[1]) == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[1]));
    double d = sqlite3_value_type(argv[1]) == SQLITE_FLOAT ? sqlite3_value_double(argv[1]) : std::strtod(TextOf(argv[1]).c_str(), nullptr);
    // The fraction is cut toward zero: 3.9 gives 3 and -3.9 gives -3. Text without a leading
    // number was read by strtod as 0.
    return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(std::trunc(d)));
  }
  if (base == "float" || base == "real" || base == "decimal" || base == "numeric" || base == "money") {
    return sqlite3_result_double(ctx, sqlite3_value_type(argv[1]) == SQLITE_TEXT ? std::strtod(TextOf(argv[1]).c_str(), nullptr)
                                                                             : sqlite3_value_double(argv[1]));
  }
  if (base == "datetime" || base == "smalldatetime" || base == "date" || base == "datetime2") {
    if (DateOf(argv[1], &t)) {
      if (base == "date") t.hour = t.minute = t.second = 0;
      return ResultText(ctx, FormatDateText(t));
    }
  }
  sqlite3_result_value(ctx, argv[1]);
}

enum class Part { Year, Quarter, Month, DayOfYear, Day, Week, WeekDay, Hour, Minute, Second, Millisecond, Unknown };

// Accepts full names and abbreviations in either case. Mind that m is month while minute is mi or
// n. An unlisted name gives Unknown, which the callers turn into an SQL error.
Part PartOf(sqlite3_value* v) {
  std::string p = Lower(TextOf(v));
  if (p == "year" || p == "yy" || p == "yyyy") return Part::Year;
  if (p == "quarter" || p == "qq" || p == "q") return Part::Quarter;
  if (p == "month" || p == "mm" || p == "m") return Part::Month;
  if (p == "dayofyear" || p == "dy" || p == "y") return Part::DayOfYear;
  if (p == "day" || p == "dd" || p == "d") return Part::Day;
  if (p == "week" || p == "wk" || p == "ww") return Part::Week;
  if (p == "weekday" || p == "dw") return Part::WeekDay;
  if (p == "hour" || p == "hh") return Part::Hour;
  if (p == "minute" || p == "mi" || p == "n") return Part::Minute;
  if (p == "second" || p == "ss" || p == "s") return Part::Second;
  if (p == "millisecond" || p == "ms") return Part::Millisecond;
  return Part::Unknown;
}

// Counts months from year 0 with January as 0, then splits the total again. 2024-01-31 plus 1
// gives 2024 * 12 + 0 + 1 = 24289, hence year 2024 and month 2, and the day is cut from 31 to 29.
DateTime AddMonths(DateTime t, long long months) {
  long long m = t.year * 12LL + (t.month - 1) + months;
  t.year = static_cast<int>(m / 12);
  t.month = static_cast<int>(m % 12) + 1;
  t.day = std::min(t.day, DaysInMonth(t.year, t.month));
  return t;
}

void DateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DateTime t;
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || !DateOf(argv[2], &t)) return sqlite3_result_null(ctx);
  long long n = static_cast<long long>(std::trunc(sqlite3_value_double(argv[1])));
  // Year, quarter and month change t directly because their length varies, and seconds stays 0;
  // the other parts have a fixed length and only fill seconds.
  long long seconds = 0;
  switch (PartOf(argv[0])) {
    case Part::Year: t = AddMonths(t, 12 * n); break;
    case Part::Quarter: t = AddMonths(t, 3 * n); break;
    case Part::Month: t = AddMonths(t, n); break;
    case Part::DayOfYear: case Part::Day: case Part::WeekDay: seconds = n * 86400; break;
    case Part::Week: seconds = n * 7 * 86400; break;
    case Part::Hour: seconds = n * 3600; break;
    case Part::Minute: seconds = n * 60; break;
    case Part::Second: seconds = n; break;
    // Whole seconds only: 1500 adds 1 and 999 adds nothing.
    case Part::Millisecond: seconds = n / 1000; break;
    case Part::Unknown: return sqlite3_result_error(ctx, "Invalid parameter 1 specified for dateadd.", -1);
  }
  ResultText(ctx, FormatDateText(FromCalendarSeconds(ToCalendarSeconds(t) + seconds)));
}

// SQL Server counts the boundaries of the part crossed between the two dates.
void DateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DateTime a, b;
  if (!DateOf(argv[1], &a) || !DateOf(argv[2], &b)) return sqlite3_result_null(ctx);
  long long da = DaysFromCivil(a.year, a.month, a.day), db = DaysFromCivil(b.year, b.month, b.day);
  long long r = 0;
  switch (PartOf(argv[0])) {
    // Only the years are compared, so 2004-12-31 to 2005-01-01 counts 1 although one day has
    // passed.
    case Part::Year: r = b.year - a.year; break;
    // Quarters are numbered through the years: December 2023 is 2023 * 4 + 3 = 8095 and January
    // 2024 is 8096, a difference of 1.
    case Part::Quarter: r = (b.year * 4LL + (b.month - 1) / 3) - (a.year * 4LL + (a.month - 1) / 3); break;
    case Part::Month: r = (b.year * 12LL + b.month) - (a.year * 12LL + a.month); break;
    case Part::DayOfYear: case Part::Day: case Part::WeekDay: r = db - da; break;
    // Weeks begin on Sunday; 1970-01-01 was a Thursday.
    case Part::Week: r = ((db + 4) - ((db + 4) % 7 + 7) % 7) / 7 - ((da + 4) - ((da + 4) % 7 + 7) % 7) / 7; break;
    case Part::Hour: r = (db * 24 + b.hour) - (da * 24 + a.hour); break;
    case Part::Minute: r = (db * 1440 + b.hour * 60 + b.minute) - (da * 1440 + a.hour * 60 + a.minute); break;
    case Part::Second: r = ToCalendarSeconds(b) - ToCalendarSeconds(a); break;
    case Part::Millisecond: r = (ToCalendarSeconds(b) - ToCalendarSeconds(a)) * 1000; break;
    case Part::Unknown: return sqlite3_result_error(ctx, "Invalid parameter 1 specified for datediff.", -1);
  }
  sqlite3_result_int64(ctx, r);
}

void DatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DateTime t;
  if (!DateOf(argv[1], &t)) return sqlite3_result_null(ctx);
  long long days = DaysFromCivil(t.year, t.month, t.day);
  long long r = 0;
  switch (PartOf(argv[0])) {
    case Part::Year: r = t.year; break;
    case Part::Quarter: r = (t.month - 1) / 3 + 1; break;
    case Part::Month: r = t.month; break;
    case Part::DayOfYear: r = days - DaysFromCivil(t.year, 1, 1) + 1; break;
    case Part::Day: r = t.day; break;
    // Sunday is 1. Day 0, a Thursday, gives 4 and then 5. The second modulo keeps days before 1970
    // in range: day -5 gives -1, then 6, so 7 for Saturday.
    case Part::WeekDay: r = ((days + 4) % 7 + 7) % 7 + 1; break;
    case Part::Week: {
      long long jan1 = DaysFromCivil(t.year, 1, 1);
      long long jan1Weekday = ((jan1 + 4) % 7 + 7) % 7;
      // January 1 is in week 1 and each Sunday starts a new one. In 2005 it was a Saturday,
      // weekday 6, so January 1 gives 6 / 7 + 1 = 1 and January 2 gives 7 / 7 + 1 = 2.
      r = (days - jan1 + jan1Weekday) / 7 + 1;
      break;
    }
    case Part::Hour: r = t.hour; break;
    case Part::Minute: r = t.minute; break;
    case Part::Second: r = t.second; break;
    case Part::Millisecond: r = 0; break;
    case Part::Unknown: return sqlite3_result_error(ctx, "Invalid parameter 1 specified for datepart.", -1);
  }
  sqlite3_result_int64(ctx, r);
}

void AddDays(sqlite3_context* ctx, const DateTime& t, double days) {
  // Days may have a fraction, 0.5 being 43200 seconds. Rounding to the nearest second absorbs the
  // binary error of values such as 1/24.
  long long seconds = std::llround(days * 86400.0);
  ResultText(ctx, FormatDateText(FromCalendarSeconds(ToCalendarSeconds(t) + seconds)));
}

// a - b: days between two dates, or a date less a number of days.
void DateSub(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  DateTime a, b;
  bool isDateA = DateOf(argv[0], &a), isDateB = DateOf(argv[1], &b);
  if (isDateA && isDateB) return sqlite3_result_double(ctx, (ToCalendarSeconds(a) - ToCalendarSeconds(b)) / 86400.0);
  if (isDateA) return AddDays(ctx, a, -sqlite3_value_double(argv[1]));
  // With no date on the left this is ordinary subtraction, so number columns can go through the
  // same function.
  sqlite3_result_double(ctx, sqlite3_value_double(argv[0]) - sqlite3_value_double(argv[1]));
}

void DateAddDays(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  DateTime t;
  if (DateOf(argv[0], &t)) return AddDays(ctx, t, sqlite3_value_double(argv[1]));
  if (DateOf(argv[1], &t)) return AddDays(ctx, t, sqlite3_value_double(argv[0]));
  sqlite3_result_double(ctx, sqlite3_value_double(argv[0]) + sqlite3_value_double(argv[1]));
}

// Orders text without regard to trailing blanks or ASCII case, so 'Abc ' equals 'abc'. The lengths
// are in bytes. SQLite sorts and searches indexes by this order, so a change here invalidates
// indexes already built with the collation.
int CompareText(void*, int na, const void* pa, int nb, const void* pb) {
  const unsigned char* a = static_cast<const unsigned char*>(pa);
  const unsigned char* b = static_cast<const unsigned char*>(pb);
  while (na > 0 && a[na - 1] == ' ') --na;
  while (nb > 0 && b[nb - 1] == ' ') --nb;
  int n = std::min(na, nb);
  for (int i = 0; i < n; ++i) {
    // Bytes from 0x80 up belong to UTF-8 sequences and are compared as they are; tolower on them
    // would depend on the locale.
    int ca = a[i] < 0x80 ? std::tolower(a[i]) : a[i];
    int cb = b[i] < 0x80 ? std::tolower(b[i]) : b[i];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

}  // namespace

bool RegisterSqlFunctions(sqlite3* db) {
  const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  struct Fn {
    const char* name;
    int args;
    int flags;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  // The argument count is part of the registration, so to_char with one and with two arguments are
  // two entries, and a callback can rely on the count its entries name. getdate lacks the
  // deterministic flag because its result changes between calls.
  const Fn fns[] = {
      {"getdate", 0, SQLITE_UTF8, GetDate},   {"to_char", 1, det, ToChar},
      {"to_char", 2, det, ToChar},            {"to_date", 1, det, ToDate},
      {"to_date", 2, det, ToDate},            {"convert", 2, det, Convert},
      {"convert", 3, det, Convert},           {"dateadd", 3, det, DateAdd},
      {"datediff", 3, det, DateDiff},         {"datepart", 2, det, DatePart},
      {"tav_date_sub", 2, det, DateSub},      {"tav_date_add", 2, det, DateAddDays},
  };
  // The first failure ends the registration; functions already added stay on the connection.
  for (const auto& f : fns)
    if (sqlite3_create_function_v2(db, f.name, f.args, f.flags, nullptr, f.fn, nullptr, nullptr, nullptr) != SQLITE_OK)
      return false;
  return sqlite3_create_collation_v2(db, "SQLTEXT", SQLITE_UTF8, nullptr, CompareText, nullptr) == SQLITE_OK;
}

}  // namespace platform::database

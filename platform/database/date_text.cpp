/*
 * Converts between date texts, DateTime fields and counts of days or seconds since 1970. Parsing
 * moves one Reader over the text from left to right, and a date is handed out only once the whole
 * text is used up and Valid agrees. NormalizeDateText first tries the cheap check for the stored
 * form and falls back to parsing and formatting. The calendar conversions work on integers alone
 * and do not validate their input.
 */
#include "platform/database/date_text.h"

#include <cctype>
#include <cstdio>

namespace platform::database {

namespace {

// A small cursor over the text.
struct Reader {
  // A view, not a copy: the text must outlive the Reader.
  std::string_view s;
  size_t i = 0;
  bool AtEnd() const { return i >= s.size(); }
  char Peek() const { return AtEnd() ? '\0' : s[i]; }
  // Up to maxDigits digits, at least one; false when none.
  bool Number(int maxDigits, int* pValue, int* pCount = nullptr) {
    int n = 0, v = 0;
    while (!AtEnd() && n < maxDigits && std::isdigit(static_cast<unsigned char>(s[i]))) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    // Set even when no digit was found; callers use the count to tell "5" from "05".
    if (pCount) *pCount = n;
    if (n == 0) return false;
    *pValue = v;
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd() && s[i] == ' ') ++i;
  }
};

// Reads hour and minute, then optional seconds, fraction and AM/PM, leaving the cursor after what
// it understood. Other trailing text is not refused here but by the caller's AtEnd check.
bool ReadTime(Reader& r, DateTime* t) {
  if (!r.Number(2, &t->hour) || r.Peek() != ':') return false;
  ++r.i;
  int count = 0;
  // Minutes and seconds need both digits, the hour may have one: "9:05" is read, "9:5" is not.
  if (!r.Number(2, &t->minute, &count) || count != 2) return false;
  if (r.Peek() == ':') {
    ++r.i;
    if (!r.Number(2, &t->second, &count) || count != 2) return false;
    if (r.Peek() == '.') {
      ++r.i;
      int fraction = 0;
      // Nine digits still fit an int. The value is dropped; a tenth digit stays unread and makes
      // the caller refuse the text.
      if (!r.Number(9, &fraction)) return false;
    }
  }
  r.SkipBlanks();
  if (r.s.size() - r.i >= 2) {
    char a = static_cast<char>(std::toupper(static_cast<unsigned char>(r.s[r.i])));
    char m = static_cast<char>(std::toupper(static_cast<unsigned char>(r.s[r.i + 1])));
    if ((a == 'A' || a == 'P') && m == 'M') {
      r.i += 2;
      // 12 AM is midnight, 12 PM noon; an hour already on the 24-hour clock keeps its value.
      if (t->hour > 12 || t->hour == 0) {
        // "0:30 PM" is refused, while "0:30 AM" stays 0:30 and "13:00 AM" stays 13:00.
        if (t->hour == 0 && a == 'P') return false;
      } else if (a == 'A') {
        if (t->hour == 12) t->hour = 0;
      } else if (t->hour != 12) {
        t->hour += 12;
      }
    }
  }
  return true;
}

// The time fields have no lower bound because both callers fill them from digits, which cannot
// give a negative number.
bool Valid(const DateTime& t) {
  return t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // 2004 and 2000 are leap years, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool ParseDateText(std::string_view text, DateTime* pOut) {
  Reader r{text};
  r.SkipBlanks();
  DateTime t;
  int first = 0, count = 0;
  // The length of the first number picks the form: four digits are a year, one or two a month or,
  // before ":", an hour.
  if (!r.Number(4, &first, &count)) return false;
  char sep = r.Peek();
  if (sep == ':' && count <= 2) {  // a time alone falls on SQL Server's day zero
    // The hour has already been read, so the cursor goes back for ReadTime to read it again.
    r.i = 0;
    r.SkipBlanks();
    t.year = 1900, t.month = 1, t.day = 1;
    if (!ReadTime(r, &t)) return false;
    r.SkipBlanks();
    if (!r.AtEnd() || !Valid(t)) return false;
    *pOut = t;
    return true;
  }
  if (sep != '-' && sep != '/') return false;
  ++r.i;
  if (count == 4) {  // year first
    t.year = first;
    // Both separators must be the same: "2005-10/03" is refused.
    if (!r.Number(2, &t.month) || r.Peek() != sep) return false;
    ++r.i;
    if (!r.Number(2, &t.day)) return false;
  } else if (count <= 2) {  // month first
    t.month = first;
    if (!r.Number(2, &t.day) || r.Peek() != sep) return false;
    ++r.i;
    // A two-digit year is refused rather than assigned a century.
    if (!r.Number(4, &t.year, &count) || count != 4) return false;
  } else {
    return false;
  }
  if (!r.AtEnd() && (r.Peek() == ' ' || r.Peek() == 'T')) {
    bool isT = r.Peek() == 'T';
    ++r.i;
    if (!isT) r.SkipBlanks();
    // Ending right after the blank or the "T" is accepted and leaves the time at midnight. Blanks
    // may be repeated before the time, but none may follow a "T".
    if (!r.AtEnd() && !ReadTime(r, &t)) return false;
  }
  r.SkipBlanks();
  if (!r.AtEnd() || !Valid(t)) return false;
  *pOut = t;
  return true;
}

std::string FormatDateText(const DateTime& t) {
  // Fields too wide for the fixed layout take the slower path, where the text grows instead of
  // losing digits: year 12345 gives "12345-...". This tests width only, so month 0 or 99 is
  // written as it is.
  if (t.year < 0 || t.year > 9999 || t.month < 0 || t.month > 99 || t.day < 0 || t.day > 99 || t.hour < 0 ||
      t.hour > 99 || t.minute < 0 || t.minute > 99 || t.second < 0 || t.second > 99) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
  }
  // Every timestamp written passes here: digits by hand rather than through printf.
  std::string s = "0000-00-00 00:00:00";
  auto put = [&s](size_t at, int value, int digits) {
    // Fills from the last digit back, so short values keep their leading zeros: 7 in two digits
    // gives "07".
    for (int k = digits - 1; k >= 0; --k, value /= 10) s[at + k] = static_cast<char>('0' + value % 10);
  };
  put(0, t.year, 4);
  put(5, t.month, 2);
  put(8, t.day, 2);
  put(11, t.hour, 2);
  put(14, t.minute, 2);
  put(17, t.second, 2);
  return s;
}

bool IsStoredDateText(std::string_view s) {
  // The length is tested first, which keeps every index below within the text.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  bool digits = true;
  auto at = [&](size_t i, int count) {
    int v = 0;
    for (int k = 0; k < count; ++k) {
      // A character below "0" wraps round to a huge unsigned number, so the one comparison with 9
      // refuses characters on both sides of the digits.
      unsigned d = static_cast<unsigned char>(s[i + k]) - '0';
      digits = digits && d <= 9;
      v = v * 10 + static_cast<int>(d);
    }
    return v;
  };
  DateTime t;
  t.year = at(0, 4), t.month = at(5, 2), t.day = at(8, 2), t.hour = at(11, 2), t.minute = at(14, 2), t.second = at(17, 2);
  return digits && Valid(t);
}

bool NormalizeDateText(std::string_view text, std::string* pOut) {
  if (IsStoredDateText(text)) {
    pOut->assign(text.data(), text.size());
    return true;
  }
  DateTime t;
  if (!ParseDateText(text, &t)) return false;
  *pOut = FormatDateText(t);
  return true;
}

int64_t DaysFromCivil(int year, int month, int day) {
  // Howard Hinnant's days_from_civil.
  int64_t y = year - (month <= 2 ? 1 : 0);
  // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
  // negative years: -1 falls in era -1, not 0.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Years are counted from March, which puts the leap day last. January 1 is day 306: (153 * 10 +
  // 2) / 5 + 1 - 1.
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

int64_t ToCalendarSeconds(const DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

DateTime FromCalendarSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates towards zero, so times before 1970 borrow a day: -1 becomes day -1 with
  // 86399 seconds left, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // civil_from_days
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  DateTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest % 3600 / 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

}  // namespace platform::database

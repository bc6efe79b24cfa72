// Date and time texts of the database stand-in. Every time is stored as the text
// "YYYY-MM-DD HH:MM:SS"; a date in another form the system writes (month/day/year, with
// "AM"/"PM", unpadded fields, "-" or "/" separators, date only) is brought to that form
// before it reaches storage. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::database {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads a date text in any accepted form (blanks around it allowed): year first
// ("2005-10-03 9:15:12", "2005/10/03", "2005-10-03T09:15:12.250") or month first
// ("10/3/2005 9:15:12 PM", "10-03-2005", "10/03/2005 00:00:00 AM"), or a time alone
// ("12:00 PM", on 1900-01-01 as SQL Server reads it). Fractions of a second are dropped.
// False when the text is no valid date.
bool ParseDateText(std::string_view text, DateTime* pOut);
// "YYYY-MM-DD HH:MM:SS".
std::string FormatDateText(const DateTime& t);
// True when the text is already a valid date in the stored form, which normalising keeps.
bool IsStoredDateText(std::string_view text);
// ParseDateText then FormatDateText; false (pOut untouched) when the text is no date.
bool NormalizeDateText(std::string_view text, std::string* pOut);

// Seconds of a date counted from 1970-01-01 00:00:00, as plain calendar arithmetic (no
// time zone, no daylight saving), and back.
int64_t ToCalendarSeconds(const DateTime& t);
DateTime FromCalendarSeconds(int64_t seconds);
// Days since 1970-01-01 of a calendar date.
int64_t DaysFromCivil(int year, int month, int day);
int DaysInMonth(int year, int month);

}  // namespace platform::database

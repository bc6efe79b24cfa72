// What the playback statements share: the dialect choice (exactly "MSSQL" the SQL Server
// form, any other database type the Oracle form), the time of a column as text, the first
// row of an ordered select in both dialects, and the values they bind. Pure helpers; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/database/value.h"

namespace playbacksql {

bool SqlServerForm();
// The column or aggregate as "YYYY-MM-DD HH:MM:SS" text.
std::string TimeText(const std::string& expression);
// "Select Top 1 <list> <rest>" on SQL Server; on Oracle the select is the inner query and the
// row limit stands around it, so that the limit takes the first of the ordered rows.
std::string FirstRow(const std::string& selectList, const std::string& rest);
// The key of the serial's newest configuration row in the table (one "?" for the serial).
std::string NewestKeyOfSerial(const std::string& cfgTable, const std::string& serialColumn);

// A whole decimal number (an optional sign and digits only, within 32 bits); none otherwise.
std::optional<int32_t> WholeNumber(const std::string& text);
// A navigation step count: a positive whole number of digits (beyond 32 bits the largest
// one), 1 for an empty text; none for anything else (a sign, zero, other characters).
std::optional<int32_t> StepCount(const std::string& text);
// The date text behind a literal opening, when it reads as a date and time; none otherwise.
std::optional<std::string> DateOfLiteral(const std::string& literal);

platform::database::Parameter Int(int64_t value);
platform::database::Parameter Text(const std::string& value);
platform::database::Parameter Date(const std::string& dateText);

}  // namespace playbacksql

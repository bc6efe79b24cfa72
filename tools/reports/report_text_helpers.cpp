/*
 * Turns stored values into the wording of the reports and builds the values bound into their
 * statements. The text functions work on copies and keep nothing between calls, so they can be
 * used in any order. Looking up a server's name is the one operation here that reaches the
 * database: it opens a connection, tries a second statement when the first finds nothing, and
 * closes the connection again. Keys and dates are converted by the two parameter builders, which
 * other report code uses as well.
 */
#include "tools/reports/report_text_helpers.h"

#include <cstdlib>

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/reports/report_strings.h"
#include "tools/service/tools_sql_dialect.h"

namespace db = platform::database;

namespace {

struct BusName {
  const char* text;
  // Handed to LoadResourceText when the text beside it matches.
  int id;
};

// In the order they are compared; the English text of each id is its stored text except
// for "Unknown", shown as "(Empty)".
const BusName kBusNames[] = {
    {"Internal Drive Cage", 409}, {"External Drive Enclosure", 410}, {"Primary Bus", 400},
    {"Secondary Bus", 401},        {"Tertiary Bus", 402},            {"Compatability Bus", 403},
    {"Server Feature Bus", 404},   {"Primary Bus (Bus 0)", 405},     {"Internal Bus 1", 406},
    {"Internal Bus 2", 407},       {"Internal Bus 3", 408},          {"Slots 1-2 (Bus 2)", 413},
    {"Slots 3-4 (Bus 5)", 414},    {"Slots 3-6 (Bus 1)", 415},       {"Slots 1-2 (Bus 7)", 416},
    {"Slots 5-6 (Bus 6)", 417},    {"Slots 3-4 (Bus 10)", 418},      {"Slots 1-2", 419},
    {"Slots 3-4", 420},            {"Slots 5-6", 421},               {"Slot 7", 422},
    {"Slot 1 (Bus 3)", 423},       {"Slots 2-3 (Bus 6)", 424},       {"Slots 1-2 (Bus 10)", 425},
    {"Slots 3-4 (Bus 6)", 426},    {"Slots 5-6 (Bus 2)", 427},       {"Slots 1-2 (Bus 1)", 428},
    {"Slots 3-4 (Bus 2)", 429},    {"Slots 5-6 (Bus 3)", 430},       {"Slots 7-8 (Bus 4)", 431},
    {"Slot 9 (Bus 5)", 432},       {"Slots 10-11 (Bus 6)", 433},     {"Unknown", 411},
};

// Removes every piece from `open` up to the next ">", while both are found.
void RemovePieces(std::string& text, const char* open) {
  // Each pass erases one piece and searches again from the start; the text gets shorter every
  // time, so the loop ends.
  for (;;) {
    const size_t start = text.find(open);
    if (start == std::string::npos) return;
    const size_t end = text.find('>', start);
    if (end == std::string::npos) return;
    text.erase(start, end - start + 1);
  }
}

}  // namespace

std::string StripMessageMarkup(const std::string& text) {
  std::string result = text;
  // "<!=k=v>Text<!/k>" is "Text<!/k>" after the first call and "Text" after the second.
  RemovePieces(result, "<!=");
  RemovePieces(result, "<!/");
  return result;
}

std::string LocalizeBusName(const std::string& text) {
  // The comparison is exact, so a change of spelling, case or blanks in the table lets the stored
  // text through untranslated.
  for (const BusName& bus : kBusNames)
    if (text == bus.text) return LoadResourceText(bus.id);
  return text;
}

std::string ReplaceAll(const std::string& pattern, const std::string& text) {
  std::string result = text;
  // The loop reads pattern[0], so an empty pattern has to leave here; of a longer one only the
  // first character counts.
  if (pattern.empty()) return result;
  // The search resumes at the erased position because the next character has moved there;
  // otherwise the second of two neighbours would be missed.
  for (size_t at = result.find(pattern[0]); at != std::string::npos; at = result.find(pattern[0], at))
    result.erase(at, 1);
  return result;
}

std::string GetServerName(const std::string& deviceKey) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  const std::vector<db::Parameter> key{DeviceKeyParameter(deviceKey)};
  AdoRecordSet records = database.ExeGetRecordSet(
      "Select distinct(Server_Name) ServerName from server_cfg where TAV_Device_Key = ?", key);
  records.SetCacheSize(20);
  std::string name;
  if (!records.IsEOF()) {
    name = records.GetFieldValue("ServerName");
  } else {
    // Without a configuration row the name comes from the joined lists, and only if all three
    // tables have a matching row.
    records.Close();
    records = database.ExeGetRecordSet(
        "Select Server_Name from TAV_Monitored_Servers MS, TAV_Discovered_Servers DS, Latest_Static_Analysis SA "
        "where MS.TAV_Device_Key = ? And MS.Server_Serial = DS.Server_Serial and MS.Server_Serial = SA.Server_Serial",
        key);
    records.SetCacheSize(20);
    name = records.IsEOF() ? " " : records.GetFieldValue("Server_Name");
  }
  records.Close();
  database.CloseConnection();
  return name;
}

std::string ToDisplayDate(const std::string& text) {
  std::string date = text;
  // A quote marks the SQL literal form, whose opening must go before the fixed positions below
  // fit.
  if (date.find('\'') != std::string::npos) date = StripSqlDatePrefix(date);
  if (date == " " || date.size() < 19) return date;
  // "2004-03-09 15:07:42" has "15" at position 11, so it is shown as "03/09/2004 3:07:42 PM"; hour
  // 12 stays 12 and counts as PM.
  const int hour = std::atoi(date.substr(11, 2).c_str());
  const int shown = hour > 12 ? hour - 12 : hour;
  return date.substr(5, 2) + "/" + date.substr(8, 2) + "/" + date.substr(0, 4) + " " + std::to_string(shown) + ":" +
         date.substr(14, 2) + ":" + date.substr(17, 2) + (hour < 12 ? " AM" : " PM");
}

db::Parameter DeviceKeyParameter(const std::string& deviceKey) {
  // Reading stops at the first character that is no digit, and a text without a leading number
  // gives 0.
  return db::Parameter{db::Value::Integer(std::strtoll(deviceKey.c_str(), nullptr, 10))};
}

db::Parameter OpeningParameter(const std::string& opening) {
  return db::Parameter{db::Value::Date(StripSqlDatePrefix(opening))};
}

bool IsCalendarDay(const std::string& day) {
  std::string text = day;
  for (char& c : text)
    if (c == '-') c = '/';
  const size_t first = text.find('/');
  const size_t second = first == std::string::npos ? std::string::npos : text.find('/', first + 1);
  // Fewer than two separators cannot give three parts.
  if (second == std::string::npos) return false;
  // Accepts digits only, so a third separator left in the year part is refused too; the length
  // limit keeps atoi within range.
  auto number = [](const std::string& part, size_t maxDigits, int* out) {
    if (part.empty() || part.size() > maxDigits) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    *out = std::atoi(part.c_str());
    return true;
  };
  int month = 0, dayOfMonth = 0, year = 0;
  if (!number(text.substr(0, first), 2, &month) || !number(text.substr(first + 1, second - first - 1), 2, &dayOfMonth) ||
      !number(text.substr(second + 1), 4, &year))
    return false;
  // The month must be checked before it is used as an index into kDays.
  if (year < 1753 || month < 1 || month > 12 || dayOfMonth < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 02/29/2000 passes because 2000 divides by 400; 02/29/1900 fails because 1900 divides by 100
  // but not by 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = month == 2 && leap ? 29 : kDays[month - 1];
  return dayOfMonth <= days;
}

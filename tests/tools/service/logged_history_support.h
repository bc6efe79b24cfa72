// What the list, purge and handler tests share: the logged-history fixture loaded into a
// private installation's product catalog, a fixed "today" for the database server's
// clock, and a request handler called in-process with its answer collected as text.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/database/sql_translator.h"
#include "platform/web/kluv.h"
#include "tests/fakes/logged_history.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/temp_dir.h"

namespace toolstest {

inline bool LoadLoggedHistory() { return tavtest::LoadLoggedHistory(); }

// A local time of this machine as seconds since 1970.
inline std::time_t LocalInstant(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The fixture's current day: 03/12/2021, 10:00 local time.
class FixtureToday : public platform::clock::ScopedFixedTime {
 public:
  FixtureToday() : ScopedFixedTime(LocalInstant(2021, 3, 12, 10)) {}
};

inline int CollectAnswer(WebRequest* request, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list probe;
  va_copy(probe, args);
  const int n = std::vsnprintf(nullptr, 0, format, probe);
  va_end(probe);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  *static_cast<std::string*>(request->pContext) += text;
  return n;
}

// The handler's answer to one request; form is the query text of a GET or the posted text.
inline std::string Answer(RequestHandler handler, const std::string& method, const std::string& form) {
  std::string answer;
  const bool post = method != "GET";
  WebRequest request{method.c_str(), post ? "" : form.c_str(), post ? form.c_str() : "", &answer};
  handler(&request, CollectAnswer);
  return answer;
}

}  // namespace toolstest

#include "platform/locale/locale.h"

#include <charconv>
#include <clocale>
#include <cmath>

namespace platform::locale {

std::string FormatFixed(double x, int decimals) {
  if (decimals < 0) decimals = 0;
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

std::string CurrentName() {
  // Querying (null argument) does not change the locale and is safe to call.
  const char* name = std::setlocale(LC_NUMERIC, nullptr);
  return name != nullptr ? name : "C";
}

}  // namespace platform::locale

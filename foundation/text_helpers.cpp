#include "foundation/text_helpers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/clock/clock.h"
#include "platform/locale/locale.h"
#include "platform/registry/registry.h"

std::string GetExtensionBase() {
  return ReadRegistryString(HKEY_LOCAL_MACHINE_TEXT, kProductRegistryKey, "ExtensionBase");
}

std::string ReadRegistryString(const std::string& rootKey, const std::string& subKey,
                               const std::string& valueName) {
  auto value = platform::registry::ReadString(platform::registry::KeyPath(rootKey, subKey),
                                              valueName);
  if (!value || value->empty()) return " ";
  // A registry text ends at its first zero byte.
  std::string text = value->substr(0, value->find('\0'));
  // A value that begins with a zero byte passes the first test but is empty after the cut, hence
  // this second one.
  return text.empty() ? " " : text;
}

std::string TrimRight(std::string& text) {
  size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  text.erase(end);
  return text;
}

void RemoveBlanks(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  text.swap(out);
}

int64_t RoundHalfUp(double x) {
  // NaN and both limits must be dealt with before the cast, since converting a double that doesn't
  // fit the integer type is undefined behaviour.
  if (std::isnan(x)) return 0;
  // 2^63 as a double; anything at or beyond it cannot be held.
  constexpr double kLimit = 9223372036854775808.0;
  if (x >= kLimit) return std::numeric_limits<int64_t>::max();
  if (x <= -kLimit) return std::numeric_limits<int64_t>::min();
  int64_t t = static_cast<int64_t>(x);
  if (x - static_cast<double>(t) >= 0.5 && t < std::numeric_limits<int64_t>::max()) return t + 1;
  return t;
}

double RoundToDecimals(double x, int32_t n) {
  if (x == 0 || std::isnan(x)) return 0;
  if (n <= 0) return static_cast<double>(RoundHalfUp(x));
  static const double kScale[] = {1, 10, 100, 1000, 10000};
  static const double kBack[] = {1, 0.1, 0.01, 0.001, 0.0001};
  // Keeps n inside the two tables, whose last index is 4.
  if (n > 4) return 0;
  // For 1.23456 and n = 3, 1234.56 rounds to 1235 and is scaled back to 1.235.
  return static_cast<double>(RoundHalfUp(x * kScale[n])) * kBack[n];
}

std::string FormatNumber(double x) {
  // Written as a negated comparison so that NaN, which fails every ordering test, also ends here.
  if (!(x >= 0.0001)) return "0";
  std::string text;
  // The range is chosen from the unrounded value, so 9.9996 still gets three decimals and comes
  // out as "10.000".
  if (x < 1) text = platform::locale::FormatFixed(RoundToDecimals(x, 4), 4);
  else if (x < 10) text = platform::locale::FormatFixed(RoundToDecimals(x, 3), 3);
  else if (x < 100) text = platform::locale::FormatFixed(RoundToDecimals(x, 2), 2);
  else if (x < 1000) text = platform::locale::FormatFixed(RoundToDecimals(x, 1), 1);
  else text = std::to_string(RoundHalfUp(x));
  return text.empty() ? "0" : text;
}

std::string IntToText(int32_t i) { return std::to_string(i); }

std::string IntToTwoDigitText(int32_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", i);
  return buf;
}

std::string IntToThreeDigitText(int32_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", i);
  return buf;
}

int64_t ParseDigits(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Tested before multiplying, so the sum below can't overflow: 9223372036854775807 passes, but
    // with a last digit of 8 the result is 0.
    if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string GetTimestampText(std::time_t t, std::string& iso) {
  // Both texts are written from this one conversion, so they always name the same second.
  std::tm tm = platform::clock::LocalTime(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  iso = buf;
  std::snprintf(buf, sizeof buf, "%02d/%02d/%d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string GetTimestampText(std::string& iso) { return GetTimestampText(GetTimeNow(), iso); }

std::string Utf16ToUtf8(const char16_t* source) {
  std::string out;
  if (source == nullptr) return out;
  for (const char16_t* p = source; *p != 0; ++p) {
    uint32_t u = *p;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0
      // 9F 98 80. Looking at p[1] stays within the text, because after the last unit it finds the
      // closing zero.
      uint32_t c = 0x10000 + ((u & 0x3FF) << 10) + (p[1] & 0x3FF);
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
      // The pair used two units, so the second is skipped here.
      ++p;
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& source) { return Utf16ToUtf8(source.c_str()); }

std::time_t GetTimeNow() { return platform::clock::Now(); }

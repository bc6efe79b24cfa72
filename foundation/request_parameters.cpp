/*
 * Turns the raw parameter text of a request into decoded name and value pairs, once, in the
 * constructor; the lookups then scan that list in its order of arrival. Numbers stay text until
 * ParamToInt is called on a value.
 */
#include "foundation/request_parameters.h"

#include <cctype>
#include <climits>

namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

// The high digit counts sixteen: '4' and '1' give 4 * 16 + 1 = 65, the letter "A".
unsigned char HexPairToByte(char high, char low) {
  return static_cast<unsigned char>((HexValue(high) * 16 + HexValue(low)) % 256);
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
      unsigned char byte = HexPairToByte(text[i + 1], text[i + 2]);
      if (byte != 0) out += static_cast<char>(byte);
      // Skips the two digits just used; the loop's own step passes the "%". The result is not
      // decoded again, so "%2541" ends as "%41".
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

DecodedQuery::DecodedQuery(const std::string& text) {
  size_t start = 0;
  // The last piece ends at the text's size, which puts start one past it and ends the loop. Empty
  // pieces are dropped: "a=1&&b" gives ("a", "1") and ("b", "").
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      if (eq == std::string::npos)
        m_vPairs.emplace_back(UrlDecode(piece), std::string());
      else
        m_vPairs.emplace_back(UrlDecode(piece.substr(0, eq)), UrlDecode(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
}

std::string DecodedQuery::GetParam(const std::string& name) const {
  for (const auto& [n, v] : m_vPairs)
    if (n == name) return v;
  return "";
}

std::vector<std::string> DecodedQuery::GetParamValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : m_vPairs)
    if (n == name && !v.empty()) values.push_back(v);
  return values;
}

bool DecodedQuery::HasParam(const std::string& name) const {
  for (const auto& pair : m_vPairs)
    if (pair.first == name) return true;
  return false;
}

int ParamToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Held one above INT_MAX, so that a long run of digits cannot overflow and "-2147483648" still
    // comes out exactly; without a sign the same digits are cut to 2147483647 below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<int>(value);
}

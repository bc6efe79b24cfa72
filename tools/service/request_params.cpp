/*
 * Turns a posted text into name/value pairs that handlers then look up by name. Parse cuts at the
 * raw "=" and "&" before it decodes a value, so an encoded "%26" stays inside its value instead of
 * ending it.
 */
#include "tools/service/request_params.h"

#include <strings.h>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void UrlDecodeInPlace(std::string& text) {
  // Blanks are made before the percent pass, so a "+" decoded from "%2B" survives.
  for (char& c : text)
    if (c == '+') c = ' ';
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // For "%41", i is 0 and 2 < 3 holds, so an escape at the very end still decodes; "%4" is
    // copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      char byte = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      if (byte == '\0') break;
      out += byte;
      i += 2;
    } else {
      out += text[i];
    }
  }
  text.swap(out);
}

void RequestParams::Parse(const std::string& text) {
  m_vPairs.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eq = text.find('=', pos);
    if (eq == std::string::npos || eq == pos) break;
    size_t start = eq + 1;
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.find('\n', start);
    bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string value = text.substr(start, end - start);
    UrlDecodeInPlace(value);
    m_vPairs.emplace_back(text.substr(pos, eq - pos), std::move(value));
    if (last) break;
    pos = end + 1;
  }
}

std::string RequestParams::Get(const std::string& name) const {
  for (const auto& [key, value] : m_vPairs)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return "";
}

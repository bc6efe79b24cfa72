/*
 * One loop serves both escapers: a character with a short escape is written at once, other control
 * characters become hex escapes, and the rest is copied. The flag adds the single quote and "<"
 * for page text.
 */
#include "foundation/js_escape.h"

#include <cstdio>

namespace {

std::string Escape(const std::string& text, bool forPages) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes above 0x7F are not negative and taken for control characters
    // below.
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\'':
        // Leaves only the switch, so the character is copied unchanged at the loop's end.
        if (!forPages) break;
        out += "\\'";
        continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '<':
        if (!forPages) break;
        out += "\\x3C";
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line in older script engines.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips two bytes of the sequence; the loop's own step passes the third.
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string JsEscape(const std::string& text) { return Escape(text, true); }

std::string JsArgumentEscape(const std::string& text) { return Escape(text, false); }

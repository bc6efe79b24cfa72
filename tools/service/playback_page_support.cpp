/*
 * Reduces request text to plain numbers and writes script assignments through the handler's
 * PageWriter. LeadingNumberText and NodeSequence both build on LeadingNumber and share its limits,
 * while LeadingDecimalText works on the text alone and has no range limit.
 */
#include "tools/service/playback_page_support.h"

#include <strings.h>

#include <limits>

#include "foundation/js_escape.h"

namespace playbackpage {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

RequestParams PlaybackParams(const WebRequest* request) {
  const char* posted = request->pszPostData ? request->pszPostData : "";
  if (*posted == '\0' && request->pszQueryString) return RequestParams(request->pszQueryString);
  return RequestParams(posted);
}

bool MethodIs(const WebRequest* request, const char* method) {
  return request->pszMethod && strcasecmp(request->pszMethod, method) == 0;
}

// "12ab" gives 12, "-5" and "2147483648" give 0. The range test after each digit keeps the 64-bit
// value from overflowing, however long the text is.
int32_t LeadingNumber(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) break;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return 0;
  }
  return static_cast<int32_t>(value);
}

std::string LeadingNumberText(const std::string& text) { return std::to_string(LeadingNumber(text)); }

// "4" gives 5; 2147483647 gives 1, because adding one would overflow.
int32_t NodeSequence(const std::string& position) {
  const int32_t n = LeadingNumber(position);
  return n < std::numeric_limits<int32_t>::max() ? n + 1 : 1;
}

std::string LeadingDecimalText(const std::string& text) {
  size_t end = 0;
  while (end < text.size() && IsDigit(text[end])) ++end;
  if (end == 0) return "0";
  // The point is kept only when a digit follows: "12.5x" gives "12.5", "12." gives "12".
  if (end + 1 < text.size() && text[end] == '.' && IsDigit(text[end + 1])) {
    ++end;
    while (end < text.size() && IsDigit(text[end])) ++end;
  }
  return text.substr(0, end);
}

void WriteQuoted(WebRequest* request, PageWriter write, const char* format, const std::string& text) {
  write(request, format, JsEscape(text).c_str());
}

void WriteMessage(WebRequest* request, PageWriter write, const char* message) {
  write(request, "msg='%s';\n", message);
}

// A lone entry is escaped as one quoted string, but array entries go in unquoted as the arguments
// of TreeStatus, so each must already be a script argument list.
void WriteTreeStatus(WebRequest* request, PageWriter write, const std::vector<std::string>& entries) {
  if (entries.size() == 1) {
    WriteQuoted(request, write, "TreeString='%s';\n", entries[0]);
    return;
  }
  if (entries.size() < 2) return;
  for (size_t i = 0; i < entries.size(); ++i)
    write(request, "TreeArray[%d] = new TreeStatus(%s);\n", static_cast<int>(i), entries[i].c_str());
}

}  // namespace playbackpage

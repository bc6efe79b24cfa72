// The printf-like writer a request-tag handler answers through: every call appends to the
// answer of that one request, in call order. Lives for one request, on the request's thread.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace platform::web {

class TagWriter {
 public:
  explicit TagWriter(std::string& answer) : m_sAnswer(answer) {}
  // Appends the formatted text; returns the number of bytes appended.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int VPrintf(const char* format, va_list args);
  void Write(std::string_view text) { m_sAnswer.append(text); }
  // The answer cannot be made now for want of a resource (a catalog that would not open for
  // want of descriptors): the request is answered 503 with Retry-After, whatever was written.
  void Unavailable() { m_bUnavailable = true; }
  bool IsUnavailable() const { return m_bUnavailable; }

 private:
  std::string& m_sAnswer;
  bool m_bUnavailable = false;
};

}  // namespace platform::web

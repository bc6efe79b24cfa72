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

 private:
  std::string& m_sAnswer;
};

}  // namespace platform::web

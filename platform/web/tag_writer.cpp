/*
 * Formats printf-style text onto the end of the request's answer, measuring first, then writing.
 */
#include "platform/web/tag_writer.h"

#include <cstdio>

namespace platform::web {

int TagWriter::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = VPrintf(format, args);
  va_end(args);
  return n;
}

int TagWriter::VPrintf(const char* format, va_list args) {
  if (format == nullptr) return 0;
  va_list probe;
  // Measuring uses up its list, so it gets a copy.
  va_copy(probe, args);
  int n = std::vsnprintf(nullptr, 0, format, probe);
  va_end(probe);
  if (n <= 0) return 0;
  size_t at = m_sAnswer.size();
  // The extra byte takes vsnprintf's NUL and is cut off below: "ab" adds 3, keeps 2.
  m_sAnswer.resize(at + static_cast<size_t>(n) + 1);
  std::vsnprintf(m_sAnswer.data() + at, static_cast<size_t>(n) + 1, format, args);
  m_sAnswer.resize(at + static_cast<size_t>(n));
  return n;
}

}  // namespace platform::web

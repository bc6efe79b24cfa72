// How often a piece of text stands in a longer one (overlapping matches counted), for tests
// that check how many rows, lines or statements an output holds. Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace tavtest {

inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace tavtest

/*
 * Rewrites system path texts character by character, without looking at the disk; Join runs its
 * base through Native first.
 */
#include "platform/paths/paths.h"

namespace platform::paths {

// Base "C:\a\" with rest "\htm\" gives "C:/a", then "C:/a/htm", then the kept separator:
// "C:/a/htm/". An empty base gives a path from the root.
std::string Join(const std::string& base, const std::string& rest) {
  std::string out = Native(base);
  bool trailing = !rest.empty() && (rest.back() == '\\' || rest.back() == '/');
  std::string part;
  auto flush = [&] {
    if (part.empty()) return;
    if (out.empty() || out.back() != '/') out += '/';
    out += part;
    part.clear();
  };
  for (char c : rest) {
    if (c == '\\' || c == '/') flush();
    else part += c;
  }
  flush();
  if (trailing && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

std::string Native(const std::string& systemPath) {
  std::string out;
  for (char c : systemPath) {
    char d = (c == '\\') ? '/' : c;
    if (d == '/' && !out.empty() && out.back() == '/') continue;
    out += d;
  }
  // The base folder keeps no trailing separator of its own (callers add theirs).
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace platform::paths

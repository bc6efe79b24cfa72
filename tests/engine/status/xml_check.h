// Checks of an XML text with xmllint (Debian libxml2-utils), as an outside reader sees it:
// whether the text is well-formed, and the string value of an XPath. Any test thread.
#pragma once

#include <cstdio>
#include <string>

#include "tests/fakes/temp_dir.h"

namespace tavtest {

namespace detail {
// Runs xmllint with the arguments on a copy of the text; its standard output, and through
// `status` its exit status.
inline std::string RunXmllint(const std::string& arguments, const std::string& xml, int* status) {
  TempDir dir;
  const std::string file = dir.Write("event.xml", xml);
  std::string command = "xmllint " + arguments + " '" + file + "' 2>/dev/null";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  *status = pclose(pipe);
  return output;
}
}  // namespace detail

inline bool IsWellFormedXml(const std::string& xml) {
  int status = 0;
  detail::RunXmllint("--noout", xml, &status);
  return status == 0;
}

// The string value of `xpath` (which must hold no apostrophe).
inline std::string XPathText(const std::string& xml, const std::string& xpath) {
  int status = 0;
  std::string text = detail::RunXmllint("--xpath 'string(" + xpath + ")'", xml, &status);
  if (!text.empty() && text.back() == '\n') text.pop_back();  // xmllint ends its answer with one
  return text;
}

}  // namespace tavtest

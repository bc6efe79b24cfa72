// The one escaper for texts put between quotes in an answer line or a tree-file line:
// the result is safe inside a single- or double-quoted JavaScript string and inside an
// HTML script block. Pure; any thread.
#pragma once

#include <string>

// Escapes backslash, both quotes, control characters, U+2028/U+2029 and "<".
std::string JsEscape(const std::string& text);

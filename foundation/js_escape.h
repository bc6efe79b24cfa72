// The one escaper for texts put between quotes in an answer line or a tree-file line:
// the result is safe inside a single- or double-quoted JavaScript string and inside an
// HTML script block. Pure; any thread.
#pragma once

#include <string>

// Escapes backslash, both quotes, control characters, U+2028/U+2029 and "<".
std::string JsEscape(const std::string& text);

// Escapes only what keeps a double-quoted argument valid: backslash, double quote, control
// characters and U+2028/U+2029. Tree-file lines use it: the file's readers (the tree page,
// playback, reports) keep the message markup's "<" as written.
std::string JsArgumentEscape(const std::string& text);

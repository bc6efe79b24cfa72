// Trimming of set-up texts (host names, tool output, settings values). White space is what
// the C library's isspace gives: blank, tab, line feed, vertical tab, form feed, carriage
// return. Pure; any thread.
#pragma once

#include <string>

namespace setup {

// Removes white space from the end of the text.
void TrimRight(std::string& text);
// Removes every white-space character wherever it stands.
void StripSpaces(std::string& text);

}  // namespace setup

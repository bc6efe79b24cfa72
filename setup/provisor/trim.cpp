/*
 * Removes white space from a string in place, one byte at a time.
 */
#include "setup/provisor/trim.h"

#include <algorithm>
#include <cctype>

namespace setup {

namespace {

// isspace is undefined for negative values, hence the cast.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void TrimRight(std::string& text) {
  while (!text.empty() && IsSpace(text.back())) text.pop_back();
}

void StripSpaces(std::string& text) { text.erase(std::remove_if(text.begin(), text.end(), IsSpace), text.end()); }

}  // namespace setup

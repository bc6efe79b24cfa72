// Splits a command text that the system builds for the Windows command processor into its
// words, by the rules Windows programs use to read their command line. Pure; any thread.
#pragma once

#include <string>
#include <vector>

namespace platform::process {

// The first word is the program: everything up to the first blank or tab, or, when it
// begins with a double quote, everything up to the next double quote (no escapes).
// Later words are separated by blanks and tabs outside quotes; 2n backslashes before a
// double quote give n backslashes and the quote opens or closes a quoted part, 2n+1
// give n backslashes and a literal quote; backslashes elsewhere are literal; inside a
// quoted part a doubled quote gives one literal quote. An empty text gives no word.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace platform::process

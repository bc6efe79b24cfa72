// The one quoting helper for texts put into SQL statements as literals: single-quoted, each
// inner single quote doubled. Values from outside that are not bound parameters go through
// it. Pure; any thread.
#pragma once

#include <string>

std::string SqlText(const std::string& text);

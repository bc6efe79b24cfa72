// Locale-independent number texts: the process stays in the "C" locale and numbers are
// printed with "." whatever the environment says; setlocale is never called after start.
// Pure functions; any thread.
#pragma once

#include <string>

namespace platform::locale {

// x printed with exactly `decimals` digits after ".", like "%.*f" in the C locale.
std::string FormatFixed(double x, int decimals);
// The locale name the process runs with (for the start-up log line).
std::string CurrentName();

}  // namespace platform::locale

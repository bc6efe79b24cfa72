// Values an installer could be handed that would change a tool's command line, a script or
// a settings line if they went in as they stand; shared by the set-up libraries' tests.
#pragma once

namespace tavtest {

struct HostileValue {
  const char* what;
  const char* text;     // "%C" stands for the catalog folder
  bool refusedAsPath;   // a folder or file argument refuses it too (the others are sound paths)
};

inline constexpr HostileValue kHostileValues[] = {
    {"a quote and options after it", "TAV_V3_0\" -dmaster -Q\"drop database DVKOR", true},
    {"a quote and an output file", "localhost\" -o\"%C/DVKOR.sqlite", true},
    {"a semicolon and a statement", "TAVQ; drop database DVKOR", false},
    {"a line break and a line", "TAV\nDriver=/tmp/evil.so", true},
    {"a backtick", "TAV`touch evil`", false},
    {"a command substitution", "TAV$(touch evil)", false},
    {"a leading dash", "-dmaster", false},
    {"a path with ..", "../DVKOR", false},
    // Before the quote that closes it on a command line, a backslash makes that quote part
    // of the word: the next option would be swallowed into the value.
    {"a trailing backslash", "TAV_V3_0\\", true},
    {"a folder ending in a backslash", "/srv/tav logs\\", true},
    {"two trailing backslashes", "TAVQ\\\\", true},
};

}  // namespace tavtest

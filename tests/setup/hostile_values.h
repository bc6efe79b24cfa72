// Values an installer could be handed that would change a tool's command line, a script or
// a settings line if they went in as they stand; shared by the set-up libraries' tests.
#pragma once

namespace tavtest {

struct HostileValue {
  const char* what;
  const char* text;  // "%C" stands for the catalog folder
};

inline constexpr HostileValue kHostileValues[] = {
    {"a quote and options after it", "TAV_V3_0\" -dmaster -Q\"drop database DVKOR"},
    {"a quote and an output file", "localhost\" -o\"%C/DVKOR.sqlite"},
    {"a semicolon and a statement", "TAVQ; drop database DVKOR"},
    {"a line break and a line", "TAV\nDriver=/tmp/evil.so"},
    {"a backtick", "TAV`touch evil`"},
    {"a command substitution", "TAV$(touch evil)"},
    {"a leading dash", "-dmaster"},
    {"a path with ..", "../DVKOR"},
};

}  // namespace tavtest

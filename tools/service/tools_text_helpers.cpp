/*
 * Cuts a segment out of a node key, and scales graphs by two table lookups: the maximum selects a
 * factor, which after capping selects its text.
 */
#include "tools/service/tools_text_helpers.h"

namespace {

struct Decade {
  double upTo;  // the maximum's upper bound, inclusive
  double factor;
};

// Above the previous bound up to this one; the first row starts at 0.00005 inclusive.
constexpr Decade kDecades[] = {
    {0.001, 100000},  {0.01, 10000},      {0.1, 1000},         {1, 100},           {10, 10},
    {100, 1},         {1000, 0.1},        {10000, 0.01},       {100000, 0.001},    {1e6, 0.0001},
    {1e7, 0.00001},   {1e8, 0.000001},    {1e9, 0.0000001},    {1e10, 0.00000001}, {1e11, 0.000000001},
};

struct FactorText {
  double factor;
  const char* text;
};

// Searched by exact equality, so each factor in kDecades needs the same literal here, or the
// result becomes "?".
constexpr FactorText kTexts[] = {
    {1, "1"},           {10, "10"},           {100, "100"},           {1000, "1000"},
    {10000, "10000"},   {100000, "100000"},   {0.1, "0.1"},           {0.01, "0.01"},
    {0.001, "0.001"},   {0.0001, "0.0001"},   {0.00001, "0.00001"},   {0.000001, "0.000001"},
    {0.0000001, "0.0000001"}, {0.00000001, "0.00000001"}, {0.000000001, "0.000000001"},
};

}  // namespace

std::string GetNodeKeySegment(const std::string& nodeKey) {
  size_t last = nodeKey.rfind('-');
  // Without the test for 0, last - 1 would wrap round to npos and "-1" would give "1" instead of
  // the whole key.
  if (last == std::string::npos || last == 0) return nodeKey;
  size_t before = nodeKey.rfind('-', last - 1);
  if (before == std::string::npos) return nodeKey;
  return nodeKey.substr(before + 1, last - before - 1);
}

std::string GetGraphScaleFactor(double maximum, double cap) {
  double factor = 1;
  if (maximum >= 0.00005) {  // false for a NaN too
    // The first fitting row wins, so the bounds must ascend: 250 stops at 1000 and takes 0.1,
    // giving 25.
    for (const auto& d : kDecades) {
      if (maximum <= d.upTo) {
        factor = d.factor;
        break;
      }
    }
  }
  if (cap != 0 && factor > cap) factor = cap;
  for (const auto& t : kTexts)
    if (t.factor == factor) return t.text;
  return "?";
}

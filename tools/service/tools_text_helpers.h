// Two small text helpers of the Tools device pages and graphs. Pure functions; any thread.
#pragma once

#include <string>

// The text between the last two "-" of a node key (the kind code of "Server-NA-1" is "NA");
// the whole key when it holds fewer than two "-".
std::string GetNodeKeySegment(const std::string& nodeKey);

// The decimal factor that brings a graph's maximum into the range above 10 up to 100
// ("1" for a maximum below 0.00005, above 10^11 or not a number), lowered to the cap when
// the cap is not 0 and smaller; as one of the texts "0.000000001" ... "100000", or "?" for a
// cap that is none of those values.
std::string GetGraphScaleFactor(double maximum, double cap);

/*
 * Cuts a stored item list into entries by blanking delimiters in its own copy of the text; both
 * public readers share one scan and differ only in whether the quotes go too.
 */
#include "tools/playback/item_lists.h"

namespace {

std::vector<std::string> Split(const std::string& marker, std::string text, bool blankQuotes) {
  std::vector<std::string> entries;
  // An empty marker would match at every position.
  if (marker.empty()) return entries;
  size_t from = 0;
  for (;;) {
    const size_t p = text.find(marker, from);
    if (p == std::string::npos) break;
    text[p] = ' ';
    if (blankQuotes && p + 1 < text.size()) text[p + 1] = ' ';
    const size_t q = text.find('|', p + 1);
    // An item without its end marker yields no entry.
    if (q == std::string::npos) break;
    text[q] = ' ';
    if (blankQuotes && q > 0) text[q - 1] = ' ';
    entries.push_back(text.substr(p, q - p + 1));
    from = p + 1;
  }
  return entries;
}

}  // namespace

std::vector<std::string> SplitItemList(const std::string& marker, std::string text) {
  return Split(marker, std::move(text), true);
}

std::vector<std::string> SplitItemListText(const std::string& marker, std::string text) {
  return Split(marker, std::move(text), false);
}

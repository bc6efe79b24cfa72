#include "tools/playback/item_list_text.h"

#include "foundation/text_helpers.h"

namespace {

std::vector<std::string> SplitItems(const std::string& marker, const std::string& text, bool blankQuotes) {
  std::vector<std::string> items;
  if (marker.empty()) return items;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(marker, start);
    // Only a marker where an item begins, followed by the item's opening quote.
    while (p != std::string::npos &&
           !((p == 0 || text[p - 1] == '|') && p + marker.size() < text.size() && text[p + marker.size()] == '"'))
      p = text.find(marker, p + 1);
    if (p == std::string::npos) break;
    const size_t q = text.find('|', p + 1);
    if (q == std::string::npos) break;
    std::string item = text.substr(p, q - p + 1);
    item[0] = ' ';
    item.back() = ' ';
    if (blankQuotes) {
      item[1] = ' ';
      if (item.size() >= 3) item[item.size() - 2] = ' ';
    }
    items.push_back(item);
    start = q + 1;
  }
  return items;
}

}  // namespace

std::vector<std::string> SplitItemList(std::string marker, std::string text) { return SplitItems(marker, text, true); }

std::vector<std::string> SplitItemListText(std::string marker, std::string text) {
  return SplitItems(marker, text, false);
}

std::vector<std::string> SplitText(std::string separator, std::string text) {
  std::vector<std::string> parts;
  if (separator.empty()) return {text};
  size_t start = 0;
  for (size_t p; (p = text.find(separator, start)) != std::string::npos; start = p + separator.size())
    parts.push_back(text.substr(start, p - start));
  parts.push_back(text.substr(start));
  return parts;
}

std::string UpgradeConfigTreeLine(std::string line) {
  const std::string given = line;
  if (!line.empty()) {
    if (line.back() == '\n') line.pop_back();
    if (!line.empty()) TrimRight(line);
  }
  // Each first blank of a pair of blanks separates two fields.
  size_t fieldsEnd = 0;
  for (size_t p = 0; p + 1 < line.size(); ++p) {
    if (line[p] == ' ' && line[p + 1] == ' ') {
      line[p] = ',';
      fieldsEnd = p + 1;
    }
  }
  const bool logicalDrive = line.find("LogicalDrive", fieldsEnd) != std::string::npos;
  if (line.size() < fieldsEnd + 3) return given;
  line[fieldsEnd + 1] = ' ';
  if (logicalDrive) line.insert(fieldsEnd + 2, "-1,");
  else line.insert(fieldsEnd + 3, ",");
  for (const char* status : {", 0 ", ", 4 "}) {
    const size_t at = line.find(status);
    if (at != std::string::npos) line[at + 3] = ',';
  }
  line.back() = ' ';
  return line;
}

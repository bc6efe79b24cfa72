#include "tools/playback/item_list_text.h"

#include "foundation/text_helpers.h"

namespace {

// The "|" that ends the item whose text starts at `from`: the first closing quote followed
// by "|" where the list ends or the next item begins, so that a "|" or a quote inside a
// name stays in the item; without such a place, the first closing quote followed by "|".
size_t ItemEnd(const std::string& marker, const std::string& text, size_t from) {
  size_t first = std::string::npos;
  for (size_t at = text.find("\"|", from); at != std::string::npos; at = text.find("\"|", at + 1)) {
    const size_t bar = at + 1;
    if (first == std::string::npos) first = bar;
    const size_t next = bar + 1;
    if (next == text.size() || text.compare(next, marker.size() + 1, marker + "\"") == 0) return bar;
  }
  return first;
}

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
    const size_t q = ItemEnd(marker, text, p + marker.size() + 1);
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

/*
 * Gathers characters into lines without a length limit and sets the caller's text only after
 * reading ends.
 */
#include "foundation/tree_file_text.h"

#include <cstdio>

bool ReadTreeFileText(const std::string& path, std::string& text) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::string result;
  std::string line;
  auto flush = [&]() {
    if (line.empty()) return;
    line.back() = ' ';
    result += line;
    result += '\n';
    line.clear();
  };
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') flush();
  }
  // Writes a last line that had no line feed: "ab" becomes "a \n". After a terminated line there
  // is nothing left to write.
  flush();
  std::fclose(file);
  text = result;
  return true;
}

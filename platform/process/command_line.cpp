#include "platform/process/command_line.h"

namespace platform::process {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  size_t i = 0;
  const size_t n = commandLine.size();
  while (i < n && IsBlank(commandLine[i])) ++i;
  if (i == n) return words;

  // The program name knows no escapes: a quoted one ends at the next quote.
  std::string program;
  if (commandLine[i] == '"') {
    ++i;
    while (i < n && commandLine[i] != '"') program += commandLine[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !IsBlank(commandLine[i])) program += commandLine[i++];
  }
  words.push_back(program);

  while (i < n && IsBlank(commandLine[i])) ++i;
  if (i == n) return words;

  std::string word;
  bool inWord = true;
  int quotes = 0;         // quote state: 0 outside, 1 inside, 2 just closed after a doubled quote
  size_t backslashes = 0;
  while (i < n) {
    char c = commandLine[i];
    if (IsBlank(c) && quotes == 0) {
      words.push_back(word);
      word.clear();
      backslashes = 0;
      while (i < n && IsBlank(commandLine[i])) ++i;
      inWord = i < n;
      continue;
    }
    if (c == '\\') {
      word += c;
      ++backslashes;
      ++i;
      continue;
    }
    if (c == '"') {
      if (backslashes % 2 == 0) {
        word.resize(word.size() - backslashes / 2);
        ++quotes;
      } else {
        word.resize(word.size() - backslashes / 2 - 1);
        word += '"';
      }
      ++i;
      backslashes = 0;
      // A run of quotes: every third one (counting the quote state) is a literal quote.
      while (i < n && commandLine[i] == '"') {
        if (++quotes == 3) {
          word += '"';
          quotes = 0;
        }
        ++i;
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    word += c;
    backslashes = 0;
    ++i;
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace platform::process

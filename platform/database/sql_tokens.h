// First stage of translating a statement: takes its text and gives its tokens (words, quoted
// names, string literals, numbers, parameters, punctuation), each with the white space and
// comments before it, and the text helpers the later stages share. Internal to the SQL
// translator; free functions, reentrant.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform::database::translation {

enum class Kind { Word, Quoted, String, Number, Param, Punct };

struct Token {
  Kind kind = Kind::Punct;
  std::string raw;     // as written
  std::string out;     // what is emitted
  std::string space;   // white space and comments before it
  std::string before;  // emitted before `out`
  std::string after;   // emitted after `out`
  bool changed = false;   // rewritten in a way that changes the expression's text
  bool dropped = false;
  bool isDate = false;    // a date literal or the current time
  int depth = 0;          // parentheses around it; "(" and ")" count as outside
  int match = -1;         // the matching parenthesis
};

std::string Upper(std::string_view s);

// ASCII letters fold to upper case; the C locale is never changed after start, so this is
// what toupper does, without a call per character.
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

inline bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

std::string QuoteLiteral(std::string_view s);
std::string QuoteIdent(std::string_view s);
// The text of a string literal token ('...' with '' doubled).
std::string Unquote(std::string_view lit);

// The tokens of `s`; the white space and comments after the last one go to *pTail.
std::vector<Token> Tokenize(std::string_view s, std::string* pTail);

const std::unordered_set<std::string>& Keywords();
bool IsKeyword(const Token& t);

}  // namespace platform::database::translation

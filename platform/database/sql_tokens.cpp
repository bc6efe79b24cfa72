// Lexing: takes a statement's text, gives its tokens and the white space around them.
#include "platform/database/sql_tokens.h"

namespace platform::database::translation {

std::string Upper(std::string_view s) {
  std::string u(s);
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Makes the form Unquote reads back: each quote inside is doubled, so it's becomes 'it''s'.
std::string QuoteLiteral(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

// Doubles each inner double quote, so a"b becomes "a""b" and the name cannot end early.
std::string QuoteIdent(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    q += c;
    if (c == '"') q += '"';
  }
  return q + "\"";
}

// The text of a string literal token ('...' with '' doubled).
std::string Unquote(std::string_view lit) {
  std::string s;
  // The loop below skips the first and last characters as the quotes, so the text must begin with
  // its quote: for an N'...' token that is out, not raw.
  if (lit.size() < 2) return s;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    s += lit[i];
    if (lit[i] == '\'' && lit[i + 1] == '\'') ++i;
  }
  return s;
}

// Each pass either adds to the pending white space or emits one token. No character is lost: every
// token's space and raw in order, then *pTail, give back the input exactly. The depth and match
// fields keep their defaults here.
std::vector<Token> Tokenize(std::string_view s, std::string* pTail) {
  std::vector<Token> v;
  std::string space;
  size_t i = 0, n = s.size();
  while (i < n) {
    char c = s[i];
    char next = i + 1 < n ? s[i + 1] : '\0';
    if (std::isspace(static_cast<unsigned char>(c))) {
      space += c;
      ++i;
      continue;
    }
    if (c == '-' && next == '-') {
      while (i < n && s[i] != '\n') space += s[i++];
      continue;
    }
    if (c == '/' && next == '*') {
      size_t e = s.find("*/", i + 2);
      // A comment that is never closed runs to the end of the text.
      e = e == std::string_view::npos ? n : e + 2;
      space.append(s.substr(i, e - i));
      i = e;
      continue;
    }
    Token t;
    t.space = std::move(space);
    space.clear();
    size_t start = i;
    // Tested before the word branch, which would otherwise take the N as a name of its own. Since
    // start stays on the N, raw keeps the prefix while out drops it.
    bool national = (c == 'N' || c == 'n') && next == '\'';
    if (national) ++i, c = '\'';
    if (c == '\'') {
      t.kind = Kind::String;
      ++i;
      while (i < n) {
        if (s[i] == '\'') {
          // A doubled quote is part of the literal, so both are stepped over; raw keeps them
          // doubled.
          if (i + 1 < n && s[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      t.raw = std::string(s.substr(start, i - start));
      t.out = national ? t.raw.substr(1) : t.raw;
    } else if (c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      t.kind = Kind::Quoted;
      ++i;
      std::string name;
      while (i < n) {
        if (s[i] == close) {
          if (close != ']' && i + 1 < n && s[i + 1] == close) {
            name += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        name += s[i++];
      }
      t.raw = std::string(s.substr(start, i - start));
      // Whatever the quoting style, out is in double quotes: [Order Details] becomes "Order
      // Details".
      t.out = QuoteIdent(name);
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && std::isdigit(static_cast<unsigned char>(next)))) {
      t.kind = Kind::Number;
      if (c == '0' && (next == 'x' || next == 'X')) {
        i += 2;
        while (i < n && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
      } else {
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i < n && s[i] == '.') {
          ++i;
          while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
        if (i < n && (s[i] == 'e' || s[i] == 'E')) {
          // Looks ahead before taking the exponent: 2.5E-3 is one token, but in 1e+x no digit
          // follows the sign, so the number ends at 1 and e starts a word.
          size_t k = i + 1;
          if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
          if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
            i = k;
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
          }
        }
      }
      t.raw = std::string(s.substr(start, i - start));
      t.out = t.raw;
    } else if (IsWordChar(static_cast<unsigned char>(c))) {
      t.kind = Kind::Word;
      while (i < n && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
      t.raw = std::string(s.substr(start, i - start));
      t.out = t.raw;
    } else {
      t.kind = c == '?' ? Kind::Param : Kind::Punct;
      size_t len = 1;
      // Keeps <= from splitting into < and =. At the end of the text next is '\0', which matches
      // no pair, so the length stays 1.
      static const char* kTwo[] = {"<=", ">=", "<>", "!=", "||", "==", "<<", ">>"};
      for (const char* op : kTwo)
        if (c == op[0] && next == op[1]) len = 2;
      i += len;
      t.raw = std::string(s.substr(start, len));
      t.out = t.raw;
    }
    v.push_back(std::move(t));
  }
  *pTail = std::move(space);
  return v;
}

const std::unordered_set<std::string>& Keywords() {
  static const std::unordered_set<std::string> k = {
      "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "AS", "ON", "BY", "SET", "VALUES", "IN",
      "IS", "NULL", "LIKE", "BETWEEN", "CASE", "WHEN", "THEN", "ELSE", "END", "JOIN", "LEFT",
      "RIGHT", "INNER", "OUTER", "FULL", "CROSS", "GROUP", "ORDER", "HAVING", "UNION", "ALL",
      "DISTINCT", "INTO", "UPDATE", "DELETE", "INSERT", "TOP", "LIMIT", "ASC", "DESC",
      "EXISTS", "ESCAPE", "MINUS", "EXCEPT", "INTERSECT", "WITH"};
  return k;
}

// Only bare words count, so a column written [Order] is no keyword. Upper is needed because the
// set holds upper-case spellings, and reading raw keeps the answer the same after out is
// rewritten.
bool IsKeyword(const Token& t) { return t.kind == Kind::Word && Keywords().count(Upper(t.raw)) > 0; }

}  // namespace platform::database::translation

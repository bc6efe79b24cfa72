/*
 * Splits a statement into tokens and, in one pass with a stack of open parentheses, gives each
 * token its depth and pairs the parentheses by index.
 */
#include "platform/database/tokenized_statement.h"

namespace platform::database::translation {

namespace {

bool IsArithmetic(const Token& t) {
  return t.kind == Kind::Punct && (t.raw == "+" || t.raw == "-" || t.raw == "*" || t.raw == "/" ||
                                   t.raw == "%" || t.raw == "||");
}

}  // namespace

TokenizedStatement::TokenizedStatement(std::string_view sql, const std::string& own) : ownCatalog(own) {
  tokens = Tokenize(sql, &tail);
  // Each token's depth and each parenthesis' partner.
  std::vector<size_t> open;
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& t = tokens[i];
    if (t.kind == Kind::Punct && t.raw == ")") {
      // A surplus ")" finds the stack empty: it gets no partner, and the depth stays at 0.
      if (!open.empty()) {
        t.match = static_cast<int>(open.back());
        tokens[open.back()].match = static_cast<int>(i);
        open.pop_back();
      }
      if (depth > 0) --depth;
    }
    // Set after a ")" is counted and before a "(" is, so both carry the depth outside them: in
    // "a(b)" only b has depth 1.
    t.depth = depth;
    if (t.kind == Kind::Punct && t.raw == "(") {
      open.push_back(i);
      ++depth;
    }
  }
}

// Judges by the nearest neighbours not dropped: in "x = ?" the parameter is lone, in "? + 1" it is
// not.
bool TokenizedStatement::IsLoneValue(size_t k) const {
  if (k >= tokens.size() || tokens[k].dropped) return false;
  if (tokens[k].kind != Kind::String && tokens[k].kind != Kind::Param) return false;
  long p = Prev(k);
  if (p >= 0 && IsArithmetic(tokens[p])) return false;
  size_t nx = k + 1;
  while (nx < tokens.size() && tokens[nx].dropped) ++nx;
  return nx >= tokens.size() || !(IsArithmetic(tokens[nx]) || IsPunct(nx, "(") || IsPunct(nx, "."));
}

}  // namespace platform::database::translation

// One statement under translation: its tokens with their nesting, and what the rewriting
// stages gather on the way (row limits, values taken out as parameters, the column each
// value meets, the tables named). Made from the statement's text; each stage reads and
// rewrites it in turn. Owned by one translation on one thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database/sql_tokens.h"
#include "platform/database/sql_translator.h"
#include "platform/database/value.h"

namespace platform::database::translation {

struct TokenizedStatement {
  // Tokenizes `sql` and matches its parentheses.
  TokenizedStatement(std::string_view sql, const std::string& ownCatalog);

  bool IsWord(size_t i, const char* w) const { return i < tokens.size() && tokens[i].kind == Kind::Word && IEquals(tokens[i].raw, w); }
  bool IsPunct(size_t i, const char* p) const { return i < tokens.size() && tokens[i].kind == Kind::Punct && tokens[i].raw == p; }
  bool IsName(size_t i) const { return i < tokens.size() && (tokens[i].kind == Kind::Word || tokens[i].kind == Kind::Quoted); }
  std::string NameOf(size_t i) const {
    const Token& t = tokens[i];
    if (t.kind == Kind::Quoted) return t.raw.substr(1, t.raw.size() - 2);
    return t.raw;
  }
  void Drop(size_t i) { tokens[i].dropped = true; tokens[i].changed = true; }
  void Replace(size_t i, std::string out) {
    tokens[i].out = std::move(out);
    tokens[i].changed = true;
  }
  // The previous token that is emitted.
  long Prev(size_t i) const {
    long k = static_cast<long>(i) - 1;
    while (k >= 0 && tokens[k].dropped) --k;
    return k;
  }
  // A lone literal or parameter at k: not part of a larger expression.
  bool IsLoneValue(size_t k) const;

  std::string ownCatalog;
  std::vector<Token> tokens;
  std::string tail;  // white space and comments after the last token
  std::map<size_t, long long> limits;  // the row limit of the SELECT at each index
  std::map<size_t, Value> taken;       // values taken out as parameters, by token
  std::map<size_t, ColumnHint> hints;  // the column a value or parameter meets, by token
  std::vector<TableRef> tables;
};

}  // namespace platform::database::translation

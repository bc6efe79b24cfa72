// Binding and output: takes the rewritten tokens; takes the values of an INSERT out as
// parameters, and gives the SQLite text, one bind per "?" and the shape of the statement.
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/database/sql_stages.h"

namespace platform::database::translation {

namespace {

// The column list of INSERT INTO T (a, b, ...) before `end`.
void InsertColumns(const TokenizedStatement& s, size_t end, TranslatedSql& r) {
  size_t into = 0;
  while (into < end && !s.IsWord(into, "INTO")) ++into;
  for (size_t k = into + 1; k < end; ++k) {
    if (!s.IsPunct(k, "(") || s.tokens[k].depth != 0) continue;
    for (size_t j = k + 1; j < end && s.tokens[j].depth == 1; ++j)
      if (s.IsName(j) && !s.tokens[j].dropped) r.insertColumns.push_back(s.NameOf(j));
    return;
  }
}

}  // namespace

// Columns of the outer select that are expressions without a name keep the name the
// statement gives them, whatever the rewriting did to their text.
void KeepColumnNames(TokenizedStatement& s) {
  size_t n = s.tokens.size(), k = 1;
  std::vector<std::pair<size_t, size_t>> items;
  size_t start = k;
  for (; k <= n; ++k) {
    bool end = k == n || (s.tokens[k].depth == 0 && (s.IsWord(k, "FROM") || s.IsPunct(k, ";") ||
                                               s.IsWord(k, "UNION") || s.IsWord(k, "WHERE") ||
                                               s.IsWord(k, "ORDER") || s.IsWord(k, "GROUP")));
    if (end || (s.tokens[k].depth == 0 && s.IsPunct(k, ","))) {
      items.emplace_back(start, k);
      start = k + 1;
    }
    if (end) break;
  }
  for (auto [a, b] : items) {
    while (a < b && (s.tokens[a].dropped || s.IsWord(a, "DISTINCT") || s.IsWord(a, "ALL"))) ++a;
    if (a >= b) continue;
    bool changed = false;
    for (size_t j = a; j < b; ++j) changed = changed || s.tokens[j].changed || !s.tokens[j].before.empty() || !s.tokens[j].after.empty();
    if (!changed) continue;
    long last = static_cast<long>(b) - 1;
    while (last > static_cast<long>(a) && s.tokens[last].dropped) --last;
    long prev = s.Prev(last);
    bool named = s.IsName(last) && !IsKeyword(s.tokens[last]) && prev >= static_cast<long>(a) &&
                 !s.IsPunct(prev, ".");
    if (named) continue;
    std::string original;
    for (size_t j = a; j < b; ++j) original += (j == a ? "" : s.tokens[j].space) + s.tokens[j].raw;
    s.tokens[last].after += " AS " + QuoteIdent(original);
  }
}

// The values of INSERT ... VALUES (...) become parameters; a lone value carries its column.
void TakeOutValues(TokenizedStatement& s, TranslatedSql& r) {
  size_t k = 0;
  while (k < s.tokens.size() && !(s.IsWord(k, "VALUES") && s.tokens[k].depth == 0)) ++k;
  InsertColumns(s, k, r);
  int item = 0;
  for (++k; k < s.tokens.size(); ++k) {
    Token& t = s.tokens[k];
    if (t.depth == 0 && s.IsPunct(k, "(")) item = 0;
    if (t.depth == 1 && s.IsPunct(k, ",")) ++item;
    if (t.depth < 1 || t.dropped) continue;
    if (t.depth == 1 && s.IsLoneValue(k) && (s.IsPunct(s.Prev(k), "(") || s.IsPunct(s.Prev(k), ","))) {
      ColumnHint hint;
      if (item < static_cast<int>(r.insertColumns.size())) hint.column = r.insertColumns[item];
      else if (r.insertColumns.empty()) hint.position = item;
      if (hint.IsSet()) s.hints[k] = hint;
    }
    if (t.kind == Kind::String) {
      s.taken[k] = Value::Text(Unquote(t.out));
      t.out = "?";
    } else if (t.kind == Kind::Number && !(t.raw.size() > 1 && (t.raw[1] == 'x' || t.raw[1] == 'X'))) {
      bool negative = false;
      long p = s.Prev(k);
      if (s.IsPunct(p, "-") && s.tokens[p].before.empty()) {
        long pp = s.Prev(p);
        if (s.IsPunct(pp, "(") || s.IsPunct(pp, ",")) {
          negative = true;
        }
      }
      Value v;
      bool isInteger = t.raw.find_first_of(".eE") == std::string::npos;
      errno = 0;
      if (isInteger) {
        long long i = std::strtoll(t.raw.c_str(), nullptr, 10);
        if (errno != 0) continue;
        v = Value::Integer(negative ? -i : i);
      } else {
        double d = std::strtod(t.raw.c_str(), nullptr);
        v = Value::Double(negative ? -d : d);
      }
      if (negative) s.tokens[p].dropped = true;
      s.taken[k] = v;
      t.out = "?";
    }
  }
}

void Emit(TokenizedStatement& s, TranslatedSql& r) {
  int user = 0;
  std::vector<ColumnHint> hints;
  bool hinted = false;
  // A dropped token's white space is kept only where the next token would otherwise
  // touch the previous one.
  std::string pending;
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& t = s.tokens[i];
    if (t.dropped) {
      if (!t.space.empty()) pending = t.space;
      if (!t.before.empty() || !t.after.empty()) pending.clear();
      r.text += t.before + t.after;
      continue;
    }
    r.text += t.space.empty() ? pending : t.space;
    pending.clear();
    r.text += t.before;
    r.text += t.out;
    auto it = s.taken.find(i);
    if (it != s.taken.end() || t.kind == Kind::Param) {
      if (it != s.taken.end()) r.binds.push_back({-1, it->second});
      else r.binds.push_back({user++, Value()});
      auto hint = s.hints.find(i);
      hints.push_back(hint != s.hints.end() ? hint->second : ColumnHint());
      hinted = hinted || hint != s.hints.end();
    }
    r.text += t.after;
  }
  r.text += s.tail;
  if (hinted) {
    auto shape = std::make_shared<StatementShape>();
    shape->hints = std::move(hints);
    shape->tables = s.tables;
    r.shape = std::move(shape);
  }
}

}  // namespace platform::database::translation

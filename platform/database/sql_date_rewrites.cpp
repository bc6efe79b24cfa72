// Date handling: takes the tokens after the typed literals are read; marks which texts are
// dates, gives date literals their stored form, hints the column each value meets, and
// turns date arithmetic into the date functions the catalog registers.
#include <string>

#include "platform/database/date_text.h"
#include "platform/database/sql_stages.h"

namespace platform::database::translation {

namespace {

void NormaliseLiteral(TokenizedStatement& s, size_t i) {
  Token& t = s.tokens[i];
  std::string normal;
  if (!NormalizeDateText(Unquote(t.out), &normal)) return;
  std::string lit = QuoteLiteral(normal);
  if (lit != t.out) s.Replace(i, lit);
  t.isDate = true;
}

bool IsComparison(const Token& t) {
  return t.kind == Kind::Punct && (t.raw == "=" || t.raw == "<>" || t.raw == "!=" || t.raw == "<" ||
                                   t.raw == "<=" || t.raw == ">" || t.raw == ">=");
}

// Tokens from..to name one column (name or qualifier.name); not a call, not a keyword.
bool ColumnRef(const TokenizedStatement& s, long from, long to, ColumnHint* pHint) {
  if (from < 0 || to < from || !s.IsName(to) || IsKeyword(s.tokens[to])) return false;
  if (s.IsPunct(to + 1, "(")) return false;
  for (long k = from; k <= to; k += 2) {
    if (!s.IsName(k) || s.tokens[k].dropped) return false;
    if (k < to && !s.IsPunct(k + 1, ".")) return false;
  }
  pHint->column = s.NameOf(to);
  pHint->table = to - from >= 2 ? s.NameOf(to - 2) : "";
  return true;
}

bool EndsOperand(const TokenizedStatement& s, long k) {
  if (k < 0) return false;
  const Token& t = s.tokens[k];
  switch (t.kind) {
    case Kind::Word: return !IsKeyword(t) || IEquals(t.raw, "END");
    case Kind::Quoted:
    case Kind::String:
    case Kind::Number:
    case Kind::Param: return true;
    case Kind::Punct: return t.raw == ")";
  }
  return false;
}

// The first token of the operand that ends at k.
long OperandStart(const TokenizedStatement& s, long k) {
  if (s.IsPunct(k, ")")) {
    long open = s.tokens[k].match;
    if (open < 0) return -1;
    long name = s.Prev(open);
    if (name >= 0 && s.tokens[name].kind == Kind::Word && !IsKeyword(s.tokens[name])) return name;
    return open;
  }
  while (k >= 2 && s.IsPunct(k - 1, ".") && s.IsName(k - 2)) k -= 2;
  return k;
}

// The last token of the operand that starts at k.
long OperandEnd(const TokenizedStatement& s, size_t k) {
  if (k >= s.tokens.size()) return -1;
  if (s.IsPunct(k, "(")) return s.tokens[k].match;
  if (s.tokens[k].kind == Kind::Word && s.IsPunct(k + 1, "(")) return s.tokens[k + 1].match;
  if (s.IsName(k)) {
    while (s.IsPunct(k + 1, ".") && s.IsName(k + 2)) k += 2;
    return static_cast<long>(k);
  }
  if (s.tokens[k].kind == Kind::String || s.tokens[k].kind == Kind::Number || s.tokens[k].kind == Kind::Param)
    return static_cast<long>(k);
  return -1;
}

bool IsDateOperand(const TokenizedStatement& s, long from, long to) {
  if (from < 0 || to < 0) return false;
  if (from == to) return s.tokens[from].isDate;
  if (s.tokens[from].kind == Kind::Word && s.IsPunct(from + 1, "(")) {
    std::string w = Upper(s.tokens[from].raw);
    return w == "TO_DATE" || w == "GETDATE" || w == "DATEADD";
  }
  return false;
}

// A value written into or compared with a column: texts that read as dates become
// parameters carrying the column, so the catalog normalises them for date columns only;
// other compared texts ignore case and trailing blanks as SQL Server's do.
void HintValue(TokenizedStatement& s, size_t k, ColumnHint hint) {
  Token& t = s.tokens[k];
  if (t.kind == Kind::Param) {
    s.hints[k] = std::move(hint);
    return;
  }
  if (t.kind != Kind::String) return;
  if (t.isDate && !t.changed) {
    s.taken[k] = Value::Text(Unquote(t.out));
    s.hints[k] = std::move(hint);
    t.out.assign(1, '?');  // GCC 12 warns falsely (-Wrestrict) on assigning the literal "?" here
  } else if (hint.compare && !t.isDate) {
    t.after += " COLLATE SQLTEXT";
  }
}

// Compared with an expression that is a date (a typed literal, the current time, a date
// function): the text is a date whatever column it meets.
void CompareWith(TokenizedStatement& s, size_t value, long from, long to) {
  ColumnHint hint;
  hint.compare = true;
  if (ColumnRef(s, from, to, &hint)) {
    HintValue(s, value, std::move(hint));
  } else if (s.tokens[value].kind == Kind::String && IsDateOperand(s, from, to) &&
             !(from == to && s.tokens[from].kind == Kind::String && !s.tokens[from].changed)) {
    NormaliseLiteral(s, value);
  }
}

}  // namespace

// String literals: TIMESTAMP'...' and DATE'...' lose their keyword and are brought to
// the stored form. Other texts that read as dates stay as written until their column is
// known (HintValueColumns); they only take part in date arithmetic.
void NormaliseTypedDates(TokenizedStatement& s) {
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    Token& t = s.tokens[i];
    if (t.kind != Kind::String) continue;
    if (t.out != t.raw) t.changed = true;  // N'...'
    DateTime ignored;
    t.isDate = ParseDateText(Unquote(t.out), &ignored);
    if (i > 0 && (s.IsWord(i - 1, "TIMESTAMP") || s.IsWord(i - 1, "DATE")) &&
        !(i > 1 && s.IsPunct(i - 2, "."))) {
      s.Drop(i - 1);
      NormaliseLiteral(s, i);
    }
  }
}

void HintValueColumns(TokenizedStatement& s) {
  size_t n = s.tokens.size();
  bool update = s.IsWord(0, "UPDATE");
  bool inSet = false;
  for (size_t i = 0; i < n; ++i) {
    if (s.tokens[i].dropped) continue;
    if (update && s.tokens[i].depth == 0 && s.IsWord(i, "SET")) inSet = true;
    if (update && s.tokens[i].depth == 0 && s.IsWord(i, "WHERE")) inSet = false;
    if (IsComparison(s.tokens[i])) {
      long l = s.Prev(i);
      size_t r = i + 1;
      while (r < n && s.tokens[r].dropped) ++r;
      if (l < 0 || r >= n) continue;
      if (inSet && s.tokens[i].depth == 0 && s.tokens[i].raw == "=") {
        ColumnHint hint;
        if (s.IsLoneValue(r) && ColumnRef(s, OperandStart(s, l), l, &hint)) HintValue(s, r, std::move(hint));
        continue;
      }
      if (s.IsLoneValue(r)) CompareWith(s, r, OperandStart(s, l), l);
      else if (s.IsLoneValue(static_cast<size_t>(l))) CompareWith(s, static_cast<size_t>(l), static_cast<long>(r), OperandEnd(s, r));
    } else if (s.IsWord(i, "BETWEEN")) {
      long l = s.Prev(i);
      long from = OperandStart(s, l);
      if (s.IsLoneValue(i + 1) && s.IsWord(i + 2, "AND") && s.IsLoneValue(i + 3)) {
        CompareWith(s, i + 1, from, l);
        CompareWith(s, i + 3, from, l);
      }
    } else if (s.IsWord(i, "IN") && s.IsPunct(i + 1, "(") && s.tokens[i + 1].match > 0) {
      long l = s.Prev(i);
      long from = OperandStart(s, l);
      size_t close = static_cast<size_t>(s.tokens[i + 1].match);
      for (size_t k = i + 2; k < close; ++k)
        if (s.tokens[k].depth == s.tokens[i + 1].depth + 1 && s.IsLoneValue(k)) CompareWith(s, k, from, l);
    }
  }
}

// Date plus or minus days, and the days between two dates (Oracle's date arithmetic,
// SQL Server's datetime minus a number): done by functions that look at the values.
void RewriteDateArithmetic(TokenizedStatement& s) {
  for (size_t i = 1; i < s.tokens.size(); ++i) {
    if (!(s.IsPunct(i, "-") || s.IsPunct(i, "+")) || s.tokens[i].dropped) continue;
    long left = s.Prev(i);
    if (!EndsOperand(s, left)) continue;
    long ls = OperandStart(s, left);
    size_t rs = i + 1;
    while (rs < s.tokens.size() && s.tokens[rs].dropped) ++rs;
    long re = OperandEnd(s, rs);
    if (ls < 0 || re < 0) continue;
    if (!IsDateOperand(s, ls, left) && !IsDateOperand(s, static_cast<long>(rs), re)) continue;
    s.tokens[ls].before = std::string(s.IsPunct(i, "-") ? "tav_date_sub(" : "tav_date_add(") + s.tokens[ls].before;
    s.Replace(i, ",");
    s.tokens[i].space.clear();
    s.tokens[re].after += ")";
  }
}

}  // namespace platform::database::translation

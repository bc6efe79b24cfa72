#include "platform/database/sql_translator.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/database/date_text.h"

namespace platform::database {

namespace {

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

std::string Upper(std::string_view s) {
  std::string u(s);
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// ASCII letters fold to upper case; the C locale is never changed after start, so this is
// what toupper does, without a call per character.
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

std::string QuoteLiteral(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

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
  if (lit.size() < 2) return s;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    s += lit[i];
    if (lit[i] == '\'' && lit[i + 1] == '\'') ++i;
  }
  return s;
}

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
      e = e == std::string_view::npos ? n : e + 2;
      space.append(s.substr(i, e - i));
      i = e;
      continue;
    }
    Token t;
    t.space = std::move(space);
    space.clear();
    size_t start = i;
    bool national = (c == 'N' || c == 'n') && next == '\'';
    if (national) ++i, c = '\'';
    if (c == '\'') {
      t.kind = Kind::String;
      ++i;
      while (i < n) {
        if (s[i] == '\'') {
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

bool IsKeyword(const Token& t) { return t.kind == Kind::Word && Keywords().count(Upper(t.raw)) > 0; }

class Translation {
 public:
  Translation(std::string_view sql, const std::string& ownCatalog) : m_sOwn(ownCatalog) {
    m_t = Tokenize(sql, &m_sTail);
    Structure();
  }

  TranslatedSql Run() {
    TranslatedSql r;
    if (m_t.empty()) return r;
    std::string first = Upper(m_t[0].raw);
    r.isDdl = first == "CREATE" || first == "ALTER" || first == "DROP";
    if (first == "SET" && m_t[0].kind == Kind::Word) return r;  // session options of a script: nothing to do
    Literals();
    Functions();
    Limits();
    Names(r);
    if (r.isDdl) Ddl();
    else Contexts();
    DateArithmetic();
    EmitLimits();
    if (first == "SELECT") KeepColumnNames();
    if (first == "INSERT") TakeOutValues(r);
    Emit(r);
    r.tables = m_vTables;
    return r;
  }

 private:
  bool IsWord(size_t i, const char* w) const { return i < m_t.size() && m_t[i].kind == Kind::Word && IEquals(m_t[i].raw, w); }
  bool IsPunct(size_t i, const char* p) const { return i < m_t.size() && m_t[i].kind == Kind::Punct && m_t[i].raw == p; }
  bool IsName(size_t i) const { return i < m_t.size() && (m_t[i].kind == Kind::Word || m_t[i].kind == Kind::Quoted); }
  std::string NameOf(size_t i) const {
    const Token& t = m_t[i];
    if (t.kind == Kind::Quoted) return t.raw.substr(1, t.raw.size() - 2);
    return t.raw;
  }
  void Drop(size_t i) { m_t[i].dropped = true; m_t[i].changed = true; }
  void Replace(size_t i, std::string out) {
    m_t[i].out = std::move(out);
    m_t[i].changed = true;
  }
  // The previous token that is emitted.
  long Prev(size_t i) const {
    long k = static_cast<long>(i) - 1;
    while (k >= 0 && m_t[k].dropped) --k;
    return k;
  }

  void Structure() {
    std::vector<size_t> open;
    int depth = 0;
    for (size_t i = 0; i < m_t.size(); ++i) {
      Token& t = m_t[i];
      if (t.kind == Kind::Punct && t.raw == ")") {
        if (!open.empty()) {
          t.match = static_cast<int>(open.back());
          m_t[open.back()].match = static_cast<int>(i);
          open.pop_back();
        }
        if (depth > 0) --depth;
      }
      t.depth = depth;
      if (t.kind == Kind::Punct && t.raw == "(") {
        open.push_back(i);
        ++depth;
      }
    }
  }

  // String literals: TIMESTAMP'...' and DATE'...' lose their keyword and are brought to
  // the stored form. Other texts that read as dates stay as written until their column is
  // known (Contexts); they only take part in date arithmetic.
  void Literals() {
    for (size_t i = 0; i < m_t.size(); ++i) {
      Token& t = m_t[i];
      if (t.kind != Kind::String) continue;
      if (t.out != t.raw) t.changed = true;  // N'...'
      DateTime ignored;
      t.isDate = ParseDateText(Unquote(t.out), &ignored);
      if (i > 0 && (IsWord(i - 1, "TIMESTAMP") || IsWord(i - 1, "DATE")) &&
          !(i > 1 && IsPunct(i - 2, "."))) {
        Drop(i - 1);
        NormaliseLiteral(i);
      }
    }
  }

  void NormaliseLiteral(size_t i) {
    Token& t = m_t[i];
    std::string normal;
    if (!NormalizeDateText(Unquote(t.out), &normal)) return;
    std::string lit = QuoteLiteral(normal);
    if (lit != t.out) Replace(i, lit);
    t.isDate = true;
  }

  static bool IsComparison(const Token& t) {
    return t.kind == Kind::Punct && (t.raw == "=" || t.raw == "<>" || t.raw == "!=" || t.raw == "<" ||
                                     t.raw == "<=" || t.raw == ">" || t.raw == ">=");
  }
  static bool IsArithmetic(const Token& t) {
    return t.kind == Kind::Punct && (t.raw == "+" || t.raw == "-" || t.raw == "*" || t.raw == "/" ||
                                     t.raw == "%" || t.raw == "||");
  }
  // A lone literal or parameter at k: not part of a larger expression.
  bool IsLoneValue(size_t k) const {
    if (k >= m_t.size() || m_t[k].dropped) return false;
    if (m_t[k].kind != Kind::String && m_t[k].kind != Kind::Param) return false;
    long p = Prev(k);
    if (p >= 0 && IsArithmetic(m_t[p])) return false;
    size_t nx = k + 1;
    while (nx < m_t.size() && m_t[nx].dropped) ++nx;
    return nx >= m_t.size() || !(IsArithmetic(m_t[nx]) || IsPunct(nx, "(") || IsPunct(nx, "."));
  }
  // Tokens from..to name one column (name or qualifier.name); not a call, not a keyword.
  bool ColumnRef(long from, long to, ColumnHint* pHint) const {
    if (from < 0 || to < from || !IsName(to) || IsKeyword(m_t[to])) return false;
    if (IsPunct(to + 1, "(")) return false;
    for (long k = from; k <= to; k += 2) {
      if (!IsName(k) || m_t[k].dropped) return false;
      if (k < to && !IsPunct(k + 1, ".")) return false;
    }
    pHint->column = NameOf(to);
    pHint->table = to - from >= 2 ? NameOf(to - 2) : "";
    return true;
  }

  // A value written into or compared with a column: texts that read as dates become
  // parameters carrying the column, so the catalog normalises them for date columns only;
  // other compared texts ignore case and trailing blanks as SQL Server's do.
  void HintValue(size_t k, ColumnHint hint) {
    Token& t = m_t[k];
    if (t.kind == Kind::Param) {
      m_hints[k] = std::move(hint);
      return;
    }
    if (t.kind != Kind::String) return;
    if (t.isDate && !t.changed) {
      m_taken[k] = Value::Text(Unquote(t.out));
      m_hints[k] = std::move(hint);
      t.out = "?";
    } else if (hint.compare && !t.isDate) {
      t.after += " COLLATE SQLTEXT";
    }
  }

  // Compared with an expression that is a date (a typed literal, the current time, a date
  // function): the text is a date whatever column it meets.
  void CompareWith(size_t value, long from, long to) {
    ColumnHint hint;
    hint.compare = true;
    if (ColumnRef(from, to, &hint)) {
      HintValue(value, std::move(hint));
    } else if (m_t[value].kind == Kind::String && IsDateOperand(from, to) &&
               !(from == to && m_t[from].kind == Kind::String && !m_t[from].changed)) {
      NormaliseLiteral(value);
    }
  }

  void Contexts() {
    size_t n = m_t.size();
    bool update = IsWord(0, "UPDATE");
    bool inSet = false;
    for (size_t i = 0; i < n; ++i) {
      if (m_t[i].dropped) continue;
      if (update && m_t[i].depth == 0 && IsWord(i, "SET")) inSet = true;
      if (update && m_t[i].depth == 0 && IsWord(i, "WHERE")) inSet = false;
      if (IsComparison(m_t[i])) {
        long l = Prev(i);
        size_t r = i + 1;
        while (r < n && m_t[r].dropped) ++r;
        if (l < 0 || r >= n) continue;
        if (inSet && m_t[i].depth == 0 && m_t[i].raw == "=") {
          ColumnHint hint;
          if (IsLoneValue(r) && ColumnRef(OperandStart(l), l, &hint)) HintValue(r, std::move(hint));
          continue;
        }
        if (IsLoneValue(r)) CompareWith(r, OperandStart(l), l);
        else if (IsLoneValue(static_cast<size_t>(l))) CompareWith(static_cast<size_t>(l), static_cast<long>(r), OperandEnd(r));
      } else if (IsWord(i, "BETWEEN")) {
        long l = Prev(i);
        long from = OperandStart(l);
        if (IsLoneValue(i + 1) && IsWord(i + 2, "AND") && IsLoneValue(i + 3)) {
          CompareWith(i + 1, from, l);
          CompareWith(i + 3, from, l);
        }
      } else if (IsWord(i, "IN") && IsPunct(i + 1, "(") && m_t[i + 1].match > 0) {
        long l = Prev(i);
        long from = OperandStart(l);
        size_t close = static_cast<size_t>(m_t[i + 1].match);
        for (size_t k = i + 2; k < close; ++k)
          if (m_t[k].depth == m_t[i + 1].depth + 1 && IsLoneValue(k)) CompareWith(k, from, l);
      }
    }
  }

  // Function names and arguments SQLite lacks; the current time of both dialects.
  void Functions() {
    for (size_t i = 0; i < m_t.size(); ++i) {
      if (m_t[i].kind != Kind::Word || (i > 0 && IsPunct(i - 1, "."))) continue;
      std::string w = Upper(m_t[i].raw);
      bool call = IsPunct(i + 1, "(");
      if (call && (w == "ISNULL" || w == "NVL")) {
        Replace(i, "ifnull");
      } else if (call && w == "CONVERT") {
        // convert(type, x[, style]): the type becomes a text argument.
        size_t open = i + 1, k = open + 1;
        std::string type;
        while (k < m_t.size() && !(m_t[k].depth == m_t[open].depth + 1 && IsPunct(k, ",")) &&
               static_cast<int>(k) != m_t[open].match) {
          type += m_t[k].raw;
          if (k > open + 1) Drop(k);
          ++k;
        }
        if (k > open + 1) Replace(open + 1, QuoteLiteral(type));
      } else if (call && (w == "DATEADD" || w == "DATEDIFF" || w == "DATEPART") && IsName(i + 2)) {
        Replace(i + 2, QuoteLiteral(NameOf(i + 2)));
      } else if (!call && (w == "SYSDATE" || w == "SYSTIMESTAMP" || w == "CURRENT_TIMESTAMP")) {
        Replace(i, "getdate()");
        m_t[i].isDate = true;
      } else if (w == "TRUNCATE" && IsWord(i + 1, "TABLE")) {
        Replace(i, "DELETE");
        Replace(i + 1, "FROM");
      } else if (w == "DELETE" && i == 0 && !IsWord(i + 1, "FROM") && IsName(i + 1)) {
        Replace(i, "DELETE FROM");
      } else if (w == "MINUS" && (IsWord(i + 1, "SELECT") || IsPunct(i + 1, "("))) {
        Replace(i, "EXCEPT");
      }
    }
  }

  // The SELECT at the same depth that a token at i belongs to, or -1.
  long OwningSelect(size_t i) const {
    int d = m_t[i].depth;
    for (long k = static_cast<long>(i); k >= 0; --k) {
      if (m_t[k].depth < d) return -1;
      if (m_t[k].depth == d && IsWord(k, "SELECT")) return k;
    }
    return -1;
  }

  static bool ParseCount(const Token& t, long long* pN) {
    if (t.kind != Kind::Number || t.raw.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    *pN = std::strtoll(t.raw.c_str(), nullptr, 10);
    return errno == 0;
  }

  void SetLimit(size_t select, long long n) {
    auto it = m_limits.find(select);
    if (it == m_limits.end() || n < it->second) m_limits[select] = n;
  }

  // TOP n behind SELECT, and ROWNUM conditions, become a LIMIT of their select.
  void Limits() {
    for (size_t i = 0; i < m_t.size(); ++i) {
      if (IsWord(i, "SELECT")) {
        size_t k = i + 1;
        if (IsWord(k, "DISTINCT") || IsWord(k, "ALL")) ++k;
        if (!IsWord(k, "TOP")) continue;
        long long n;
        if (ParseCount(m_t.size() > k + 1 ? m_t[k + 1] : Token{}, &n)) {
          Drop(k);
          Drop(k + 1);
          SetLimit(i, n);
        } else if (IsPunct(k + 1, "(") && k + 3 < m_t.size() && ParseCount(m_t[k + 2], &n) &&
                   IsPunct(k + 3, ")")) {
          for (size_t j = k; j <= k + 3; ++j) Drop(j);
          SetLimit(i, n);
        }
      } else if (IsWord(i, "ROWNUM") && !(i > 0 && IsPunct(i - 1, "."))) {
        long long n = 0, limit = -1;
        size_t from = i, to = i;
        if (i + 2 < m_t.size() && ParseCount(m_t[i + 2], &n)) {
          const std::string& op = m_t[i + 1].raw;
          if (op == "<=") limit = n;
          else if (op == "<") limit = n - 1;
          else if (op == "=") limit = n == 1 ? 1 : 0;
          to = i + 2;
        } else if (i >= 2 && ParseCount(m_t[i - 2], &n)) {
          const std::string& op = m_t[i - 1].raw;
          if (op == ">=") limit = n;
          else if (op == ">") limit = n - 1;
          else if (op == "=") limit = n == 1 ? 1 : 0;
          from = i - 2;
        }
        long select = OwningSelect(i);
        if (limit < 0 || select < 0) continue;
        Replace(from, "1=1");
        for (size_t j = from + 1; j <= to; ++j) Drop(j);
        SetLimit(static_cast<size_t>(select), std::max(0LL, limit));
      }
    }
  }

  void EmitLimits() {
    for (const auto& [select, n] : m_limits) {
      int d = m_t[select].depth;
      size_t end = select + 1;
      while (end < m_t.size() && m_t[end].depth >= d && !(m_t[end].depth == d && IsPunct(end, ";"))) ++end;
      m_t[end - 1].after += " LIMIT " + std::to_string(n);
    }
  }

  // Table names: other catalogs are attached, schema owners and dbo dropped, DUAL removed.
  void Names(TranslatedSql& r) {
    size_t n = m_t.size();
    int maxDepth = 0;
    for (const auto& t : m_t) maxDepth = std::max(maxDepth, t.depth);
    std::vector<char> expect(maxDepth + 2, 0), inFrom(maxDepth + 2, 0);
    bool createIndex = IsWord(0, "CREATE") && (IsWord(1, "INDEX") || IsWord(2, "INDEX") || IsWord(3, "INDEX"));
    for (size_t i = 0; i < n; ++i) {
      const Token& t = m_t[i];
      int d = t.depth;
      if (t.kind == Kind::Punct) {
        if (t.raw == "(") expect[d] = 0;
        else if (t.raw == "," && inFrom[d]) expect[d] = 1;
        continue;
      }
      if (t.kind == Kind::Word) {
        std::string w = Upper(t.raw);
        if (w == "FROM" || w == "JOIN") {
          expect[d] = 1;
          if (w == "FROM") inFrom[d] = 1;
          continue;
        }
        if (w == "INTO" || w == "UPDATE" || (w == "TABLE" && i > 0 && m_t[i - 1].kind == Kind::Word) ||
            (w == "ON" && createIndex) || (w == "DELETE" && i == 0 && !IsWord(1, "FROM"))) {
          expect[d] = 1;
          continue;
        }
        if (w == "LEFT" || w == "RIGHT" || w == "INNER" || w == "OUTER" || w == "FULL" ||
            w == "CROSS" || w == "NATURAL" || w == "IF" || w == "EXISTS" || w == "NOT") {
          continue;
        }
        if (Keywords().count(w)) {
          expect[d] = 0;
          inFrom[d] = 0;
          continue;
        }
      }
      if (expect[d] && IsName(i)) {
        expect[d] = 0;
        i = TableName(i, r);
      }
    }
  }

  void Attach(TranslatedSql& r, const std::string& schema, const std::string& name, bool link) {
    for (const auto& a : r.attaches)
      if (IEquals(a.schema, schema)) return;
    r.attaches.push_back({schema, name, link});
  }

  // Rewrites one table name starting at i; returns its last token.
  size_t TableName(size_t i, TranslatedSql& r) {
    std::vector<long> parts{static_cast<long>(i)};
    size_t j = i;
    while (IsPunct(j + 1, ".")) {
      if (IsPunct(j + 2, ".")) {
        parts.push_back(-1);
        j = j + 1;
        continue;
      }
      if (IsName(j + 2)) {
        parts.push_back(static_cast<long>(j + 2));
        j = j + 2;
        continue;
      }
      break;
    }
    long link = -1;
    if (IsPunct(j + 1, "@") && IsName(j + 2)) link = static_cast<long>(j + 2);
    size_t last = link >= 0 ? static_cast<size_t>(link) : j;
    size_t table = static_cast<size_t>(parts.back());
    if (parts.back() < 0) return last;
    TableRef ref;
    ref.name = NameOf(table);
    if (IsWord(last + 1, "AS") && IsName(last + 2)) ref.alias = NameOf(last + 2);
    else if (IsName(last + 1) && !IsKeyword(m_t[last + 1]) && !IsWord(last + 1, "SET")) ref.alias = NameOf(last + 1);
    if (link >= 0) ref.schema = NameOf(static_cast<size_t>(link));
    else if (parts.size() >= 3 && parts[0] >= 0 && !IEquals(NameOf(i), m_sOwn)) ref.schema = NameOf(i);
    m_vTables.push_back(std::move(ref));
    auto keepOnly = [&](const std::string& prefix) {
      for (size_t k = i; k <= last; ++k)
        if (k != table) Drop(k);
      if (!prefix.empty()) {
        m_t[table].before = prefix + m_t[table].before;
        m_t[table].changed = true;
      }
      // The first emitted token carries the white space of the name.
      if (table != i) {
        m_t[table].space = m_t[i].space;
        m_t[i].space.clear();
      }
    };
    if (link >= 0) {
      std::string name = NameOf(static_cast<size_t>(link));
      Attach(r, name, name, true);
      keepOnly(QuoteIdent(name) + ".");
    } else if (parts.size() >= 3 && parts[0] >= 0) {
      std::string catalog = NameOf(i);
      if (IEquals(catalog, m_sOwn)) {
        keepOnly("");
      } else {
        Attach(r, catalog, catalog, false);
        keepOnly(QuoteIdent(catalog) + ".");
      }
    } else if (parts.size() == 2 && parts[0] >= 0) {
      std::string owner = NameOf(i);
      if (!IEquals(owner, "main") && !IEquals(owner, "temp")) keepOnly("");
    } else if (parts.size() == 1 && m_t[i].kind == Kind::Word && IEquals(m_t[i].raw, "DUAL")) {
      long from = Prev(i);
      if (from >= 0 && IsWord(static_cast<size_t>(from), "FROM")) {
        Drop(static_cast<size_t>(from));
        Drop(i);
      }
    }
    return last;
  }

  // SQL Server DDL: column types, clustering and file-group clauses.
  void Ddl() {
    size_t n = m_t.size();
    for (size_t i = 0; i < n; ++i) {
      if (IsWord(i, "CLUSTERED") || IsWord(i, "NONCLUSTERED")) Drop(i);
      if (IsWord(i, "TEXTIMAGE_ON") && i + 1 < n) Drop(i), Drop(i + 1);
      if (IsWord(i, "ON") && m_t[i].depth == 0 && i > 0 && IsPunct(i - 1, ")") && i + 1 < n &&
          IEquals(NameOf(i + 1), "PRIMARY") && IsName(i + 1)) {
        Drop(i);
        Drop(i + 1);
      }
    }
    if (IsWord(0, "CREATE") && IsWord(1, "TABLE")) {
      size_t open = 2;
      while (open < n && !IsPunct(open, "(")) ++open;
      if (open >= n) return;
      size_t k = open + 1;
      while (k < n && static_cast<int>(k) != m_t[open].match) {
        size_t itemEnd = k;
        while (itemEnd < n && static_cast<int>(itemEnd) != m_t[open].match &&
               !(IsPunct(itemEnd, ",") && m_t[itemEnd].depth == m_t[open].depth + 1))
          ++itemEnd;
        ColumnDefinition(k, itemEnd);
        k = itemEnd + 1;
      }
    } else if (IsWord(0, "ALTER") && IsWord(1, "TABLE")) {
      for (size_t i = 2; i + 2 < n; ++i)
        if (IsWord(i, "ADD") && IsName(i + 1) && !IsWord(i + 1, "CONSTRAINT")) {
          ColumnDefinition(i + 1, n);
          break;
        }
    }
  }

  void ColumnDefinition(size_t from, size_t to) {
    if (from + 1 >= to || !IsName(from)) return;
    static const char* kConstraints[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK", "INDEX"};
    for (const char* c : kConstraints)
      if (IsWord(from, c)) return;
    size_t type = from + 1;
    if (!IsName(type)) return;
    std::string w = Upper(NameOf(type));
    std::string mapped;
    if (w == "INT" || w == "INTEGER" || w == "SMALLINT" || w == "TINYINT" || w == "BIGINT" || w == "BIT") {
      mapped = "INTEGER";
    } else if (w == "FLOAT" || w == "REAL" || w == "DOUBLE") {
      mapped = "REAL";
      if (IsWord(type + 1, "PRECISION")) Drop(type + 1);
    } else if (w == "DECIMAL" || w == "NUMERIC" || w == "MONEY" || w == "SMALLMONEY" || w == "NUMBER") {
      mapped = "NUMERIC";
    } else if (w == "CHAR" || w == "NCHAR" || w == "VARCHAR" || w == "NVARCHAR" || w == "TEXT" ||
               w == "NTEXT" || w == "VARCHAR2" || w == "NVARCHAR2" || w == "CLOB" ||
               w == "UNIQUEIDENTIFIER" || w == "SYSNAME") {
      // NOCASE is built into every SQLite client; SQL Server's trailing-blank rule is kept
      // by the statements' comparisons (Contexts).
      mapped = "TEXT COLLATE NOCASE";
    } else if (w == "DATETIME" || w == "SMALLDATETIME" || w == "DATE" || w == "DATETIME2" || w == "TIMESTAMP") {
      // Text affinity; the name tells the catalog which values to normalise.
      mapped = kDateColumnType;
    } else if (w == "IMAGE" || w == "BINARY" || w == "VARBINARY" || w == "BLOB") {
      mapped = "BLOB";
    } else {
      return;
    }
    Replace(type, mapped);
    if (IsPunct(type + 1, "(") && m_t[type + 1].match > 0)
      for (size_t k = type + 1; k <= static_cast<size_t>(m_t[type + 1].match); ++k) Drop(k);
    // An IDENTITY primary key is SQLite's own row key.
    for (size_t k = type + 1; k < to; ++k) {
      if (!IsWord(k, "IDENTITY")) continue;
      bool primary = false;
      size_t key = 0;
      for (size_t j = from; j < to; ++j)
        if (IsWord(j, "PRIMARY") && IsWord(j + 1, "KEY")) primary = true, key = j + 1;
      Drop(k);
      if (IsPunct(k + 1, "(") && m_t[k + 1].match > 0)
        for (size_t j = k + 1; j <= static_cast<size_t>(m_t[k + 1].match); ++j) Drop(j);
      if (primary) {
        Replace(type, "INTEGER");
        m_t[key].after += " AUTOINCREMENT";
      }
      break;
    }
  }

  bool EndsOperand(long k) const {
    if (k < 0) return false;
    const Token& t = m_t[k];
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
  long OperandStart(long k) const {
    if (IsPunct(k, ")")) {
      long open = m_t[k].match;
      if (open < 0) return -1;
      long name = Prev(open);
      if (name >= 0 && m_t[name].kind == Kind::Word && !IsKeyword(m_t[name])) return name;
      return open;
    }
    while (k >= 2 && IsPunct(k - 1, ".") && IsName(k - 2)) k -= 2;
    return k;
  }

  // The last token of the operand that starts at k.
  long OperandEnd(size_t k) const {
    if (k >= m_t.size()) return -1;
    if (IsPunct(k, "(")) return m_t[k].match;
    if (m_t[k].kind == Kind::Word && IsPunct(k + 1, "(")) return m_t[k + 1].match;
    if (IsName(k)) {
      while (IsPunct(k + 1, ".") && IsName(k + 2)) k += 2;
      return static_cast<long>(k);
    }
    if (m_t[k].kind == Kind::String || m_t[k].kind == Kind::Number || m_t[k].kind == Kind::Param)
      return static_cast<long>(k);
    return -1;
  }

  bool IsDateOperand(long from, long to) const {
    if (from < 0 || to < 0) return false;
    if (from == to) return m_t[from].isDate;
    if (m_t[from].kind == Kind::Word && IsPunct(from + 1, "(")) {
      std::string w = Upper(m_t[from].raw);
      return w == "TO_DATE" || w == "GETDATE" || w == "DATEADD";
    }
    return false;
  }

  // Date plus or minus days, and the days between two dates (Oracle's date arithmetic,
  // SQL Server's datetime minus a number): done by functions that look at the values.
  void DateArithmetic() {
    for (size_t i = 1; i < m_t.size(); ++i) {
      if (!(IsPunct(i, "-") || IsPunct(i, "+")) || m_t[i].dropped) continue;
      long left = Prev(i);
      if (!EndsOperand(left)) continue;
      long ls = OperandStart(left);
      size_t rs = i + 1;
      while (rs < m_t.size() && m_t[rs].dropped) ++rs;
      long re = OperandEnd(rs);
      if (ls < 0 || re < 0) continue;
      if (!IsDateOperand(ls, left) && !IsDateOperand(static_cast<long>(rs), re)) continue;
      m_t[ls].before = std::string(IsPunct(i, "-") ? "tav_date_sub(" : "tav_date_add(") + m_t[ls].before;
      Replace(i, ",");
      m_t[i].space.clear();
      m_t[re].after += ")";
    }
  }

  // Columns of the outer select that are expressions without a name keep the name the
  // statement gives them, whatever the rewriting did to their text.
  void KeepColumnNames() {
    size_t n = m_t.size(), k = 1;
    std::vector<std::pair<size_t, size_t>> items;
    size_t start = k;
    for (; k <= n; ++k) {
      bool end = k == n || (m_t[k].depth == 0 && (IsWord(k, "FROM") || IsPunct(k, ";") ||
                                                 IsWord(k, "UNION") || IsWord(k, "WHERE") ||
                                                 IsWord(k, "ORDER") || IsWord(k, "GROUP")));
      if (end || (m_t[k].depth == 0 && IsPunct(k, ","))) {
        items.emplace_back(start, k);
        start = k + 1;
      }
      if (end) break;
    }
    for (auto [a, b] : items) {
      while (a < b && (m_t[a].dropped || IsWord(a, "DISTINCT") || IsWord(a, "ALL"))) ++a;
      if (a >= b) continue;
      bool changed = false;
      for (size_t j = a; j < b; ++j) changed = changed || m_t[j].changed || !m_t[j].before.empty() || !m_t[j].after.empty();
      if (!changed) continue;
      long last = static_cast<long>(b) - 1;
      while (last > static_cast<long>(a) && m_t[last].dropped) --last;
      long prev = Prev(last);
      bool named = IsName(last) && !IsKeyword(m_t[last]) && prev >= static_cast<long>(a) &&
                   !IsPunct(prev, ".");
      if (named) continue;
      std::string original;
      for (size_t j = a; j < b; ++j) original += (j == a ? "" : m_t[j].space) + m_t[j].raw;
      m_t[last].after += " AS " + QuoteIdent(original);
    }
  }

  // The column list of INSERT INTO T (a, b, ...) before `end`.
  void InsertColumns(size_t end, TranslatedSql& r) const {
    size_t into = 0;
    while (into < end && !IsWord(into, "INTO")) ++into;
    for (size_t k = into + 1; k < end; ++k) {
      if (!IsPunct(k, "(") || m_t[k].depth != 0) continue;
      for (size_t j = k + 1; j < end && m_t[j].depth == 1; ++j)
        if (IsName(j) && !m_t[j].dropped) r.insertColumns.push_back(NameOf(j));
      return;
    }
  }

  // The values of INSERT ... VALUES (...) become parameters; a lone value carries its column.
  void TakeOutValues(TranslatedSql& r) {
    size_t k = 0;
    while (k < m_t.size() && !(IsWord(k, "VALUES") && m_t[k].depth == 0)) ++k;
    InsertColumns(k, r);
    int item = 0;
    for (++k; k < m_t.size(); ++k) {
      Token& t = m_t[k];
      if (t.depth == 0 && IsPunct(k, "(")) item = 0;
      if (t.depth == 1 && IsPunct(k, ",")) ++item;
      if (t.depth < 1 || t.dropped) continue;
      if (t.depth == 1 && IsLoneValue(k) && (IsPunct(Prev(k), "(") || IsPunct(Prev(k), ","))) {
        ColumnHint hint;
        if (item < static_cast<int>(r.insertColumns.size())) hint.column = r.insertColumns[item];
        else if (r.insertColumns.empty()) hint.position = item;
        if (hint.IsSet()) m_hints[k] = hint;
      }
      if (t.kind == Kind::String) {
        m_taken[k] = Value::Text(Unquote(t.out));
        t.out = "?";
      } else if (t.kind == Kind::Number && !(t.raw.size() > 1 && (t.raw[1] == 'x' || t.raw[1] == 'X'))) {
        bool negative = false;
        long p = Prev(k);
        if (IsPunct(p, "-") && m_t[p].before.empty()) {
          long pp = Prev(p);
          if (IsPunct(pp, "(") || IsPunct(pp, ",")) {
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
        if (negative) m_t[p].dropped = true;
        m_taken[k] = v;
        t.out = "?";
      }
    }
  }

  void Emit(TranslatedSql& r) {
    int user = 0;
    std::vector<ColumnHint> hints;
    bool hinted = false;
    // A dropped token's white space is kept only where the next token would otherwise
    // touch the previous one.
    std::string pending;
    for (size_t i = 0; i < m_t.size(); ++i) {
      const Token& t = m_t[i];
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
      auto it = m_taken.find(i);
      if (it != m_taken.end() || t.kind == Kind::Param) {
        if (it != m_taken.end()) r.binds.push_back({-1, it->second});
        else r.binds.push_back({user++, Value()});
        auto hint = m_hints.find(i);
        hints.push_back(hint != m_hints.end() ? hint->second : ColumnHint());
        hinted = hinted || hint != m_hints.end();
      }
      r.text += t.after;
    }
    r.text += m_sTail;
    if (hinted) {
      auto shape = std::make_shared<StatementShape>();
      shape->hints = std::move(hints);
      shape->tables = m_vTables;
      r.shape = std::move(shape);
    }
  }

  std::string m_sOwn;
  std::vector<Token> m_t;
  std::string m_sTail;
  std::map<size_t, long long> m_limits;
  std::map<size_t, Value> m_taken;
  std::map<size_t, ColumnHint> m_hints;
  std::vector<TableRef> m_vTables;
};

}  // namespace

SqlTranslator::SqlTranslator(std::string ownCatalog) : m_sOwnCatalog(std::move(ownCatalog)) {}

namespace {

// Rows written as INSERT ... VALUES with nothing but literals are the bulk of the work:
// their text before VALUES is translated once per thread and kept with the shape of the
// statement (its text and the column of each value), so that a row seen in that shape
// before costs one reading of its values. Anything else in the values takes the full
// translation.
struct CachedInsert {
  std::string catalog;
  bool ok = false;
  std::string prefix;  // the translated text before VALUES
  std::vector<AttachRequest> attaches;
  std::vector<TableRef> tables;
  std::vector<std::string> columns;
  std::vector<int> rowSizes;  // the values of each row of the last shape
  std::string text;
  std::shared_ptr<const StatementShape> shape;
};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

std::atomic<uint64_t> g_nextShape{1};

// What FindValuesKeyword makes of each byte: 0 nothing, 1 the start of a literal, quoted name,
// comment or parameter (the text is no plain prefix), 2 a possible start of VALUES.
struct PrefixBytes {
  unsigned char kind[256] = {};
  PrefixBytes() {
    for (unsigned char c : std::string_view("'\"[`-/?")) kind[c] = 1;
    kind[static_cast<unsigned char>('V')] = kind[static_cast<unsigned char>('v')] = 2;
  }
};

size_t FindValuesKeyword(std::string_view sql) {
  static const PrefixBytes bytes;
  for (size_t i = 0; i + 6 <= sql.size(); ++i) {
    unsigned char kind = bytes.kind[static_cast<unsigned char>(sql[i])];
    if (kind == 0) continue;
    if (kind == 1) return std::string_view::npos;
    if (IEquals(sql.substr(i, 6), "VALUES") && i > 0 && !IsWordChar(static_cast<unsigned char>(sql[i - 1])) &&
        (i + 6 == sql.size() || !IsWordChar(static_cast<unsigned char>(sql[i + 6]))))
      return i;
  }
  return std::string_view::npos;
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads a number literal [+-]digits[.digits] at i. Short ones are read in the one pass: an
// integer of up to 18 digits, or a real of up to 15 digits, which is exact (digits and power
// of ten are exact doubles, so their quotient is correctly rounded); others by from_chars.
bool ReadNumber(std::string_view s, size_t* pI, Value* pValue) {
  size_t i = *pI, n = s.size();
  size_t start = i;  // from_chars reads "-" but not "+"
  bool negative = false;
  if (s[i] == '+') {
    start = ++i;
  } else if (s[i] == '-') {
    negative = true;
    ++i;
  }
  uint64_t mantissa = 0;
  size_t first = i;
  while (i < n && s[i] >= '0' && s[i] <= '9') mantissa = mantissa * 10 + static_cast<uint64_t>(s[i++] - '0');
  size_t digits = i - first, fraction = 0;
  bool real = i < n && s[i] == '.';
  if (real) {
    size_t point = ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') mantissa = mantissa * 10 + static_cast<uint64_t>(s[i++] - '0');
    fraction = i - point;
  }
  digits += fraction;
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E' || s[i] == 'x' || s[i] == 'X')) return false;
  *pI = i;
  if (!real && digits <= 18) {
    int64_t v = static_cast<int64_t>(mantissa);
    pValue->SetInteger(negative ? -v : v);
  } else if (real && digits <= 15) {
    double v = static_cast<double>(mantissa) / kPowersOfTen[fraction];
    pValue->SetDouble(negative ? -v : v);
  } else if (real) {
    double v = 0;
    if (std::from_chars(s.data() + start, s.data() + i, v).ec != std::errc()) return false;
    pValue->SetDouble(v);
  } else {
    long long v = 0;
    if (std::from_chars(s.data() + start, s.data() + i, v).ec != std::errc()) return false;
    pValue->SetInteger(v);
  }
  return true;
}

// Reads "(v, v, ...)[, (...)]" of literals into binds, reusing their storage, and the number
// of values of each row; false when anything else is there.
bool ReadLiteralRows(std::string_view s, std::vector<BindSource>* pBinds, std::vector<int>* pRowSizes) {
  size_t i = 0, n = s.size(), count = 0;
  int user = 0;
  auto blanks = [&] { while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i; };
  thread_local std::string unquoted;
  blanks();
  while (true) {
    if (i >= n || s[i] != '(') return false;
    ++i;
    int item = 0;
    while (true) {
      blanks();
      if (i >= n) return false;
      if (count == pBinds->size()) pBinds->emplace_back();
      BindSource& b = (*pBinds)[count++];
      b.userIndex = -1;
      char c = s[i];
      bool typedDate = false;
      if (c == 'T' || c == 't' || c == 'D' || c == 'd') {
        size_t len = (c == 'T' || c == 't') ? 9 : 4;
        if (i + len > n || !IEquals(s.substr(i, len), len == 9 ? "TIMESTAMP" : "DATE")) return false;
        i += len;
        typedDate = true;
        blanks();
        if (i >= n || s[i] != '\'') return false;
        c = '\'';
      } else if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
        c = s[++i];
      }
      if (c == '\'') {
        ++i;
        size_t close = s.find('\'', i);
        std::string_view text;
        if (close != std::string_view::npos && (close + 1 >= n || s[close + 1] != '\'')) {
          text = s.substr(i, close - i);
        } else {
          unquoted.clear();
          while (close != std::string_view::npos && close + 1 < n && s[close + 1] == '\'') {
            unquoted.append(s.substr(i, close + 1 - i));
            i = close + 2;
            close = s.find('\'', i);
          }
          if (close == std::string_view::npos) return false;
          unquoted.append(s.substr(i, close - i));
          text = unquoted;
        }
        i = close + 1;
        if (typedDate) b.literal = Value::Date(std::string(text));
        else b.literal.SetText(text);
      } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        if (!ReadNumber(s, &i, &b.literal)) return false;
      } else if (c == '?') {
        b.userIndex = user++;
        b.literal.SetNull();
        ++i;
      } else if ((c == 'N' || c == 'n') && i + 4 <= n && IEquals(s.substr(i, 4), "NULL") &&
                 (i + 4 == n || !IsWordChar(static_cast<unsigned char>(s[i + 4])))) {
        b.literal.SetNull();
        i += 4;
      } else {
        return false;
      }
      ++item;
      blanks();
      if (i < n && s[i] == ',') {
        ++i;
        continue;
      }
      if (i < n && s[i] == ')') {
        ++i;
        break;
      }
      return false;
    }
    pRowSizes->push_back(item);
    blanks();
    if (i < n && s[i] == ',') {
      ++i;
      blanks();
      continue;
    }
    if (i < n && s[i] == ';') ++i;
    blanks();
    pBinds->resize(count);
    return i == n;
  }
}

// The text and shape of an INSERT whose rows hold `rowSizes` values.
void InsertShape(CachedInsert* pCached, const std::vector<int>& rowSizes) {
  CachedInsert& c = *pCached;
  c.rowSizes = rowSizes;
  c.text = c.prefix + "VALUES";
  auto shape = std::make_shared<StatementShape>();
  shape->id = g_nextShape++;
  shape->tables = c.tables;
  for (size_t row = 0; row < rowSizes.size(); ++row) {
    c.text += row == 0 ? " (" : ", (";
    for (int item = 0; item < rowSizes[row]; ++item) {
      c.text += item == 0 ? "?" : ", ?";
      ColumnHint& hint = shape->hints.emplace_back();
      if (c.columns.empty()) hint.position = item;
      else if (item < static_cast<int>(c.columns.size())) hint.column = c.columns[item];
    }
    c.text += ")";
  }
  c.shape = std::move(shape);
}

// The translation of an INSERT of literal rows from the cache, or false.
bool TranslateLiteralInsert(std::string_view sql, const std::string& catalog, TranslatedSql* pOut) {
  size_t head = sql.find_first_not_of(" \t\r\n");
  if (head == std::string_view::npos || sql.size() - head <= 7 || !IEquals(sql.substr(head, 6), "INSERT") ||
      !std::isspace(static_cast<unsigned char>(sql[head + 6])))
    return false;
  using Cache = std::unordered_map<std::string, CachedInsert, TextHash, std::equal_to<>>;
  thread_local Cache cache;
  thread_local Cache::iterator last = cache.end();  // the entry of the last row: the next is most likely alike
  Cache::iterator it = cache.end();
  size_t values = std::string_view::npos;
  if (last != cache.end()) {
    const std::string& key = last->first;
    size_t k = key.size();
    if (sql.size() >= k + 6 && sql.compare(0, k, key) == 0 && IEquals(sql.substr(k, 6), "VALUES") &&
        (sql.size() == k + 6 || !IsWordChar(static_cast<unsigned char>(sql[k + 6])))) {
      it = last;
      values = k;
    }
  }
  if (it == cache.end()) {
    values = FindValuesKeyword(sql);
    if (values == std::string_view::npos) return false;
    it = cache.find(sql.substr(0, values));
  }
  std::string_view prefix = sql.substr(0, values);
  if (it == cache.end() || it->second.catalog != catalog) {
    if (it == cache.end()) {
      if (cache.size() >= 256) cache.clear();
      it = cache.emplace(std::string(prefix), CachedInsert()).first;
    }
    TranslatedSql translated = Translation(prefix, catalog).Run();
    CachedInsert& c = it->second;
    c = CachedInsert();
    c.catalog = catalog;
    c.ok = translated.binds.empty() && !translated.isDdl;
    c.prefix = std::move(translated.text);
    c.attaches = std::move(translated.attaches);
    c.tables = std::move(translated.tables);
    c.columns = std::move(translated.insertColumns);
  }
  last = it;
  CachedInsert& c = it->second;
  if (!c.ok) return false;
  thread_local std::vector<int> rowSizes;
  rowSizes.clear();
  TranslatedSql& r = *pOut;
  if (!ReadLiteralRows(sql.substr(values + 6), &r.binds, &rowSizes)) return false;
  if (!c.shape || c.rowSizes != rowSizes) InsertShape(&c, rowSizes);
  if (r.shape != c.shape) {  // else *pOut holds this shape's text already
    r.text.assign(c.text);
    r.attaches = c.attaches;
    r.shape = c.shape;
  }
  r.tables.clear();
  r.insertColumns.clear();
  r.isDdl = false;
  return true;
}

}  // namespace

TranslatedSql SqlTranslator::Translate(std::string_view sql) const {
  TranslatedSql r;
  Translate(sql, &r);
  return r;
}

void SqlTranslator::Translate(std::string_view sql, TranslatedSql* pOut) const {
  if (TranslateLiteralInsert(sql, m_sOwnCatalog, pOut)) return;
  *pOut = Translation(sql, m_sOwnCatalog).Run();
}

std::vector<std::string> SqlTranslator::SplitScript(std::string_view script) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    size_t a = current.find_first_not_of(" \t\r\n");
    if (a != std::string::npos) {
      size_t b = current.find_last_not_of(" \t\r\n");
      out.push_back(current.substr(a, b - a + 1));
    }
    current.clear();
  };
  size_t i = 0, n = script.size();
  bool lineStart = true;
  while (i < n) {
    char c = script[i];
    if (lineStart) {
      // A line holding only GO ends the batch.
      size_t e = script.find('\n', i);
      std::string_view line = script.substr(i, (e == std::string_view::npos ? n : e) - i);
      size_t a = line.find_first_not_of(" \t\r");
      size_t b = line.find_last_not_of(" \t\r");
      if (a != std::string_view::npos && b - a + 1 == 2 && IEquals(line.substr(a, 2), "GO")) {
        flush();
        i = e == std::string_view::npos ? n : e + 1;
        continue;
      }
      lineStart = false;
    }
    if (c == '\'' || c == '"' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t e = script.find(close, i + 1);
      e = e == std::string_view::npos ? n : e + 1;
      current.append(script.substr(i, e - i));
      i = e;
      continue;
    }
    if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      size_t e = script.find('\n', i);
      e = e == std::string_view::npos ? n : e;
      i = e;
      continue;
    }
    if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      size_t e = script.find("*/", i + 2);
      i = e == std::string_view::npos ? n : e + 2;
      continue;
    }
    if (c == ';') {
      flush();
      ++i;
      continue;
    }
    current += c;
    if (c == '\n') lineStart = true;
    ++i;
  }
  flush();
  return out;
}

}  // namespace platform::database

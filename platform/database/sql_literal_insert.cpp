// The fast path for rows of literals: takes an INSERT ... VALUES text, gives its translation
// from the per-thread cache of translated prefixes and the values read straight from the
// text, or declines so that the whole translation runs.
#include <atomic>
#include <charconv>
#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/database/sql_stages.h"

namespace platform::database::translation {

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

}  // namespace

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
    TranslatedSql translated = TranslateStatement(prefix, catalog);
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

}  // namespace platform::database::translation

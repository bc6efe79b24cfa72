// Dialect rewrites: take the tokens of a SQL Server or Oracle statement and rewrite in place
// what SQLite lacks or spells apart: functions, row limits, names in other catalogs, DDL types.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/database/sql_stages.h"

namespace platform::database::translation {

namespace {

// The SELECT at the same depth that a token at i belongs to, or -1.
long OwningSelect(const TokenizedStatement& s, size_t i) {
  // The walk goes back from the token. Deeper tokens belong to nested selects and are passed over,
  // while a shallower one means the enclosing parenthesis was left without meeting a SELECT.
  int d = s.tokens[i].depth;
  for (long k = static_cast<long>(i); k >= 0; --k) {
    if (s.tokens[k].depth < d) return -1;
    if (s.tokens[k].depth == d && s.IsWord(k, "SELECT")) return k;
  }
  return -1;
}

// Accepts decimal digits only, so 2.5 or 1e3 is refused. strtoll reports overflow through errno,
// which is why errno is cleared first.
bool ParseCount(const Token& t, long long* pN) {
  if (t.kind != Kind::Number || t.raw.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  *pN = std::strtoll(t.raw.c_str(), nullptr, 10);
  return errno == 0;
}

// The limits are keyed by the index of the SELECT token. The smaller count wins, so TOP 10
// together with ROWNUM <= 5 ends as LIMIT 5.
void SetLimit(TokenizedStatement& s, size_t select, long long n) {
  auto it = s.limits.find(select);
  if (it == s.limits.end() || n < it->second) s.limits[select] = n;
}

void Attach(TranslatedSql& r, const std::string& schema, const std::string& name, bool link) {
  for (const auto& a : r.attaches)
    if (IEquals(a.schema, schema)) return;
  r.attaches.push_back({schema, name, link});
}

// Rewrites one table name starting at i; returns its last token.
size_t TableName(TokenizedStatement& s, size_t i, TranslatedSql& r) {
  // Holds the token index of each dotted part, with -1 for an empty one. For db..t the first turn
  // pushes -1 and stops on the first dot, the second finds t, giving {db, -1, t}: three parts, so
  // db counts as a catalog.
  std::vector<long> parts{static_cast<long>(i)};
  size_t j = i;
  while (s.IsPunct(j + 1, ".")) {
    if (s.IsPunct(j + 2, ".")) {
      parts.push_back(-1);
      j = j + 1;
      continue;
    }
    if (s.IsName(j + 2)) {
      parts.push_back(static_cast<long>(j + 2));
      j = j + 2;
      continue;
    }
    break;
  }
  long link = -1;
  if (s.IsPunct(j + 1, "@") && s.IsName(j + 2)) link = static_cast<long>(j + 2);
  size_t last = link >= 0 ? static_cast<size_t>(link) : j;
  size_t table = static_cast<size_t>(parts.back());
  if (parts.back() < 0) return last;
  TableRef ref;
  ref.name = s.NameOf(table);
  if (s.IsWord(last + 1, "AS") && s.IsName(last + 2)) ref.alias = s.NameOf(last + 2);
  else if (s.IsName(last + 1) && !IsKeyword(s.tokens[last + 1]) && !s.IsWord(last + 1, "SET")) ref.alias = s.NameOf(last + 1);
  if (link >= 0) ref.schema = s.NameOf(static_cast<size_t>(link));
  else if (parts.size() >= 3 && parts[0] >= 0 && !IEquals(s.NameOf(i), s.ownCatalog)) ref.schema = s.NameOf(i);
  s.tables.push_back(std::move(ref));
  auto keepOnly = [&](const std::string& prefix) {
    for (size_t k = i; k <= last; ++k)
      if (k != table) s.Drop(k);
    if (!prefix.empty()) {
      s.tokens[table].before = prefix + s.tokens[table].before;
      s.tokens[table].changed = true;
    }
    // The first emitted token carries the white space of the name.
    if (table != i) {
      s.tokens[table].space = s.tokens[i].space;
      s.tokens[i].space.clear();
    }
  };
  if (link >= 0) {
    std::string name = s.NameOf(static_cast<size_t>(link));
    Attach(r, name, name, true);
    keepOnly(QuoteIdent(name) + ".");
  } else if (parts.size() >= 3 && parts[0] >= 0) {
    std::string catalog = s.NameOf(i);
    if (IEquals(catalog, s.ownCatalog)) {
      keepOnly("");
    } else {
      Attach(r, catalog, catalog, false);
      keepOnly(QuoteIdent(catalog) + ".");
    }
  } else if (parts.size() == 2 && parts[0] >= 0) {
    std::string owner = s.NameOf(i);
    // main and temp are SQLite's own schema names and stay; another owner, such as dbo, has no
    // counterpart there and goes.
    if (!IEquals(owner, "main") && !IEquals(owner, "temp")) keepOnly("");
  } else if (parts.size() == 1 && s.tokens[i].kind == Kind::Word && IEquals(s.tokens[i].raw, "DUAL")) {
    // DUAL goes together with its FROM, since select 1 from dual is complete in SQLite as select
    // 1. Behind a comma it stays, as other tables still need the FROM.
    long from = s.Prev(i);
    if (from >= 0 && s.IsWord(static_cast<size_t>(from), "FROM")) {
      s.Drop(static_cast<size_t>(from));
      s.Drop(i);
    }
  }
  return last;
}

void ColumnDefinition(TokenizedStatement& s, size_t from, size_t to) {
  if (from + 1 >= to || !s.IsName(from)) return;
  static const char* kConstraints[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK", "INDEX"};
  for (const char* c : kConstraints)
    if (s.IsWord(from, c)) return;
  size_t type = from + 1;
  if (!s.IsName(type)) return;
  std::string w = Upper(s.NameOf(type));
  std::string mapped;
  if (w == "INT" || w == "INTEGER" || w == "SMALLINT" || w == "TINYINT" || w == "BIGINT" || w == "BIT") {
    mapped = "INTEGER";
  } else if (w == "FLOAT" || w == "REAL" || w == "DOUBLE") {
    mapped = "REAL";
    if (s.IsWord(type + 1, "PRECISION")) s.Drop(type + 1);
  } else if (w == "DECIMAL" || w == "NUMERIC" || w == "MONEY" || w == "SMALLMONEY" || w == "NUMBER") {
    mapped = "NUMERIC";
  } else if (w == "CHAR" || w == "NCHAR" || w == "VARCHAR" || w == "NVARCHAR" || w == "TEXT" ||
             w == "NTEXT" || w == "VARCHAR2" || w == "NVARCHAR2" || w == "CLOB" ||
             w == "UNIQUEIDENTIFIER" || w == "SYSNAME") {
    // NOCASE is built into every SQLite client; SQL Server's trailing-blank rule is kept
    // by the statements' comparisons (HintValueColumns).
    mapped = "TEXT COLLATE NOCASE";
  } else if (w == "DATETIME" || w == "SMALLDATETIME" || w == "DATE" || w == "DATETIME2" || w == "TIMESTAMP") {
    // Text affinity; the name tells the catalog which values to normalise.
    mapped = kDateColumnType;
  } else if (w == "IMAGE" || w == "BINARY" || w == "VARBINARY" || w == "BLOB") {
    mapped = "BLOB";
  } else {
    // An unlisted type keeps its spelling, its length and any IDENTITY clause.
    return;
  }
  s.Replace(type, mapped);
  // The length must go with the old type: varchar(20) would otherwise become TEXT COLLATE
  // NOCASE(20), which SQLite cannot parse.
  if (s.IsPunct(type + 1, "(") && s.tokens[type + 1].match > 0)
    for (size_t k = type + 1; k <= static_cast<size_t>(s.tokens[type + 1].match); ++k) s.Drop(k);
  // An IDENTITY primary key is SQLite's own row key.
  for (size_t k = type + 1; k < to; ++k) {
    if (!s.IsWord(k, "IDENTITY")) continue;
    bool primary = false;
    size_t key = 0;
    for (size_t j = from; j < to; ++j)
      if (s.IsWord(j, "PRIMARY") && s.IsWord(j + 1, "KEY")) primary = true, key = j + 1;
    s.Drop(k);
    if (s.IsPunct(k + 1, "(") && s.tokens[k + 1].match > 0)
      for (size_t j = k + 1; j <= static_cast<size_t>(s.tokens[k + 1].match); ++j) s.Drop(j);
    if (primary) {
      // SQLite allows AUTOINCREMENT only on a column typed INTEGER, as part of its PRIMARY KEY
      // clause. So id numeric(18,0) identity(1,1) primary key, first mapped to NUMERIC, becomes id
      // INTEGER primary key AUTOINCREMENT.
      s.Replace(type, "INTEGER");
      s.tokens[key].after += " AUTOINCREMENT";
    }
    break;
  }
}

}  // namespace

// Function names and arguments SQLite lacks; the current time of both dialects.
void RewriteFunctions(TokenizedStatement& s) {
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    if (s.tokens[i].kind != Kind::Word || (i > 0 && s.IsPunct(i - 1, "."))) continue;
    std::string w = Upper(s.tokens[i].raw);
    bool call = s.IsPunct(i + 1, "(");
    if (call && (w == "ISNULL" || w == "NVL")) {
      s.Replace(i, "ifnull");
    } else if (call && w == "CONVERT") {
      // convert(type, x[, style]): the type becomes a text argument.
      size_t open = i + 1, k = open + 1;
      // For convert(varchar(20), x) the loop joins the type's tokens into varchar(20) and drops
      // all but the first, which then becomes the literal. The comma inside decimal(10, 2) lies
      // one level deeper and does not end the type.
      std::string type;
      while (k < s.tokens.size() && !(s.tokens[k].depth == s.tokens[open].depth + 1 && s.IsPunct(k, ",")) &&
             static_cast<int>(k) != s.tokens[open].match) {
        type += s.tokens[k].raw;
        if (k > open + 1) s.Drop(k);
        ++k;
      }
      if (k > open + 1) s.Replace(open + 1, QuoteLiteral(type));
    } else if (call && (w == "DATEADD" || w == "DATEDIFF" || w == "DATEPART") && s.IsName(i + 2)) {
      // A bare day would be read as a column, so it turns into a text that PartOf in
      // sql_functions.cpp looks up.
      s.Replace(i + 2, QuoteLiteral(s.NameOf(i + 2)));
    } else if (!call && (w == "SYSDATE" || w == "SYSTIMESTAMP" || w == "CURRENT_TIMESTAMP")) {
      s.Replace(i, "getdate()");
      s.tokens[i].isDate = true;
    } else if (w == "TRUNCATE" && s.IsWord(i + 1, "TABLE")) {
      s.Replace(i, "DELETE");
      s.Replace(i + 1, "FROM");
    } else if (w == "DELETE" && i == 0 && !s.IsWord(i + 1, "FROM") && s.IsName(i + 1)) {
      s.Replace(i, "DELETE FROM");
    } else if (w == "MINUS" && (s.IsWord(i + 1, "SELECT") || s.IsPunct(i + 1, "("))) {
      // Only in front of a select or a parenthesis is the word taken for Oracle's set operator.
      s.Replace(i, "EXCEPT");
    }
  }
}

// TOP n behind SELECT, and ROWNUM conditions, become a LIMIT of their select; the row offset
// both dialects spell "OFFSET n ROWS [FETCH FIRST|NEXT m ROWS ONLY]" becomes SQLite's
// "LIMIT m OFFSET n" (-1: no limit).
void FindRowLimits(TokenizedStatement& s) {
  auto rows = [&](size_t k) { return s.IsWord(k, "ROWS") || s.IsWord(k, "ROW"); };
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    long long n = 0, m = -1;
    if (s.IsWord(i, "OFFSET") && i + 2 < s.tokens.size() && ParseCount(s.tokens[i + 1], &n) && rows(i + 2)) {
      size_t end = i + 2;
      // m can already be filled when a later word of the clause is missing, so the failing branch
      // sets it back to -1.
      if (s.IsWord(i + 3, "FETCH") && (s.IsWord(i + 4, "FIRST") || s.IsWord(i + 4, "NEXT")) && i + 7 < s.tokens.size() &&
          ParseCount(s.tokens[i + 5], &m) && rows(i + 6) && s.IsWord(i + 7, "ONLY"))
        end = i + 7;
      else
        m = -1;
      // The count behind OFFSET stays in place: OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY becomes
      // LIMIT 10 OFFSET 20.
      s.Replace(i, "LIMIT " + std::to_string(m) + " OFFSET");
      for (size_t j = i + 2; j <= end; ++j) s.Drop(j);
    } else if (s.IsWord(i, "SELECT")) {
      size_t k = i + 1;
      if (s.IsWord(k, "DISTINCT") || s.IsWord(k, "ALL")) ++k;
      if (!s.IsWord(k, "TOP")) continue;
      long long n;
      // The empty Token keeps the test from reading past the end when the statement stops at TOP.
      if (ParseCount(s.tokens.size() > k + 1 ? s.tokens[k + 1] : Token{}, &n)) {
        s.Drop(k);
        s.Drop(k + 1);
        SetLimit(s, i, n);
      } else if (s.IsPunct(k + 1, "(") && k + 3 < s.tokens.size() && ParseCount(s.tokens[k + 2], &n) &&
                 s.IsPunct(k + 3, ")")) {
        for (size_t j = k; j <= k + 3; ++j) s.Drop(j);
        SetLimit(s, i, n);
      }
    } else if (s.IsWord(i, "ROWNUM") && !(i > 0 && s.IsPunct(i - 1, "."))) {
      long long n = 0, limit = -1;
      size_t from = i, to = i;
      // The condition may be written either way round: ROWNUM < 10 and 10 > ROWNUM both give 9.
      // Oracle numbers rows from 1 as they are accepted, so ROWNUM = 1 keeps one row and ROWNUM =
      // 5 none.
      if (i + 2 < s.tokens.size() && ParseCount(s.tokens[i + 2], &n)) {
        const std::string& op = s.tokens[i + 1].raw;
        if (op == "<=") limit = n;
        else if (op == "<") limit = n - 1;
        else if (op == "=") limit = n == 1 ? 1 : 0;
        to = i + 2;
      } else if (i >= 2 && ParseCount(s.tokens[i - 2], &n)) {
        const std::string& op = s.tokens[i - 1].raw;
        if (op == ">=") limit = n;
        else if (op == ">") limit = n - 1;
        else if (op == "=") limit = n == 1 ? 1 : 0;
        from = i - 2;
      }
      long select = OwningSelect(s, i);
      if (limit < 0 || select < 0) continue;
      // 1=1 keeps the surrounding WHERE and AND valid: where rownum <= 10 and a = 1 becomes where
      // 1=1 and a = 1.
      s.Replace(from, "1=1");
      for (size_t j = from + 1; j <= to; ++j) s.Drop(j);
      SetLimit(s, static_cast<size_t>(select), std::max(0LL, limit));
    }
  }
}

// Needs the limits that FindRowLimits collects. SQLite wants LIMIT at the end of a select, so the
// text is hung on the last token before the closing parenthesis, the semicolon or the statement's
// end: (select top 3 a from t) becomes (select a from t LIMIT 3).
void EmitRowLimits(TokenizedStatement& s) {
  for (const auto& [select, n] : s.limits) {
    int d = s.tokens[select].depth;
    size_t end = select + 1;
    while (end < s.tokens.size() && s.tokens[end].depth >= d && !(s.tokens[end].depth == d && s.IsPunct(end, ";"))) ++end;
    s.tokens[end - 1].after += " LIMIT " + std::to_string(n);
  }
}

// Table names: other catalogs are attached, schema owners and dbo dropped, DUAL removed.
void RewriteTableNames(TokenizedStatement& s, TranslatedSql& r) {
  size_t n = s.tokens.size();
  int maxDepth = 0;
  for (const auto& t : s.tokens) maxDepth = std::max(maxDepth, t.depth);
  // Both flags are kept per parenthesis depth, so a subselect does not disturb the list around it.
  // expect says the next name is a table, inFrom that a comma brings another one.
  std::vector<char> expect(maxDepth + 2, 0), inFrom(maxDepth + 2, 0);
  // Up to two words, as in CREATE UNIQUE CLUSTERED INDEX, may stand between CREATE and INDEX. Only
  // in such a statement does ON introduce a table; in a join it opens a condition.
  bool createIndex = s.IsWord(0, "CREATE") && (s.IsWord(1, "INDEX") || s.IsWord(2, "INDEX") || s.IsWord(3, "INDEX"));
  for (size_t i = 0; i < n; ++i) {
    const Token& t = s.tokens[i];
    int d = t.depth;
    if (t.kind == Kind::Punct) {
      // A parenthesis in place of a name is a derived table, so the alias behind it must not be
      // taken for a table.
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
      if (w == "INTO" || w == "UPDATE" || (w == "TABLE" && i > 0 && s.tokens[i - 1].kind == Kind::Word) ||
          (w == "ON" && createIndex) || (w == "DELETE" && i == 0 && !s.IsWord(1, "FROM"))) {
        expect[d] = 1;
        continue;
      }
      if (w == "LEFT" || w == "RIGHT" || w == "INNER" || w == "OUTER" || w == "FULL" ||
          w == "CROSS" || w == "NATURAL" || w == "IF" || w == "EXISTS" || w == "NOT") {
        // These words may stand between the opening word and the name, as in CREATE TABLE IF NOT
        // EXISTS t, so the flags stay.
        continue;
      }
      if (Keywords().count(w)) {
        expect[d] = 0;
        inFrom[d] = 0;
        continue;
      }
    }
    if (expect[d] && s.IsName(i)) {
      expect[d] = 0;
      i = TableName(s, i, r);
    }
  }
}

// SQL Server DDL: column types, clustering and file-group clauses.
void RewriteDdl(TokenizedStatement& s) {
  size_t n = s.tokens.size();
  for (size_t i = 0; i < n; ++i) {
    if (s.IsWord(i, "CLUSTERED") || s.IsWord(i, "NONCLUSTERED")) s.Drop(i);
    if (s.IsWord(i, "TEXTIMAGE_ON") && i + 1 < n) s.Drop(i), s.Drop(i + 1);
    // Depth 0 and the closing parenthesis before it single out the file-group clause ) ON
    // [PRIMARY]; the ON of CREATE INDEX, which follows a name, is not touched.
    if (s.IsWord(i, "ON") && s.tokens[i].depth == 0 && i > 0 && s.IsPunct(i - 1, ")") && i + 1 < n &&
        IEquals(s.NameOf(i + 1), "PRIMARY") && s.IsName(i + 1)) {
      s.Drop(i);
      s.Drop(i + 1);
    }
  }
  if (s.IsWord(0, "CREATE") && s.IsWord(1, "TABLE")) {
    size_t open = 2;
    while (open < n && !s.IsPunct(open, "(")) ++open;
    if (open >= n) return;
    size_t k = open + 1;
    // Items are split at commas one level inside the table's parenthesis, so the comma of
    // numeric(10, 2) does not cut a column in two.
    while (k < n && static_cast<int>(k) != s.tokens[open].match) {
      size_t itemEnd = k;
      while (itemEnd < n && static_cast<int>(itemEnd) != s.tokens[open].match &&
             !(s.IsPunct(itemEnd, ",") && s.tokens[itemEnd].depth == s.tokens[open].depth + 1))
        ++itemEnd;
      ColumnDefinition(s, k, itemEnd);
      k = itemEnd + 1;
    }
  } else if (s.IsWord(0, "ALTER") && s.IsWord(1, "TABLE")) {
    // ADD CONSTRAINT brings no column. Only the first matching ADD is handled, with the rest of
    // the statement as its definition.
    for (size_t i = 2; i + 2 < n; ++i)
      if (s.IsWord(i, "ADD") && s.IsName(i + 1) && !s.IsWord(i + 1, "CONSTRAINT")) {
        ColumnDefinition(s, i + 1, n);
        break;
      }
  }
}

}  // namespace platform::database::translation

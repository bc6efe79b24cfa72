// Rewrites one statement of the system's SQL Server or Oracle dialect into SQLite's,
// token by token and never inside a string literal: row limits (TOP n, ROWNUM), the date
// functions and literals of both dialects, null functions, FROM DUAL, TRUNCATE TABLE, names
// in other catalogs (D.dbo.X, X@LINK) and schema owners, SQL Server DDL types. Typed date
// literals (TIMESTAMP'...') are brought to "YYYY-MM-DD HH:MM:SS"; any other literal or
// parameter that is written into or compared with a column carries that column's name, so
// that the catalog, which knows the column's type, normalises it only for a date column.
// The literal values of an INSERT ... VALUES are taken out as parameters so that rows
// differing only in their values share one prepared statement; such a statement's text
// before VALUES is translated once per thread and shape and reused. Owned by one connection;
// const and reentrant.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database/value.h"

namespace platform::database {

// The declared type of a date column in a catalog: text affinity in every SQLite client.
inline constexpr const char* kDateColumnType = "DATETEXT";

// Another catalog that a statement reads: `schema` is the name it is attached under.
struct AttachRequest {
  std::string schema;
  std::string name;  // the catalog name (D of D.dbo.X) or the link name (LINK of X@LINK)
  bool isLink = false;
};

// A table the statement names: `schema` is empty for the connection's own catalog, else
// the name another catalog is attached under; `alias` the correlation name, if any.
struct TableRef {
  std::string schema;
  std::string name;
  std::string alias;
};

// The column a value is stored into or compared with: by name (with the table or alias that
// qualifies it, if any) or, for an INSERT without a column list, by position.
struct ColumnHint {
  std::string table;
  std::string column;
  int position = -1;
  bool compare = false;  // compared (trailing blanks do not count), not stored

  bool IsSet() const { return !column.empty() || position >= 0; }
};

// One "?" of the translated text: a caller's parameter (its index) or a value taken out.
struct BindSource {
  int userIndex = -1;  // -1: `literal`
  Value literal;
};

// What the text of a translated statement fixes: the column each "?" meets and the tables
// the columns belong to. Statements of one shape (INSERT ... VALUES rows that differ only in
// their values) share one, with an `id` unique in the process, so that a catalog can
// remember per shape which values it stores into date columns and which statement it runs;
// a shape of one statement alone has id 0.
struct StatementShape {
  uint64_t id = 0;
  std::vector<ColumnHint> hints;  // one per "?" of the text
  std::vector<TableRef> tables;
};

struct TranslatedSql {
  std::string text;
  std::vector<BindSource> binds;  // one per "?" of text, in order
  std::shared_ptr<const StatementShape> shape;  // null when no "?" meets a column
  std::vector<AttachRequest> attaches;
  std::vector<TableRef> tables;        // tables whose columns the hints may name
  std::vector<std::string> insertColumns;  // the column list of an INSERT, if any
  bool isDdl = false;
};

class SqlTranslator {
 public:
  // ownCatalog: the catalog of the connection, whose own name in D.dbo.X needs no attach.
  explicit SqlTranslator(std::string ownCatalog = "");
  TranslatedSql Translate(std::string_view sql) const;
  // The same into *pOut, whose storage is reused: a caller running many statements keeps one.
  void Translate(std::string_view sql, TranslatedSql* pOut) const;

  // Splits a script into statements: lines holding only "GO" end a batch, and ";" outside
  // literals and comments ends a statement. Empty statements are dropped.
  static std::vector<std::string> SplitScript(std::string_view script);

 private:
  std::string m_sOwnCatalog;
};

}  // namespace platform::database

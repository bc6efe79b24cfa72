// Rewrites one statement of the system's SQL Server or Oracle dialect into SQLite's,
// token by token and never inside a string literal: row limits (TOP n, ROWNUM), the date
// functions and literals of both dialects, null functions, FROM DUAL, TRUNCATE TABLE, names
// in other catalogs (D.dbo.X, X@LINK) and schema owners, SQL Server DDL types. Literal dates
// are brought to "YYYY-MM-DD HH:MM:SS". The literal values of an INSERT ... VALUES are
// taken out as parameters so that rows differing only in their values share one prepared
// statement. Owned by one connection; const and reentrant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/database/value.h"

namespace platform::database {

// Another catalog that a statement reads: `schema` is the name it is attached under.
struct AttachRequest {
  std::string schema;
  std::string name;  // the catalog name (D of D.dbo.X) or the link name (LINK of X@LINK)
  bool isLink = false;
};

// One "?" of the translated text: a caller's parameter (its index) or a value taken out.
struct BindSource {
  int userIndex = -1;  // -1: `literal`
  Value literal;
};

struct TranslatedSql {
  std::string text;
  std::vector<BindSource> binds;  // one per "?" of text, in order
  std::vector<AttachRequest> attaches;
  bool isDdl = false;
};

class SqlTranslator {
 public:
  // ownCatalog: the catalog of the connection, whose own name in D.dbo.X needs no attach.
  explicit SqlTranslator(std::string ownCatalog = "");
  TranslatedSql Translate(std::string_view sql) const;

  // Splits a script into statements: lines holding only "GO" end a batch, and ";" outside
  // literals and comments ends a statement. Empty statements are dropped.
  static std::vector<std::string> SplitScript(std::string_view script);

 private:
  std::string m_sOwnCatalog;
};

}  // namespace platform::database

// One SQL statement of a query report, kept as a template of fragments and values so that
// it can be rendered twice: as the line the report lists, with the device key and the dates
// written inline exactly as the report shows them, and as the statement the report runs,
// with every such value a "?" marker and bound in order. A date value is the opening of a
// SQL literal ("'..." or "TIMESTAMP'..."); listed, its closing quote follows it, so the
// fragment after it never carries one. A value type built and used by one request thread.
#pragma once

#include <string>
#include <vector>

#include "platform/database/value.h"

class QueryStatement {
 public:
  QueryStatement() = default;
  explicit QueryStatement(std::string text) { Text(std::move(text)); }

  // Appends a fragment of SQL text, written as it stands in both renderings.
  QueryStatement& Text(std::string text);
  // Appends a device key: its decimal text listed, an integer bound.
  QueryStatement& Key(const std::string& deviceKey);
  // Appends a date given as a literal opening: the opening and "'" listed, the date
  // behind the opening bound.
  QueryStatement& Date(const std::string& opening);
  // Appends a date text as it stands: listed between single quotes, bound as a date. For
  // texts no dialect's literal opening can be made of (a time of day alone).
  QueryStatement& QuotedDate(const std::string& text);
  // Appends a text read from the database: listed as a quoted literal (SqlText), bound as
  // a text.
  QueryStatement& TextValue(const std::string& text);
  // Appends another template whole.
  QueryStatement& Append(const QueryStatement& other);

  // The text as the report lists it.
  std::string Listed() const;
  // The text the report runs, with "?" for every value, and the values in marker order.
  std::string Bound() const;
  std::vector<platform::database::Parameter> Parameters() const;

 private:
  enum class PieceKind { Text, Key, Date, QuotedDate, TextValue };
  struct Piece {
    PieceKind kind;
    std::string text;  // fragment, key text, literal opening or date text
  };
  std::vector<Piece> m_vPieces;
};

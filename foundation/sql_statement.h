// One INSERT or UPDATE statement built column by column, so that a row's text is one list of
// names and values rather than a long concatenation: texts go through the one quoting helper
// (SqlText), times through the dialect's timestamp literal, numbers as their digits. The
// statement is a value; any thread. The timestamp values throw as TimestampLiteralPrefix.
#pragma once

#include <string>
#include <vector>

class SqlStatement {
 public:
  static SqlStatement Insert(const std::string& table);
  static SqlStatement Update(const std::string& table);

  SqlStatement& Text(const std::string& column, const std::string& value);
  SqlStatement& Int(const std::string& column, long long value);
  SqlStatement& Number(const std::string& column, double value);  // as FormatNumber writes it
  // The dialect's timestamp literal of a database time text.
  SqlStatement& Timestamp(const std::string& column, const std::string& time);
  // As Timestamp, but a text that is not in the ISO form stays a plain literal on Oracle.
  SqlStatement& IsoTimestamp(const std::string& column, const std::string& time);
  // A value that is already SQL: a literal of our own, NULL or an expression.
  SqlStatement& Literal(const std::string& column, const std::string& sql);
  // The condition of an UPDATE; built by the caller from values quoted as above.
  SqlStatement& Where(const std::string& condition);

  // "INSERT INTO T (a, b) VALUES (x, y)" or "UPDATE T SET a = x, b = y[ WHERE condition]".
  std::string GetSql() const;

 private:
  SqlStatement(bool bInsert, const std::string& table) : m_bInsert(bInsert), m_sTable(table) {}

  bool m_bInsert;
  std::string m_sTable;
  std::vector<std::string> m_columns;
  std::vector<std::string> m_values;
  std::string m_sWhere;
};

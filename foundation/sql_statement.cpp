/*
 * Collects column names and value texts in two parallel lists and joins them only when GetSql is
 * called. Each value method ends in Literal, which appends to both lists, so index i pairs a name
 * with its value. Table names, column names and conditions go into the statement exactly as given.
 */
#include "foundation/sql_statement.h"

#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

SqlStatement SqlStatement::Insert(const std::string& table) { return SqlStatement(true, table); }

SqlStatement SqlStatement::Update(const std::string& table) { return SqlStatement(false, table); }

SqlStatement& SqlStatement::Literal(const std::string& column, const std::string& sql) {
  m_columns.push_back(column);
  m_values.push_back(sql);
  return *this;
}

SqlStatement& SqlStatement::Text(const std::string& column, const std::string& value) {
  return Literal(column, SqlText(value));
}

SqlStatement& SqlStatement::Int(const std::string& column, long long value) {
  return Literal(column, std::to_string(value));
}

SqlStatement& SqlStatement::Number(const std::string& column, double value) {
  return Literal(column, FormatNumber(value));
}

SqlStatement& SqlStatement::Timestamp(const std::string& column, const std::string& time) {
  return Literal(column, TimestampLiteralPrefix(time) + "'");
}

SqlStatement& SqlStatement::IsoTimestamp(const std::string& column, const std::string& time) {
  return Literal(column, IsoTimestampLiteralPrefix(time) + "'");
}

// A second call replaces the earlier condition instead of adding to it, and GetSql leaves the
// condition out of an INSERT.
SqlStatement& SqlStatement::Where(const std::string& condition) {
  m_sWhere = condition;
  return *this;
}

std::string SqlStatement::GetSql() const {
  std::string sql;
  if (m_bInsert) {
    std::string values;
    sql = "INSERT INTO " + m_sTable + " (";
    for (size_t i = 0; i < m_columns.size(); ++i) {
      // Both lists get the same separator, which keeps names and values in step: a and b with 1
      // and 2 give "(a, b) VALUES (1, 2)".
      const char* sep = i == 0 ? "" : ", ";
      sql += sep + m_columns[i];
      values += sep + m_values[i];
    }
    return sql + ") VALUES (" + values + ")";
  }
  sql = "UPDATE " + m_sTable + " SET ";
  for (size_t i = 0; i < m_columns.size(); ++i)
    sql += (i == 0 ? "" : ", ") + m_columns[i] + " = " + m_values[i];
  // With no condition set, the UPDATE applies to every row of the table.
  if (!m_sWhere.empty()) sql += " WHERE " + m_sWhere;
  return sql;
}

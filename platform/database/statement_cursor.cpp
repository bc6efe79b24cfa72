/*
 * Reads a prepared SQLite statement one step ahead of its caller. Next copies the current row out,
 * steps at once and keeps the answer in m_iPending, so the end or an error shows only on the
 * following call. That call finalizes the statement, as the destructor does when the rows are not
 * read to the end.
 */
#include "platform/database/statement_cursor.h"

#include <sqlite3.h>

#include <string>

#include "platform/database/fault_plan.h"

namespace platform::database {

Value ColumnValue(sqlite3_stmt* st, int column) {
  switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER: return Value::Integer(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT: return Value::Double(sqlite3_column_double(st, column));
    case SQLITE_NULL: return Value();
    default: {
      // Takes text and blobs alike. The text is fetched before its byte count, because the fetch
      // may convert the value and change its length.
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      return Value::Text(std::string(t ? t : "", sqlite3_column_bytes(st, column)));
    }
  }
}

StatementCursor::StatementCursor(sqlite3_stmt* st, int firstStep, std::function<Error(int)> failure,
                                 Provider provider, std::shared_ptr<std::atomic<int>> openCursors)
    : m_pStatement(st),
      m_iPending(firstStep),
      m_failure(std::move(failure)),
      m_eProvider(provider),
      m_pOpenCursors(std::move(openCursors)) {
  m_pOpenCursors->fetch_add(1);
}

StatementCursor::~StatementCursor() { Finalize(); }

void StatementCursor::Finalize() {
  if (m_pStatement == nullptr) return;
  sqlite3_finalize(m_pStatement);
  m_pStatement = nullptr;
  // Released after the finalize: a thread that reads the count as none (acquiring) finds the
  // handle no longer touched by this cursor.
  m_pOpenCursors->fetch_sub(1, std::memory_order_release);
}

RowSource::Fetch StatementCursor::Next(std::vector<Value>* pRow, Error* pError) {
  if (m_pStatement == nullptr) return Fetch::End;
  if (m_iPending != SQLITE_ROW) {
    const int rc = m_iPending;
    if (rc != SQLITE_DONE) *pError = m_planned ? *m_planned : m_failure(rc);
    Finalize();
    return rc == SQLITE_DONE ? Fetch::End : Fetch::Failed;
  }
  const int columns = sqlite3_column_count(m_pStatement);
  pRow->resize(columns);
  for (int i = 0; i < columns; ++i) (*pRow)[i] = ColumnValue(m_pStatement, i);
  // Steps only after the copy above, since a step invalidates the column pointers of the current
  // row.
  m_iPending = sqlite3_step(m_pStatement);
  Error planned;
  // The fault is consumed only when a further row waits. With rows A and B, this call still
  // returns A and the next one fails instead of giving B.
  if (m_iPending == SQLITE_ROW && FaultPlan::Consume(FaultPoint::Fetch, m_eProvider, &planned)) {
    m_planned = planned;
    m_iPending = SQLITE_IOERR;
  }
  return Fetch::Row;
}

}  // namespace platform::database

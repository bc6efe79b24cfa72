// The rows of one SQLite statement read forward as a forward-only Recordset asks for them:
// the cursor owns the statement, which its connection's handle prepared for it alone, and
// finalizes it when the last row is read or the cursor goes. The handle must outlive the
// cursor: a Connection lets its cursors go before it gives its handle back. The handle's
// count of open cursors holds this one from its making until its statement is finalized,
// so that no other thread closes the handle meanwhile. Used by the thread of the connection
// that ran the statement.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/database/connection_string.h"
#include "platform/database/error.h"
#include "platform/database/recordset.h"
#include "platform/database/value.h"

struct sqlite3_stmt;

namespace platform::database {

// The value of a column of the statement's current row.
Value ColumnValue(sqlite3_stmt* st, int column);

class StatementCursor : public RowSource {
 public:
  // `firstStep` is what the statement's first step answered (SQLITE_ROW or SQLITE_DONE);
  // `failure` turns a later step's result code into the provider's error; a planned fault
  // (FaultPoint::Fetch) of a later step gives the provider's; `openCursors` is the handle's
  // count, raised here and lowered once the statement is finalized.
  StatementCursor(sqlite3_stmt* st, int firstStep, std::function<Error(int)> failure, Provider provider,
                  std::shared_ptr<std::atomic<int>> openCursors);
  ~StatementCursor() override;
  StatementCursor(const StatementCursor&) = delete;
  StatementCursor& operator=(const StatementCursor&) = delete;

  Fetch Next(std::vector<Value>* pRow, Error* pError) override;

 private:
  void Finalize();

  sqlite3_stmt* m_pStatement;  // null once finalized
  int m_iPending;              // the step answer not yet handed out
  std::function<Error(int)> m_failure;
  Provider m_eProvider;
  std::optional<Error> m_planned;  // the planned failure of the pending step
  std::shared_ptr<std::atomic<int>> m_pOpenCursors;  // the handle's (it may go first)
};

}  // namespace platform::database

// Keeps, in order, what connections run while a recorder lives: transaction begins, commits
// and rollbacks, and every statement text with its parameters as the caller gave them, so
// that a benchmark or test can replay exactly what the system wrote. Nothing is kept while
// no recorder lives (the connections then pay one atomic load). One recorder at a time,
// owned by its maker; connections of any thread report to it.
#pragma once

#include <string>
#include <vector>

#include "platform/database/value.h"

namespace platform::database {

struct RecordedStatement {
  enum class Kind { Begin, Statement, Commit, Rollback };
  Kind kind = Kind::Statement;
  std::string sql;
  std::vector<Parameter> params;
};

class StatementRecorder {
 public:
  StatementRecorder();   // starts recording
  ~StatementRecorder();  // stops
  StatementRecorder(const StatementRecorder&) = delete;
  StatementRecorder& operator=(const StatementRecorder&) = delete;

  // What was recorded so far; the record starts again empty.
  std::vector<RecordedStatement> Take();

  // For the connections: adds one entry when a recorder lives.
  static void Record(RecordedStatement::Kind kind, const std::string& sql = "",
                     const std::vector<Parameter>& params = {});
};

}  // namespace platform::database

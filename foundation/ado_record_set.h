// One query result behind operations that never throw: every failure of the database
// stand-in (a closed or never-opened result, no current record, an unknown column, a
// null) gives a fixed default (-1, false, true or " ") and logs nothing; the query's own
// error was logged by the database interface that ran it. A forward-only result that the
// interface made knows its statement: records that stop being readable part-way are logged
// with it, as a failing statement is, since its reader only sees MoveNext answer false.
// Copies share the result. A wrapper belongs to the thread of the operation that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/database/recordset.h"

class AdoRecordSet {
 public:
  AdoRecordSet();  // a new, never-opened result
  explicit AdoRecordSet(std::shared_ptr<platform::database::Recordset> recordset);
  // A result whose failing reads are logged as `operation` failing with `query`.
  AdoRecordSet(std::shared_ptr<platform::database::Recordset> recordset, std::string operation, std::string query);

  // False for a never-opened result (its statement failed) and after Close.
  bool IsOpen();
  int32_t GetRecordCount();  // -1 on error and for a forward-only result
  // False also when a forward-only result's next records cannot be read (logged when the
  // result knows its statement).
  bool MoveNext();
  bool MoveLast();
  bool MovePrevious();
  bool IsEOF();  // true on error
  // The column's value of the current record as text, trailing white space removed; " " on error.
  std::string GetFieldValue(const std::string& column);
  // The same text unchanged; " " on error.
  std::string GetRawFieldValue(const std::string& column);
  // The text's leading decimal integer (0 when there is none); -1 on error.
  int32_t GetFieldInt(const std::string& column);
  // The text's leading decimal number (0.0 when there is none); -1.0 on error.
  double GetFieldDouble(const std::string& column);
  // The same three by the column's position from 0, for a reader that knows its select list.
  std::string GetFieldValueByIndex(int32_t index);
  int32_t GetFieldIntByIndex(int32_t index);
  double GetFieldDoubleByIndex(int32_t index);
  bool SetCacheSize(int32_t records);
  bool SetPageSize(int32_t records);
  // True also when the page does not exist; false only without a result object.
  bool SetAbsolutePage(int32_t page);
  int32_t GetPageSize();   // -1 on error
  int32_t GetPageCount();  // -1 on error
  bool Close();

 private:
  bool Text(const std::string& column, std::string* pText);

  struct Statement {
    std::string operation;
    std::string query;
  };

  std::shared_ptr<platform::database::Recordset> m_pRecordset;  // may be empty
  std::shared_ptr<const Statement> m_pStatement;                // for the log; may be empty
};

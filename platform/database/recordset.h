// The result of one statement, held whole: its column names and every record, a current
// position (before the first, on a record, or past the last), and ADO's paging. A record
// set from a statement that returns no rows, or one never opened, is closed and answers
// every operation with an error. Belongs to the thread that executed the statement; copies
// are shared through std::shared_ptr by the caller.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/database/error.h"
#include "platform/database/value.h"

namespace platform::database {

class Recordset {
 public:
  Recordset() = default;  // closed
  // An open record set positioned on its first record (past the end when empty).
  Recordset(std::vector<std::string> columns, std::vector<std::vector<Value>> rows);

  bool IsOpen() const { return m_bOpen; }

  // Every operation returns false and sets GetLastError() when it fails.
  bool GetRecordCount(long* pCount);
  bool IsEOF(bool* pEof);
  bool IsBOF(bool* pBof);
  bool MoveFirst();
  bool MoveNext();      // from the last record to past the end; an error past the end
  bool MovePrevious();  // from the first record to before the first; an error before it
  bool MoveLast();      // an error when there is no record

  int GetFieldCount() const { return static_cast<int>(m_vColumns.size()); }
  bool GetFieldName(int index, std::string* pName);
  // A field of the current record, by name (without regard to case) or position from 0.
  bool GetValue(const std::string& column, Value* pValue);
  bool GetValue(int index, Value* pValue);

  // ADO paging: pages of PageSize records (10 until set), numbered from 1.
  bool SetPageSize(long size);
  bool GetPageSize(long* pSize);
  bool GetPageCount(long* pCount);
  bool SetAbsolutePage(long page);  // an error for a page outside 1..page count
  bool SetCacheSize(long size);     // accepted for the record; every record is held anyway

  bool Close();  // an error when already closed

  const Error& GetLastError() const { return m_error; }

 private:
  bool Fail(int32_t code, const std::string& description);
  bool RequireOpen();

  bool m_bOpen = false;
  std::vector<std::string> m_vColumns;
  std::unordered_map<std::string, int> m_mColumnIndex;  // upper-case name -> position
  std::vector<std::vector<Value>> m_vRows;
  long m_lPosition = 0;  // -1 before the first record, size() past the last
  long m_lPageSize = 10;
  long m_lCacheSize = 1;
  Error m_error;
};

}  // namespace platform::database

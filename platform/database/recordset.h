// The result of one statement: its column names, its records and a current position (before
// the first, on a record, or past the last). A static record set holds every record and
// offers the record count, ADO's paging and moving back; a forward-only one holds only the
// records of its cache (CacheSize of them, read from its source as the position moves on),
// so a result of any length takes the same memory. A record set from a statement that
// returns no rows, or one never opened, is closed and answers every operation with an
// error. Belongs to the thread that executed the statement; copies are shared through
// std::shared_ptr by the caller.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/database/error.h"
#include "platform/database/value.h"

namespace platform::database {

// Where a forward-only record set reads its records from, one at a time, in order.
class RowSource {
 public:
  enum class Fetch { Row, End, Failed };
  virtual ~RowSource() = default;
  // The next record into *pRow (its values replaced); Failed with *pError set.
  virtual Fetch Next(std::vector<Value>* pRow, Error* pError) = 0;
};

class Recordset {
 public:
  Recordset() = default;  // closed
  // An open static record set positioned on its first record (past the end when empty).
  Recordset(std::vector<std::string> columns, std::vector<std::vector<Value>> rows);
  // An open forward-only record set positioned on its first record, read from the source.
  Recordset(std::vector<std::string> columns, std::unique_ptr<RowSource> source);
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  bool IsOpen() const { return m_bOpen; }

  bool IsForwardOnly() const { return m_bForward; }

  // Every operation returns false and sets GetLastError() when it fails. A forward-only
  // record set answers the count -1 (unknown, as ADO's forward-only cursor does), and refuses
  // MovePrevious, MoveLast, the page count and SetAbsolutePage, and MoveFirst once it has
  // left its first record.
  bool GetRecordCount(long* pCount);
  bool IsEOF(bool* pEof);
  bool IsBOF(bool* pBof);
  bool MoveFirst();
  // From the last record to past the end; an error past the end, and when a forward-only
  // record set moves to a record its source failed to read (it is then past the end; the
  // records before it were read).
  bool MoveNext();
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
  // How many records a forward-only record set reads and holds at a time, from its next
  // read on (1 until set); a static one holds every record anyway.
  bool SetCacheSize(long size);

  bool Close();  // an error when already closed; a forward-only one lets its source go

  const Error& GetLastError() const { return m_error; }

 private:
  bool Fail(int32_t code, const std::string& description);
  bool RequireOpen();
  bool RequireBackward();
  void IndexColumns();
  // Reads the next CacheSize records into the cache, which then starts at the position;
  // false when the source failed before the first of them (the source is let go whenever
  // it fails; MoveNext answers a failure after the cached records once it reaches it).
  bool FillCache();
  long CacheEnd() const { return m_lCacheStart + static_cast<long>(m_vRows.size()); }

  bool m_bOpen = false;
  std::vector<std::string> m_vColumns;
  std::unordered_map<std::string, int> m_mColumnIndex;  // upper-case name -> position
  // Every record of a static record set; the cached ones of a forward-only one, the first
  // of them at m_lCacheStart.
  std::vector<std::vector<Value>> m_vRows;
  std::unique_ptr<RowSource> m_pSource;  // forward-only, until its records are all read
  bool m_bSourceFailed = false;          // the source failed after the cached records
  Error m_sourceError;
  bool m_bForward = false;
  long m_lCacheStart = 0;
  long m_lPosition = 0;  // -1 before the first record, the record count past the last
  long m_lPageSize = 10;
  long m_lCacheSize = 1;
  Error m_error;
};

}  // namespace platform::database

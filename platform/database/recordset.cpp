/*
 * Walks one statement's records by position, over either a full set of rows or a window that is
 * refilled from a row source. Both kinds share one arithmetic: m_lPosition counts from the start
 * of the result, m_lCacheStart is the position of m_vRows[0], and CacheEnd() is one past the last
 * row held. A static set keeps its start at 0, so its window is the whole result. Only the
 * constructor and MoveNext read from the source. A failing call returns false and leaves its
 * reason in m_error, which later successful calls do not clear.
 */
#include "platform/database/recordset.h"

#include <cctype>

namespace platform::database {

namespace {

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const char* kClosedText = "Operation is not allowed when the object is closed.";
const char* kNoRecordText =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.";
const char* kNotFoundText = "Item cannot be found in the collection corresponding to the requested name or ordinal.";
const char* kArgumentText =
    "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.";
const char* kBackwardText = "Rowset does not support fetching backward.";
const char* kRestartText = "Rowset position cannot be restarted.";

}  // namespace

Recordset::Recordset(std::vector<std::string> columns, std::vector<std::vector<Value>> rows)
    : m_bOpen(true), m_vColumns(std::move(columns)), m_vRows(std::move(rows)) {
  IndexColumns();
}

Recordset::Recordset(std::vector<std::string> columns, std::unique_ptr<RowSource> source)
    : m_bOpen(true), m_vColumns(std::move(columns)), m_pSource(std::move(source)), m_bForward(true) {
  IndexColumns();
  // The cache size is still 1 at this point, so construction reads at most one record.
  FillCache();  // a failing first read leaves an empty result; the statement's own error came before
}

void Recordset::IndexColumns() {
  // emplace keeps an existing key, so of columns whose names differ only in case, or not at all,
  // the name finds the first; the others are reached by index.
  for (size_t i = 0; i < m_vColumns.size(); ++i) m_mColumnIndex.emplace(Upper(m_vColumns[i]), static_cast<int>(i));
}

bool Recordset::FillCache() {
  // MoveNext has already stepped onto the old end. With a cache of 3 holding records 0 to 2, it
  // arrives with position 3, so the new window starts at 3 and ends at 6 if three more records
  // come.
  m_lCacheStart = m_lPosition;
  // The records keep their storage from one cache to the next.
  size_t filled = 0;
  Error error;
  RowSource::Fetch fetch = RowSource::Fetch::End;
  while (m_pSource && filled < static_cast<size_t>(m_lCacheSize)) {
    if (filled == m_vRows.size()) m_vRows.emplace_back();
    fetch = m_pSource->Next(&m_vRows[filled], &error);
    if (fetch != RowSource::Fetch::Row) {
      // End and Failed both let the source go; a null m_pSource is how MoveNext knows that there
      // is nothing more to read.
      m_pSource.reset();
      break;
    }
    ++filled;
  }
  // Cuts off rows left from a fuller cache and the one offered to a fetch that gave no record.
  // With none filled, CacheEnd() equals the position, which IsEOF reports as the end.
  m_vRows.resize(filled);
  if (fetch == RowSource::Fetch::Failed) {
    m_bSourceFailed = true;
    m_sourceError = error;
    if (filled == 0) {
      m_error = error;
      return false;
    }
  }
  return true;
}

bool Recordset::Fail(int32_t code, const std::string& description) {
  m_error = MakeError(code, description);
  return false;
}

bool Recordset::RequireOpen() { return m_bOpen || Fail(kErrObjectClosed, kClosedText); }

bool Recordset::RequireBackward() {
  if (!RequireOpen()) return false;
  return !m_bForward || Fail(kErrCannotFetchBackwards, kBackwardText);
}

bool Recordset::GetRecordCount(long* pCount) {
  if (!RequireOpen()) return false;
  *pCount = m_bForward ? -1 : static_cast<long>(m_vRows.size());
  return true;
}

bool Recordset::IsEOF(bool* pEof) {
  if (!RequireOpen()) return false;
  *pEof = m_lPosition >= CacheEnd();
  return true;
}

// An empty result is at BOF and EOF together. A forward-only set that has run out is not at BOF,
// because its window then starts above 0 even when it holds no rows.
bool Recordset::IsBOF(bool* pBof) {
  if (!RequireOpen()) return false;
  *pBof = m_lPosition < 0 || CacheEnd() == 0;
  return true;
}

bool Recordset::MoveFirst() {
  if (!RequireOpen()) return false;
  if (m_bForward && m_lPosition > 0) return Fail(kErrCannotRestart, kRestartText);
  m_lPosition = 0;
  return true;
}

bool Recordset::MoveNext() {
  if (!RequireOpen()) return false;
  if (m_lPosition >= CacheEnd()) return Fail(kErrNoCurrentRecord, kNoRecordText);
  ++m_lPosition;
  if (m_bForward && m_lPosition == CacheEnd()) {
    // When this read fails, the position stays advanced, so the set is at EOF and another MoveNext
    // answers that there is no current record.
    if (m_pSource) return FillCache();
    if (m_bSourceFailed) {
      m_error = m_sourceError;  // the records before it were read; this one could not be
      return false;
    }
  }
  return true;
}

bool Recordset::MovePrevious() {
  if (!RequireBackward()) return false;
  if (m_lPosition < 0 || m_vRows.empty()) return Fail(kErrNoCurrentRecord, kNoRecordText);
  --m_lPosition;
  return true;
}

bool Recordset::MoveLast() {
  if (!RequireBackward()) return false;
  if (m_vRows.empty()) return Fail(kErrNoCurrentRecord, kNoRecordText);
  m_lPosition = static_cast<long>(m_vRows.size()) - 1;
  return true;
}

bool Recordset::GetFieldName(int index, std::string* pName) {
  if (!RequireOpen()) return false;
  if (index < 0 || index >= GetFieldCount()) return Fail(kErrItemNotFound, kNotFoundText);
  *pName = m_vColumns[index];
  return true;
}

bool Recordset::GetValue(const std::string& column, Value* pValue) {
  if (!RequireOpen()) return false;
  auto it = m_mColumnIndex.find(Upper(column));
  if (it == m_mColumnIndex.end()) return Fail(kErrItemNotFound, kNotFoundText);
  return GetValue(it->second, pValue);
}

bool Recordset::GetValue(int index, Value* pValue) {
  if (!RequireOpen()) return false;
  if (index < 0 || index >= GetFieldCount()) return Fail(kErrItemNotFound, kNotFoundText);
  // The lower bound also catches -1, before the first record. With a window starting at 3,
  // position 4 reads m_vRows[1].
  if (m_lPosition < m_lCacheStart || m_lPosition >= CacheEnd()) return Fail(kErrNoCurrentRecord, kNoRecordText);
  *pValue = m_vRows[m_lPosition - m_lCacheStart][index];
  return true;
}

bool Recordset::SetPageSize(long size) {
  // A size of at least 1 keeps GetPageCount from dividing by zero.
  if (size < 1) return Fail(kErrInvalidArgument, kArgumentText);
  m_lPageSize = size;
  return true;
}

bool Recordset::GetPageSize(long* pSize) {
  *pSize = m_lPageSize;
  return true;
}

bool Recordset::GetPageCount(long* pCount) {
  if (!RequireBackward()) return false;
  // Rounds up: 21 records in pages of 10 give (21 + 9) / 10 = 3 pages, and no records give 0.
  long n = static_cast<long>(m_vRows.size());
  *pCount = (n + m_lPageSize - 1) / m_lPageSize;
  return true;
}

bool Recordset::SetAbsolutePage(long page) {
  if (!RequireBackward()) return false;
  long pages = 0;
  GetPageCount(&pages);
  // An empty set has 0 pages, so it refuses every page number. Otherwise the position lands on a
  // record: page 3 of size 10 starts at 20.
  if (page < 1 || page > pages) return Fail(kErrInvalidArgument, kArgumentText);
  m_lPosition = (page - 1) * m_lPageSize;
  return true;
}

bool Recordset::SetCacheSize(long size) {
  if (size < 1) return Fail(kErrInvalidArgument, kArgumentText);
  m_lCacheSize = size;
  return true;
}

bool Recordset::Close() {
  if (!RequireOpen()) return false;
  m_bOpen = false;
  m_pSource.reset();
  m_vRows.clear();
  m_vColumns.clear();
  m_mColumnIndex.clear();
  m_lCacheStart = 0;
  m_lPosition = 0;
  return true;
}

}  // namespace platform::database

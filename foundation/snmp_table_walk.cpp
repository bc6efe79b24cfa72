/*
 * Walks a column by asking for the name after the last accepted row, starting from the column's
 * own name. Next keeps the position and how the walk ended, MovesPast guards each step by
 * comparing names number by number through OidNumbers, and RowSuffix cuts the row index from a
 * reply.
 */
#include "foundation/snmp_table_walk.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "foundation/snmp_oid.h"

SnmpTableWalk::SnmpTableWalk(SnmpSession& session, std::string column)
    : m_session(session), m_sColumn(std::move(column)), m_sPosition(m_sColumn) {}

bool SnmpTableWalk::Next(SnmpValue& row) {
  if (m_bDone) return false;
  m_last = m_session.GetNext(m_sPosition);
  // Progress is tested before the column, so a reply that goes back to an earlier column counts as
  // a broken end, not a clean one. In both endings row keeps its earlier value.
  if (m_last.GetType() == SnmpNone || !MovesPast(m_last.GetName(), m_sPosition)) {
    m_bDone = true;
    m_bEndedCleanly = false;
    return false;
  }
  if (!m_last.NameStartsWith(m_sColumn) || m_last.GetName().size() == m_sColumn.size()) {
    m_bDone = true;
    m_bEndedCleanly = true;
    return false;
  }
  m_sPosition = m_last.GetName();
  row = m_last;
  return true;
}

std::string SnmpTableWalk::RowSuffix(const SnmpValue& reply, const std::string& column) {
  if (!reply.NameStartsWith(column)) return std::string();
  const std::string name = reply.GetName();
  if (name.size() <= column.size()) return std::string();
  std::string suffix = name.substr(column.size());
  // A column given with a trailing dot has already taken the separator: .1.2. against .1.2.3
  // leaves 3, which becomes .3 here.
  if (suffix[0] != '.') suffix.insert(suffix.begin(), '.');
  return suffix;
}

namespace {

// Reads the next number of a dotted text as SnmpOid counts them, without building one: every
// step of every walk compares two names.
class OidNumbers {
 public:
  explicit OidNumbers(const std::string& text) : m_text(text) {}
  bool Next(uint32_t* pValue) {
    if (m_bEnded || m_i >= m_text.size()) return false;
    uint64_t value = 0;
    // Digits stop counting once the value exceeds 32 bits, so the 64-bit sum cannot overflow;
    // 4294967296 and above are read as 4294967295.
    for (size_t j = m_i; j < m_text.size() && m_text[j] >= '0' && m_text[j] <= '9'; ++j)
      if (value <= std::numeric_limits<uint32_t>::max()) value = value * 10 + static_cast<uint64_t>(m_text[j] - '0');
    *pValue = static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
    const size_t dot = m_text.find('.', m_i);
    if (dot == std::string::npos) m_bEnded = true;
    else m_i = dot + 1;
    return true;
  }

 private:
  const std::string& m_text;
  size_t m_i = 0;
  bool m_bEnded = false;
};

}  // namespace

// The name .1.10 is past .1.9, although it sorts before it as text; equal names run out together
// and give false.
bool SnmpTableWalk::MovesPast(const std::string& after, const std::string& before) {
  OidNumbers a(after), b(before);
  for (;;) {
    uint32_t x = 0, y = 0;
    const bool bHasA = a.Next(&x), bHasB = b.Next(&y);
    if (!bHasA || !bHasB) return bHasA;  // the longer one is past when all before agree
    if (x != y) return x > y;
  }
}

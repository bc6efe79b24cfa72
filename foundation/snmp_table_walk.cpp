#include "foundation/snmp_table_walk.h"

#include <utility>

#include "foundation/snmp_oid.h"

SnmpTableWalk::SnmpTableWalk(SnmpSession& session, std::string column)
    : m_session(session), m_sColumn(std::move(column)), m_sPosition(m_sColumn) {}

bool SnmpTableWalk::Next(SnmpValue& row) {
  if (m_bDone) return false;
  m_last = m_session.GetNext(m_sPosition);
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
  if (suffix[0] != '.') suffix.insert(suffix.begin(), '.');
  return suffix;
}

bool SnmpTableWalk::MovesPast(const std::string& after, const std::string& before) {
  const SnmpOid a(after), b(before);
  const uint32_t n = std::min(a.GetLength(), b.GetLength());
  for (uint32_t i = 0; i < n; ++i) {
    if (a.GetComponent(i) != b.GetComponent(i)) return a.GetComponent(i) > b.GetComponent(i);
  }
  return a.GetLength() > b.GetLength();
}

// A GET-NEXT walk over one column (or subtree) of an agent's table. It ends at the first
// reply outside the column, compared by whole identifier components (a reply from column 10
// is not a row of column 1), at a failed read, and at a reply that does not move past the
// name asked for (an agent answering the same or an earlier name would loop for ever).
// Every table walk of the engine goes through it. Lives on the stack of the thread that
// holds the session.
#pragma once

#include <string>

#include "foundation/snmp_session.h"
#include "foundation/snmp_value.h"

class SnmpTableWalk {
 public:
  SnmpTableWalk(SnmpSession& session, std::string column);

  // True with the next row's reply in `row`; false once the walk has ended.
  bool Next(SnmpValue& row);
  // After the end: true when the walk left the column normally (its last reply lay outside
  // it), false when it ended on a failed read or a reply that did not move on.
  bool EndedCleanly() const { return m_bEndedCleanly; }
  // The last reply read, also the one that ended the walk.
  const SnmpValue& LastReply() const { return m_last; }

  // The row part of a reply below `column`: ".3" for column ".1.2.1.3", ".8.0" for a
  // two-component index; empty when the name is not below the column.
  static std::string RowSuffix(const SnmpValue& reply, const std::string& column);
  // True when identifier `after` sorts after `before` by numeric components.
  static bool MovesPast(const std::string& after, const std::string& before);

 private:
  SnmpSession& m_session;
  std::string m_sColumn;
  std::string m_sPosition;
  SnmpValue m_last;
  bool m_bDone = false;
  bool m_bEndedCleanly = false;
};

/*
 * Implements the common tree node: its status, its message texts and the walks over its children.
 * RollUpStatus brings the worst status up from the leaves and keeps the former result;
 * BuildTreeStatus then turns both into one character per node, so it has to run after the roll-up.
 * AssignNodeSeq visits the nodes in the same order, which lets a character's position be matched
 * to a node number. The walks call straight through the child pointers.
 */
#include "engine/framework/generic_object.h"

#include "foundation/cwolk_exception.h"
#include "foundation/js_escape.h"
#include "foundation/rux_database_interface.h"

GenericObject::GenericObject() {
  static const SharedText s_unknown("Unknown");
  m_sTypeName = s_unknown;
}

GenericObject::GenericObject(const std::string& typeName) : m_sTypeName(typeName) {}

GenericObject::~GenericObject() = default;

std::string GenericObject::GetNodeName() { return "Generic Object"; }

int GenericObject::RollUpStatus() {
  // Saved before the new value is worked out, so a second roll-up without any change makes both
  // equal and the worsening disappears from BuildTreeStatus.
  m_iPreviousSubtreeStatus = m_iSubtreeStatus;
  m_iSubtreeStatus = m_iStatus;
  for (GenericObject* child : m_children) {
    int r = child->RollUpStatus();
    // Only 1 to 4 from a child can raise the result: with an own status of 1 and children at 3 and
    // 7 the node gets 3.
    if (r >= 1 && r <= 4 && r > m_iSubtreeStatus) m_iSubtreeStatus = r;
  }
  return m_iSubtreeStatus;
}

std::string GenericObject::GetTreeLineTail() { return "0, " + m_sTypeName.Text(); }

bool GenericObject::WriteConfigTree(FILE*) { return true; }

bool GenericObject::WriteConfigTreeLine(FILE* file) {
  if (file == nullptr) return false;
  // Keys and names are escaped so that the line stays a valid list of script arguments.
  std::string line = "\"" + JsArgumentEscape(m_sParentKey) + "\", " + std::to_string(m_iDepth) + ", \"" +
                     JsArgumentEscape(m_sNodeKey) + "\", \"" + JsArgumentEscape(GetNodeName()) + "\", " +
                     GetTreeLineTail() + " \n";
  std::fwrite(line.data(), 1, line.size(), file);
  return true;
}

int GenericObject::SetPerformance(int status) {
  int old = m_iStatus;
  // Keeps only the status before this call; setting 2 and then 3 leaves 2 as the previous one,
  // whatever came before.
  m_iPreviousStatus = m_iStatus;
  m_iStatus = status;
  return old;
}

void GenericObject::SetStatus(int status, int messageId) {
  SetPerformance(status);
  m_iMessageId = messageId;
  // Cleared so that the action of an earlier status is not shown with the new message.
  m_iActionId = 0;
}

void GenericObject::SetStatusWithAction(int status, int messageId, int actionId) {
  SetPerformance(status);
  m_iMessageId = messageId;
  m_iActionId = actionId;
}

namespace {
// The stored text of a message row, or false.
bool LookupMessage(const char* table, int id, std::string& text) {
  try {
    RUXDatabaseInterface db;
    return db.ExecuteForFieldValue(
        std::string("SELECT Message FROM ") + table + " WHERE Message_Id = " + std::to_string(id),
        "Message", text);
  } catch (const CWOLKException&) {
    // A database error becomes false, so the callers show their not-known text instead of failing.
    return false;
  }
}
}  // namespace

std::string GenericObject::GetStatusMessage() {
  std::string text;
  // Id 0 skips the query but still gives the fallback with 0 in the parentheses, whereas
  // GetActionMessage treats 0 as no action and returns an empty text.
  if (m_iMessageId != 0 && LookupMessage("Analysis_Message", m_iMessageId, text)) return text;
  return "<!=EGOT_Status_Not_Known=RUXMSG>Status Not Known (<!/EGOT_Status_Not_Known>" +
         std::to_string(m_iMessageId) + "<!=EGOT_Parenthesis_End=RUXMSG>)<!/EGOT_Parenthesis_End>";
}

std::string GenericObject::GetActionMessage() {
  if (m_iActionId == 0) return "";
  std::string text;
  if (LookupMessage("Action_Message", m_iActionId, text)) return text;
  return "<!=EGOT_Recommended_Action=RUXMSG>Recommended Action Not Known "
         "(<!/EGOT_Recommended_Action>" +
         std::to_string(m_iActionId) + "<!=EGOT_Parenthesis_End=RUXMSG>)<!/EGOT_Parenthesis_End>";
}

// The pointer must not be null and must stay valid until ClearChildren, since the walks use it
// unchecked. Copying a node copies these pointers, so both copies then share the same children.
void GenericObject::AddChild(GenericObject* child) { m_children.push_back(child); }

GenericObject* GenericObject::GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(m_children.size())) return nullptr;
  return m_children[index];
}

GenericObject* GenericObject::FindNode(const std::string& key) {
  for (GenericObject* child : m_children) {
    GenericObject* r = child->FindNode(key);
    // A child without a matching descendant returns itself, so this test also covers the child's
    // own key. A match deeper down therefore wins over its ancestor, and callers must compare the
    // key of the result to tell a miss.
    if (r->m_sNodeKey == key) return r;
  }
  return this;
}

// Called with 0 on a root whose first child has one child and whose second has none, it numbers
// them 1, 2, 3 and 4 and returns 4.
int GenericObject::AssignNodeSeq(int last) {
  m_iNodeSeq = last + 1;
  int m = last + 1;
  for (GenericObject* child : m_children) m = child->AssignNodeSeq(m);
  return m;
}

bool GenericObject::BuildTreeStatus(std::string& statusText, std::string& changedText) {
  char status = (m_iSubtreeStatus >= 1 && m_iSubtreeStatus <= 4) ? char('0' + m_iSubtreeStatus) : '0';
  char changed = '-';
  // Going from 1 to 3 gives '1'; going from 3 to 2, or reaching 1 from 0, gives '-'.
  if (m_iSubtreeStatus >= 2 && m_iSubtreeStatus <= 4 && m_iPreviousSubtreeStatus >= 0 &&
      m_iPreviousSubtreeStatus <= m_iSubtreeStatus - 1)
    changed = char('0' + m_iPreviousSubtreeStatus);
  statusText += status;
  changedText += changed;
  bool worse = changed != '-';
  for (GenericObject* child : m_children)
    if (child->BuildTreeStatus(statusText, changedText)) worse = true;
  return worse;
}

void GenericObject::PlaceInTree(const std::string& parentKey, const std::string& key, int depth) {
  m_sParentKey = parentKey;
  m_sNodeKey = key;
  m_iDepth = depth;
}

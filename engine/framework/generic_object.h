// Root of every node of a configuration tree (server, subsystems, components): own and
// rolled-up performance status, message and action ids, the node's place in the tree
// (key, parent key, depth, Node_Seq) and its children, which it links but does not own.
// Used only under the owning server's (or enclosure's) lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/shared_text.h"

class GenericObject {
 public:
  GenericObject();
  explicit GenericObject(const std::string& typeName);
  GenericObject(const GenericObject&) = default;
  GenericObject& operator=(const GenericObject&) = default;
  virtual ~GenericObject();

  virtual std::string GetNodeName();
  virtual int RollUpStatus();
  virtual std::string GetTreeLineTail();
  // Sets keys and depth of the node and its subtree; writes their lines when a file is given.
  virtual bool WriteConfigTree(FILE* file);
  // One line "\"parent\", depth, \"key\", \"name\", tail \n"; false without a file.
  virtual bool WriteConfigTreeLine(FILE* file);

  // Returns the old status.
  int SetPerformance(int status);
  void SetStatus(int status, int messageId);
  void SetStatusWithAction(int status, int messageId, int actionId);
  // Texts of the message and action ids from Analysis_Message / Action_Message, or the
  // not-known fallbacks; never fail.
  std::string GetStatusMessage();
  std::string GetActionMessage();

  void AddChild(GenericObject* child);
  GenericObject* GetChild(int index) const;
  int GetChildCount() const { return static_cast<int>(m_children.size()); }
  void ClearChildren() { m_children.clear(); }
  // Depth-first search below this node; answers this node when no descendant has the key.
  GenericObject* FindNode(const std::string& key);
  // Numbers the subtree in pre-order after `last`; returns the last number given.
  int AssignNodeSeq(int last);
  // Appends one status and one changed-from character per node in pre-order; true when
  // the node or a descendant got worse.
  bool BuildTreeStatus(std::string& statusText, std::string& changedText);

  int GetPerformance() const { return m_iStatus; }
  int GetPreviousPerformance() const { return m_iPreviousStatus; }
  int GetMessageId() const { return m_iMessageId; }
  int GetActionId() const { return m_iActionId; }
  void SetMessageId(int id) { m_iMessageId = id; }
  void SetActionId(int id) { m_iActionId = id; }
  int GetSubtreeStatus() const { return m_iSubtreeStatus; }
  int GetPreviousSubtreeStatus() const { return m_iPreviousSubtreeStatus; }
  void SetSubtreeStatus(int s) { m_iSubtreeStatus = s; }
  int GetDepth() const { return m_iDepth; }
  void SetDepth(int depth) { m_iDepth = depth; }
  const std::string& GetNodeKey() const { return m_sNodeKey; }
  void SetNodeKey(const std::string& key) { m_sNodeKey = key; }
  const std::string& GetParentKey() const { return m_sParentKey; }
  void SetParentKey(const std::string& key) { m_sParentKey = key; }
  int GetNodeSeq() const { return m_iNodeSeq; }
  void SetNodeSeq(int seq) { m_iNodeSeq = seq; }
  const std::string& GetTypeName() const { return m_sTypeName; }

 protected:
  // Sets parent key, key and depth of this node (used by WriteConfigTree overrides).
  void PlaceInTree(const std::string& parentKey, const std::string& key, int depth);

 private:
  int m_iStatus = 0;
  int m_iPreviousStatus = 0;
  int m_iMessageId = 0;
  int m_iActionId = 0;
  int m_iSubtreeStatus = 0;
  int m_iPreviousSubtreeStatus = 0;
  int m_iDepth = 0;
  std::string m_sNodeKey = "Unknown";
  int m_iNodeSeq = 0;
  std::string m_sParentKey = "Unknown";
  SharedText m_sTypeName;  // "Unknown" unless given
  std::vector<GenericObject*> m_children;
};

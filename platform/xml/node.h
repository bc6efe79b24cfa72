// A light handle to one node of a loaded XML document: an element (name, attributes in file
// order, child nodes) or a text node. Valid while its Document lives and is not reloaded;
// a default-constructed handle is empty and answers like a node without anything.
// Used by the thread that owns the document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform::xml {

class Node {
 public:
  Node() = default;
  explicit Node(void* pInternal) : m_pInternal(pInternal) {}

  bool IsEmpty() const { return m_pInternal == nullptr; }
  bool IsElement() const;
  // Tag name of an element; empty for other nodes.
  std::string Name() const;
  size_t AttributeCount() const;
  // Value of the attribute at this position in file order; nullopt when there is none.
  std::optional<std::string> AttributeValue(size_t index) const;
  // Child nodes: elements, and text or CDATA that is not only white space.
  size_t ChildCount() const;
  // Empty handle when there is no such child.
  Node Child(size_t index) const;

 private:
  void* m_pInternal = nullptr;  // the parser's node record
};

}  // namespace platform::xml

/*
 * Answers questions about one node by wrapping its stored pointer in a pugixml handle on each
 * call. Nothing is cached, so counts and indexed reads walk the list from its start. A null
 * pointer gives a null handle without type, attributes or children, so empty nodes need no checks.
 */
#include "platform/xml/node.h"

#include <pugixml.hpp>

namespace platform::xml {

namespace {

pugi::xml_node ToPugi(void* p) { return pugi::xml_node(static_cast<pugi::xml_node_struct*>(p)); }

// ChildCount and Child share this filter, so each index below the count finds a node.
bool Counts(const pugi::xml_node& child) {
  return child.type() == pugi::node_element || child.type() == pugi::node_pcdata ||
         child.type() == pugi::node_cdata;
}

}  // namespace

bool Node::IsElement() const { return ToPugi(m_pInternal).type() == pugi::node_element; }

std::string Node::Name() const { return IsElement() ? ToPugi(m_pInternal).name() : std::string(); }

size_t Node::AttributeCount() const {
  size_t count = 0;
  for (pugi::xml_attribute a = ToPugi(m_pInternal).first_attribute(); a; a = a.next_attribute()) ++count;
  return count;
}

std::optional<std::string> Node::AttributeValue(size_t index) const {
  size_t i = 0;
  for (pugi::xml_attribute a = ToPugi(m_pInternal).first_attribute(); a; a = a.next_attribute(), ++i)
    if (i == index) return std::string(a.value());
  return std::nullopt;
}

size_t Node::ChildCount() const {
  size_t count = 0;
  for (pugi::xml_node c = ToPugi(m_pInternal).first_child(); c; c = c.next_sibling())
    if (Counts(c)) ++count;
  return count;
}

Node Node::Child(size_t index) const {
  size_t i = 0;
  for (pugi::xml_node c = ToPugi(m_pInternal).first_child(); c; c = c.next_sibling()) {
    if (!Counts(c)) continue;
    // The index advances only for nodes that count: after a skipped node, an element is still
    // Child(0).
    if (i++ == index) return Node(c.internal_object());
  }
  return Node();
}

}  // namespace platform::xml

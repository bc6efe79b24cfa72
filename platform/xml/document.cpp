/*
 * Parses XML into a pugixml tree kept behind Impl and hands out Node handles that point straight
 * into it. Both loaders parse, record the outcome and empty the tree on failure. A new load or
 * Clear drops the old tree, so handles taken earlier must not be used afterwards.
 */
#include "platform/xml/document.h"

#include <pugixml.hpp>

namespace platform::xml {

namespace {

// Standard entities and character references only; DOCTYPE, comments and processing
// instructions are skipped rather than kept as nodes.
constexpr unsigned int kParseOptions =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol;

}  // namespace

struct Document::Impl {
  pugi::xml_document doc;
};

Document::Document() : m_pImpl(std::make_unique<Impl>()) {}
Document::~Document() = default;

bool Document::LoadFile(const std::string& path, std::string* pError) {
  pugi::xml_parse_result result = m_pImpl->doc.load_file(path.c_str(), kParseOptions, pugi::encoding_auto);
  m_bLoaded = static_cast<bool>(result);
  if (!m_bLoaded) {
    // A failed parse can leave the nodes read before the error; without the reset, a search could
    // find them.
    m_pImpl->doc.reset();
    if (pError != nullptr) *pError = result.description();
  }
  return m_bLoaded;
}

bool Document::LoadText(const std::string& text, std::string* pError) {
  pugi::xml_parse_result result =
      m_pImpl->doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_auto);
  m_bLoaded = static_cast<bool>(result);
  if (!m_bLoaded) {
    m_pImpl->doc.reset();
    if (pError != nullptr) *pError = result.description();
  }
  return m_bLoaded;
}

void Document::Clear() {
  m_pImpl->doc.reset();
  m_bLoaded = false;
}

std::vector<Node> Document::ElementsByName(const std::string& name) const {
  std::vector<Node> found;
  // A local class cannot use the function's own variables, so the name and result list reach it
  // through pointers set before the traversal.
  struct Walker : pugi::xml_tree_walker {
    const std::string* pName;
    std::vector<Node>* pFound;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_element && *pName == node.name())
        pFound->push_back(Node(node.internal_object()));
      // Returning false would end the whole walk here.
      return true;
    }
  } walker;
  walker.pName = &name;
  walker.pFound = &found;
  m_pImpl->doc.traverse(walker);
  return found;
}

}  // namespace platform::xml

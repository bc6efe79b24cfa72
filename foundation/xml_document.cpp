/*
 * Holds two references to parsed documents: the one to load into and the one the current element
 * list came from. The calls go Create, then Load or LoadXml, then SelectElements, after which the
 * getters read the list by position. Because the list has its own reference, Close or another load
 * leaves its elements readable. After Close, a load fails until Create is called again.
 */
#include "foundation/xml_document.h"

#include <cstdio>

XmlDocument::XmlDocument() = default;

XmlDocument::~XmlDocument() {
  // The nodes go first, while the documents they belong to are still held.
  m_elements.clear();
  m_pListDocument.reset();
  m_pDocument.reset();
}

bool XmlDocument::Create() {
  m_pDocument = std::make_shared<platform::xml::Document>();
  return true;
}

bool XmlDocument::Load(const std::string& path) { return LoadFrom(path, true); }

bool XmlDocument::LoadXml(const std::string& text) { return LoadFrom(text, false); }

bool XmlDocument::LoadFrom(const std::string& source, bool bFile) {
  if (m_pDocument == nullptr) {
    std::printf("Message = %s\n", "Invalid pointer");
    std::printf("Source = %s\n", "");
    std::printf("Description = %s\n", "");
    std::printf("Error in Parsing the XML File\n");
    std::fflush(stdout);
    return false;
  }
  // The current list keeps the document it was selected from; a new load gets its own.
  if (m_pListDocument == m_pDocument) m_pDocument = std::make_shared<platform::xml::Document>();
  return bFile ? m_pDocument->LoadFile(source) : m_pDocument->LoadText(source);
}

bool XmlDocument::SelectElements(const std::string& tagName) {
  m_elements.clear();
  // From here on the list keeps this document alive. After Close it is null, and the list stays
  // empty.
  m_pListDocument = m_pDocument;
  if (m_pDocument != nullptr) m_elements = m_pDocument->ElementsByName(tagName);
  return true;
}

int32_t XmlDocument::GetElementCount() const { return static_cast<int32_t>(m_elements.size()); }

// The pointer leads into m_elements, so it is valid only until the next SelectElements.
const platform::xml::Node* XmlDocument::ElementAt(int32_t element) const {
  if (element < 0 || static_cast<size_t>(element) >= m_elements.size()) return nullptr;
  return &m_elements[static_cast<size_t>(element)];
}

std::string XmlDocument::GetAttribute(int32_t element, int32_t attribute) const {
  const platform::xml::Node* pNode = ElementAt(element);
  // Negative positions are refused before the cast to size_t, which would turn them into huge
  // ones.
  if (pNode == nullptr || attribute < 0) return std::string();
  return pNode->AttributeValue(static_cast<size_t>(attribute)).value_or(std::string());
}

int32_t XmlDocument::GetChildCount(int32_t element) const {
  const platform::xml::Node* pNode = ElementAt(element);
  return pNode == nullptr ? 0 : static_cast<int32_t>(pNode->ChildCount());
}

std::string XmlDocument::GetChildAttribute(int32_t element, int32_t child, int32_t attribute) const {
  const platform::xml::Node* pNode = ElementAt(element);
  if (pNode == nullptr || child < 0 || attribute < 0) return std::string();
  platform::xml::Node childNode = pNode->Child(static_cast<size_t>(child));
  // Text nodes count as children too, so a child position may name something that has no
  // attributes.
  if (!childNode.IsElement()) return std::string();
  return childNode.AttributeValue(static_cast<size_t>(attribute)).value_or(std::string());
}

bool XmlDocument::Close() {
  m_pDocument.reset();
  return true;
}

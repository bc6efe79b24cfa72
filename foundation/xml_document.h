// A small reader of one XML file for the SNMP community lookup: load, select every element
// of a tag name, and read attributes of the selected elements and of their children by
// position. No DTD or entity processing. Each object belongs to one call on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/xml/document.h"

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Makes a new empty document, dropping one held before. True.
  bool Create();
  // True when the file (or text) was read and is well-formed; false, printing nothing, when
  // it is missing, unreadable or ill-formed. Without a document (no Create) false after four
  // error lines on standard output.
  bool Load(const std::string& path);
  bool LoadXml(const std::string& text);
  // The document's elements of this tag name, any depth, document order, become the current
  // list (empty without a document). True.
  bool SelectElements(const std::string& tagName);
  int32_t GetElementCount() const;
  // Value of an attribute, by position in the file, of an element of the current list; empty
  // when there is no list, element or attribute.
  std::string GetAttribute(int32_t element, int32_t attribute) const;
  // Child nodes of an element of the current list: elements and non-blank text; 0 when
  // there is no such element.
  int32_t GetChildCount(int32_t element) const;
  // Value of an attribute of a child of an element of the current list; empty when any of
  // them is missing or the child is not an element.
  std::string GetChildAttribute(int32_t element, int32_t child, int32_t attribute) const;
  // Releases the document; the current list stays readable until replaced or destroyed.
  bool Close();

 private:
  bool LoadFrom(const std::string& source, bool bFile);
  const platform::xml::Node* ElementAt(int32_t element) const;

  std::shared_ptr<platform::xml::Document> m_pDocument;      // null until Create
  std::shared_ptr<platform::xml::Document> m_pListDocument;  // keeps the listed nodes alive
  std::vector<platform::xml::Node> m_elements;               // the current element list
};

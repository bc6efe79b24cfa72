// One XML document read from a file or a text with pugixml. No DTD is read and no entity
// other than the five predefined ones and character references is expanded, so a file
// cannot pull in other files or grow without bound. Owned and used by one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/xml/node.h"

namespace platform::xml {

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // True when the file was read and is well-formed; otherwise false with a short reason in
  // *pError (when given) and an empty document.
  bool LoadFile(const std::string& path, std::string* pError = nullptr);
  bool LoadText(const std::string& text, std::string* pError = nullptr);
  // Drops the content; handles taken from it become invalid.
  void Clear();
  bool IsLoaded() const { return m_bLoaded; }
  // Every element of this tag name at any depth, in document order.
  std::vector<Node> ElementsByName(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
  bool m_bLoaded = false;
};

}  // namespace platform::xml

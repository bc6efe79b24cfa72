// A text held once for the whole process: every SharedText of the same text, on any server,
// points at one copy, kept for the process's life. For the labels and identifiers a tree
// holds hundreds of (metric names, the agents' identifiers: their columns and the row indexes
// of the hardware seen), a bounded set that a thousand servers would otherwise each hold a
// copy of. A value is one pointer, a member guarded as its owner's other members are; the
// process's set of texts is shared and may grow from any thread.
#pragma once

#include <string>

class SharedText {
 public:
  SharedText();  // the empty text
  explicit SharedText(const std::string& text) : m_pText(&Of(text)) {}

  SharedText& operator=(const std::string& text) {
    m_pText = &Of(text);
    return *this;
  }
  const std::string& Text() const { return *m_pText; }
  operator const std::string&() const { return *m_pText; }

  // The one copy of the text. Any thread.
  static const std::string& Of(const std::string& text);

 private:
  const std::string* m_pText;
};

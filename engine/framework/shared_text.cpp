#include "engine/framework/shared_text.h"

#include <mutex>
#include <unordered_set>

const std::string& SharedText::Of(const std::string& text) {
  // Never destroyed: texts of static objects may still be set, and read, during exit.
  static std::mutex* s_pMutex = new std::mutex;
  static auto* s_pTexts = new std::unordered_set<std::string>;
  std::lock_guard<std::mutex> guard(*s_pMutex);
  // The set's elements stay where they are as it grows.
  return *s_pTexts->insert(text).first;
}

SharedText::SharedText() {
  static const std::string* const s_pEmpty = &Of("");
  m_pText = s_pEmpty;
}

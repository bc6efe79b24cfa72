#include "foundation/snmp_oid.h"

#include <limits>
#include <utility>

SnmpOid::SnmpOid(const std::string& text) : m_sText(text) {
  // Each part between dots counts by its leading digits (0 without any); "1..3" has a 0 in
  // the middle, a trailing dot adds nothing.
  size_t parts = 1;
  for (char c : text) parts += c == '.';
  m_components.reserve(parts);  // every reply's name is parsed: one allocation, not one per doubling
  size_t i = 0;
  while (i < text.size()) {
    uint64_t value = 0;
    size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      if (value <= std::numeric_limits<uint32_t>::max()) value = value * 10 + static_cast<uint64_t>(text[j] - '0');
      ++j;
    }
    if (value > std::numeric_limits<uint32_t>::max()) value = std::numeric_limits<uint32_t>::max();
    m_components.push_back(static_cast<uint32_t>(value));
    size_t dot = text.find('.', i);
    if (dot == std::string::npos) break;
    i = dot + 1;
  }
}

SnmpOid::SnmpOid(std::string text, const std::vector<uint32_t>& numbers) : m_sText(std::move(text)) {
  m_components.reserve(numbers.size() + 1);
  m_components.push_back(0);  // before the leading dot
  m_components.insert(m_components.end(), numbers.begin(), numbers.end());
}

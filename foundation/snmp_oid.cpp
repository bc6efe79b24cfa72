#include "foundation/snmp_oid.h"

#include <limits>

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

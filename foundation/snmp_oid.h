// An SNMP object identifier held both as its dotted text (kept exactly as given) and as its
// numbers. A dotted text that begins with a dot has 0 as its first number, so the
// identifier's own numbers start at index 1. A value type; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SnmpOid {
 public:
  SnmpOid() = default;
  explicit SnmpOid(const std::string& text);
  // A name already in numbers, with `text` its dotted form beginning with a dot (as the
  // SNMP manager formats it): the same as SnmpOid(text), without reading the text again.
  SnmpOid(std::string text, const std::vector<uint32_t>& numbers);
  SnmpOid(const SnmpOid&) = default;
  SnmpOid& operator=(const SnmpOid&) = default;
  SnmpOid(SnmpOid&&) noexcept = default;
  SnmpOid& operator=(SnmpOid&&) noexcept = default;

  const std::string& GetText() const { return m_sText; }
  uint32_t GetLength() const { return static_cast<uint32_t>(m_components.size()); }
  // Throws std::out_of_range at or past the end.
  uint32_t GetComponent(uint32_t index) const { return m_components.at(index); }

 private:
  std::string m_sText;
  std::vector<uint32_t> m_components;
};

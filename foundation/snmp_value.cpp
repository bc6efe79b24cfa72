/*
 * Keeps one reply as a type tag beside its data fields. The tag alone decides which getter
 * answers: setters leave the fields of other types as they were, so a getter must check the tag
 * before it reads. The name is held independently of the value.
 */
#include "foundation/snmp_value.h"

#include "foundation/cwolk_exception.h"

namespace {

[[noreturn]] void Mismatch() { throw CWOLKException(SnmpValueTypeMismatch, 0); }

}  // namespace

void SnmpValue::SetInteger(int32_t value) {
  m_eType = SnmpInteger;
  m_iInteger = value;
}

void SnmpValue::SetCounter(uint32_t value) {
  m_eType = SnmpCounter;
  m_uNumber = value;
}

void SnmpValue::SetTimeTicks(uint32_t value) {
  m_eType = SnmpTimeTicks;
  m_uNumber = value;
}

void SnmpValue::SetGauge(uint32_t value) {
  m_eType = SnmpGauge;
  m_uNumber = value;
}

void SnmpValue::SetText(std::string text, std::vector<uint8_t> bytes) {
  m_eType = SnmpText;
  m_sText = std::move(text);
  m_vBytes = std::move(bytes);
}

void SnmpValue::SetBytes(std::vector<uint8_t> bytes) {
  m_eType = SnmpBytes;
  m_vBytes = std::move(bytes);
}

int32_t SnmpValue::GetInteger() const {
  switch (m_eType) {
    case SnmpInteger:
      return m_iInteger;
    case SnmpCounter:
    case SnmpTimeTicks:
    case SnmpGauge:
      return static_cast<int32_t>(m_uNumber);
    default:
      Mismatch();
  }
}

std::string SnmpValue::GetText() const {
  if (m_eType != SnmpText) Mismatch();
  return m_sText;
}

std::vector<uint8_t> SnmpValue::GetBytes() const {
  if (m_eType != SnmpText && m_eType != SnmpBytes) Mismatch();
  return m_vBytes;
}

uint32_t SnmpValue::GetTimeTicks() const {
  if (m_eType != SnmpTimeTicks) Mismatch();
  return m_uNumber;
}

bool SnmpValue::NameStartsWith(const std::string& prefix) const {
  // Handled first because back() below needs a non-empty prefix.
  if (prefix.empty()) return true;
  const std::string& name = m_nameOid.GetText();
  // A name shorter than the prefix fails here, so the index in the last line stays in range. With
  // prefix .1.2, .1.2.5 passes and .1.20 fails, because a 0 and not a dot follows.
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  return name.size() == prefix.size() || prefix.back() == '.' || name[prefix.size()] == '.';
}

// One reply variable of an SNMP GET or GET-NEXT: its type, its data and the name of the
// variable that answered. Filled by SnmpSession; read by the components through typed
// getters that throw CWOLKException(SnmpValueTypeMismatch) when the value holds another
// type (a failed read holds SnmpNone). A value type; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/snmp_oid.h"

enum SnmpValueType : int32_t {
  SnmpNone = 0,       // failed read, NULL reply or unhandled ASN type
  SnmpInteger = 2,
  SnmpCounter = 3,
  SnmpText = 4,       // OCTET STRING or IpAddress of printable bytes
  SnmpBytes = 5,      // OCTET STRING or IpAddress with a non-printable byte
  SnmpTimeTicks = 6,  // hundredths of a second
  SnmpGauge = 7,
};

class SnmpValue {
 public:
  SnmpValue() = default;
  SnmpValue(const SnmpValue&) = default;
  SnmpValue& operator=(const SnmpValue&) = default;
  SnmpValue(SnmpValue&&) noexcept = default;
  SnmpValue& operator=(SnmpValue&&) noexcept = default;

  SnmpValueType GetType() const { return m_eType; }

  // Setters, for SnmpSession: each sets the type and its own data only.
  void SetInteger(int32_t value);
  void SetCounter(uint32_t value);
  void SetTimeTicks(uint32_t value);
  void SetGauge(uint32_t value);
  void SetText(std::string text, std::vector<uint8_t> bytes);
  void SetBytes(std::vector<uint8_t> bytes);
  // The answering variable's name, by its dotted text or already in numbers; one name is
  // held, so each replaces the other.
  void SetName(const std::string& name) { m_nameOid = SnmpOid(name); }
  void SetNameOid(SnmpOid name) { m_nameOid = std::move(name); }

  // SnmpInteger; also SnmpCounter, SnmpTimeTicks and SnmpGauge, whose 32 bits come back
  // unchanged as a signed number (4294967295 gives -1).
  int32_t GetInteger() const;
  // SnmpText only: the text without trailing white space.
  std::string GetText() const;
  // SnmpText (every byte, trailing blanks included) or SnmpBytes.
  std::vector<uint8_t> GetBytes() const;
  // SnmpTimeTicks only.
  uint32_t GetTimeTicks() const;

  // The answering variable as ".1.3.6.1.2.1.1.3.0", and parsed (first component 0).
  const std::string& GetName() const { return m_nameOid.GetText(); }
  const SnmpOid& GetNameOid() const { return m_nameOid; }
  // True when the name is the prefix identifier itself or lies below it, compared by whole
  // components: a reply from column 10 of a table is not below column 1. An empty prefix
  // is true.
  bool NameStartsWith(const std::string& prefix) const;

 private:
  SnmpValueType m_eType = SnmpNone;
  int32_t m_iInteger = 0;
  uint32_t m_uNumber = 0;        // SnmpCounter, SnmpTimeTicks, SnmpGauge
  std::string m_sText;
  SnmpOid m_nameOid;
  std::vector<uint8_t> m_vBytes;  // raw bytes of an OCTET STRING or IpAddress
};

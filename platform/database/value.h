// One value of a record or of a statement parameter, as a variant of the types the system's
// statements use. Dates travel as text "YYYY-MM-DD HH:MM:SS". A value type; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::database {

enum class DataType { Null, Integer, Double, Text, Date };

class Value {
 public:
  Value() = default;  // a database null
  static Value Integer(int64_t i);
  static Value Double(double d);
  static Value Text(std::string s);
  // A date in any form the stand-in accepts (see date_text.h); kept normalised when it
  // can be read, else kept as given.
  static Value Date(const std::string& s);

  // The same kinds of value set in place, keeping the text's storage for the next value.
  void SetNull() { m_eType = DataType::Null; }
  void SetInteger(int64_t i) { m_eType = DataType::Integer; m_iInteger = i; }
  void SetDouble(double d) { m_eType = DataType::Double; m_dDouble = d; }
  void SetText(std::string_view s) { m_eType = DataType::Text; m_sText.assign(s.data(), s.size()); }

  DataType Type() const { return m_eType; }
  bool IsNull() const { return m_eType == DataType::Null; }
  int64_t GetInteger() const { return m_iInteger; }
  double GetDouble() const { return m_dDouble; }
  const std::string& GetText() const { return m_sText; }

  // The value converted to text as the provider converts it: an integer in decimal, a
  // real with up to 15 significant digits ("12.7", "30"), a text or date unchanged.
  // False for a null, which has no text.
  bool ToText(std::string* pText) const;

 private:
  DataType m_eType = DataType::Null;
  int64_t m_iInteger = 0;
  double m_dDouble = 0.0;
  std::string m_sText;
};

// A typed statement parameter, bound in order to the statement's "?" markers.
struct Parameter {
  Value value;
};

// Real number text with up to 15 significant digits, "." as decimal point.
std::string FormatReal(double d);

}  // namespace platform::database

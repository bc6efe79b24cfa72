/*
 * Builds tagged values and turns them into text; the tag in m_eType decides which field ToText
 * reads.
 */
#include "platform/database/value.h"

#include <cmath>
#include <cstdio>

#include "platform/database/date_text.h"

namespace platform::database {

Value Value::Integer(int64_t i) {
  Value v;
  v.m_eType = DataType::Integer;
  v.m_iInteger = i;
  return v;
}

Value Value::Double(double d) {
  Value v;
  v.m_eType = DataType::Double;
  v.m_dDouble = d;
  return v;
}

Value Value::Text(std::string s) {
  Value v;
  v.m_eType = DataType::Text;
  v.m_sText = std::move(s);
  return v;
}

Value Value::Date(const std::string& s) {
  Value v;
  v.m_eType = DataType::Date;
  // Text that cannot be normalised still gets the Date tag, so the type alone does not prove the
  // format.
  if (!NormalizeDateText(s, &v.m_sText)) v.m_sText = s;
  return v;
}

bool Value::ToText(std::string* pText) const {
  switch (m_eType) {
    // *pText keeps its old content here, so a caller must look at the answer before using it.
    case DataType::Null: return false;
    case DataType::Integer: *pText = std::to_string(m_iInteger); return true;
    case DataType::Double: *pText = FormatReal(m_dDouble); return true;
    case DataType::Text:
    case DataType::Date: *pText = m_sText; return true;
  }
  return false;
}

std::string FormatReal(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  // The C locale is never changed after start, so "%g" writes a ".".
  char buf[40];
  // Fifteen digits hide binary rounding: 0.1 + 0.2 gives "0.3". Very large magnitudes come out
  // with an exponent, 1e20 as "1e+20".
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

}  // namespace platform::database

#include "foundation/ado_record_set.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/database_support.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

namespace {

// Leading white space, an optional sign and the digits up to the first other character.
int32_t LeadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT32_MAX) + 1) v = static_cast<long long>(INT32_MAX) + 1;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// The longest leading decimal number (sign, digits, fraction, exponent) after white space.
double LeadingNumber(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t k = i + 1;
    if (k < n && (text[k] == '+' || text[k] == '-')) ++k;
    if (k < n && std::isdigit(static_cast<unsigned char>(text[k]))) {
      i = k;
      while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    }
  }
  return std::strtod(text.substr(start, i - start).c_str(), nullptr);
}

// What LeadingInteger reads from an integer's text, without the text.
int32_t ClampedInteger(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// What LeadingNumber reads from a real's text (its 15 significant digits, as the database
// layer writes it; "NaN" and "Infinity" read as no number), without printf and strtod: the
// reports read millions of them. to_chars with a precision writes what printf's "%.15g"
// does, and from_chars reads as strtod does in the C locale within the range of reals.
double RealAsRead(double d) {
  if (!std::isfinite(d)) return 0.0;
  char text[40];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 15);
  double read = 0.0;
  if (std::from_chars(text, written.ptr, read).ec == std::errc()) return read;
  // Past the range (the largest reals round up to infinity) or below it: what strtod makes.
  *written.ptr = '\0';
  return std::strtod(text, nullptr);
}

// A number field as GetFieldDouble reads it: the real and the integer straight from the
// value, anything else from its text.
double NumberOf(const platform::database::Value& v) {
  switch (v.Type()) {
    case platform::database::DataType::Double: return RealAsRead(v.GetDouble());
    case platform::database::DataType::Integer: return static_cast<double>(v.GetInteger());
    default: {
      std::string text;
      return v.ToText(&text) ? LeadingNumber(text) : -1.0;
    }
  }
}

int32_t IntegerOf(const platform::database::Value& v) {
  if (v.Type() == platform::database::DataType::Integer) return ClampedInteger(v.GetInteger());
  std::string text;
  return v.ToText(&text) ? LeadingInteger(text) : -1;
}

}  // namespace

AdoRecordSet::AdoRecordSet() : m_pRecordset(std::make_shared<platform::database::Recordset>()) {}

AdoRecordSet::AdoRecordSet(std::shared_ptr<platform::database::Recordset> recordset)
    : m_pRecordset(std::move(recordset)) {}

bool AdoRecordSet::IsOpen() { return m_pRecordset && m_pRecordset->IsOpen(); }

int32_t AdoRecordSet::GetRecordCount() {
  long n = 0;
  if (!m_pRecordset || !m_pRecordset->GetRecordCount(&n)) return -1;
  return static_cast<int32_t>(n);
}

AdoRecordSet::AdoRecordSet(std::shared_ptr<platform::database::Recordset> recordset, std::string operation,
                           std::string query)
    : m_pRecordset(std::move(recordset)),
      m_pStatement(std::make_shared<const Statement>(Statement{std::move(operation), std::move(query)})) {}

bool AdoRecordSet::MoveNext() {
  if (!m_pRecordset) return false;
  if (m_pRecordset->MoveNext()) return true;
  // Moving past the end or on a closed result is the reader's own doing; any other error is
  // the source's records that could not be read.
  const platform::database::Error& error = m_pRecordset->GetLastError();
  if (m_pStatement && error.code != platform::database::kErrNoCurrentRecord &&
      error.code != platform::database::kErrObjectClosed) {
    const ComErrorText text = DescribeComError(error);
    LogQueryError(m_pStatement->operation, text.iNumber, text.sMessage, text.sDescription, m_pStatement->query);
  }
  return false;
}
bool AdoRecordSet::MoveLast() { return m_pRecordset && m_pRecordset->MoveLast(); }
bool AdoRecordSet::MovePrevious() { return m_pRecordset && m_pRecordset->MovePrevious(); }

bool AdoRecordSet::IsEOF() {
  bool eof = true;
  if (!m_pRecordset || !m_pRecordset->IsEOF(&eof)) return true;
  return eof;
}

bool AdoRecordSet::Text(const std::string& column, std::string* pText) {
  platform::database::Value v;
  return m_pRecordset && m_pRecordset->GetValue(column, &v) && v.ToText(pText);
}

std::string AdoRecordSet::GetFieldValue(const std::string& column) {
  std::string text;
  if (!Text(column, &text)) return " ";
  TrimRight(text);
  return text;
}

std::string AdoRecordSet::GetRawFieldValue(const std::string& column) {
  std::string text;
  return Text(column, &text) ? text : " ";
}

int32_t AdoRecordSet::GetFieldInt(const std::string& column) {
  platform::database::Value v;
  return m_pRecordset && m_pRecordset->GetValue(column, &v) ? IntegerOf(v) : -1;
}

double AdoRecordSet::GetFieldDouble(const std::string& column) {
  platform::database::Value v;
  return m_pRecordset && m_pRecordset->GetValue(column, &v) ? NumberOf(v) : -1.0;
}

std::string AdoRecordSet::GetFieldValueByIndex(int32_t index) {
  platform::database::Value v;
  std::string text;
  if (!m_pRecordset || !m_pRecordset->GetValue(index, &v) || !v.ToText(&text)) return " ";
  TrimRight(text);
  return text;
}

int32_t AdoRecordSet::GetFieldIntByIndex(int32_t index) {
  platform::database::Value v;
  return m_pRecordset && m_pRecordset->GetValue(index, &v) ? IntegerOf(v) : -1;
}

double AdoRecordSet::GetFieldDoubleByIndex(int32_t index) {
  platform::database::Value v;
  return m_pRecordset && m_pRecordset->GetValue(index, &v) ? NumberOf(v) : -1.0;
}

bool AdoRecordSet::SetCacheSize(int32_t records) { return m_pRecordset && m_pRecordset->SetCacheSize(records); }
bool AdoRecordSet::SetPageSize(int32_t records) { return m_pRecordset && m_pRecordset->SetPageSize(records); }

bool AdoRecordSet::SetAbsolutePage(int32_t page) {
  if (!m_pRecordset) return false;
  m_pRecordset->SetAbsolutePage(page);  // a page past the last is not reported
  return true;
}

int32_t AdoRecordSet::GetPageSize() {
  long size = 0;
  if (!m_pRecordset || !m_pRecordset->GetPageSize(&size)) return -1;
  return static_cast<int32_t>(size);
}

int32_t AdoRecordSet::GetPageCount() {
  long count = 0;
  if (!m_pRecordset || !m_pRecordset->GetPageCount(&count)) return -1;
  return static_cast<int32_t>(count);
}

bool AdoRecordSet::Close() { return m_pRecordset && m_pRecordset->Close(); }

// The engine's own exception: thrown where a failure cannot be reported through a result
// (SNMP session open/close, an SNMP value read as the wrong type, a settings file that cannot
// be opened, a failed COM initialisation) and caught by reference close to the call.
// A value type; any thread.
#pragma once

#include <cstdint>

enum ExceptionCode : int32_t {
  SnmpOpenFailed = 0,
  SnmpCloseFailed = 1,
  SnmpValueTypeMismatch = 3,
  FileOpenFailed = 5,
  ComInitFailed = 6,
};

class CWOLKException {
 public:
  CWOLKException(int32_t iCode, int32_t iOsError) : m_iCode(iCode), m_iOsError(iOsError) {}
  CWOLKException(const CWOLKException&) = default;
  CWOLKException& operator=(const CWOLKException&) = default;
  virtual ~CWOLKException() = default;

  int32_t GetCode() const { return m_iCode; }
  int32_t GetOsError() const { return m_iOsError; }

 private:
  int32_t m_iCode;     // an ExceptionCode
  int32_t m_iOsError;  // the system's error number of the failure, or 0
};

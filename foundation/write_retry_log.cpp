/*
 * Counts failures silently, then logs one line at the first success after them and starts again
 * from zero.
 */
#include "foundation/write_retry_log.h"

#include "foundation/log.h"

void WriteRetryLog::Attempted(bool written, const std::string& subject, const std::string& what) {
  if (!written) {
    ++m_iFailed;
    return;
  }
  if (m_iFailed == 0) return;
  LogDetail(subject, what + " after " + std::to_string(m_iFailed) + (m_iFailed == 1 ? " failed attempt" : " failed attempts"));
  m_iFailed = 0;
}

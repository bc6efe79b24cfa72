/*
 * Turns integer reads from an agent into the current value of one attribute: a gauge is divided at
 * once, while a counter becomes a rate between two collections. SetOid configures it, Prime or the
 * first Collect takes a counter's base, CheckOverflow may run in between to count wraps, and
 * Collect closes one interval and opens the next. A read that throws gives false and leaves the
 * stored base and value as they were.
 */
#include "engine/framework/snmp_attribute.h"

#include "foundation/cwolk_exception.h"
#include "foundation/snmp_session.h"

namespace {
// Asked for beside every counter reading: one text for the process, not one per request.
const std::string& SysUpTimeOid() {
  static const std::string* s_pOid = new std::string(kSysUpTimeOid);  // never destroyed: used until exit
  return *s_pOid;
}
}  // namespace

SnmpAttribute::SnmpAttribute() = default;

void SnmpAttribute::SetOid(const std::string& oid, int divisor, bool counter) {
  m_sOid = oid;
  m_iDivisor = divisor;
  m_bCounter = counter;
}

bool SnmpAttribute::Prime(SnmpSession& session) {
  if (!m_bCounter) {
    m_uLastReading = 0;
    m_bFirstReadPending = false;
    return true;
  }
  try {
    uint32_t v = static_cast<uint32_t>(session.GetInteger(m_sOid));
    uint32_t t = session.GetTimeTicks(SysUpTimeOid());
    m_uLastReading = v;
    m_uLastReadingSeen = v;
    m_uLastUptime = t;
    m_iWraps = 0;
    m_bFirstReadPending = false;
    return true;
  } catch (const CWOLKException&) {
    return false;
  }
}

bool SnmpAttribute::CheckOverflow(SnmpSession& session) {
  if (!m_bCounter) return true;
  try {
    uint32_t v = static_cast<uint32_t>(session.GetInteger(m_sOid));
    if (v < m_uLastReadingSeen) ++m_iWraps;
    m_uLastReadingSeen = v;
    return true;
  } catch (const CWOLKException&) {
    return false;
  }
}

bool SnmpAttribute::Collect(SnmpSession& session) {
  uint32_t t = 0;
  uint32_t v = 0;
  try {
    if (m_bCounter) t = session.GetTimeTicks(SysUpTimeOid());
    v = static_cast<uint32_t>(session.GetInteger(m_sOid));
  } catch (const CWOLKException&) {
    return false;
  }
  uint32_t previous = m_uLastReading;
  m_uLastReading = v;
  if (!m_bCounter) {
    // The signed cast lets a gauge go below zero: a reading of -50 with divisor 10 gives -5.
    m_dValue = static_cast<double>(static_cast<int32_t>(v)) / m_iDivisor;
    m_bFirstReadPending = false;
    return true;
  }
  if (m_bFirstReadPending) {
    m_uLastReadingSeen = v;
    m_uLastUptime = t;
    m_iWraps = 0;
    m_bFirstReadPending = false;
    return true;
  }
  // Uptime counts hundredths of a second, and the signed difference survives its wrap: from
  // 4294967200 to 100 is 196 ticks, or 1.96 seconds.
  double seconds = static_cast<int32_t>(t - m_uLastUptime) * 0.01;
  if (seconds <= 0) {
    // The agent restarted (or no time passed): this reading is the new base, so the next
    // rate shows no false wrap.
    m_dValue = 0;
    m_uLastUptime = t;
    m_uLastReadingSeen = v;
    m_iWraps = 0;
    return true;
  }
  if (v < m_uLastReadingSeen) ++m_iWraps;
  uint32_t d = v - previous;  // modulo 2^32
  // From a base of 4000000000, a check that saw 100 and a collection that reads 50 count two
  // wraps; d is 294967346 and holds one of them, so 2^32 is added once.
  if (v < previous) --m_iWraps;  // that wrap is already inside d
  double total = static_cast<double>(d);
  if (m_iWraps > 0) total += static_cast<double>(m_iWraps) * 4294967296.0;
  m_dValue = total / seconds / m_iDivisor;
  m_uLastReadingSeen = v;
  m_iWraps = 0;
  m_uLastUptime = t;
  return true;
}

void SnmpAttribute::Reset() {
  m_bFirstReadPending = true;
  m_dValue = 0;
  m_uLastReading = 0;
  m_uLastUptime = 0;
  m_iWraps = 0;
  m_uLastReadingSeen = 0;
}

// One integer value read from a server's agent at every sample: a gauge (reading divided
// by a divisor) or a 32-bit counter turned into a rate per second over the agent's
// sysUpTime, with wraps counted between samples. Owned as a member by its component;
// used under the server's lock. Its identifier is a SharedText.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/shared_text.h"

class SnmpSession;

class SnmpAttribute {
 public:
  SnmpAttribute();

  // Takes the counter's base reading and uptime; a gauge needs no base.
  virtual bool Prime(SnmpSession& session);
  // Between samples: counts a wrap of a fast counter so that it is not missed.
  virtual bool CheckOverflow(SnmpSession& session);
  virtual bool Collect(SnmpSession& session);
  // Back to the first-read state: the next counter collection only takes a base.
  virtual void Reset();

  void SetOid(const std::string& oid, int divisor, bool counter);
  const std::string& GetOid() const { return m_sOid; }
  bool IsCounter() const { return m_bCounter; }
  double GetValue() const { return m_dValue; }
  void SetValue(double v) { m_dValue = v; }
  // Kept by the owning component after a complete collection, put back after a failed one.
  double GetLastGoodValue() const { return m_dLastGoodValue; }
  void SetLastGoodValue(double v) { m_dLastGoodValue = v; }
  void KeepLastGoodValue() { m_dLastGoodValue = m_dValue; }
  void UseLastGoodValue() { m_dValue = m_dLastGoodValue; }
  uint32_t GetLastReading() const { return m_uLastReading; }
  int GetWraps() const { return m_iWraps; }

 protected:
  double m_dValue = 0;

 private:
  // Widest first: a server holds a few hundred of these (and of the metrics built on them).
  SharedText m_sOid;
  double m_dLastGoodValue = 0;
  int m_iDivisor = 1;
  uint32_t m_uLastReading = 0;
  uint32_t m_uLastUptime = 0;
  int m_iWraps = 0;
  uint32_t m_uLastReadingSeen = 0;
  bool m_bCounter = false;
  bool m_bFirstReadPending = true;
};

// sysUpTime.0, the reference clock of every counter rate.
inline constexpr const char* kSysUpTimeOid = ".1.3.6.1.2.1.1.3.0";

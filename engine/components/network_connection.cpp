/*
 * Drives an interface's two octet counters from setup through priming to repeated collection. The
 * interface index must be set before SetUpCounters, which appends it to both column OIDs: index 3
 * gives a received OID ending in .10.3. Each counter has a based and a rated flag; these are set
 * here and not cleared, so a later failed sample leaves HasRates true.
 */
#include "engine/components/network_connection.h"

namespace {

const char kInOctetsColumn[] = ".1.3.6.1.2.1.2.2.1.10.";
const char kOutOctetsColumn[] = ".1.3.6.1.2.1.2.2.1.16.";

}  // namespace

void NetworkConnection::SetUpCounters() {
  m_receivedOctets.SetOid(kInOctetsColumn + std::to_string(m_iInterfaceIndex), 1, true);
  m_sentOctets.SetOid(kOutOctetsColumn + std::to_string(m_iInterfaceIndex), 1, true);
}

void NetworkConnection::AddIpAddress(const std::string& text, uint32_t value) {
  m_ipAddresses.Add(text, value, this);
}

bool NetworkConnection::PrimeCounters(SnmpSession& session) {
  if (!m_receivedOctets.Prime(session)) return false;
  m_bReceivedBased = true;
  if (!m_sentOctets.Prime(session)) return false;
  m_bSentBased = true;
  return true;
}

// A rate needs two readings: the first success sets based, the next sets rated. After a successful
// prime based is already true, so the first collection sets rated. A failure changes neither flag.
bool NetworkConnection::CollectCounter(SnmpAttribute& counter, SnmpSession& session, bool& based,
                                       bool& rated) {
  if (!counter.Collect(session)) return false;
  if (based) rated = true;
  based = true;
  return true;
}

bool NetworkConnection::Collect(SnmpSession& session) {
  m_iPartial = 0;
  bool received = CollectCounter(m_receivedOctets, session, m_bReceivedBased, m_bReceivedRated);
  bool sent = CollectCounter(m_sentOctets, session, m_bSentBased, m_bSentRated);
  if (received && sent) return true;
  if (received != sent) m_iPartial = 1;
  return false;
}

bool NetworkConnection::CheckCounterOverflow(SnmpSession& session) {
  return m_receivedOctets.CheckOverflow(session) && m_sentOctets.CheckOverflow(session);
}

void NetworkConnection::KeepLastGoodValues() {
  m_receivedOctets.KeepLastGoodValue();
  m_sentOctets.KeepLastGoodValue();
}

void NetworkConnection::UseLastGoodValues() {
  m_receivedOctets.UseLastGoodValue();
  m_sentOctets.UseLastGoodValue();
}

/*
 * Supplies the default behaviour of a subsystem around a list of attribute pointers that it does
 * not own. Attributes are registered first, PrimeMetrics takes their bases, and CollectMetrics
 * then reads them at each sample and records in three flags how complete the pass was. While a
 * reload is needed, both refuse to read.
 */
#include "engine/framework/subsystem.h"

Subsystem::Subsystem() = default;

Subsystem::Subsystem(const std::string& typeName) : HardwareComponent(typeName) {}

bool Subsystem::WriteStaticAnalysis(TextLines&) { return false; }

bool Subsystem::LoadConfig(SnmpSession&, AgentVersionInfo* agentInfo) {
  SetAgentInfo(agentInfo);
  return true;
}

bool Subsystem::InValidateConfig(SnmpSession&) { return false; }

bool Subsystem::InitializeMetrics() { return true; }

bool Subsystem::PrimeMetrics(SnmpSession& session) {
  if (m_bReloadNeeded) return false;
  for (SnmpAttribute* a : m_sampled) {
    // Stops at the first failure, unlike CollectMetrics, which goes on so that the remaining
    // attributes still get fresh values.
    if (!a->Prime(session)) {
      SetReloadNeeded(true);
      return false;
    }
  }
  return true;
}

bool Subsystem::CollectMetrics(SnmpSession& session) {
  if (m_bReloadNeeded) return false;
  m_bCollectedAll = m_bCollectedPartially = m_bCollectedNone = false;
  size_t failures = 0, successes = 0;
  for (SnmpAttribute* a : m_sampled) {
    if (a->Collect(session)) ++successes;
    else ++failures;
  }
  // An empty list also ends here, since 0 equals 0: it counts as collected none and returns false.
  if (failures == m_sampled.size()) {
    m_bCollectedNone = true;
    return false;
  }
  if (successes == m_sampled.size()) {
    m_bCollectedAll = true;
    return true;
  }
  m_bCollectedPartially = true;
  return false;
}

bool Subsystem::ClearSampledMetrics() {
  m_sampled.clear();
  return true;
}

void Subsystem::SetReloadNeeded(bool needed) { m_bReloadNeeded = needed; }

void Subsystem::AddSampledMetric(SnmpAttribute* attribute, const std::string& oid, int divisor) {
  attribute->SetOid(oid, divisor, false);
  m_sampled.push_back(attribute);
}

// A top-level hardware subsystem of a server (CPU, memory, PCI, network, storage, and the
// server object itself): owns the list of SNMP attributes collected at every sample and
// adds configuration loading and counter collection. Used under the server's lock.
#pragma once

#include <string>
#include <vector>

#include "engine/framework/hardware_component.h"

class SnmpSession;

class Subsystem : public HardwareComponent {
 public:
  Subsystem();
  explicit Subsystem(const std::string& typeName);

  bool WriteStaticAnalysis(TextLines& lines) override;

  virtual bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo);
  // True when the configuration found differs from the loaded one.
  virtual bool InValidateConfig(SnmpSession& session);
  virtual bool InitializeMetrics();
  // First read of every sampled attribute; a failure forces a reload.
  virtual bool PrimeMetrics(SnmpSession& session);
  // Reads every sampled attribute; true only when all were read. The collected-all,
  // -partially and -none flags tell the server what happened.
  virtual bool CollectMetrics(SnmpSession& session);
  virtual bool ClearSampledMetrics();
  virtual void SetReloadNeeded(bool needed);

  void AddSampledMetric(SnmpAttribute* attribute, const std::string& oid, int divisor = 1);
  // Registers an attribute configured by its owner (counters).
  void AddSampledAttribute(SnmpAttribute* attribute) { m_sampled.push_back(attribute); }
  const std::vector<SnmpAttribute*>& GetSampledAttributes() const { return m_sampled; }

  bool IsReloadNeeded() const { return m_bReloadNeeded; }
  bool CollectedAll() const { return m_bCollectedAll; }
  bool CollectedPartially() const { return m_bCollectedPartially; }
  bool CollectedNone() const { return m_bCollectedNone; }

 protected:
  bool m_bCollectedAll = false;
  bool m_bCollectedPartially = false;
  bool m_bCollectedNone = false;

 private:
  bool m_bReloadNeeded = true;
  std::vector<SnmpAttribute*> m_sampled;  // members of the subsystem's components; not owned
};

// One physical processor of a monitored server as the agents' processor table reports it:
// identity, name, speeds, stepping, status and cache. Data of the CPU node (owned by
// CPUSubsystem, never linked into the tree); used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/generic_object.h"

class ProcessorConfig : public GenericObject {
 public:
  ProcessorConfig();
  ~ProcessorConfig() override;

  // "Name 3.0-GHz with 1 MByte L2 Cache" with the system's markup; no cache part for an
  // IPF processor, no name for one named "Other".
  std::string GetDescription() const;

  uint16_t GetProcessorId() const { return m_uProcessorId; }
  void SetProcessorId(uint16_t v) { m_uProcessorId = v; }
  uint16_t GetSlot() const { return m_uSlot; }
  void SetSlot(uint16_t v) { m_uSlot = v; }
  uint16_t GetSocket() const { return m_uSocket; }
  void SetSocket(uint16_t v) { m_uSocket = v; }
  const std::string& GetName() const { return m_sName; }
  void SetName(const std::string& name) { m_sName = name; }
  int32_t GetMHz() const { return m_iMHz; }
  void SetMHz(int32_t v) { m_iMHz = v; }
  uint16_t GetStep() const { return m_uStep; }
  void SetStep(uint16_t v) { m_uStep = v; }
  uint16_t GetFsbSpeed() const { return m_uFsbSpeed; }
  void SetFsbSpeed(uint16_t v) { m_uFsbSpeed = v; }
  // The agent's status of the processor (not the node's performance status).
  uint16_t GetProcessorStatus() const { return m_uStatus; }
  void SetProcessorStatus(uint16_t v) { m_uStatus = v; }
  uint16_t GetCacheLevel() const { return m_uCacheLevel; }
  void SetCacheLevel(uint16_t v) { m_uCacheLevel = v; }
  uint32_t GetCacheKB() const { return m_uCacheKB; }
  void SetCacheKB(uint32_t v) { m_uCacheKB = v; }

 private:
  uint16_t m_uProcessorId = 0;
  uint16_t m_uSlot = 0;
  uint16_t m_uSocket = 0;
  std::string m_sName = "<!=PRO_Unknown=RUXMSG>Unknown<!/PRO_Unknown>";
  int32_t m_iMHz = 0;
  uint16_t m_uStep = 0;
  uint16_t m_uFsbSpeed = 0;
  uint16_t m_uStatus = 0;  // as the agent reports it; kept, not judged
  uint16_t m_uCacheLevel = 0;
  // 32 bits: processors with 64 MB of cache or more exist, and a 16-bit count would wrap.
  uint32_t m_uCacheKB = 0;
};

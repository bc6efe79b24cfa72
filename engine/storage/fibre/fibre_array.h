// A fibre-channel storage array seen by a server. Owned by the server's fibre-channel layer;
// used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/hardware_component.h"

class FibreArray : public HardwareComponent {
 public:
  FibreArray();
  ~FibreArray() override;

  std::string GetNodeName() override { return m_sName; }

  // The models that are shared network-storage enclosures, seen by several servers.
  bool IsSharedEnclosureModel() const;

  void SetName(const std::string& name) { m_sName = name; }
  const std::string& GetSerial() const { return m_sSerial; }
  void SetSerial(const std::string& serial) { m_sSerial = serial; }
  int32_t GetModelId() const { return m_iModelId; }
  void SetModelId(int32_t id) { m_iModelId = id; }

 private:
  std::string m_sName;
  std::string m_sSerial;
  int32_t m_iModelId = -1;
};

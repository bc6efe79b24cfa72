// Base of a storage family of one server (ATA, array controllers, SCSI): a subsystem that
// owns the controllers it found. Each family's own LoadConfig discovers them; the base's
// loads nothing and leaves the list as its owner filled it. Used under the server's lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/components/controller.h"
#include "engine/framework/subsystem.h"

class StorageFamily : public Subsystem {
 public:
  explicit StorageFamily(const std::string& typeName);
  ~StorageFamily() override;

  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  // Deletes the controllers.
  void Reset() override;

  int GetBytesPerSample() const { return 0; }
  int GetControllerCount() const { return static_cast<int>(m_controllers.size()); }
  Controller* GetController(int index) const { return m_controllers[index].get(); }
  // The family takes ownership.
  Controller* AddController(std::unique_ptr<Controller> controller);

 private:
  std::vector<std::unique_ptr<Controller>> m_controllers;
};

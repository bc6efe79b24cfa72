/*
 * Owns a family's controllers and keeps the reload mark in step: Reset deletes them and sets it,
 * LoadConfig clears it.
 */
#include "engine/storage/storage_family.h"

StorageFamily::StorageFamily(const std::string& typeName) : Subsystem(typeName) {}

StorageFamily::~StorageFamily() { StorageFamily::Reset(); }

bool StorageFamily::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  SetReloadNeeded(false);
  return true;
}

void StorageFamily::Reset() {
  Subsystem::Reset();
  m_controllers.clear();
  SetReloadNeeded(true);
}

// The returned pointer stays good while the list grows, until Reset deletes the controller.
Controller* StorageFamily::AddController(std::unique_ptr<Controller> controller) {
  m_controllers.push_back(std::move(controller));
  return m_controllers.back().get();
}

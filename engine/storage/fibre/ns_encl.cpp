#include "engine/storage/fibre/ns_encl.h"

#include <algorithm>

#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "foundation/device_file_name.h"
#include "foundation/js_escape.h"
#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"

NSEncl::NSEncl(const std::string& serial) : HardwareComponent("NSENCL"), m_sSerial(serial) {}

NSEncl::~NSEncl() {
  DestroyLogicalDrives();
  for (NSServerShare* share : m_vServerShares) share->SetEnclosure(nullptr);
}

NSLgclDrive* NSEncl::AddLogicalDrive(std::unique_ptr<NSLgclDrive> drive) {
  if (drive == nullptr) return nullptr;
  m_vLogicalDrives.push_back(std::move(drive));
  return m_vLogicalDrives.back().get();
}

NSLgclDrive* NSEncl::FindLogicalDrive(int32_t index) const {
  for (const auto& drive : m_vLogicalDrives)
    if (drive->GetNumber() == index) return drive.get();
  return nullptr;
}

void NSEncl::DestroyLogicalDrives() { m_vLogicalDrives.clear(); }

bool NSEncl::AddServerShare(NSServerShare* share) {
  if (std::find(m_vServerShares.begin(), m_vServerShares.end(), share) != m_vServerShares.end()) return false;
  m_vServerShares.push_back(share);
  m_bRefreshPending = true;
  return true;
}

bool NSEncl::RemoveServerShare(NSServerShare* share) {
  auto it = std::find(m_vServerShares.begin(), m_vServerShares.end(), share);
  if (it == m_vServerShares.end()) return false;
  m_vServerShares.erase(it);
  m_bRefreshPending = true;
  return true;
}

void NSEncl::AddSeeingServer(const std::string& serverSerial) {
  if (std::find(m_seeingServers.begin(), m_seeingServers.end(), serverSerial) == m_seeingServers.end())
    m_seeingServers.push_back(serverSerial);
}

void NSEncl::WriteTreeStatusScript(GenericObject* node, TextLines& lines) {
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
    lines.push_back("TreeArray[" + std::to_string(lines.size()) + "] = new TreeStatus('" +
                    JsEscape(child->GetNodeKey()) + "'," + std::to_string(child->GetSubtreeStatus()) + ");\n");
    WriteTreeStatusScript(child, lines);
  }
}

std::string NSEncl::ConfigTreeFilePath(const std::string& name, const std::string& serial) {
  return platform::paths::Join(GetExtensionBase(), "\\htm\\" + DeviceFileName(name + "_" + serial) + ".txt");
}

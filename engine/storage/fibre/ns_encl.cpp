#include "engine/storage/fibre/ns_encl.h"

#include <algorithm>

#include "foundation/device_file_name.h"
#include "foundation/js_escape.h"
#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"

NSEncl::NSEncl(const std::string& serial) : HardwareComponent("NSENCL"), m_sSerial(serial) {}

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

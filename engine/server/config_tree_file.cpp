#include "engine/server/config_tree_file.h"

#include "foundation/device_file_name.h"
#include "foundation/text_helpers.h"
#include "foundation/tree_file_text.h"
#include "platform/paths/paths.h"

ConfigTreeFile::ConfigTreeFile(const std::string& serverName) : m_sPath(PathFor(serverName)) {}

std::string ConfigTreeFile::PathFor(const std::string& serverName) {
  return platform::paths::Join(GetExtensionBase(), "\\htm\\" + DeviceFileName(serverName) + ".txt");
}

bool ConfigTreeFile::Write(const std::function<bool(FILE*)>& writeLines) const {
  FILE* file = std::fopen(m_sPath.c_str(), "w+");
  if (file == nullptr) return false;
  if (!writeLines(file)) {
    std::fclose(file);
    return false;
  }
  std::fflush(file);
  std::fclose(file);
  return true;
}

bool ConfigTreeFile::Read(std::string& text) const { return ReadTreeFileText(m_sPath, text); }

void ConfigTreeFile::Remove() const { std::remove(m_sPath.c_str()); }

void ConfigTreeFile::MoveTo(const std::string& serverName) const {
  const std::string to = PathFor(serverName);
  if (m_sPath != to && std::rename(m_sPath.c_str(), to.c_str()) != 0) std::remove(m_sPath.c_str());
}

/*
 * Finds a settings file below the install folder named in the registry and reads it piece by
 * piece; a SettingsFile holds at most one stream, so ReadLine yields nothing until Open has
 * succeeded.
 */
#include "foundation/management_settings.h"

#include <cerrno>
#include <cstring>

#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"

std::string GetManagementInstallPath() {
  return ReadRegistryString(HKEY_LOCAL_MACHINE_TEXT, kManagementSettingsKey, "InstallPath");
}

std::string ManagementSettingsPath(const std::string& fileName) {
  return platform::paths::Join(GetManagementInstallPath(), "\\config\\" + fileName);
}

SettingsFile::~SettingsFile() {
  if (m_pFile) std::fclose(m_pFile);
}

bool SettingsFile::Open(const std::string& path) {
  // The earlier stream goes first, so a failed Open leaves nothing to read.
  if (m_pFile) std::fclose(m_pFile);
  errno = 0;
  m_pFile = std::fopen(path.c_str(), "r");
  m_iOsError = m_pFile ? 0 : errno;
  return m_pFile != nullptr;
}

bool SettingsFile::ReadLine(std::string* pKey, std::string* pValue, bool* pHasKey) {
  if (!m_pFile) return false;
  char piece[200];
  if (!std::fgets(piece, sizeof piece, m_pFile)) return false;
  std::string line(piece, std::strlen(piece));
  size_t eq = line.find('=');
  *pHasKey = eq != std::string::npos;
  pKey->assign(*pHasKey ? line.substr(0, eq) : "");
  std::string value = *pHasKey ? line.substr(eq + 1) : line;
  // fgets leaves the line end in the piece and this takes it off; blanks before the "=" stay in
  // the key.
  TrimRight(value);
  *pValue = value;
  return true;
}

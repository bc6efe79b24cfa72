/*
 * Maps a server name to the path of its tree file and does the writing, reading, moving and
 * deleting there. The path is fixed at construction, so after a rename a new object is needed to
 * reach the moved file.
 */
#include "engine/server/config_tree_file.h"

#include "foundation/device_file_name.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/tree_file_text.h"
#include "platform/file/whole_file_writer.h"
#include "platform/paths/paths.h"

ConfigTreeFile::ConfigTreeFile(const std::string& serverName) : m_sPath(PathFor(serverName)) {}

std::string ConfigTreeFile::PathFor(const std::string& serverName) {
  return platform::paths::Join(GetExtensionBase(), "\\htm\\" + DeviceFileName(serverName) + ".txt");
}

// Written whole through the one file writer: the pages read the old tree or the new one.
bool ConfigTreeFile::Write(const std::function<bool(FILE*)>& writeLines) const {
  std::string error;
  if (platform::file::WriteWholeFileThrough(m_sPath, 0644, writeLines, error)) return true;
  if (!error.empty()) Log("The configuration tree file was not written: " + error);
  return false;
}

bool ConfigTreeFile::Read(std::string& text) const { return ReadTreeFileText(m_sPath, text); }

void ConfigTreeFile::Remove() const { std::remove(m_sPath.c_str()); }

void ConfigTreeFile::MoveTo(const std::string& serverName) const {
  const std::string to = PathFor(serverName);
  // Two names that sanitise to the same path need no move. If the rename fails, the old file is
  // deleted so that no tree lingers under a name no longer used.
  if (m_sPath != to && std::rename(m_sPath.c_str(), to.c_str()) != 0) std::remove(m_sPath.c_str());
}

/*
 * Reads the tools' settings from the registry at each call and keeps nothing in memory between
 * calls. An empty call log path turns logging off.
 */
#include "platform/manager/manager_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/registry/registry.h"

namespace platform::manager {

std::string PasswordStorePath() { return platform::registry::ReadSetting(kSettingsKey, "PasswordStore", ""); }

void LogCall(const std::string& tool, const std::vector<std::string>& arguments) {
  std::string path = platform::registry::ReadSetting(kSettingsKey, "CallLog", "");
  if (path.empty()) return;
  std::string line = tool + "|";
  for (const auto& a : arguments) line += a + "|";
  line += "\n";
  // O_APPEND puts the line at the file's current end, so tools running at once do not overwrite
  // each other's lines.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

}  // namespace platform::manager

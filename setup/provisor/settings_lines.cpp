#include "setup/provisor/settings_lines.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/file/shared_file_edit.h"

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "setup/provisor/generated_file.h"
#include "setup/provisor/registry_strings.h"
#include "setup/provisor/trim.h"

namespace setup {

bool FileHasLine(const std::string& path, const std::string& line) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string wanted = line;
  TrimRight(wanted);
  std::string text;
  while (std::getline(in, text)) {
    TrimRight(text);
    if (text == wanted) return true;
  }
  return false;
}

int32_t AppendMissingLines(const std::string& path, const std::string& first, const std::string& second) {
  // The file is the management server's too: the whole edit holds its shared-edit lock, and
  // the file is written whole (its mode and owner kept, a link at it refused).
  platform::file::SharedFileEdit edit(path);
  bool haveFirst = FileHasLine(path, first);
  bool haveSecond = FileHasLine(path, second);
  if (haveFirst && haveSecond) return 0;
  std::string text;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream read;
    read << in.rdbuf();
    if (in.bad()) return -1;
    text = read.str();
  } else if (::access(path.c_str(), F_OK) == 0) {
    return -1;  // there, but not readable: it is not replaced by the two lines alone
  }
  const bool lineBreakFirst = !text.empty() && text.back() != '\n';
  if (!haveFirst) text += "\n" + first + "\n";
  if (!haveSecond) {
    if (haveFirst && lineBreakFirst) text += "\n";
    text += second + "\n";
  }
  return WriteSharedFile(path, text) ? 0 : -1;
}

bool ReadSettingValue(const std::string& path, const std::string& key, std::string* pValue) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  pValue->clear();
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (line.compare(0, eq, key) == 0 && eq == key.size()) {
      *pValue = line.substr(eq + 1);
      return true;
    }
  }
  return true;
}

std::string ManagementServerFolder() {
  return RegReadString(platform::registry::kLocalMachine, "SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings",
                       "InstallPath");
}

std::string ManagementDatabaseProps() {
  return platform::paths::Join(ManagementServerFolder(), "\\config\\database.props");
}

}  // namespace setup

#include "setup/provisor/settings_lines.h"

#include <cstdint>
#include <fstream>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "setup/provisor/registry_strings.h"
#include "setup/provisor/trim.h"

namespace setup {

namespace {

bool EndsWithLineBreak(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return true;
  std::streamoff size = in.tellg();
  if (size <= 0) return true;
  in.seekg(size - 1);
  char last = 0;
  in.get(last);
  return last == '\n';
}

}  // namespace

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
  bool haveFirst = FileHasLine(path, first);
  bool haveSecond = FileHasLine(path, second);
  if (haveFirst && haveSecond) return 0;
  bool lineBreakFirst = !EndsWithLineBreak(path);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return -1;
  if (!haveFirst) out << "\n" << first << "\n";
  if (!haveSecond) {
    if (haveFirst && lineBreakFirst) out << "\n";
    out << second << "\n";
  }
  out.close();
  return out ? 0 : -1;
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

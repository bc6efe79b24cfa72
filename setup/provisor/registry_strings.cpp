#include "setup/provisor/registry_strings.h"

#include "platform/registry/registry.h"

namespace setup {

namespace reg = platform::registry;

namespace {

std::string TextOrAbsent(const std::string& fullKey, const std::string& valueName) {
  std::optional<std::string> text = reg::ReadString(fullKey, valueName);
  // A value of at most its terminating zero reads as absent.
  if (!text || text->empty()) return kAbsent;
  // The text ends at its first zero, as a string read from the registry does.
  std::string value = *text;
  size_t zero = value.find('\0');
  if (zero != std::string::npos) value.resize(zero);
  return value.empty() ? kAbsent : value;
}

}  // namespace

std::string RegReadString(const std::string& root, const std::string& keyPath, const std::string& valueName) {
  return TextOrAbsent(reg::KeyPath(root, keyPath), valueName);
}

std::string RemoteRegReadString(const std::string& machine, const std::string& keyPath,
                                const std::string& valueName) {
  if (machine.empty() || !reg::IsLocalMachine(machine)) return kAbsent;
  return TextOrAbsent(reg::KeyPath(reg::kLocalMachine, keyPath), valueName);
}

bool RegWriteString(const std::string& root, const std::string& keyPath, const std::string& valueName,
                    const std::string& text) {
  const std::string fullKey = reg::KeyPath(root, keyPath);
  if (!reg::KeyExists(fullKey)) return false;
  return reg::WriteString(fullKey, valueName, text);
}

}  // namespace setup

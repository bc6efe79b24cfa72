// The registry stand-in: one UTF-8 text file of sections (key paths) and Name=value lines.
// Path from $TAV_REGISTRY, else /etc/tav/registry.ini. Key paths and value names compare
// without regard to case; values keep theirs. Reads keep the parsed file while it stays
// unchanged (same file, size and times) and read it again once it changes, so a change made
// by another process is seen at the next call. Writes replace the file atomically.
// Any thread may call any function; writes within this process are serialised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::registry {

// Root key texts used at the head of a key path.
inline constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
inline constexpr const char* kCurrentUser = "HKEY_CURRENT_USER";

// The file in use now: $TAV_REGISTRY, else /etc/tav/registry.ini.
std::string FilePath();

// True when the machine name is empty, "." or names this host; a remote registry is
// "not reachable" for every other name.
bool IsLocalMachine(const std::string& machine);

// A full key path is "<root>\<subkey>", e.g. "HKEY_LOCAL_MACHINE\SOFTWARE\DV\Workload Advisor Kit".
// Leading or trailing backslashes and doubled ones are ignored.
std::string KeyPath(const std::string& root, const std::string& subkey);

bool KeyExists(const std::string& keyPath);

// A value as stored: text, or a dword (32-bit).
struct Value {
  bool isDword = false;
  std::string text;      // the text; for a dword its decimal text
  uint32_t dword = 0;    // the dword; 0 for a text
};

std::optional<Value> ReadValue(const std::string& keyPath, const std::string& name);
// The text of a value (a dword as decimal text); nullopt when the file, key or value is missing.
std::optional<std::string> ReadString(const std::string& keyPath, const std::string& name);
std::optional<uint32_t> ReadDword(const std::string& keyPath, const std::string& name);
// A setting with a fallback: the text value, or `fallback` when missing or empty.
std::string ReadSetting(const std::string& keyPath, const std::string& name, const std::string& fallback);
// Names of the values of one key, in file order.
std::vector<std::string> ValueNames(const std::string& keyPath);
// Names of the direct sub-keys of one key.
std::vector<std::string> SubKeyNames(const std::string& keyPath);

// Writes create the file and the key when missing; false when the file cannot be replaced.
bool WriteString(const std::string& keyPath, const std::string& name, const std::string& text);
bool WriteDword(const std::string& keyPath, const std::string& name, uint32_t value);
bool CreateKey(const std::string& keyPath);
// True when the value is gone afterwards (also when it never existed).
bool DeleteValue(const std::string& keyPath, const std::string& name);
// Deletes the key with its values and sub-keys.
bool DeleteKey(const std::string& keyPath);

}  // namespace platform::registry

// The management server's settings files as the engine reads them, without writing back:
// the files lie in the "\config" folder of the management server's install folder (registry
// value "InstallPath"); each line is a key, "=" and a value, read in pieces of at most 199
// characters (a longer line is read as several pieces, each taken as a line of its own).
// A SettingsFile belongs to the caller that opened it; the free functions are reentrant.
#pragma once

#include <cstdio>
#include <string>

// The registry key of the management server's settings, under HKEY_LOCAL_MACHINE.
inline constexpr const char* kManagementSettingsKey = "SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings";

// The management server's install folder ("InstallPath"; " " when it cannot be read).
std::string GetManagementInstallPath();
// The path of one of its settings files: the install folder, "\config\" and the name.
std::string ManagementSettingsPath(const std::string& fileName);

class SettingsFile {
 public:
  SettingsFile() = default;
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  // Opens the file for reading; false when it cannot be opened (GetOsError() tells why).
  bool Open(const std::string& path);
  // The next piece of the file split at its first "=": the key is the text before it
  // (compared by callers exactly, with case), the value the text after it with trailing
  // white space removed; a piece without "=" has no key. False at the end of the file.
  bool ReadLine(std::string* pKey, std::string* pValue, bool* pHasKey);
  int GetOsError() const { return m_iOsError; }

 private:
  std::FILE* m_pFile = nullptr;
  int m_iOsError = 0;
};

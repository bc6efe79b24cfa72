// A private temporary folder for one test, removed with everything in it at the end.
// Also the private registry file: TempRegistry points $TAV_REGISTRY at a file inside it.
#pragma once

#include <string>

namespace tavtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_sPath; }
  // path() + "/" + name
  std::string File(const std::string& name) const;
  // Writes a file below the folder (creating sub-folders); returns its path.
  std::string Write(const std::string& name, const std::string& content) const;
 private:
  std::string m_sPath;
};

// Reads a whole file; empty when missing.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Points $TAV_REGISTRY at a fresh file in its own temporary folder for the test's life,
// with the given initial content, and restores the former value afterwards.
class TempRegistry {
 public:
  explicit TempRegistry(const std::string& content = "");
  ~TempRegistry();
  const std::string& file() const { return m_sFile; }
  const TempDir& dir() const { return m_dir; }
 private:
  TempDir m_dir;
  std::string m_sFile;
  std::string m_sOld;
  bool m_bHadOld = false;
};

}  // namespace tavtest

/*
 * Gives a test a folder with a unique name and, through TempRegistry, an environment variable that
 * leads to a file in it. Constructors set things up and destructors undo them, so the objects'
 * lifetimes decide how long paths and the variable hold.
 */
#include "tests/fakes/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tavtest {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
  std::string tmpl = (fs::temp_directory_path() / "tavtest-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_sPath = tmpl;
}

TempDir::~TempDir() {
  // Errors go into ec and are dropped, as a destructor must not throw.
  std::error_code ec;
  fs::permissions(m_sPath, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_sPath, ec);
}

std::string TempDir::File(const std::string& name) const { return m_sPath + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  fs::path p = fs::path(m_sPath) / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return p.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

TempRegistry::TempRegistry(const std::string& content) {
  m_sFile = m_dir.Write("registry.ini", content);
  if (const char* old = std::getenv("TAV_REGISTRY")) {
    m_bHadOld = true;
    // Copied because the setenv below may invalidate the pointer from getenv.
    m_sOld = old;
  }
  setenv("TAV_REGISTRY", m_sFile.c_str(), 1);
}

TempRegistry::~TempRegistry() {
  if (m_bHadOld) setenv("TAV_REGISTRY", m_sOld.c_str(), 1);
  else unsetenv("TAV_REGISTRY");
}

}  // namespace tavtest

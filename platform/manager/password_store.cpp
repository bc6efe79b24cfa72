#include "platform/manager/password_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/file/whole_file_writer.h"

namespace platform::manager {

namespace {

constexpr const char* kKeyLine = "*key=";

std::string RandomKey() {
  unsigned char bytes[16] = {};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t ignored = read(fd, bytes, sizeof bytes);
    (void)ignored;
    close(fd);
  }
  std::string key;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  return key;
}

}  // namespace

bool PasswordStore::Load() {
  m_entries.clear();
  m_sKey.clear();
  std::ifstream in(m_sPath, std::ios::binary);
  if (!in) return access(m_sPath.c_str(), F_OK) != 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(kKeyLine, 0) == 0) {
      m_sKey = line.substr(5);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    m_entries[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return true;
}

bool PasswordStore::Save() const {
  std::ostringstream text;
  if (!m_sKey.empty()) text << kKeyLine << m_sKey << "\n";
  for (const auto& [entry, value] : m_entries) text << entry << "=" << value << "\n";
  // Only its owner may read the store, whatever mode it had.
  platform::file::WholeFileWriter::Options options;
  options.newMode = 0600;
  options.newModeAlways = true;
  std::string error;
  if (platform::file::WriteWholeFile(m_sPath, text.str(), options, error)) return true;
  std::fprintf(stderr, "The password store was not written: %s\n", error.c_str());
  return false;
}

const std::string& PasswordStore::Key() {
  if (m_sKey.empty()) m_sKey = RandomKey();
  return m_sKey;
}

std::optional<std::string> PasswordStore::Get(const std::string& entry) const {
  auto it = m_entries.find(entry);
  if (it == m_entries.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform::manager

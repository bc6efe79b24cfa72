/*
 * Holds a text file of "name=value" lines as a map, with the key kept apart from the entries. Load
 * replaces whatever is in memory, changes then touch memory only, and Save puts the whole state
 * back on disk. A caller therefore loads, changes and saves in that order.
 */
#include "platform/manager/password_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/file/whole_file_writer.h"

namespace platform::manager {

namespace {

constexpr const char* kKeyLine = "*key=";

// Turns 16 bytes into 32 lower-case hex digits; a byte of 10 gives "0a". The three characters of
// `hex` are two digits and the closing null.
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

// Memory is emptied first, so a failed load leaves no entries from an earlier one.
bool PasswordStore::Load(std::string& error) {
  m_entries.clear();
  m_sKey.clear();
  const int fd = open(m_sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = platform::file::ReasonText(errno);
    return false;
  }
  struct stat st {};
  std::string text;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) error = platform::file::ReasonText(errno);
  else if (S_ISDIR(st.st_mode)) error = "a folder stands at its name";
  else if (!S_ISREG(st.st_mode)) error = "it is not a regular file";
  ok = ok && S_ISREG(st.st_mode);
  char buffer[4096];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    else if (n == 0) break;
    else if (errno != EINTR) {
      error = platform::file::ReasonText(errno);
      ok = false;
    }
  }
  close(fd);
  if (!ok) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Tested before the general split, which would otherwise store the key as an entry named
    // "*key". The 5 below is the length of kKeyLine.
    if (line.rfind(kKeyLine, 0) == 0) {
      m_sKey = line.substr(5);
      continue;
    }
    // Splits at the first "=", so "a=b=c" is entry "a" with value "b=c". A line without "=" is
    // dropped and is gone after the next Save; of repeated entries the last one wins.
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

// Changes memory only: a new key is lost unless Save follows. Ask HasKey before this call, since
// it is true afterwards.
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

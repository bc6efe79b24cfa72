/*
 * Takes write access away from the calling thread by file mode and, for root, by clearing one
 * effective capability, then tries an open to see whether that worked.
 */
#include "tests/fakes/read_only_file.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/database/connection.h"

namespace tavtest {

namespace {

// The current sets are read first so that only this bit changes. The permitted set keeps it, which
// is what lets a later call raise it again.
bool SetFileOverride(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned bit = 1u << CAP_DAC_OVERRIDE;
  data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path) : m_sPath(path) {
  m_bOverrideDropped = ::geteuid() == 0 && SetFileOverride(false);
  if (::chmod(path.c_str(), 0444) != 0) return;
  // The proof is a real open for writing. The override must be gone by now, or root's open would
  // succeed and m_bHolds stay false.
  const int fd = ::open(path.c_str(), O_RDWR);
  m_bHolds = fd < 0;
  if (fd >= 0) ::close(fd);
}

ReadOnlyFile::~ReadOnlyFile() {
  MakeWritable();
  if (m_bOverrideDropped) SetFileOverride(true);
}

void ReadOnlyFile::MakeWritable() { ::chmod(m_sPath.c_str(), 0644); }

ReadOnlyFile::ThreadObeysModes::ThreadObeysModes() : m_bOverrideDropped(::geteuid() == 0 && SetFileOverride(false)) {}

ReadOnlyFile::ThreadObeysModes::~ThreadObeysModes() {
  if (m_bOverrideDropped) SetFileOverride(true);
}

bool LeaveLogAndSharedMemory(const std::string& connection, const std::string& statement) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {  // writes and ends without closing: the log and shared memory stay
    platform::database::Connection c;
    ::_exit(c.Open(connection) && c.Execute(statement) ? 0 : 1);
  }
  int status = -1;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::unique_ptr<ReadOnlyFile>> ReadOnlyCatalogFiles(const std::string& path) {
  std::vector<std::unique_ptr<ReadOnlyFile>> files;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    files.push_back(std::make_unique<ReadOnlyFile>(path + suffix));
    // All three files must exist, since a failed chmod also leaves Holds false. Returning here
    // destroys the objects made so far, which makes their files writable again.
    if (!files.back()->Holds()) return {};
  }
  return files;
}

}  // namespace tavtest

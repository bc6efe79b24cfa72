#include "platform/file/whole_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::file {
namespace {

constexpr size_t kBufferBytes = 1 << 16;
constexpr size_t kRandomLetters = 6;

int OpenFolder(std::string folder, bool followLink) {
  // A trailing separator would have the last component resolved, link or not.
  while (!followLink && folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

bool WriteAllTo(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string RandomLetters() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLetters] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy call: the clock and the process still make a name no other writer holds.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(::getpid()) << 20);
    for (auto& b : bytes) b = static_cast<unsigned char>(mix >>= 5);
  }
  std::string letters;
  for (unsigned char b : bytes) letters += kLetters[b % (sizeof kLetters - 1)];
  return letters;
}

// A new working file, created exclusively (a planted link or file under the name fails the
// creation) and locked for as long as its writer lives, which tells a leftover from a file
// being written. -1 with errno when the folder takes none.
int CreateWorkFile(int folder, const std::string& prefix, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix + RandomLetters();
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    struct stat st {};
    // A cleaner that took the file for a leftover before the lock removed it: another name.
    if (rc == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

void RemoveLeftovers(int folder, const std::string& prefix) {
  const int listing = ::dup(folder);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + kRandomLetters || name.compare(0, prefix.size(), prefix) != 0) continue;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    // A live writer holds its file's lock; a crashed one's went with its process.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

// Renames the working file onto the name; with keepOldName a file standing there fails it
// (EEXIST), also on a file system without the rename flag for it.
bool PutInPlace(int fromDir, const std::string& from, int toDir, const std::string& to, bool keepOldName) {
  if (!keepOldName) return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return false;
  ::unlinkat(fromDir, from.c_str(), 0);
  return true;
}

}  // namespace

std::string ReasonText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

WholeFileWriter::~WholeFileWriter() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_bDone && !m_sWorkName.empty() && m_iWorkDir >= 0) ::unlinkat(m_iWorkDir, m_sWorkName.c_str(), 0);
  if (m_iWorkDir >= 0 && m_iWorkDir != m_iTargetDir) ::close(m_iWorkDir);
  if (m_iTargetDir >= 0) ::close(m_iTargetDir);
}

bool WholeFileWriter::Fail(const char* step, const std::string& path, int error) {
  if (m_iErrno != 0) return false;
  m_iErrno = error != 0 ? error : EIO;
  m_sError = std::string(step) + " " + path + ": " + ReasonText(m_iErrno);
  return false;
}

std::unique_ptr<WholeFileWriter> WholeFileWriter::Open(const std::string& path, const Options& options,
                                                       std::string& error) {
  std::unique_ptr<WholeFileWriter> w(new WholeFileWriter());
  w->m_sPath = path;
  w->m_bKeepOldName = options.keepOldName;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  w->m_sName = slash == std::string::npos ? path : path.substr(slash + 1);
  auto refuse = [&](const char* step, int number) -> std::unique_ptr<WholeFileWriter> {
    w->Fail(step, path, number);
    error = w->m_sError;
    errno = w->m_iErrno;
    return nullptr;
  };
  if (w->m_sName.empty() || w->m_sName == "." || w->m_sName == "..") return refuse("naming", EINVAL);
  w->m_iTargetDir = OpenFolder(folder, true);
  if (w->m_iTargetDir < 0) return refuse("opening the folder of", errno);

  struct stat old {};
  bool exists = ::fstatat(w->m_iTargetDir, w->m_sName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  const int lookup = exists ? 0 : errno;
  if (!exists && lookup != ENOENT) return refuse("looking up", lookup);
  // A replaced link is a new file: nothing of what it pointed to is read or kept.
  if (exists && S_ISLNK(old.st_mode) && options.replaceLink) exists = false;
  else if (exists && S_ISLNK(old.st_mode)) {
    error = path + " is a symbolic link: it was left as it is and nothing was written through it";
    errno = ELOOP;
    return nullptr;
  }
  if (exists && !S_ISREG(old.st_mode)) return refuse("replacing", S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  w->m_mode = exists && !options.newModeAlways ? (old.st_mode & 07777) : options.newMode;

  w->m_sBesidePrefix = options.workPrefix.empty() ? ".~" + w->m_sName + "." : ".~" + options.workPrefix;
  if (w->m_sBesidePrefix.size() + kRandomLetters > NAME_MAX) w->m_sBesidePrefix = ".~";
  w->m_sWorkPrefix = w->m_sBesidePrefix;
  w->m_iWorkDir = w->m_iTargetDir;
  if (!options.workFolder.empty()) {
    const int work = OpenFolder(options.workFolder, false);
    if (work >= 0) {
      w->m_iWorkDir = work;
      w->m_sWorkPrefix = options.workPrefix.empty() ? w->m_sBesidePrefix : options.workPrefix;
    }
  }

  // A file with other names keeps them only when written in place.
  bool inPlace = exists && old.st_nlink > 1;
  int created = -1;
  if (!inPlace) {
    RemoveLeftovers(w->m_iWorkDir, w->m_sWorkPrefix);
    created = CreateWorkFile(w->m_iWorkDir, w->m_sWorkPrefix, w->m_sWorkName);
    if (created < 0 && w->m_iWorkDir != w->m_iTargetDir) {
      ::close(w->m_iWorkDir);
      w->m_iWorkDir = w->m_iTargetDir;
      w->m_sWorkPrefix = w->m_sBesidePrefix;
      RemoveLeftovers(w->m_iWorkDir, w->m_sWorkPrefix);
      created = CreateWorkFile(w->m_iWorkDir, w->m_sWorkPrefix, w->m_sWorkName);
    }
    const int createError = errno;
    if (created < 0) {
      w->m_sWorkName.clear();
      if (!(exists && options.inPlaceAllowed && (createError == EACCES || createError == EPERM || createError == EROFS)))
        return refuse("creating a working file beside", createError);
      inPlace = true;
    }
  }
  if (created >= 0) {
    w->m_fd = created;
    if (::fchmod(created, w->m_mode) != 0) return refuse("setting the mode of the working file of", errno);
    struct stat mine {};
    // A rename would give the file this writer's owner: only an owner it can keep is kept,
    // else a file this writer may write is written in place.
    if (exists && ::fstat(created, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        ::fchown(created, old.st_uid, old.st_gid) != 0) {
      if (!options.inPlaceAllowed) return refuse("keeping the owner of", errno);
      ::close(created);
      w->m_fd = -1;
      ::unlinkat(w->m_iWorkDir, w->m_sWorkName.c_str(), 0);
      w->m_sWorkName.clear();
      inPlace = true;
    } else if (exists) {
      ::fchmod(created, w->m_mode);  // a change of owner drops the set-id bits
    }
  }
  if (inPlace) {
    if (!options.inPlaceAllowed) return refuse("replacing", EMLINK);
    w->m_bInPlace = true;
    w->m_fd = ::openat(w->m_iTargetDir, w->m_sName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (w->m_fd < 0) return refuse("opening to write in place", errno);
    struct stat now {};
    if (::fstat(w->m_fd, &now) != 0 || !S_ISREG(now.st_mode)) return refuse("writing in place", EINVAL);
    if (::ftruncate(w->m_fd, 0) != 0) return refuse("truncating", errno);
  }
  w->m_sBuffer.reserve(kBufferBytes);
  return w;
}

bool WholeFileWriter::Write(const char* data, size_t size) {
  if (m_fd < 0 || Failed()) return false;
  if (m_sBuffer.size() + size > kBufferBytes && !Flush()) return false;
  if (size >= kBufferBytes) {
    if (!WriteAllTo(m_fd, data, size)) return Fail("writing", m_sPath, errno);
    return true;
  }
  m_sBuffer.append(data, size);
  return true;
}

bool WholeFileWriter::Flush() {
  if (m_sBuffer.empty()) return true;
  const bool ok = WriteAllTo(m_fd, m_sBuffer.data(), m_sBuffer.size());
  m_sBuffer.clear();
  return ok || Fail("writing", m_sPath, errno);
}

bool WholeFileWriter::CopyIntoTargetFolder() {
  std::string name;
  const int copy = CreateWorkFile(m_iTargetDir, m_sBesidePrefix, name);
  if (copy < 0) return Fail("creating a working file beside", m_sPath, errno);
  bool ok = ::fchmod(copy, m_mode) == 0 || Fail("setting the mode of the copy of", m_sPath, errno);
  char block[kBufferBytes];
  for (off_t at = 0; ok;) {
    const ssize_t n = ::pread(m_fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = Fail("reading the working file of", m_sPath, errno);
    if (n <= 0) break;
    ok = WriteAllTo(copy, block, static_cast<size_t>(n)) || Fail("copying", m_sPath, errno);
    at += n;
  }
  if (ok) ok = ::fsync(copy) == 0 || Fail("syncing the copy of", m_sPath, errno);
  ok = (::close(copy) == 0 || Fail("closing the copy of", m_sPath, errno)) && ok;
  if (ok) ok = PutInPlace(m_iTargetDir, name, m_iTargetDir, m_sName, m_bKeepOldName) || Fail("renaming onto", m_sPath, errno);
  if (!ok) ::unlinkat(m_iTargetDir, name.c_str(), 0);
  return ok;
}

bool WholeFileWriter::Commit() {
  if (m_fd < 0 || m_bDone || Failed()) return false;
  if (!Flush()) return false;
  if (::fsync(m_fd) != 0) return Fail("syncing", m_sPath, errno);
  if (m_bInPlace) {
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return Fail("closing", m_sPath, errno);
    m_bDone = true;
    return true;
  }
  if (!PutInPlace(m_iWorkDir, m_sWorkName, m_iTargetDir, m_sName, m_bKeepOldName)) {
    if (errno != EXDEV) return Fail("renaming onto", m_sPath, errno);
    // The working folder lies on another file system: the copy is made beside the name.
    if (!CopyIntoTargetFolder()) return false;
    ::unlinkat(m_iWorkDir, m_sWorkName.c_str(), 0);
  }
  m_bDone = true;
  ::fsync(m_iTargetDir);  // the new name itself survives a crash too
  ::close(m_fd);
  m_fd = -1;
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& text, mode_t newMode, std::string& error) {
  WholeFileWriter::Options options;
  options.newMode = newMode;
  return WriteWholeFile(path, text, options, error);
}

bool WriteWholeFile(const std::string& path, const std::string& text, const WholeFileWriter::Options& options,
                    std::string& error) {
  std::unique_ptr<WholeFileWriter> writer = WholeFileWriter::Open(path, options, error);
  if (writer == nullptr) return false;
  if (writer->Write(text) && writer->Commit()) return true;
  error = writer->Error();
  return false;
}

bool WriteWholeFileThrough(const std::string& path, mode_t newMode, const std::function<bool(FILE*)>& writeLines,
                           std::string& error) {
  // The file is opened before any line is asked for, so that a writer whose lines change its
  // own state (the keys of a tree) changes nothing where no file can be written.
  WholeFileWriter::Options options;
  options.newMode = newMode;
  std::unique_ptr<WholeFileWriter> writer = WholeFileWriter::Open(path, options, error);
  if (writer == nullptr) return false;
  char* data = nullptr;
  size_t size = 0;
  FILE* memory = ::open_memstream(&data, &size);
  if (memory == nullptr) {
    error = "gathering the lines of " + path + ": " + ReasonText(errno);
    return false;
  }
  const bool written = writeLines(memory);
  const bool closed = std::fclose(memory) == 0;
  if (written && closed) writer->Write(data, size);
  std::free(data);
  if (!written) return false;  // the writer's own failure, which it tells itself
  if (!closed) {
    error = "gathering the lines of " + path + ": " + ReasonText(ENOMEM);
    return false;
  }
  if (writer->Commit()) return true;
  error = writer->Error();
  return false;
}

void RemoveLeftoverWorkFiles(const std::string& folder, const std::string& prefix, bool folderMayBeLink) {
  const int fd = OpenFolder(folder, folderMayBeLink);
  if (fd < 0) return;
  RemoveLeftovers(fd, prefix);
  ::close(fd);
}

}  // namespace platform::file

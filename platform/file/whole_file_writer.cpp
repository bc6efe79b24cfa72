#include "platform/file/whole_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

namespace platform::file {
namespace {

constexpr size_t kBufferBytes = 1 << 16;
constexpr size_t kRandomLetters = 6;
constexpr const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMostLinks = 40;  // as many as the kernel follows in one path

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
// being written. Created with `mode` (less the umask). -1 with errno and the failed step when
// the folder takes none.
int CreateWorkFile(int folder, const std::string& prefix, mode_t mode, std::string& name, const char*& step) {
  step = "creating a working file beside";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix + RandomLetters();
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      // Unlocked, a cleaner would take it for a leftover: it goes, and the reason is told.
      const int lockError = errno;
      ::unlinkat(folder, name.c_str(), 0);
      ::close(fd);
      step = "locking a working file beside";
      errno = lockError;
      return -1;
    }
    struct stat st {};
    // A cleaner that took the file for a leftover before the lock removed it: another name.
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

void RemoveLeftovers(int folder) {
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
    if (!IsWorkFileName(name)) continue;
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

// The folders this process has cleaned, by device, inode and birth, so that a write costs no
// listing of a folder of many files but the first (a folder made anew under a reused inode
// is another folder). A forked child is another process and cleans again. Guarded by
// g_cleanedMutex; the cleaning itself runs outside it.
using FolderIdentity = std::tuple<dev_t, ino_t, long long, long long>;
std::mutex g_cleanedMutex;
std::set<FolderIdentity> g_cleanedFolders;
pid_t g_cleanedBy = 0;

// True the first time this process meets the folder.
bool FirstVisit(int folder) {
  struct statx sx {};
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return true;
  const bool born = (sx.stx_mask & STATX_BTIME) != 0;
  const FolderIdentity identity{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino,
                                born ? sx.stx_btime.tv_sec : -1, born ? sx.stx_btime.tv_nsec : -1};
  const pid_t self = ::getpid();
  std::lock_guard<std::mutex> guard(g_cleanedMutex);
  if (g_cleanedBy != self) {
    g_cleanedFolders.clear();
    g_cleanedBy = self;
  }
  return g_cleanedFolders.insert(identity).second;
}

void RemoveLeftoversOnce(int folder) {
  if (FirstVisit(folder)) RemoveLeftovers(folder);
}

// Whether the kernel's protected-link rule lets this process follow a link owned by `owner`
// that lies in `folder`: not in a sticky folder every user may write, unless the link is
// the folder owner's or this process's own.
bool MayFollowLink(int folder, uid_t owner) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return false;
  const bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return !shared || owner == st.st_uid || owner == ::geteuid();
}

std::string StrangersLinkLine(const std::string& path, const std::string& folder) {
  return path + " is a symbolic link in " + folder +
         ", a folder every user may write, and belongs neither to the folder's owner nor to this program's "
         "user: it was not followed and nothing was written";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Extended attributes that the file must keep: its ACL and the users' own. A security label
// the writer may not give is left to the folder's default, as every other tool does.
bool MustKeep(const std::string& attribute) {
  return attribute.rfind("user.", 0) == 0 || attribute == "system.posix_acl_access";
}

std::vector<std::pair<std::string, std::string>> ReadAttributes(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> attributes;
  ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
  if (size <= 0) return attributes;
  std::string names(static_cast<size_t>(size), '\0');
  size = ::llistxattr(path.c_str(), names.data(), names.size());
  if (size <= 0) return attributes;
  names.resize(static_cast<size_t>(size));
  for (size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (length < 0) continue;
    std::string value(static_cast<size_t>(length), '\0');
    const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    value.resize(static_cast<size_t>(got));
    attributes.emplace_back(name, value);
  }
  return attributes;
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

bool IsWorkFileName(const std::string& name) {
  const size_t n = name.size();
  if (n < 4 + kRandomLetters || name.compare(0, 2, ".~") != 0 || name.compare(n - kRandomLetters - 2, 2, ".~") != 0)
    return false;
  for (size_t i = n - kRandomLetters; i < n; ++i)
    if (std::strchr(kLetters, name[i]) == nullptr || name[i] == '\0') return false;
  return true;
}

std::unique_ptr<WholeFileWriter> WholeFileWriter::Open(const std::string& asked, const Options& options,
                                                       std::string& error) {
  std::unique_ptr<WholeFileWriter> w(new WholeFileWriter());
  w->m_sPath = asked;
  w->m_bKeepOldName = options.keepOldName;
  auto refuse = [&](const char* step, int number) -> std::unique_ptr<WholeFileWriter> {
    w->Fail(step, w->m_sPath, number);
    error = w->m_sError;
    errno = w->m_iErrno;
    return nullptr;
  };
  std::string folder;
  struct stat old {};
  bool exists = false;
  for (int links = 0;; ++links) {
    const std::string& path = w->m_sPath;
    const size_t slash = path.find_last_of('/');
    folder = FolderOf(path);
    w->m_sName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (w->m_sName.empty() || w->m_sName == "." || w->m_sName == "..") return refuse("naming", EINVAL);
    if (w->m_iTargetDir >= 0) ::close(w->m_iTargetDir);
    w->m_iTargetDir = OpenFolder(folder, true);
    if (w->m_iTargetDir < 0) return refuse("opening the folder of", errno);
    exists = ::fstatat(w->m_iTargetDir, w->m_sName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    const int lookup = exists ? 0 : errno;
    if (!exists && lookup != ENOENT) return refuse("looking up", lookup);
    if (!exists || !S_ISLNK(old.st_mode)) break;
    // A replaced link is a new file: nothing of what it pointed to is read or kept.
    if (options.replaceLink) {
      exists = false;
      break;
    }
    if (!options.followLink) {
      error = path + " is a symbolic link: it was left as it is and nothing was written through it";
      errno = ELOOP;
      return nullptr;
    }
    if (!MayFollowLink(w->m_iTargetDir, old.st_uid)) {
      error = StrangersLinkLine(path, folder);
      errno = EACCES;
      return nullptr;
    }
    if (links == kMostLinks) return refuse("following the links of", ELOOP);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(w->m_iTargetDir, w->m_sName.c_str(), target.data(), target.size());
    if (length < 0) return refuse("reading the link", errno);
    target.resize(static_cast<size_t>(length));
    if (target.empty()) return refuse("reading the link", ENOENT);
    w->m_sPath = target[0] == '/' ? target : (folder == "/" ? "" : folder) + "/" + target;
  }
  if (exists && !S_ISREG(old.st_mode)) return refuse("replacing", S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  w->m_bModeRequired = options.newModeAlways;
  w->m_bExisted = exists;
  w->m_mode = exists && !options.newModeAlways ? (old.st_mode & 07777) : options.newMode;
  if (exists) {
    w->m_oldUid = old.st_uid;
    w->m_oldGid = old.st_gid;
    w->m_vAttributes = ReadAttributes(folder + "/" + w->m_sName);
  }

  const std::string middle = options.workPrefix.empty() ? w->m_sName : options.workPrefix;
  w->m_sBesidePrefix = ".~" + middle.substr(0, std::min<size_t>(middle.size(), NAME_MAX - 4 - kRandomLetters)) + ".~";
  w->m_sWorkPrefix = w->m_sBesidePrefix;
  w->m_iWorkDir = w->m_iTargetDir;
  std::string workFolder = folder;
  if (!options.workFolder.empty()) {
    const int work = OpenFolder(options.workFolder, false);
    if (work >= 0) {
      w->m_iWorkDir = work;
      workFolder = options.workFolder;
      while (workFolder.size() > 1 && workFolder.back() == '/') workFolder.pop_back();
    }
  }
  struct stat workStat {}, targetStat {};
  bool sameDisk = ::fstat(w->m_iWorkDir, &workStat) == 0 && ::fstat(w->m_iTargetDir, &targetStat) == 0 &&
                        workStat.st_dev == targetStat.st_dev;

  // A new file that need not be private takes its mode, less the umask, at its creation; any
  // other starts private and is given its mode before its first byte.
  const mode_t createMode = exists || options.newModeAlways ? 0600 : options.newMode;
  // A file with other names keeps them only when written in place; a secret of the program's
  // own is never written into them.
  bool inPlace = exists && old.st_nlink > 1 && !(options.replaceLink && options.newModeAlways);
  int created = -1;
  const char* step = "creating a working file beside";
  if (!inPlace) {
    RemoveLeftoversOnce(w->m_iWorkDir);
    created = CreateWorkFile(w->m_iWorkDir, w->m_sWorkPrefix, createMode, w->m_sWorkName, step);
    if (created < 0 && w->m_iWorkDir != w->m_iTargetDir) {
      ::close(w->m_iWorkDir);
      w->m_iWorkDir = w->m_iTargetDir;
      workFolder = folder;
      RemoveLeftoversOnce(w->m_iWorkDir);
      created = CreateWorkFile(w->m_iWorkDir, w->m_sWorkPrefix, createMode, w->m_sWorkName, step);
      sameDisk = true;
    }
    const int createError = errno;
    if (created < 0) {
      w->m_sWorkName.clear();
      if (!(exists && options.inPlaceAllowed && (createError == EACCES || createError == EPERM || createError == EROFS)))
        return refuse(step, createError);
      inPlace = true;
    }
  }
  if (created >= 0) {
    w->m_fd = created;
    w->m_sWorkPath = (workFolder == "/" ? "" : workFolder) + "/" + w->m_sWorkName;
    // What a rename would drop (the owner, an ACL, a user's attribute) the working file is
    // given; where it cannot be given, a file this writer may write is written in place. A
    // working file on another disk gets them on its copy beside the name.
    if ((exists || options.newModeAlways) && sameDisk && !w->KeepAttributes(created)) {
      if (!options.inPlaceAllowed || !exists) return refuse("keeping the owner and attributes of", errno);
      ::close(created);
      w->m_fd = -1;
      ::unlinkat(w->m_iWorkDir, w->m_sWorkName.c_str(), 0);
      w->m_sWorkName.clear();
      inPlace = true;
    } else if ((exists || options.newModeAlways) && !sameDisk && ::fchmod(created, w->m_mode) != 0) {
      return refuse("setting the mode of the working file of", errno);
    }
  }
  if (inPlace) {
    if (!options.inPlaceAllowed) return refuse("replacing", EMLINK);
    w->m_bInPlace = true;
    w->m_fd = ::openat(w->m_iTargetDir, w->m_sName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (w->m_fd < 0) return refuse("opening to write in place", errno);
    struct stat now {};
    if (::fstat(w->m_fd, &now) != 0 || !S_ISREG(now.st_mode)) return refuse("writing in place", EINVAL);
    // A secret is never written into a file others may still open.
    if (options.newModeAlways && (now.st_mode & 07777) != w->m_mode && ::fchmod(w->m_fd, w->m_mode) != 0)
      return refuse("setting the mode of", errno);
  }
  w->m_sBuffer.reserve(kBufferBytes);
  return w;
}

bool WholeFileWriter::KeepAttributes(int fd) const {
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return false;
  if (m_bExisted && (mine.st_uid != m_oldUid || mine.st_gid != m_oldGid) && ::fchown(fd, m_oldUid, m_oldGid) != 0)
    return false;
  // After the owner, which drops the set-id bits; before the ACL, which sets the group's.
  if (::fchmod(fd, m_mode) != 0) return false;
  for (const auto& [name, value] : m_vAttributes) {
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 && MustKeep(name)) return false;
  }
  return true;
}

bool WholeFileWriter::Write(const char* data, size_t size) {
  if (m_fd < 0 || Failed()) return false;
  // In place, nothing is written before the text is whole: a failure leaves the old text.
  if (m_bInPlace) {
    m_sBuffer.append(data, size);
    return true;
  }
  if (m_sBuffer.size() + size > kBufferBytes && !Flush()) return false;
  if (size >= kBufferBytes) {
    if (!WriteAllTo(m_fd, data, size)) return Fail("writing", WritePath(), errno);
    return true;
  }
  m_sBuffer.append(data, size);
  return true;
}

bool WholeFileWriter::Flush() {
  if (m_sBuffer.empty() || m_bInPlace) return true;
  const bool ok = WriteAllTo(m_fd, m_sBuffer.data(), m_sBuffer.size());
  m_sBuffer.clear();
  return ok || Fail("writing", WritePath(), errno);
}

bool WholeFileWriter::CopyIntoTargetFolder() {
  std::string name;
  const char* step = "creating a working file beside";
  const int copy = CreateWorkFile(m_iTargetDir, m_sBesidePrefix, 0600, name, step);
  if (copy < 0) return Fail(step, m_sPath, errno);
  struct stat working {};
  bool ok = true;
  if (m_bExisted || m_bModeRequired) {
    ok = KeepAttributes(copy) || Fail("keeping the owner and attributes of", m_sPath, errno);
  } else {
    // A new file: the mode its working file was created with, the umask's share included.
    ok = (::fstat(m_fd, &working) == 0 && ::fchmod(copy, working.st_mode & 07777) == 0) ||
         Fail("setting the mode of the copy of", m_sPath, errno);
  }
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

bool WholeFileWriter::CommitInPlace() {
  const size_t size = m_sBuffer.size();
  // What would fail midway fails before the first byte: a file-size limit, a full disk.
  rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    return Fail("writing in place", m_sPath, EFBIG);
  if (size > 0 && ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS && errno != EINTR)
    return Fail("writing in place", m_sPath, errno);
  for (size_t at = 0; at < size;) {
    const ssize_t n = ::pwrite(m_fd, m_sBuffer.data() + at, size - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("writing in place", m_sPath, n == 0 ? EIO : errno);
    at += static_cast<size_t>(n);
  }
  if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) return Fail("cutting", m_sPath, errno);
  m_sBuffer.clear();
  if (::fsync(m_fd) != 0) return Fail("syncing", m_sPath, errno);
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) return Fail("closing", m_sPath, errno);
  m_bDone = true;
  return true;
}

bool WholeFileWriter::Commit() {
  if (m_fd < 0 || m_bDone || Failed()) return false;
  if (m_bInPlace) return CommitInPlace();
  if (!Flush()) return false;
  if (::fsync(m_fd) != 0) return Fail("syncing", WritePath(), errno);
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
  // own state (the keys of a tree) changes nothing where no file can be written; nothing
  // reaches the file before the lines are whole.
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
  if (!written) {
    error = "making the lines of " + path + ": the lines were not all made; the file was left as it was";
    return false;
  }
  if (!closed) {
    error = "gathering the lines of " + path + ": " + ReasonText(ENOMEM);
    return false;
  }
  if (writer->Commit()) return true;
  error = writer->Error();
  return false;
}

bool MayFollowLinkAt(const std::string& path, std::string& why) {
  const std::string folder = FolderOf(path);
  const int fd = OpenFolder(folder, true);
  if (fd < 0) return true;
  struct stat st {};
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const bool refused = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
                       !MayFollowLink(fd, st.st_uid);
  ::close(fd);
  if (refused) why = StrangersLinkLine(path, folder);
  return !refused;
}

void RemoveLeftoverWorkFiles(const std::string& folder, bool folderMayBeLink) {
  const int fd = OpenFolder(folder, folderMayBeLink);
  if (fd < 0) return;
  FirstVisit(fd);
  RemoveLeftovers(fd);
  ::close(fd);
}

}  // namespace platform::file

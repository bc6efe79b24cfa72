#include "foundation/log.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/gate_lock.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"

namespace {

GateLock& LogLock() {
  static GateLock lock;
  return lock;
}

std::string g_sLogPath;                       // fixed at the first write
std::string g_sLogRelative = "\\TAVLog.txt";  // below the product base folder
uint64_t g_logBound = kLogFileBytes;

// Lines of a present log that could not be opened for want of descriptors or memory: a
// starved process would otherwise look hung. Under the log lock; told in one line once the
// file can be written again.
uint64_t g_lostLines = 0;
std::string g_sLostSince;  // the timestamp of the first lost line
int g_lostError = 0;       // the error of the last

// The log keeps its file open for appending once it has written it: that descriptor is never
// given up (another thread could take a freed one before it is opened again), so a process
// out of descriptors still writes its lines. The file is looked up by name (which takes no
// descriptor) before each write: absent, logging is off; another file than the one held (made
// anew, or moved aside by the rotation) is opened and put in the held descriptor's place in
// one step. Under the log lock.
int g_heldFd = -1;
dev_t g_heldDevice = 0;
ino_t g_heldInode = 0;
bool g_bKeepReserve = true;
bool g_bReserveSpell = false;  // the last write was made out of descriptors (its note is written)

std::string NoDescriptorNote() {
  rlimit files{};
  const std::string limit =
      getrlimit(RLIMIT_NOFILE, &files) == 0 ? " under the open-file limit of " + std::to_string(files.rlim_cur) : "";
  return "The process has no file descriptor left" + limit +
         ": files and connections cannot be opened; the log is written with the one it keeps back";
}

bool IsShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

std::string ShortageText(int error) {
  switch (error) {
    case EMFILE: return "the process had no file descriptor left";
    case ENFILE: return "the system had no file descriptor left";
    default: return "memory ran out";
  }
}

// Whether no descriptor is free: a duplicate of one held cannot be made.
bool OutOfDescriptors(int fd) {
  const int probe = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  return errno == EMFILE;
}

// `fd`, just opened on the file at the log's path, becomes the held descriptor: in the held
// one's place when there is one (dup3 closes and refills it in one step). The descriptor to
// write with.
int Hold(int fd) {
  struct stat st{};
  if (!g_bKeepReserve || fstat(fd, &st) != 0) return fd;
  if (g_heldFd >= 0) {
    if (dup3(fd, g_heldFd, O_CLOEXEC) < 0) return fd;
    close(fd);
  } else {
    g_heldFd = fd;
  }
  g_heldDevice = st.st_dev;
  g_heldInode = st.st_ino;
  return g_heldFd;
}

void Release(int fd) {
  if (fd >= 0 && fd != g_heldFd) close(fd);
}

// Called with the log lock held. `adding` bytes are about to be written: a file they would
// take past the bound is moved aside first, and logging goes on in a new one. The descriptor
// to write with (the held one, or one to close after when none is kept), or -1 with *pError
// the error of the failed open (0 when none is known, ENOENT when the file is absent).
int OpenLogFile(size_t adding, int* pError) {
  *pError = 0;
  if (g_sLogPath.empty()) g_sLogPath = platform::paths::Join(GetExtensionBase(), g_sLogRelative);
  struct stat there{};
  if (stat(g_sLogPath.c_str(), &there) != 0) {  // absent: logging is off, nothing is created
    *pError = errno;
    return -1;
  }
  int fd = -1;
  if (g_heldFd >= 0 && there.st_dev == g_heldDevice && there.st_ino == g_heldInode) {
    fd = g_heldFd;
  } else {
    fd = open(g_sLogPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
      *pError = errno;
      return -1;
    }
    fd = Hold(fd);
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) + adding <= g_logBound) return fd;
  const std::string older = g_sLogPath + ".1";
  if (std::rename(g_sLogPath.c_str(), older.c_str()) != 0) return fd;
  const int fresh = open(g_sLogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fresh < 0) {
    // No descriptor for the new file: the lines go on in this one, past the bound, until
    // there is.
    std::rename(older.c_str(), g_sLogPath.c_str());
    return fd;
  }
  Release(fd);
  return Hold(fresh);
}

void AddTimestamped(std::string& out, std::string_view ts, std::string_view a) {
  out.append(ts);
  out.append(": ");
  out.append(a);
  out.push_back('\n');
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes every line of one call with one timestamp.
bool WriteLines(const std::vector<std::string>& lines) {
  GateLockGuard hold(LogLock());
  std::string iso;
  GetTimestampText(iso);
  std::string lost;
  if (g_lostLines > 0)
    lost = std::to_string(g_lostLines) + (g_lostLines == 1 ? " log line was" : " log lines were") +
           " not written from " + g_sLostSince + " on: " + ShortageText(g_lostError) +
           " to open the log file";
  size_t adding = lost.empty() ? 0 : iso.size() + 3 + lost.size();
  for (const auto& line : lines) adding += iso.size() + 3 + line.size();
  int error = 0;
  const int fd = OpenLogFile(adding, &error);
  if (fd < 0) {
    // Only a file that is there counts: its absence turns logging off.
    if (IsShortage(error)) {
      if (g_lostLines == 0) g_sLostSince = iso;
      g_lostLines += lines.size();
      g_lostError = error;
    }
    return false;
  }
  const bool shortage = fd == g_heldFd && OutOfDescriptors(fd);
  std::string text;
  if (!lost.empty()) AddTimestamped(text, iso, lost);
  if (shortage && !g_bReserveSpell) AddTimestamped(text, iso, NoDescriptorNote());
  for (const auto& line : lines) AddTimestamped(text, iso, line);
  const bool written = WriteAll(fd, text);
  Release(fd);
  if (written) {
    g_lostLines = 0;
    g_bReserveSpell = shortage;
  }
  return written;
}

}  // namespace

bool Log(const std::string& text) { return WriteLines({text}); }

bool LogDetail(const std::string& subject, const std::string& text) {
  return WriteLines({subject + " - " + text});
}

bool LogServerState(const std::string& serverName, int state) {
  switch (state) {
    case StateOk: return WriteLines({serverName + " OK."});
    case StateSnmpOpenFailed: return WriteLines({serverName + " SNMP open failed"});
    case StateLoadConfigFailed: return WriteLines({serverName + " load configuration failed"});
    case StateConfigInvalidated: return WriteLines({serverName + " configuration invalidated"});
    case StateSampleFailed: return WriteLines({serverName + " sample failed"});
    case StateOverflowCheckFailed: return WriteLines({serverName + " check overflow failed"});
    default:
      return WriteLines(
          {serverName + " had an unknown critical state (" + std::to_string(state) + ")"});
  }
}

namespace {
std::vector<std::string> ComErrorLines(const std::string& operation, int32_t errorNumber,
                                       const std::string& message,
                                       const std::string& description) {
  return {operation + " failed.", "Error = " + std::to_string(errorNumber),
          "Message = " + message, "Description = " + description};
}
}  // namespace

bool LogComError(const std::string& operation, int32_t errorNumber, const std::string& message,
                 const std::string& description) {
  return WriteLines(ComErrorLines(operation, errorNumber, message, description));
}

bool LogQueryError(const std::string& operation, int32_t errorNumber, const std::string& message,
                   const std::string& description, const std::string& query) {
  auto lines = ComErrorLines(operation, errorNumber, message, description);
  lines.push_back("Query = " + query);
  return WriteLines(lines);
}

void SetLogRelativePath(const std::string& rest) {
  GateLockGuard hold(LogLock());
  g_sLogRelative = rest;
  g_sLogPath.clear();
}

void SetLogPathForTest(const std::string& path) {
  GateLockGuard hold(LogLock());
  g_sLogPath = path;
}

void SetLogReserveForTest(bool keep) {
  GateLockGuard hold(LogLock());
  g_bKeepReserve = keep;
  if (!keep && g_heldFd >= 0) {
    close(g_heldFd);
    g_heldFd = -1;
  }
}

void SetLogSizeBoundForTest(uint64_t bytes) {
  GateLockGuard hold(LogLock());
  g_logBound = bytes != 0 ? bytes : kLogFileBytes;
}

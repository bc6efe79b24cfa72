#include "foundation/log.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// A descriptor held back for the log (on /dev/null) once it has been written, so that a
// process out of descriptors can still say so: given up to open the file, taken again after
// it is closed. Under the log lock.
int g_reserveFd = -1;
bool g_bKeepReserve = true;
bool g_bReserveSpell = false;  // the last write needed the reserve (its note is written)

void TakeReserve() {
  if (g_bKeepReserve && g_reserveFd < 0) g_reserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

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

// Called with the log lock held. `adding` bytes are about to be written: a file they would
// take past the bound is moved aside first, and logging goes on in a new one. With no
// stream, *pError is the error of the failed open (0 when none is known).
// *pUsedReserve tells whether the reserve descriptor was given up for it.
FILE* OpenLogFile(size_t adding, int* pError, bool* pUsedReserve) {
  *pError = 0;
  *pUsedReserve = false;
  if (g_sLogPath.empty()) g_sLogPath = platform::paths::Join(GetExtensionBase(), g_sLogRelative);
  errno = 0;
  FILE* f = std::fopen(g_sLogPath.c_str(), "r");
  if (f == nullptr && (errno == EMFILE || errno == ENFILE) && g_reserveFd >= 0) {
    close(g_reserveFd);
    g_reserveFd = -1;
    *pUsedReserve = true;
    errno = 0;
    f = std::fopen(g_sLogPath.c_str(), "r");
  }
  if (f == nullptr) {  // absent: logging is off, nothing is created
    *pError = errno;
    return nullptr;
  }
  // Opened again for appending once the first is closed (a reopen of the same stream would
  // hold both descriptors at once, and a process short of them has one only).
  std::fclose(f);
  errno = 0;
  f = std::fopen(g_sLogPath.c_str(), "a+");
  if (f == nullptr) *pError = errno;
  if (f == nullptr || std::fseek(f, 0, SEEK_END) != 0) return f;
  const long size = std::ftell(f);
  if (size <= 0 || static_cast<uint64_t>(size) + adding <= g_logBound) return f;
  std::fclose(f);
  if (std::rename(g_sLogPath.c_str(), (g_sLogPath + ".1").c_str()) != 0) return nullptr;
  errno = 0;
  f = std::fopen(g_sLogPath.c_str(), "a");
  if (f == nullptr) *pError = errno;
  return f;
}

void WriteTimestamped(FILE* f, std::string_view ts, std::string_view a) {
  std::fwrite(ts.data(), 1, ts.size(), f);
  std::fwrite(": ", 1, 2, f);
  std::fwrite(a.data(), 1, a.size(), f);
  std::fputc('\n', f);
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
  bool usedReserve = false;
  FILE* f = OpenLogFile(adding, &error, &usedReserve);
  const std::string note = usedReserve && !g_bReserveSpell ? NoDescriptorNote() : "";
  if (f != nullptr && !note.empty()) adding += iso.size() + 3 + note.size();  // past the check: at most one line
  if (f == nullptr) {
    // Only a file that is there counts: its absence turns logging off. The test takes no
    // descriptor.
    if (IsShortage(error) && access(g_sLogPath.c_str(), F_OK) == 0) {
      TakeReserve();
      if (g_lostLines == 0) g_sLostSince = iso;
      g_lostLines += lines.size();
      g_lostError = error;
    }
    return false;
  }
  if (!lost.empty()) {
    WriteTimestamped(f, iso, lost);
    g_lostLines = 0;
  }
  if (!note.empty()) WriteTimestamped(f, iso, note);
  g_bReserveSpell = usedReserve;
  for (const auto& line : lines) WriteTimestamped(f, iso, line);
  std::fflush(f);
  std::fclose(f);
  TakeReserve();
  return true;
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
  if (!keep && g_reserveFd >= 0) {
    close(g_reserveFd);
    g_reserveFd = -1;
  }
}

void SetLogSizeBoundForTest(uint64_t bytes) {
  GateLockGuard hold(LogLock());
  g_logBound = bytes != 0 ? bytes : kLogFileBytes;
}

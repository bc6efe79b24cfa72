/*
 * Keeps each service as a text file in a folder, and starts, signals and tracks the processes
 * behind them. A public operation clears the last error, takes the folder lock and works on the
 * record until it returns, so a read and the write that follows it belong together. Query, Start
 * and Control first let FollowProcess correct a record whose process is gone. Start notes the new
 * process in the record, and that process later updates the same file through ReportStatus.
 */
#include "platform/services/service_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file/whole_file_writer.h"
#include "platform/process/command_line.h"
#include "platform/registry/registry.h"

// Handed to posix_spawnp, so a started service inherits the caller's environment.
extern char** environ;

namespace platform::services {

namespace fs = std::filesystem;

namespace {

// Holds the folder's lock file for one operation.
class FolderLock {
 public:
  // Only Create asks for the folder to be made. Elsewhere a missing folder makes the open fail
  // without counting as refused, and the lookup that follows reports DoesNotExist.
  FolderLock(const std::string& folder, bool create) {
    std::error_code ec;
    if (create) fs::create_directories(folder, ec);
    // A link at the lock file's name is refused: it would make its target, wherever it points.
    m_fd = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    // errno has to be read straight after the open; ELOOP is how O_NOFOLLOW reports a link.
    m_bRefused = m_fd < 0 && errno == ELOOP;
    if (m_fd >= 0) {
      // Waits without a time limit, and tries again when a signal interrupts the wait.
      while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    // Closing drops the lock. O_CLOEXEC matters for the same reason: a started service that kept
    // the descriptor would keep the folder locked.
    if (m_fd >= 0) close(m_fd);
  }
  bool held() const { return m_fd >= 0; }
  // A link stands at the lock file's name: no operation goes on unguarded then.
  bool refused() const { return m_bRefused; }

 private:
  int m_fd = -1;
  bool m_bRefused = false;
};

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Field 3 (state) and field 22 (start time) of /proc/<pid>/stat.
bool ReadProcessStat(int pid, char* state, unsigned long long* start) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // Field 2 is the program name in parentheses and may itself hold blanks or ")", so the last ")"
  // counts: in "42 (a) b) S 1" the rest starts at "S".
  size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  rest >> *state;
  // Each round overwrites field, so after the last one it holds field 22.
  for (int i = 4; i <= 22; ++i) {
    if (!(rest >> field)) return false;
  }
  *start = std::strtoull(field.c_str(), nullptr, 10);
  return true;
}

// True while the process that the record names still runs (a zombie has ended; a zombie
// of our own is reaped on the way).
bool ProcessRuns(int pid, unsigned long long recordedStart) {
  if (pid <= 0) return false;
  char state = 0;
  unsigned long long start = 0;
  // Without the stat file only existence can be tested: signal 0 sends nothing, and EPERM means
  // that the process exists but belongs to another user.
  if (!ReadProcessStat(pid, &state, &start)) return kill(pid, 0) == 0 || errno == EPERM;
  // A different start time means the number was reused by another process. A recorded 0 means
  // unknown, and then the pid alone decides.
  if (recordedStart != 0 && start != recordedStart) return false;
  if (state == 'Z' || state == 'X') {
    waitpid(pid, nullptr, WNOHANG);
    return false;
  }
  return true;
}

unsigned long long ProcessStart(int pid) {
  char state = 0;
  unsigned long long start = 0;
  return ReadProcessStat(pid, &state, &start) ? start : 0;
}

}  // namespace

std::string ServiceManager::DefaultFolder() {
  return platform::registry::ReadSetting(kServicesKey, "Folder", kDefaultServicesFolder);
}

ServiceManager::ServiceManager() : m_sFolder(DefaultFolder()) {}

ServiceManager::ServiceManager(std::string folder) : m_sFolder(std::move(folder)) {}

bool ServiceManager::Fail(ServiceError error) {
  m_eLastError = error;
  return false;
}

std::string ServiceManager::RecordPath(const std::string& name) const {
  // One file per name, whatever its case; anything but letters, digits, "-", "_" and "."
  // is written as %XX, so no name can reach outside the folder or collide with another.
  std::string file;
  for (unsigned char c : name) {
    unsigned char l = static_cast<unsigned char>(std::tolower(c));
    // A leading dot is escaped as well, so no record is a hidden file: ".Mail 1" becomes
    // "%2Email%201.service".
    if (std::isalnum(l) || l == '-' || l == '_' || (l == '.' && !file.empty())) {
      file += static_cast<char>(l);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", l);
      file += hex;
    }
  }
  return m_sFolder + "/" + file + ".service";
}

// The caller takes the lock. A file that does not open counts as a missing service, one that does
// not parse as a database error; *service changes only on success.
bool ServiceManager::Read(const std::string& name, ServiceRecord* service) {
  std::ifstream in(RecordPath(name));
  if (!in) return Fail(ServiceError::DoesNotExist);
  std::stringstream text;
  text << in.rdbuf();
  auto r = ServiceRecord::FromText(text.str());
  if (!r) return Fail(ServiceError::CannotAccessDatabase);
  *service = *r;
  return true;
}

bool ServiceManager::Write(const ServiceRecord& service) {
  // Written whole through the one file writer: a reader meets the old record or the new one.
  std::string error;
  if (platform::file::WriteWholeFile(RecordPath(service.name), service.ToText(), 0644, error)) return true;
  return Fail(ServiceError::CannotAccessDatabase);
}

void ServiceManager::FollowProcess(ServiceRecord& service) {
  if (service.state == kStateStopped) return;
  if (ProcessRuns(service.processId, service.processStart)) return;
  // Corrected in memory before the write, so the caller sees stopped whatever becomes of the file.
  // After a crash, a record saying running with pid 500 turns into stopped with pid 0.
  service.state = kStateStopped;
  service.controlsAccepted = 0;
  service.processId = 0;
  service.processStart = 0;
  Write(service);
}

bool ServiceManager::Create(const ServiceRecord& service, const std::string& /*password*/) {
  m_eLastError = ServiceError::None;
  // The length counts bytes: 256 pass, 257 do not.
  if (service.name.empty() || service.name.size() > 256 || HasLineBreak(service.name) ||
      service.name.find_first_of("/\\") != std::string::npos)
    return Fail(ServiceError::InvalidName);
  if (HasLineBreak(service.displayName) || HasLineBreak(service.command) || HasLineBreak(service.account) ||
      service.command.empty())
    return Fail(ServiceError::InvalidParameter);
  FolderLock lock(m_sFolder, true);
  if (!lock.held()) return Fail(ServiceError::CannotAccessDatabase);
  std::error_code ec;
  // Tested under the lock, so two callers cannot both find the name free. The path is in lower
  // case, so "Mail" and "mail" clash.
  if (fs::exists(RecordPath(service.name), ec)) return Fail(ServiceError::Exists);
  // Copied field by field, so a state, process id or description in the caller's record does not
  // get into the new one.
  ServiceRecord r;
  r.name = service.name;
  r.displayName = service.displayName.empty() ? service.name : service.displayName;
  r.command = service.command;
  r.account = service.account;
  r.startType = service.startType;
  return Write(r);
}

bool ServiceManager::SetDescription(const std::string& name, const std::string& description) {
  m_eLastError = ServiceError::None;
  FolderLock lock(m_sFolder, false);
  if (lock.refused()) return Fail(ServiceError::CannotAccessDatabase);
  ServiceRecord r;
  if (!Read(name, &r)) return false;
  r.description = description;
  // Repaired here, while Create refuses line breaks in its texts. A "\r\n" pair becomes two
  // blanks.
  for (char& c : r.description)
    if (c == '\r' || c == '\n') c = ' ';
  return Write(r);
}

bool ServiceManager::Query(const std::string& name, ServiceRecord* service) {
  m_eLastError = ServiceError::None;
  FolderLock lock(m_sFolder, false);
  if (lock.refused()) return Fail(ServiceError::CannotAccessDatabase);
  ServiceRecord r;
  if (!Read(name, &r)) return false;
  FollowProcess(r);
  // A null pointer is allowed and leaves just the existence check and the refresh.
  if (service) *service = r;
  return true;
}

bool ServiceManager::Start(const std::string& name, const std::vector<std::string>& arguments) {
  m_eLastError = ServiceError::None;
  FolderLock lock(m_sFolder, false);
  if (lock.refused()) return Fail(ServiceError::CannotAccessDatabase);
  ServiceRecord r;
  if (!Read(name, &r)) return false;
  FollowProcess(r);
  // Tested before the state, so a disabled service that still runs gives Disabled, not
  // AlreadyRunning.
  if (r.startType == kStartDisabled) return Fail(ServiceError::Disabled);
  if (r.state != kStateStopped) return Fail(ServiceError::AlreadyRunning);

  std::vector<std::string> words = platform::process::SplitCommandLine(r.command);
  if (words.empty() || words.front().empty()) return Fail(ServiceError::CannotStart);
  // Arguments are appended whole, not split again: "/bin/x -a" with the argument "b c" makes three
  // words.
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into words, which must not change until the spawn is done.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Takes effect before the program is run, so a relative path containing a slash is resolved from
  // "/".
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
  // Mask and default signals apply only with these flags. Without them the service would inherit
  // the caller's blocked or ignored signals, and a blocked SIGTERM would keep a STOP from ending
  // it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  pid_t pid = -1;
  // A program name without a slash is searched in PATH. The error comes back as the result, not in
  // errno.
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Fail(ServiceError::CannotStart);

  // The folder stays locked until this is written, so the service's first report comes after it.
  r.state = kStateStartPending;
  r.controlsAccepted = 0;
  r.processId = pid;
  // Kept with the pid so that a later process with the same number is not taken for this service.
  r.processStart = ProcessStart(pid);
  return Write(r);
}

bool ServiceManager::Control(const std::string& name, uint32_t control, ServiceRecord* service) {
  m_eLastError = ServiceError::None;
  FolderLock lock(m_sFolder, false);
  if (lock.refused()) return Fail(ServiceError::CannotAccessDatabase);
  ServiceRecord r;
  if (!Read(name, &r)) return false;
  FollowProcess(r);
  // Given out before any decision, so a refused control still shows the current state.
  if (service) *service = r;
  if (control == kControlInterrogate) return r.state == kStateStopped ? Fail(ServiceError::NotActive) : true;
  if (control != kControlStop && control != kControlShutdown) return Fail(ServiceError::CannotAcceptControl);
  if (r.state == kStateStopped) return Fail(ServiceError::NotActive);
  // After FollowProcess a state other than stopped implies a pid above 0; kill with 0 would signal
  // the caller's own process group. ESRCH means the process has just ended, which is what STOP
  // wants, and the next FollowProcess records it.
  if (kill(r.processId, SIGTERM) != 0 && errno != ESRCH) return Fail(ServiceError::CannotAcceptControl);
  // A repeated STOP sends SIGTERM again but leaves the record as it is.
  if (r.state != kStateStopPending) {
    r.state = kStateStopPending;
    r.controlsAccepted = 0;
    if (!Write(r)) return false;
  }
  if (service) *service = r;
  return true;
}

bool ServiceManager::Delete(const std::string& name) {
  m_eLastError = ServiceError::None;
  FolderLock lock(m_sFolder, false);
  if (lock.refused()) return Fail(ServiceError::CannotAccessDatabase);
  std::error_code ec;
  if (!fs::exists(RecordPath(name), ec)) return Fail(ServiceError::DoesNotExist);
  // Later reports from a process still running find no record, which ReportServiceStatus counts as
  // success.
  if (!fs::remove(RecordPath(name), ec)) return Fail(ServiceError::CannotAccessDatabase);
  return true;
}

bool ServiceManager::ReportStatus(const std::string& name, uint32_t state, uint32_t controlsAccepted) {
  m_eLastError = ServiceError::None;
  FolderLock lock(m_sFolder, false);
  if (lock.refused()) return Fail(ServiceError::CannotAccessDatabase);
  ServiceRecord r;
  // FollowProcess is not needed here, as the caller is the service itself and therefore alive.
  if (!Read(name, &r)) return false;
  r.state = state;
  r.controlsAccepted = state == kStateStopped ? 0 : controlsAccepted;
  if (state == kStateStopped) {
    r.processId = 0;
    r.processStart = 0;
  } else if (r.processId != getpid()) {
    // The reporting process may not be the one Start recorded, for example when the command is a
    // wrapper that launches the service; later STOPs then go to the reporter.
    r.processId = getpid();
    r.processStart = ProcessStart(r.processId);
  }
  return Write(r);
}

}  // namespace platform::services

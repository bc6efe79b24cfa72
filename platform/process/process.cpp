/*
 * Runs a program without a shell, collects its output and ends it when its time is up. The shorter
 * forms of Run and RunCommandLine all lead to the Run that takes RunOptions. That one makes the
 * pipes, spawns the program in its own process group, reads until the pipes close and then waits
 * for the exit, all against one deadline. The rest measures the processors and descriptors at hand
 * and limits the heap's arenas.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/process/command_line.h"

extern char** environ;

namespace platform::process {

namespace {

// Shared by all threads; a call reads it once at its start, so a later change does not affect a
// run under way.
std::atomic<long long> g_defaultTimeoutMs{kDefaultTimeout.count()};

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and stops at 0, so less than one millisecond left already
// counts as time up.
long long MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : left;
}

void FillExit(int status, RunResult& result) {
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// Kills the program and everything it started in its group, then reaps it.
void KillAndReap(pid_t pid, RunResult& result) {
  // A negative number addresses the process group, whose id is the child's pid because Prepare
  // sets group 0. The pid cannot be reused before waitpid below has reaped the child.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.timedOut = true;
  result.exitCode = -1;
  result.signal = SIGKILL;
}

// Ties the two C objects to a scope, so every way out of Run destroys them.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&m_actions);
    posix_spawnattr_init(&m_attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attr);
  }
  // The file actions run in the child in the order added. The folder change comes first, and all
  // of them precede the program's start, so a relative program path containing "/" is resolved
  // from the working folder.
  bool Prepare(int outputFd, int errorFd, const std::string& workingFolder) {
    if (!workingFolder.empty() &&
        posix_spawn_file_actions_addchdir_np(&m_actions, workingFolder.c_str()) != 0)
      return false;
    if (posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) != 0) return false;
    // The copy made by dup2 does not carry close-on-exec, so the program keeps descriptor 1 while
    // the pipe's original descriptors close when it starts.
    if (posix_spawn_file_actions_adddup2(&m_actions, outputFd, 1) != 0) return false;
    if (errorFd >= 0 ? posix_spawn_file_actions_adddup2(&m_actions, errorFd, 2) != 0
                     : posix_spawn_file_actions_addopen(&m_actions, 2, "/dev/null", O_WRONLY, 0) != 0)
      return false;
    // Its own process group, so a time-out also ends what the program started; an empty
    // signal mask and default actions, since a service process blocks SIGTERM in every thread.
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
    if (posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF) != 0)
      return false;
    posix_spawnattr_setpgroup(&m_attr, 0);
    posix_spawnattr_setsigmask(&m_attr, &empty);
    posix_spawnattr_setsigdefault(&m_attr, &defaults);
    return true;
  }
  posix_spawn_file_actions_t* actions() { return &m_actions; }
  posix_spawnattr_t* attr() { return &m_attr; }

 private:
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attr;
};

}  // namespace

void SetDefaultTimeout(std::chrono::milliseconds timeout) { g_defaultTimeoutMs = timeout.count(); }

std::chrono::milliseconds DefaultTimeout() { return std::chrono::milliseconds(g_defaultTimeoutMs.load()); }

RunResult Run(const std::string& program, const std::vector<std::string>& arguments) {
  return Run(program, arguments, DefaultTimeout());
}

RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
              std::chrono::milliseconds timeout) {
  return Run(program, arguments, RunOptions{timeout, {}});
}

RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options) {
  const std::chrono::milliseconds timeout = options.timeout;
  RunResult result;
  if (program.empty()) {
    result.spawnError = ENOENT;
    return result;
  }
  // One deadline covers reading and waiting: with 5000 ms, output that closes after 3000 leaves
  // 2000 for the exit.
  const Clock::time_point deadline = Clock::now() + timeout;

  int fds[2];
  // Close-on-exec keeps these ends out of programs that other threads start meanwhile; an
  // inherited write end would hold back the end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    result.spawnError = errno;
    return result;
  }
  int errorFds[2] = {-1, -1};
  if (options.keepErrors && pipe2(errorFds, O_CLOEXEC) != 0) {
    result.spawnError = errno;
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  auto closeReadEnds = [&] {
    close(fds[0]);
    if (errorFds[0] >= 0) close(errorFds[0]);
  };
  SpawnSetup setup;
  if (!setup.Prepare(fds[1], errorFds[1], options.workingFolder)) {
    result.spawnError = ENOMEM;
    closeReadEnds();
    close(fds[1]);
    if (errorFds[1] >= 0) close(errorFds[1]);
    return result;
  }
  // The pointers refer to the caller's strings, which must stay unchanged until the spawn; the
  // null marks the end of the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // Searches PATH when the name has no "/". The error comes back as the return value, not in
  // errno.
  int rc = posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  // The parent must drop its write ends, or the reads below would never see the end of file.
  close(fds[1]);
  if (errorFds[1] >= 0) close(errorFds[1]);
  if (rc != 0) {
    closeReadEnds();
    result.spawnError = rc;
    return result;
  }
  result.started = true;

  // Read until the program closes its output (and its standard error, when kept) or the time is up.
  constexpr size_t kErrorsKept = 64 * 1024;
  char buffer[4096];
  bool open = true, errorsOpen = errorFds[0] >= 0;
  while (open || errorsOpen) {
    long long left = MsLeft(deadline);
    if (left == 0) break;
    // poll skips an entry with a negative descriptor, so a closed stream no longer wakes the loop.
    pollfd p[2] = {{open ? fds[0] : -1, POLLIN, 0}, {errorsOpen ? errorFds[0] : -1, POLLIN, 0}};
    // The cap keeps a long time-out within an int. When poll returns 0 the loop goes round and
    // checks the deadline again.
    int ready = poll(p, 2, static_cast<int>(left > 1000000 ? 1000000 : left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    if (open && p[0].revents != 0) {
      ssize_t got = read(fds[0], buffer, sizeof buffer);
      if (got > 0) result.output.append(buffer, static_cast<size_t>(got));
      else if (got == 0) open = false;
      else if (errno != EINTR && errno != EAGAIN) open = false;
    }
    if (errorsOpen && p[1].revents != 0) {
      ssize_t got = read(errorFds[0], buffer, sizeof buffer);
      if (got > 0) {
        // Text beyond the limit is read but dropped, so the program does not block on a full pipe.
        // With 65000 bytes held and 4096 read, 536 are kept.
        const size_t room = kErrorsKept - std::min(kErrorsKept, result.errors.size());
        result.errors.append(buffer, std::min(room, static_cast<size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        errorsOpen = false;
      }
    }
  }
  closeReadEnds();
  // A stream still open here means the time ran out or poll failed; both are reported as a
  // time-out. It also happens when the program has exited but something it started still holds the
  // output.
  if (open || errorsOpen) {
    KillAndReap(pid, result);
    return result;
  }

  // The output is closed; the program may still be busy for a moment before it exits.
  int status = 0;
  int pauseMs = 1;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      FillExit(status, result);
      return result;
    }
    // Nothing can be learned about the exit here, so the result has `started` set and no exit code
    // or signal filled in.
    if (done < 0 && errno != EINTR) return result;
    if (MsLeft(deadline) == 0) {
      KillAndReap(pid, result);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    // The pauses grow 1, 2, 4, 8, 16, 32 ms and stay at 32: a quick exit is noticed at once, a
    // slow one costs little polling.
    if (pauseMs < 20) pauseMs *= 2;
  }
}

RunResult RunCommandLine(const std::string& commandLine, std::chrono::milliseconds timeout) {
  return RunCommandLine(commandLine, RunOptions{timeout, {}});
}

// No shell is involved, so pipes, wildcards and variables reach the program as plain text. A blank
// text is answered like a missing program.
RunResult RunCommandLine(const std::string& commandLine, const RunOptions& options) {
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) {
    RunResult none;
    none.spawnError = ENOENT;
    return none;
  }
  std::string program = words.front();
  words.erase(words.begin());
  return Run(program, words, options);
}

RunResult RunCommandLine(const std::string& commandLine) { return RunCommandLine(commandLine, DefaultTimeout()); }

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this thread may run on, which can be fewer than the machine has. The
  // fallback may report 0 for unknown, hence the minimum of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Returns the limit set, or 0 when the environment already chooses one or mallopt refuses. One
// processor gives 2 arenas, eight give 8.
int LimitHeapArenas() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr ||
      (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max=") != nullptr))
    return 0;
  const int arenas = static_cast<int>(std::max(2u, UsableProcessors()));
  return mallopt(M_ARENA_MAX, arenas) == 1 ? arenas : 0;
}

// Finds out by opening a file: EMFILE is this process's limit, ENFILE the whole system's. Another
// failure counts as not exhausted, and the answer holds only for that moment.
bool DescriptorsExhausted() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

}  // namespace platform::process

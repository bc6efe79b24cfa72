// What the Tools service's process tests share: a free loopback port for the web front, a
// wait on a condition with a ceiling, and TAVTools started and ended as a process.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/free_port.h"

extern char** environ;

namespace toolstest {

inline int FreeTcpPort() { return tavtest::FreeLoopbackPort(); }

template <typename Pred>
bool WaitFor(Pred pred, int seconds = 20) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

// The registry section that puts the Tools web front on a port of its own.
inline std::string ToolsWebSection(int port) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAVTools]\nPort=" + std::to_string(port) +
         "\nBindAddress=127.0.0.1\n";
}

// TAVTools with the given arguments, in the test's environment; 0 when it cannot start.
inline pid_t StartTools(const std::vector<std::string>& args = {}) {
  std::vector<char*> argv{const_cast<char*>(TAVTOOLS_PROGRAM)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, TAVTOOLS_PROGRAM, nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

// SIGTERM, then the exit status once it has ended (killed after the ceiling: -1).
inline int StopTools(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return status;
}

}  // namespace toolstest

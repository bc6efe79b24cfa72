// How many descriptors a process holds open (this one when no process is named) on targets
// whose names begin with a prefix: a catalog's path takes its file, log and shared memory.
// Any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tavtest {

inline int OpenDescriptors(const std::string& prefix, pid_t pid = 0) {
  const std::string folder = pid == 0 ? std::string("/proc/self/fd") : "/proc/" + std::to_string(pid) + "/fd";
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

}  // namespace tavtest

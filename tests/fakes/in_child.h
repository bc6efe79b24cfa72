// For tests of a process-wide condition (a file-size limit, a mount namespace, another user):
// the condition is set up and tried in a child process, which ends with the test's verdict as
// its exit status. Also the sorted names of a folder's entries. Any test thread.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavtest {

// Runs `body` in a child process; its exit status, or -1 when it did not exit.
inline int InChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The names of the folder's entries, sorted; none for a folder that cannot be read.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavtest

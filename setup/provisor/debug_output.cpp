/*
 * Hands each line to the installed sink alone or, without one, to syslog and the optional log
 * file. The sink is the shared state, guarded by g_lock.
 */
#include "setup/provisor/debug_output.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <mutex>

#include "platform/registry/registry.h"
#include "setup/provisor/registry_strings.h"

namespace setup {

namespace {

std::mutex g_lock;
DebugSink g_sink;

}  // namespace

void OutputDebugText(const std::string& line) {
  DebugSink sink;
  {
    // The sink is copied under the lock but called outside it, so it may itself call
    // OutputDebugText or SetDebugSink without a deadlock.
    std::lock_guard lock(g_lock);
    sink = g_sink;
  }
  if (sink) {
    sink(line);
    return;
  }
  syslog(LOG_USER | LOG_DEBUG, "%s", line.c_str());
  const std::string path = platform::registry::ReadSetting(kSetupSettingsKey, "DebugLog", "");
  if (path.empty()) return;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
  close(fd);
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard lock(g_lock);
  DebugSink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

}  // namespace setup

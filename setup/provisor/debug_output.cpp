#include "setup/provisor/debug_output.h"

#include <syslog.h>

#include <mutex>

namespace setup {

namespace {

std::mutex g_lock;
DebugSink g_sink;

}  // namespace

void OutputDebugText(const std::string& line) {
  DebugSink sink;
  {
    std::lock_guard lock(g_lock);
    sink = g_sink;
  }
  if (sink) sink(line);
  else syslog(LOG_USER | LOG_DEBUG, "%s", line.c_str());
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard lock(g_lock);
  DebugSink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

}  // namespace setup

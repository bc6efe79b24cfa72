/*
 * Writes each line to standard error, then to one process-wide sink, if set, guarded by a mutex.
 */
#include "platform/web/web_log.h"

#include <cstdio>
#include <mutex>

namespace platform::web {

namespace {

std::mutex& SinkLock() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

}  // namespace

void SetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(SinkLock());
  Sink() = std::move(sink);
}

void WebLog(const std::string& line) {
  // The copy is called after the lock is released, so a sink may itself call WebLog or SetLogSink
  // without deadlock.
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(SinkLock());
    sink = Sink();
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  if (sink) sink(line);
}

}  // namespace platform::web

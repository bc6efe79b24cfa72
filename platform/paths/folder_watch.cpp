/*
 * Keeps one non-blocking inotify descriptor for a set of folders; Watch builds it anew and Changed
 * drains it.
 */
#include "platform/paths/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace platform::paths {

FolderWatch::~FolderWatch() { Close(); }

void FolderWatch::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_bWatching = false;
}

bool FolderWatch::Watch(const std::vector<std::string>& folders) {
  Close();
  m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) return false;
  const uint32_t events = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                          IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  for (const std::string& folder : folders) {
    // One folder that cannot be watched ends the whole watch, since a partial one would silently
    // miss changes.
    if (::inotify_add_watch(m_fd, folder.empty() ? "." : folder.c_str(), events) < 0) {
      Close();
      return false;
    }
  }
  m_bWatching = true;
  return true;
}

bool FolderWatch::Changed() {
  if (!m_bWatching) return true;
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  for (;;) {
    // The events themselves are not examined. Reading until the queue is empty keeps old events
    // from counting again at the next look.
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: nothing more
    changed = true;
  }
  return changed;
}

}  // namespace platform::paths

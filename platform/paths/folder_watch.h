// Change notices for a few folders (the kernel's file-change notification): whether any
// file in them was written, replaced, removed or had its times set since the last look, or
// a folder itself went. Lets a reader keep what it parsed from a file without looking at the
// file at every call. Owned by one reader; its caller serialises the calls.
#pragma once

#include <string>
#include <vector>

namespace platform::paths {

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches these folders from now on (instead of any before); false when one cannot be
  // watched, and the watch then reports a change at every look.
  bool Watch(const std::vector<std::string>& folders);
  // True when something changed since the last call (or nothing can be watched).
  bool Changed();

 private:
  void Close();
  int m_fd = -1;
  bool m_bWatching = false;
};

}  // namespace platform::paths

// An advisory lock (flock) over a read-modify-write of a file that other set-up calls and
// other programs edit too: tnsnames.ora, odbc.ini, globalsettings.props, the registry file.
// It locks the file's folder, so it still holds when the file is replaced by a rename. Held
// by one scope of one thread; a second edit of the same folder, in this process or another,
// waits for it. So it is never held across a program that edits a file of the same folder.
#pragma once

#include <string>

namespace platform::file {

class SharedFileEdit {
 public:
  explicit SharedFileEdit(const std::string& path);
  ~SharedFileEdit();
  SharedFileEdit(const SharedFileEdit&) = delete;
  SharedFileEdit& operator=(const SharedFileEdit&) = delete;
  // False when the folder could not be opened or locked: the edit goes on unguarded, as
  // before, unless the caller refuses it; Error() then tells why (an errno).
  bool Held() const { return m_fd >= 0; }
  int Error() const { return m_error; }

 private:
  int m_fd = -1;
  int m_error = 0;
};

}  // namespace platform::file

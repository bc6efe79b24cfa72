/*
 * Holds an exclusive flock on the folder of a file for the object's life; a failure leaves m_fd at
 * -1 and the cause in m_error.
 */
#include "platform/file/shared_file_edit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform::file {

SharedFileEdit::SharedFileEdit(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) {
    m_error = errno;
    return;
  }
  int rc;
  do rc = ::flock(m_fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    m_error = errno;
    ::close(m_fd);
    // Keeps the destructor from closing the descriptor a second time.
    m_fd = -1;
  }
}

SharedFileEdit::~SharedFileEdit() {
  if (m_fd >= 0) ::close(m_fd);  // closing the last descriptor releases the lock
}

}  // namespace platform::file

/*
 * Writes, appends to and reads the set-up's files. The whole-file writers differ only in the
 * options they pass to WriteSetUpFile, which puts a failure on the debug output. Appending and
 * reading use the system calls directly, and the reader returns its reason to the caller instead
 * of logging it.
 */
#include "setup/provisor/generated_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file/whole_file_writer.h"
#include "setup/provisor/debug_output.h"

namespace setup {

namespace {

bool WriteSetUpFile(const std::string& path, const std::string& text, platform::file::WholeFileWriter::Options options) {
  std::string error;
  if (platform::file::WriteWholeFile(path, text, options, error)) return true;
  OutputDebugText("The set-up could not write a file: " + error);
  return false;
}

}  // namespace

bool WriteGeneratedFile(const std::string& path, const std::string& text) {
  platform::file::WholeFileWriter::Options options;
  options.replaceLink = true;
  return WriteSetUpFile(path, text, options);
}

bool WriteSecretFile(const std::string& path, const std::string& text) {
  platform::file::WholeFileWriter::Options options;
  options.replaceLink = true;
  options.newMode = 0600;
  options.newModeAlways = true;
  return WriteSetUpFile(path, text, options);
}

bool WriteSharedFile(const std::string& path, const std::string& text) {
  platform::file::WholeFileWriter::Options options;
  options.followLink = true;
  return WriteSetUpFile(path, text, options);
}

bool AppendSetUpLog(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kept at once, since building the message may change errno.
    const int error = errno;
    OutputDebugText("The set-up could not append to " + path + ": " + platform::file::ReasonText(error) +
                    (error == ELOOP ? " (a symbolic link stands at its name)" : ""));
    return false;
  }
  size_t done = 0;
  int error = 0;
  // A write may take only part: if 4 of 10 bytes go out, the next asks for 6 from offset 4. An
  // interrupted call is repeated with done unchanged. After a real error the part already written
  // stays in the log.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  if (error == 0) return true;
  OutputDebugText("The set-up could not append to " + path + ": " + platform::file::ReasonText(error));
  return false;
}

bool ReadSetUpFile(const std::string& path, bool followLink, std::string* pText, std::string* pReason) {
  std::string reason;
  // O_NONBLOCK lets the open of a pipe without a writer return at once. The kind of file is then
  // judged by fstat on the open descriptor, so what is checked is also what is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  struct stat st {};
  if (fd < 0) {
    const int error = errno;
    reason = platform::file::ReasonText(error);
    if (error == ELOOP && !followLink)
      reason += " (a symbolic link stands at its name)";
    else if (error == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      reason += " (a symbolic link stands at its name and points at nothing)";
  } else if (::fstat(fd, &st) != 0) {
    reason = platform::file::ReasonText(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = "a folder stands at its name";
  } else if (!S_ISREG(st.st_mode)) {
    reason = "it is not a regular file";
  } else {
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        reason = platform::file::ReasonText(errno);
        break;
      }
    }
    // An empty reason is the mark of success here and below, so each failing branch must set one.
    // *pText is assigned only after a complete read; a read that breaks off leaves the caller's
    // text as it was.
    if (reason.empty()) *pText = std::move(text);
  }
  if (fd >= 0) ::close(fd);
  if (reason.empty()) return true;
  if (pReason != nullptr) *pReason = reason;
  return false;
}

}  // namespace setup

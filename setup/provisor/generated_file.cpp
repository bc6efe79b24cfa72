#include "setup/provisor/generated_file.h"

#include <fcntl.h>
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
    const int error = errno;
    OutputDebugText("The set-up could not append to " + path + ": " + platform::file::ReasonText(error) +
                    (error == ELOOP ? " (a symbolic link stands at its name)" : ""));
    return false;
  }
  size_t done = 0;
  int error = 0;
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

}  // namespace setup

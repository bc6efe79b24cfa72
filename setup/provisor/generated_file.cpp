#include "setup/provisor/generated_file.h"

#include "platform/file/whole_file_writer.h"
#include "setup/provisor/debug_output.h"

namespace setup {

namespace {

bool WriteSetUpFile(const std::string& path, const std::string& text, mode_t mode, bool replaceLink) {
  platform::file::WholeFileWriter::Options options;
  options.newMode = mode;
  options.replaceLink = replaceLink;
  std::string error;
  if (platform::file::WriteWholeFile(path, text, options, error)) return true;
  OutputDebugText("The set-up could not write a file: " + error);
  return false;
}

}  // namespace

bool WriteGeneratedFile(const std::string& path, const std::string& text, mode_t mode) {
  return WriteSetUpFile(path, text, mode, true);
}

bool WriteSharedFile(const std::string& path, const std::string& text) { return WriteSetUpFile(path, text, 0644, false); }

}  // namespace setup

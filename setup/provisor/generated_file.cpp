#include "setup/provisor/generated_file.h"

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

}  // namespace setup

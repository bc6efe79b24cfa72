#include "setup/provisor/generated_file.h"

#include "platform/file/whole_file_writer.h"
#include "setup/provisor/debug_output.h"

namespace setup {

bool WriteGeneratedFile(const std::string& path, const std::string& text, mode_t mode) {
  std::string error;
  if (platform::file::WriteWholeFile(path, text, mode, error)) return true;
  OutputDebugText("The set-up could not write a file: " + error);
  return false;
}

}  // namespace setup

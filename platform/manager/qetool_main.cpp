// The management server's tool-registration command, as the uninstall program calls it:
//   qetool -r -f PATH    unregisters the tools that PATH describes
// It records the call and exits with the code of the setting QetoolExitCode (default 0);
// other arguments give the usage text and status 2.
#include <iostream>
#include <string>
#include <vector>

#include "platform/file/whole_file_writer.h"
#include "platform/manager/manager_settings.h"
#include "platform/registry/registry.h"

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::manager::LogCall("qetool", args);
  if (args.size() != 3 || args[0] != "-r" || args[1] != "-f" || args[2].empty()) {
    std::cerr << "usage: qetool -r -f PATH\n";
    return 2;
  }
  std::optional<uint32_t> code = platform::registry::ReadDword(platform::manager::kSettingsKey, "QetoolExitCode");
  return code ? static_cast<int>(*code) : 0;
}

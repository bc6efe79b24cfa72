// UninstallHelper: removes the product (no arguments; any given are ignored).
#include <iostream>

#include "platform/file/whole_file_writer.h"
#include "setup/uninstall/uninstall_helper.h"

int main() {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  UninstallHelper helper(std::cout);
  int status = helper.Run();
  std::cout.flush();
  return status;
}

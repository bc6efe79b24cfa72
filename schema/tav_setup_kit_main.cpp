// tav-setup-kit FOLDER: writes the installer's SQL Server script, data files and data
// lists, made from the schema folder, into FOLDER.
#include <iostream>
#include <string>

#include "platform/file/whole_file_writer.h"
#include "schema/setup_kit.h"

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  const char* usage = "usage: tav-setup-kit FOLDER\n";
  std::string folder = argc == 2 ? argv[1] : "";
  if (folder == "--help" || folder == "-h") {
    std::cout << usage;
    return 0;
  }
  // A word beginning with "-" is an option this program does not know, never a folder.
  if (folder.empty() || folder[0] == '-') {
    std::cerr << usage;
    return 2;
  }
  std::string error;
  if (!WriteSqlServerSetupKit(folder, &error)) {
    std::cerr << "tav-setup-kit: " << error << "\n";
    return 1;
  }
  return 0;
}

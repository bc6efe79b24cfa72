// CodeBasePathTool remove|restore
#include <iostream>
#include <string>
#include <vector>

#include "platform/file/whole_file_writer.h"
#include "setup/codebasepath/code_base_path_tool.h"

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CodeBasePathTool tool(std::cout);
  int status = tool.Run(arguments);
  std::cout.flush();
  return status;
}

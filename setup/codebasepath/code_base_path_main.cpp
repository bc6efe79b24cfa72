// CodeBasePathTool remove|restore
#include <iostream>
#include <string>
#include <vector>

#include "setup/codebasepath/code_base_path_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CodeBasePathTool tool(std::cout);
  int status = tool.Run(arguments);
  std::cout.flush();
  return status;
}

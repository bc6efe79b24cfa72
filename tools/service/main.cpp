// Process entry of the Tools service TAVTools.
#include <string>
#include <vector>

#include "tools/service/tools_service_entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return ToolsMain(args);
}

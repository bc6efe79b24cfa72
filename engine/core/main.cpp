// Process entry of the engine service TAV.
#include <string>
#include <vector>

#include "engine/core/service_entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return TavMain(args);
}

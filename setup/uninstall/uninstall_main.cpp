// UninstallHelper: removes the product (no arguments; any given are ignored).
#include <iostream>

#include "setup/uninstall/uninstall_helper.h"

int main() {
  UninstallHelper helper(std::cout);
  int status = helper.Run();
  std::cout.flush();
  return status;
}

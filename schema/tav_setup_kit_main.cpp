// tav-setup-kit FOLDER: writes the installer's SQL Server script, data files and data
// lists, made from the schema folder, into FOLDER.
#include <iostream>
#include <string>

#include "schema/setup_kit.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tav-setup-kit FOLDER\n";
    return 2;
  }
  std::string error;
  if (!WriteSqlServerSetupKit(argv[1], &error)) {
    std::cerr << "tav-setup-kit: " << error << "\n";
    return 1;
  }
  return 0;
}

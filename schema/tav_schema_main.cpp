// tav-schema: creates the product and management-server catalogs in a folder; catalogs
// already there are upgraded to the scripts' schema with their rows kept (--replace: made
// fresh).
//   tav-schema [--replace] [--schema DIR] FOLDER [MANAGEMENT_CATALOG]
#include <cstdio>
#include <string>

#include "platform/file/whole_file_writer.h"
#include "schema/create_databases.h"

namespace {
const char* kUsage = "usage: tav-schema [--replace] [--schema DIR] FOLDER [MANAGEMENT_CATALOG]\n";
}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  bool replace = false;
  std::string schemaDir = TAV_SCHEMA_DIR, folder, management = kDefaultManagementCatalog;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--replace") {
      replace = true;
    } else if (a == "--schema" && i + 1 < argc) {
      schemaDir = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      // An option this program does not know, never a folder or a catalog name.
      folder.clear();
      break;
    } else if (positional == 0) {
      folder = a;
      ++positional;
    } else if (positional == 1) {
      management = a;
      ++positional;
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  if (!CreateDatabases(folder, management, replace, &error, schemaDir)) {
    std::fprintf(stderr, "tav-schema: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s %s and %s in %s\n", replace ? "created" : "created or upgraded", kProductCatalog, management.c_str(),
              folder.c_str());
  return 0;
}

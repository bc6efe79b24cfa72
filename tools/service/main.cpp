// Process entry of the Tools service TAVTools.
#include <string>
#include <vector>

#include "foundation/log.h"
#include "platform/file/whole_file_writer.h"
#include "platform/web/web_log.h"
#include "tools/service/tools_service_entry.h"

int main(int argc, char** argv) {
  // The allocator is left as glibc sets it: fixing its top pad (or its trim or mmap
  // threshold) also fixes the mmap threshold at 128 KB, and every request body of that size
  // or more would then be mapped and unmapped again. The web server's sweep and the last
  // handler thread to end hand freed heap memory back instead (malloc_trim).
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  // What the web server has to report (a port in use, a bind address other machines reach,
  // wrong passwords) goes to the Tools log as well as to standard error.
  platform::web::SetLogSink([](const std::string& line) { Log(line); });
  return ToolsMain(args);
}

// Process entry of the Tools service TAVTools.
#include <malloc.h>

#include <string>
#include <vector>

#include "foundation/log.h"
#include "platform/file/whole_file_writer.h"
#include "platform/web/web_log.h"
#include "tools/service/tools_service_entry.h"

int main(int argc, char** argv) {
  // Each web handler thread gets a heap arena of its own, and the allocator keeps 128 KB more
  // than it needs on top of each, which no trim hands back once the thread has ended: after a
  // crowd some 80 arenas held 8 to 10 MB above the service's size before it. Without the pad
  // they held about 5 MB, and the crowd was served as fast. Set while this is the only thread.
  mallopt(M_TOP_PAD, 0);
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  // What the web server has to report (a port in use, a bind address other machines reach,
  // wrong passwords) goes to the Tools log as well as to standard error.
  platform::web::SetLogSink([](const std::string& line) { Log(line); });
  return ToolsMain(args);
}

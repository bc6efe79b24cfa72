// Process entry of the engine service TAV.
#include <string>
#include <vector>

#include "engine/core/service_entry.h"
#include "foundation/log.h"
#include "platform/web/web_log.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // What the web server has to report (a port in use, a bind address other machines reach,
  // wrong passwords) goes to the engine's log as well as to standard error.
  platform::web::SetLogSink([](const std::string& line) { Log(line); });
  return TavMain(args);
}

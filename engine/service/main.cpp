// Process entry of the engine service TAV.
#include <signal.h>

#include <string>
#include <vector>

#include "engine/server/server_scheduler.h"
#include "engine/service/service_entry.h"
#include "foundation/log.h"
#include "platform/database/catalog_handle.h"
#include "platform/file/whole_file_writer.h"
#include "platform/process/process.h"
#include "platform/snmp/snmp_manager.h"
#include "platform/web/web_log.h"

namespace {

// Before any other initialisation of the program: a stop signal that arrives while the
// program is still starting waits for the service dispatcher, which turns it into a stop.
__attribute__((constructor(101))) void BlockStopSignalsEarly() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any other thread allocates, or the allocator has already counted its arenas.
  platform::process::LimitHeapArenas();
  // Before the first catalog is opened.
  platform::database::CatalogHandle::SetMappedBytes(ServerScheduler::kCatalogMapBytes);
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  // First, while this is the only thread: the SNMP library's set-up writes the environment
  // and the locale, which the web server's and the workers' threads read.
  platform::snmp::SetUpNetSnmpLibrary();
  std::vector<std::string> args(argv + 1, argv + argc);
  // What the web server has to report (a port in use, a bind address other machines reach,
  // wrong passwords) goes to the engine's log as well as to standard error.
  platform::web::SetLogSink([](const std::string& line) { Log(line); });
  return TavMain(args);
}

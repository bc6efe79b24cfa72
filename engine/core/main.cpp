// Process entry of the engine service TAV.
#include <signal.h>

#include <string>
#include <vector>

#include "engine/core/service_entry.h"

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
  std::vector<std::string> args(argv + 1, argv + argc);
  return TavMain(args);
}

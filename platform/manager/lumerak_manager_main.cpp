// A stand-in for the management server's service: it runs under the service dispatcher
// until it is stopped, and does nothing else.
//   lumerak-manager install [NAME]   records the service NAME (default "DV Systems Lumerak
//                                    Manager"; the older server's is "Lumerak Manager 7")
//                                    with this program as its command
//   lumerak-manager run NAME         the service process, as the service manager starts it
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/file/whole_file_writer.h"
#include "platform/services/service_dispatcher.h"
#include "platform/services/service_manager.h"

namespace svc = platform::services;

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
bool g_stop = false;

std::string SelfPath() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

int Install(const std::string& name) {
  svc::ServiceRecord record;
  record.name = name;
  record.displayName = name;
  record.command = "\"" + SelfPath() + "\" run \"" + name + "\"";
  record.startType = svc::kStartAuto;
  svc::ServiceManager manager;
  if (!manager.Create(record, "")) {
    std::cerr << "lumerak-manager: cannot record the service (" << static_cast<uint32_t>(manager.LastError())
              << ")\n";
    return 1;
  }
  return 0;
}

int RunService(const std::string& name) {
  bool ok = svc::Dispatch(name, [name](const std::vector<std::string>&) {
    svc::RegisterControlHandler(name, [](uint32_t control) {
      if (control != svc::kControlStop && control != svc::kControlShutdown) return;
      svc::ReportServiceStatus(svc::kStateStopPending, 0);
      std::lock_guard lock(g_lock);
      g_stop = true;
      g_changed.notify_all();
    });
    svc::ReportServiceStatus(svc::kStateRunning, svc::kAcceptStop | svc::kAcceptShutdown);
    std::unique_lock lock(g_lock);
    g_changed.wait(lock, [] { return g_stop; });
    svc::ReportServiceStatus(svc::kStateStopped, 0);
  });
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (a service manager's) fails a write with EFBIG, as a full disk does.
  platform::file::IgnoreFileSizeSignal();
  std::string verb = argc > 1 ? argv[1] : "";
  std::string name = argc > 2 ? argv[2] : "DV Systems Lumerak Manager";
  if (verb == "install") return Install(name);
  if (verb == "run") return RunService(name);
  std::cerr << "usage: lumerak-manager install [NAME] | run NAME\n";
  return 2;
}

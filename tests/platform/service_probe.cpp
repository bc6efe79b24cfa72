// A tiny service for the service-manager tests, driven through the service API the way the
// services are: reports start-pending and running, waits for a control, then writes
// "<folder>/stopped" with the control's number and reports stopped.
// Usage: platform_service_probe <folder>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/services/service_api.h"

namespace {

const char kName[] = "TAV Probe";
SERVICE_STATUS_HANDLE g_status = nullptr;
std::mutex g_lock;
std::condition_variable g_changed;
uint32_t g_control = 0;
std::string g_folder;

void Report(uint32_t state, uint32_t accepted) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32;
  s.dwCurrentState = state;
  s.dwControlsAccepted = accepted;
  SetServiceStatus(g_status, &s);
}

void Handler(uint32_t control) {
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) return;
  Report(SERVICE_STOP_PENDING, 0);
  std::lock_guard lock(g_lock);
  g_control = control;
  g_changed.notify_all();
}

void ProbeMain(uint32_t argc, char** argv) {
  g_status = RegisterServiceCtrlHandler(kName, &Handler);
  if (g_status == nullptr) return;
  Report(SERVICE_START_PENDING, 0);
  std::ofstream(g_folder + "/main") << argc << " " << argv[0];
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  uint32_t control;
  {
    std::unique_lock lock(g_lock);
    g_changed.wait(lock, [] { return g_control != 0; });
    control = g_control;
  }
  std::ofstream(g_folder + "/stopped") << "control=" << control;
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_folder = argv[1];
  const SERVICE_TABLE_ENTRY table[] = {{kName, &ProbeMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcher(table) ? 0 : 1;
}

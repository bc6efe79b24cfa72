#include "platform/servicehost/service_host.h"

#include <strings.h>

#include <cstring>
#include <utility>

ServiceHost::ServiceHost(ServiceHostSettings settings) : settings_(std::move(settings)) {}

void ServiceHost::Log(const std::string& line) const {
  if (settings_.log) settings_.log(line);
}

void ServiceHost::ReportStatus(uint32_t state, uint32_t accepted) {
  if (statusHandle_ == nullptr) return;  // run outside the dispatcher (tests)
  status_.dwCurrentState = state;
  status_.dwControlsAccepted = accepted;
  SetServiceStatus(statusHandle_, &status_);
}

int ServiceHost::RunCommandLine(const std::vector<std::string>& args, LPSERVICE_MAIN_FUNCTION serviceMain) {
  if (!args.empty() && strcasecmp(args[0].c_str(), "install") == 0) {
    if (settings_.beforeShortCommand) settings_.beforeShortCommand();
    if (settings_.install) settings_.install(args);
  } else if (!args.empty() && strcasecmp(args[0].c_str(), "uninstall") == 0) {
    if (settings_.beforeShortCommand) settings_.beforeShortCommand();
    settings_.stopService();
    settings_.uninstallWait();
    DeleteServiceIfStopped();
  } else {
    RunDispatcher(serviceMain);
  }
  return webServerFailed_ ? 1 : 0;
}

void ServiceHost::RunDispatcher(LPSERVICE_MAIN_FUNCTION serviceMain) {
  const SERVICE_TABLE_ENTRY table[] = {{settings_.serviceName.c_str(), serviceMain}, {nullptr, nullptr}};
  Log("Service Started");
  StartServiceCtrlDispatcher(table);
}

void ServiceHost::RunService(LPHANDLER_FUNCTION handler) {
  status_ = {SERVICE_WIN32, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  statusHandle_ = RegisterServiceCtrlHandler(settings_.serviceName.c_str(), handler);
  if (!statusHandle_) return;
  ReportStatus(SERVICE_START_PENDING, 0);
  // Reports RUNNING once the server serves, waits for the stop, then tears down here.
  RunWebServer();
  ReportStatus(SERVICE_STOP_PENDING, 0);
  ReportStatus(SERVICE_STOPPED, 0);
}

// Runs on the dispatching thread: it only signals; the service thread stops its own work
// and reports the status.
void ServiceHost::HandleControl(uint32_t control) {
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) return;
  if (!settings_.controlStopLogLine.empty()) Log(settings_.controlStopLogLine);
  RequestStop();
}

void ServiceHost::RunWebServer() {
  if (!settings_.startLogLine.empty()) Log(settings_.startLogLine);
  KLUVStartupRecord startup;
  KLUVIsapiExtension extension;
  std::memset(&startup, 0, sizeof startup);
  std::memset(&extension, 0, sizeof extension);
  settings_.fillStartupRecord(&startup);
  if (!settings_.settingsKey.empty()) platform::web::SetServiceName(settings_.settingsKey);
  KLUVHandle server = nullptr;
  KLUVStartupHTTPServer(&startup, &server);
  if (server == nullptr) {
    // The web server's own line before this one says why (the port held by another program,
    // no descriptor left, ...): end with an error rather than run without pages.
    Log("The web server could not listen on its port (the line before says why); the service stops");
    webServerFailed_ = true;
    return;
  }
  Log("WIB HTTP Server started");
  bool stopEarly;
  {
    std::lock_guard<std::mutex> guard(stopMutex_);
    server_.store(server);
    stopEarly = stopRequested_;
  }
  // A stop that came before the handle was known is passed on now; the wait below returns.
  if (stopEarly) KLUVSignalShutdown(server);
  if (settings_.beforeRegister) settings_.beforeRegister(server);
  settings_.fillExtension(&extension);
  KLUVRegisterIsapiExtension(server, &extension);
  if (settings_.beforeExport) settings_.beforeExport();
  KLUVExportHtmlTags(server, settings_.virtualRoot, settings_.requestTable);
  if (settings_.afterExport) settings_.afterExport();
  ReportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  KLUVWaitForShutdown(server);
  if (settings_.beforeServerShutdown) settings_.beforeServerShutdown();
  if (settings_.withdrawHandleAtStop) {
    // A late stop request must not signal a server that is being freed.
    std::lock_guard<std::mutex> guard(stopMutex_);
    server_.store(nullptr);
  }
  KLUVShutdownHTTPServer(server);
  if (settings_.afterServerShutdown) settings_.afterServerShutdown();
}

KLUVHandle ServiceHost::RequestStop() {
  KLUVHandle server;
  {
    std::lock_guard<std::mutex> guard(stopMutex_);
    stopRequested_ = true;
    server = server_.load();
  }
  if (settings_.onStopRequested) settings_.onStopRequested(server);
  if (server != nullptr) KLUVSignalShutdown(server);
  return server;
}

void ServiceHost::StopService() {
  RequestStop();
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager) {
    SC_HANDLE service = OpenService(manager, settings_.serviceName.c_str(), SERVICE_ALL_ACCESS);
    if (service) {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }
  Log("Service Stopped");
}

void ServiceHost::DeleteServiceIfStopped() {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return;
  SC_HANDLE service = OpenService(manager, settings_.serviceName.c_str(), SERVICE_DELETE | SERVICE_QUERY_STATUS);
  if (service) {
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED) DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

// The life of one service program: the command line ("install", "uninstall", or run), the
// service dispatcher, the control handler, the start of the embedded web server with the
// program's extension and request tags, and the stop. The program fills a
// ServiceHostSettings with its names and its own start and stop work and owns the one host
// (a function-local static); the host only borrows the settings' callbacks.
// Threads: RunCommandLine and HandleControl run on the main (dispatching) thread and only
// signal; RunService and RunWebServer run on the service thread, which alone writes the
// status; RequestStop may come from any thread, before or after the server's handle is
// known (the handle is atomic and published under the stop lock, so no stop is lost).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/service_api.h"
#include "platform/web/kluv.h"

struct ServiceHostSettings {
  // The name the dispatcher and the service manager know the service by.
  std::string serviceName;
  // The key below ...\Platform\Web the web server reads; empty keeps the library's own.
  std::string settingsKey;
  // Where the host's own lines go (the program's log).
  std::function<void(const std::string&)> log;
  // Run on the main thread before "install" or "uninstall".
  std::function<void()> beforeShortCommand;
  // "install" with the words after it; empty when the installation support creates the service.
  std::function<void(const std::vector<std::string>&)> install;
  // "uninstall": the program's stop, then the wait before the delete.
  std::function<void()> stopService;
  std::function<void()> uninstallWait;
  // Logged first on the service thread (empty for none).
  std::string startLogLine;
  std::function<void(KLUVStartupRecord*)> fillStartupRecord;
  std::function<void(KLUVIsapiExtension*)> fillExtension;
  const char* virtualRoot = "";
  const KLUVHtmlTag* requestTable = nullptr;
  // The program's start work around registering the extension and exporting the tags.
  std::function<void(KLUVHandle)> beforeRegister;
  std::function<void()> beforeExport;
  std::function<void()> afterExport;
  // The program's stop work once the wait returned, around the server's shutdown.
  std::function<void()> beforeServerShutdown;
  std::function<void()> afterServerShutdown;
  // Whether the handle is withdrawn before the server is freed, so a late stop signals nothing.
  bool withdrawHandleAtStop = false;
  // Logged by the control handler on a stop (empty for none).
  std::string controlStopLogLine;
  // Called with the handle known at a stop request, before it is signalled.
  std::function<void(KLUVHandle)> onStopRequested;
};

class ServiceHost {
 public:
  explicit ServiceHost(ServiceHostSettings settings);

  // The process entry's common part; 1 when the web server could not start, else 0.
  // serviceMain is the program's dispatcher entry (it calls RunService).
  int RunCommandLine(const std::vector<std::string>& args, LPSERVICE_MAIN_FUNCTION serviceMain);
  void RunDispatcher(LPSERVICE_MAIN_FUNCTION serviceMain);
  // The dispatcher's service thread: registers handler, reports the states around RunWebServer.
  void RunService(LPHANDLER_FUNCTION handler);
  void HandleControl(uint32_t control);
  // Starts the server, runs the program's start work, reports running, waits for the stop
  // and tears down on this thread.
  void RunWebServer();
  // Only signals: the service thread stops its own work. Answers the handle it saw.
  KLUVHandle RequestStop();
  // Signals the running service and asks the service manager to stop it.
  void StopService();
  void DeleteServiceIfStopped();
  KLUVHandle WebServerHandle() const { return server_.load(); }
  bool WebServerFailed() const { return webServerFailed_.load(); }

 private:
  void Log(const std::string& line) const;
  void ReportStatus(uint32_t state, uint32_t accepted);

  const ServiceHostSettings settings_;
  // Written by the service thread only.
  SERVICE_STATUS status_ = {SERVICE_WIN32, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  SERVICE_STATUS_HANDLE statusHandle_{};
  // Published by the service thread once the server runs; read by the control handler.
  std::atomic<KLUVHandle> server_{nullptr};
  // Guards stopRequested_ and the handle's publication together.
  std::mutex stopMutex_;
  bool stopRequested_ = false;
  // Set by the service thread before it ends; read by main after the dispatcher returned.
  std::atomic<bool> webServerFailed_{false};
};

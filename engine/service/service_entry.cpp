#include "engine/service/service_entry.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "engine/server/server_scheduler.h"
#include "engine/service/engine_start.h"
#include "engine/web/engine_request_table.h"
#include "engine/status/event_poster.h"
#include "engine/status/performance_event.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "foundation/zr7_database_interface.h"
#include "platform/locale/locale.h"
#include "platform/services/service_api.h"
#include "platform/servicehost/service_host.h"
#include "platform/snmp/snmp_manager.h"

namespace {

char g_szHomeMenu[128] = {};
int g_iUninstallWaitSeconds = 5;
// How long the events still queued at the stop may take to go out.
constexpr int kEventDrainMs = 2000;

const KLUVHomeMenu kHomeMenu = {12, "ENG", g_szHomeMenu, {0, 0, 0}};

// The two global database-interface objects keep their connections for the life of the
// process; every other operation builds a local object.
RUXDatabaseInterface& GlobalRUXDatabase() {
  static RUXDatabaseInterface db;
  return db;
}
ZR7DatabaseInterface& GlobalZR7Database() {
  static ZR7DatabaseInterface db;
  return db;
}

std::string HandleText(KLUVHandle h) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%p", static_cast<void*>(h));
  return buf;
}

// The program's entry blocks the stop signals for the dispatcher; the short commands keep
// the ordinary ones.
void UnblockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

int SendHeader(platform::web::ExtensionControlBlock* ecb, const std::string& line) {
  return ecb->ServerSupportFunction(ecb->ConnID, platform::web::kSendHeaderLine,
                                    const_cast<char*>(line.c_str()), nullptr, nullptr);
}

// The engine's start work once the web server runs, and its retries.
EngineStart& GetEngineStart() {
  static EngineStart start(GlobalRUXDatabase(), GlobalZR7Database());
  return start;
}

ServiceHostSettings EngineHostSettings() {
  ServiceHostSettings s;
  s.serviceName = kServiceName;
  s.log = [](const std::string& line) { Log(line); };
  s.beforeShortCommand = UnblockStopSignals;
  s.install = [](const std::vector<std::string>& args) {
    std::string account = args.size() > 1 ? args[1] : "";
    std::string password = args.size() > 2 ? args[2] : "";
    Log("Installing service under account " + account);
    InstallService(account, password);
  };
  s.stopService = StopService;
  s.uninstallWait = [] { std::this_thread::sleep_for(std::chrono::seconds(g_iUninstallWaitSeconds)); };
  s.fillStartupRecord = BuildWIBStartupConfig;
  s.fillExtension = BuildIsapiExtension;
  s.virtualRoot = "/TAV";
  s.requestTable = EngineRequestTable;
  s.beforeRegister = [](KLUVHandle server) {
    PerformanceEvent::SetWebServerHandle(server);
    Log("After starting WIB, handle value of WIB is  -> " + HandleText(server) + "\n");
  };
  s.afterExport = [] { GetEngineStart().Run(); };
  s.beforeServerShutdown = [] {
    GetEngineStart().Stop();  // a start still retried would race the scheduler's end
    // A worker waiting on an agent that does not answer would hold the stop for the rest
    // of its cycle, four seconds a read: the engine asks nothing more of the agents.
    platform::snmp::CancelRequests();
    GetServerScheduler().Destroy();
    // The last events go out through the web server, so it stops after them.
    GetEventPoster().Stop(std::chrono::milliseconds(kEventDrainMs));
  };
  s.controlStopLogLine = "Service control stop event received";
  s.onStopRequested = [](KLUVHandle server) {
    Log("During the StopWIBServer, handle value of WIB is  -> " + HandleText(server) + "\n");
  };
  return s;
}

ServiceHost& Host() {
  static ServiceHost host(EngineHostSettings());
  return host;
}

}  // namespace

int TavMain(const std::vector<std::string>& args) {
  // The process stays in the C locale; numbers are formatted without it.
  Log("entered main");
  Log("Locale: " + platform::locale::CurrentName());
  return Host().RunCommandLine(args, ServiceMain);
}

void RunServiceDispatcher() { Host().RunDispatcher(ServiceMain); }

void ServiceMain(uint32_t, char**) { Host().RunService(ServiceControlHandler); }

// Runs on the dispatching thread: it only signals; the service thread stops its own work.
void ServiceControlHandler(uint32_t control) { Host().HandleControl(control); }

void InstallService(const std::string& account, const std::string& password) {
  Log("Install Service Called");
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (!manager) return;
  char path[PATH_MAX + 1] = {};
  ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) {
    CloseServiceHandle(manager);
    return;
  }
  path[n] = '\0';
  std::string command = std::string("\"") + path + "\"";
  // The password is handed over for the account and never stored or logged.
  SC_HANDLE service = CreateService(manager, kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                    SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr,
                                    nullptr, account.c_str(), password.c_str());
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

void StopService() {
  GetServerScheduler().Destroy();
  Host().StopService();
}

void DeleteServiceIfStopped() { Host().DeleteServiceIfStopped(); }

void StartWIBServer() { Host().RunWebServer(); }

void StopWIBServer() { Host().RequestStop(); }

void BuildWIBStartupConfig(KLUVStartupRecord* record) {
  std::snprintf(g_szHomeMenu, sizeof g_szHomeMenu, "%s",
                "<table><tr><td><a href=TAV/AdminHome.htm></a></td></tr></table>");
  record->dwSize = 1579;
  record->dwVersion = 2;
  std::snprintf(record->szBaseFolder, sizeof record->szBaseFolder, "%s", GetExtensionBase().c_str());
  std::snprintf(record->szMarketingName, sizeof record->szMarketingName, "%s",
                "MarketingName: Workload Advisor Kit");
}

void BuildIsapiExtension(KLUVIsapiExtension* extension) {
  extension->dwSize = 1084;
  std::snprintf(extension->szVirtualRoot, sizeof extension->szVirtualRoot, "%s", "/TAV");
  extension->dwFlags = 2;
  extension->pHomeMenu = &kHomeMenu;
  std::snprintf(extension->szFolder, sizeof extension->szFolder, "%s\\htm",
                GetExtensionBase().c_str());
  extension->pfnGetExtensionVersion = GetExtensionVersion;
  extension->pfnHttpExtensionProc = HttpExtensionProc;
  extension->pfnTerminateExtension = TerminateExtension;
}

int GetExtensionVersion(KLUVExtensionVersion* version) {
  version->dwExtensionVersion = 4;
  std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc, "%s", "TAV");
  return 1;
}

std::vector<std::string> StaticFileHeaders(const std::string& pathInfo) {
  if (pathInfo.find('.') == std::string::npos) return {};
  if (pathInfo.find(".gif") != std::string::npos)
    return {"Content-type: image/gif", "Cache-Control: max-age=7200, must-revalidate"};
  // Every other file goes out with the type of its extension, so that a browser (which
  // guesses nothing) runs scripts and shows tree files as what they are.
  static const struct {
    const char* extension;
    const char* type;
    bool cached;
  } kTypes[] = {
      {".htm", "text/html", false},
      {".html", "text/html", false},
      {".js", "text/javascript; charset=utf-8", false},
      {".txt", "text/plain; charset=utf-8", false},
      {".css", "text/css", true},
      {".gif", "image/gif", false},
      {".png", "image/png", true},
      {".ico", "image/x-icon", true},
      {".svg", "image/svg+xml", true},
  };
  std::string extension = pathInfo.substr(pathInfo.rfind('.'));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char* type = "application/octet-stream";
  bool cached = false;
  for (const auto& t : kTypes) {
    if (extension == t.extension) {
      type = t.type;
      cached = t.cached;
      break;
    }
  }
  return {std::string("Content-type: ") + type,
          cached ? "Cache-Control: max-age=7200, must-revalidate" : "Cache-Control: no-cache"};
}

uint32_t HttpExtensionProc(platform::web::ExtensionControlBlock* ecb) {
  const std::string pathInfo = ecb->lpszPathInfo != nullptr ? ecb->lpszPathInfo : "";
  for (const auto& line : StaticFileHeaders(pathInfo)) SendHeader(ecb, line);
  const char* translated = ecb->lpszPathTranslated != nullptr ? ecb->lpszPathTranslated : "";
  uint32_t length = static_cast<uint32_t>(std::strlen(translated));
  ecb->ServerSupportFunction(ecb->ConnID, platform::web::kSendFile, nullptr, &length,
                             const_cast<char*>(translated));
  return 1;
}

int TerminateExtension(uint32_t) { return 1; }

KLUVHandle GetWebServerHandle() { return Host().WebServerHandle(); }

void SetUninstallWaitSecondsForTest(int seconds) { g_iUninstallWaitSeconds = seconds; }

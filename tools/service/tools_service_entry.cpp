#include "tools/service/tools_service_entry.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/services/service_api.h"
#include "tools/playback/logged_playback_analysis.h"
#include "tools/playback/logged_playback_lookups.h"
#include "tools/queryreports/query_reports.h"
#include "tools/reports/report_files.h"
#include "tools/service/query_report_generator.h"
#include "tools/service/report_file_generator.h"
#include "tools/service/tools_folder.h"
#include "tools/service/tools_request_table.h"

namespace {

// Written by the service thread only (ToolsServiceMain and RunToolsWebServer).
SERVICE_STATUS g_ServiceStatus = {SERVICE_WIN32, SERVICE_STOPPED, 0, 0, 0, 0, 0};
SERVICE_STATUS_HANDLE g_hStatus{};
// Published by the service thread once the server runs; read by the control handler.
std::atomic<KLUVHandle> g_hToolsServer{nullptr};
// A stop asked for before the server's handle was published: the service thread sees it
// under the same lock as it publishes the handle, so the request is never lost.
std::mutex g_StopRequestMutex;
bool g_bStopRequested = false;
char g_szHomeMenu[128] = {};
std::function<void()> g_uninstallWait;
// Set by the service thread before it ends; read by ToolsMain after the dispatcher returned.
std::atomic<bool> g_bWebServerFailed{false};

const KLUVHomeMenu kToolsHomeMenu = {12, "ENG", g_szHomeMenu, {0, 0, 0}};

// The two global interface objects hold the class-wide connection settings that every
// handler's local object opens with; their own connections live while the server runs.
RUXDatabaseInterface& GlobalRUXDatabase() {
  static RUXDatabaseInterface db(DatabaseService::Tools);
  return db;
}
ZR7DatabaseInterface& GlobalZR7Database() {
  static ZR7DatabaseInterface db(DatabaseService::Tools);
  return db;
}

void ReportStatus(uint32_t state, uint32_t accepted) {
  if (g_hStatus == nullptr) return;  // run outside the dispatcher (tests)
  g_ServiceStatus.dwCurrentState = state;
  g_ServiceStatus.dwControlsAccepted = accepted;
  SetServiceStatus(g_hStatus, &g_ServiceStatus);
}

struct ContentType {
  const char* extension;
  const char* type;
  bool cached;  // images change only with a new release
};

const ContentType kContentTypes[] = {
    {"gif", "image/gif", true},         {"png", "image/png", true},    {"jpg", "image/jpeg", true},
    {"jpeg", "image/jpeg", true},       {"ico", "image/x-icon", true}, {"svg", "image/svg+xml", true},
    {"css", "text/css", false},
    {"js", "application/javascript", false}, {"csv", "text/csv", false}, {"txt", "text/plain", false},
    {"htm", "text/html", false},        {"html", "text/html", false},
};

}  // namespace

int ToolsMain(const std::vector<std::string>& args) {
  // The process keeps the C locale; numbers are formatted without it.
  SetLogRelativePath("\\TAVTools\\TAVToolsLog.txt");
  if (!args.empty() && strcasecmp(args[0].c_str(), "install") == 0) {
    // The service is created by the installation support.
  } else if (!args.empty() && strcasecmp(args[0].c_str(), "uninstall") == 0) {
    StopToolsService();
    if (g_uninstallWait) g_uninstallWait();
    else std::this_thread::sleep_for(std::chrono::seconds(5));
    DeleteToolsService();
  } else {
    RunToolsServiceDispatcher();
  }
  return g_bWebServerFailed ? 1 : 0;
}

void RunToolsServiceDispatcher() {
  const SERVICE_TABLE_ENTRY table[] = {{kToolsServiceName, ToolsServiceMain}, {nullptr, nullptr}};
  Log("Service Started");
  StartServiceCtrlDispatcher(table);
}

void ToolsServiceMain(uint32_t, char**) {
  g_ServiceStatus = {SERVICE_WIN32, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  g_hStatus = RegisterServiceCtrlHandler(kToolsServiceName, ToolsServiceHandler);
  if (!g_hStatus) return;
  ReportStatus(SERVICE_START_PENDING, 0);
  // Reports RUNNING once the server serves, waits for the stop, then tears down here.
  RunToolsWebServer();
  ReportStatus(SERVICE_STOP_PENDING, 0);
  ReportStatus(SERVICE_STOPPED, 0);
}

// Runs on the dispatching thread: it only signals; the service thread stops its own work
// and reports the status.
void ToolsServiceHandler(uint32_t control) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) SignalToolsShutdown();
}

void RunToolsWebServer() {
  Log("in side the start wib server");
  KLUVStartupRecord parameters;
  KLUVIsapiExtension extension;
  std::memset(&parameters, 0, sizeof parameters);
  std::memset(&extension, 0, sizeof extension);
  FillToolsServerParameters(&parameters);
  // The settings key below ...\Platform\Web is the service's, whatever the program's name.
  platform::web::SetServiceName("TAVTools");
  KLUVHandle server = nullptr;
  KLUVStartupHTTPServer(&parameters, &server);
  Log("WIB HTTP Server started");
  if (server == nullptr) {
    // Most often another program, or a second Tools service, holds the port: say so and
    // end with an error rather than run without pages.
    Log("The web server could not listen on its port (in use by another program?); the service stops");
    g_bWebServerFailed = true;
    return;
  }
  bool stopEarly;
  {
    std::lock_guard<std::mutex> guard(g_StopRequestMutex);
    g_hToolsServer.store(server);
    stopEarly = g_bStopRequested;
  }
  // A stop that came before the handle was known is passed on now; the wait below returns.
  if (stopEarly) KLUVSignalShutdown(server);
  // Written reports are served from the content folder.
  EnsureReportFolder();
  SetReportFileGenerator(&ReportFiles::Instance());
  SetQueryReportGenerator(&QueryReports::Instance());
  FillToolsExtensionRecord(&extension);
  KLUVRegisterIsapiExtension(server, &extension);
  // The playback pages read the logged rows; installed before the first request can come.
  static LoggedPlaybackAnalysis s_playbackAnalysis;
  static LoggedPlaybackLookups s_playbackLookups;
  SetPlaybackAnalysis(&s_playbackAnalysis);
  SetPlaybackLookups(&s_playbackLookups);
  // The tags' own connections take their connection strings from what the global
  // connections store, so those are opened before the first request can come.
  GlobalRUXDatabase().OpenGlobalConnection();
  GlobalZR7Database().OpenGlobalConnection();
  KLUVExportHtmlTags(server, "/tavtools", ToolsRequestTable);
  ReportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  KLUVWaitForShutdown(server);
  // A late stop request must not signal a server that is being freed.
  {
    std::lock_guard<std::mutex> guard(g_StopRequestMutex);
    g_hToolsServer.store(nullptr);
  }
  KLUVShutdownHTTPServer(server);
  GlobalRUXDatabase().CloseConnection();
  GlobalZR7Database().CloseConnection();
}

void SignalToolsShutdown() {
  KLUVHandle server;
  {
    std::lock_guard<std::mutex> guard(g_StopRequestMutex);
    g_bStopRequested = true;
    server = g_hToolsServer.load();
  }
  if (server != nullptr) KLUVSignalShutdown(server);
}

void StopToolsService() {
  SignalToolsShutdown();
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager) {
    SC_HANDLE service = OpenService(manager, kToolsServiceName, SERVICE_ALL_ACCESS);
    if (service) {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }
  Log("Service Stopped");
}

void DeleteToolsService() {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return;
  SC_HANDLE service = OpenService(manager, kToolsServiceName, SERVICE_DELETE | SERVICE_QUERY_STATUS);
  if (service) {
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED) DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

void FillToolsServerParameters(KLUVStartupRecord* record) {
  std::snprintf(g_szHomeMenu, sizeof g_szHomeMenu, "%s",
                "<table><tr><td><a href=tavtools/LogPurge.htm></a></td></tr></table>");
  record->dwSize = 1579;
  record->dwVersion = 8;
  std::snprintf(record->szBaseFolder, sizeof record->szBaseFolder, "%s", GetToolsFolder().c_str());
  std::snprintf(record->szMarketingName, sizeof record->szMarketingName, "%s", "MarketingName: DV TAV Tools");
}

void FillToolsExtensionRecord(KLUVIsapiExtension* extension) {
  extension->dwSize = 1084;
  std::snprintf(extension->szVirtualRoot, sizeof extension->szVirtualRoot, "%s", "/tavtools");
  std::snprintf(extension->szFolder, sizeof extension->szFolder, "%s", GetToolsContentFolder().c_str());
  extension->dwFlags = 2;
  extension->pHomeMenu = &kToolsHomeMenu;
  extension->pfnGetExtensionVersion = GetToolsExtensionVersion;
  extension->pfnHttpExtensionProc = WriteToolsContentHeaders;
  extension->pfnTerminateExtension = TerminateToolsExtension;
}

int GetToolsExtensionVersion(KLUVExtensionVersion* version) {
  version->dwExtensionVersion = 4;
  std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc, "%s", "RUX");
  return 1;
}

std::vector<std::string> ToolsContentHeaders(const std::string& pathInfo) {
  if (pathInfo.find('.') == std::string::npos) return {};
  const size_t slash = pathInfo.rfind('/');
  const std::string name = slash == std::string::npos ? pathInfo : pathInfo.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (const auto& t : kContentTypes) {
    if (strcasecmp(t.extension, extension.c_str()) != 0) continue;
    if (t.cached) return {std::string("Content-type: ") + t.type, "Cache-Control: max-age=7200, must-revalidate"};
    return {std::string("Content-type: ") + t.type, "Expires: 0"};
  }
  // A type the browser must not guess at: an unknown file is offered as data, never run as a page.
  return {"Content-type: application/octet-stream", "Expires: 0"};
}

uint32_t WriteToolsContentHeaders(platform::web::ExtensionControlBlock* ecb) {
  const std::string pathInfo = ecb->lpszPathInfo != nullptr ? ecb->lpszPathInfo : "";
  for (const auto& line : ToolsContentHeaders(pathInfo))
    ecb->ServerSupportFunction(ecb->ConnID, platform::web::kSendHeaderLine, const_cast<char*>(line.c_str()),
                               nullptr, nullptr);
  ecb->ServerSupportFunction(ecb->ConnID, platform::web::kSendFile, nullptr, nullptr, nullptr);
  return 1;
}

int TerminateToolsExtension(uint32_t) { return 1; }

const char* GetToolsHomeMenuText() { return g_szHomeMenu; }

void SetUninstallWaitForTest(std::function<void()> wait) { g_uninstallWait = std::move(wait); }

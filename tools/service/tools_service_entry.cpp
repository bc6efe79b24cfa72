#include "tools/service/tools_service_entry.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/services/service_api.h"
#include "platform/servicehost/service_host.h"
#include "tools/reports/report_file.h"
#include "tools/service/tools_folder.h"
#include "tools/service/tools_request_table.h"

namespace {

char g_szHomeMenu[128] = {};
std::function<void()> g_uninstallWait;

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
    // The static-analysis report is a page that the report page links to.
    {"frm", "text/html", false},
};

ServiceHostSettings ToolsHostSettings() {
  ServiceHostSettings s;
  s.serviceName = kToolsServiceName;
  // The settings key below ...\Platform\Web is the service's, whatever the program's name.
  s.settingsKey = "TAVTools";
  s.log = [](const std::string& line) { Log(line); };
  // "install": the service is created by the installation support.
  s.stopService = StopToolsService;
  s.uninstallWait = [] {
    if (g_uninstallWait) g_uninstallWait();
    else std::this_thread::sleep_for(std::chrono::seconds(5));
  };
  s.startLogLine = "in side the start wib server";
  s.fillStartupRecord = FillToolsServerParameters;
  s.fillExtension = FillToolsExtensionRecord;
  s.virtualRoot = "/tavtools";
  s.requestTable = ToolsRequestTable;
  s.beforeRegister = [](KLUVHandle) {
    // Written reports are served from the content folder; what a killed run left half
    // written goes before the first request can come.
    EnsureReportFolder();
    ReportFile::RemoveUnfinished();
  };
  s.beforeExport = [] {
    // The tags' own connections take their connection strings from what the global
    // connections store, so those are opened before the tags are exported.
    GlobalRUXDatabase().OpenGlobalConnection();
    GlobalZR7Database().OpenGlobalConnection();
  };
  s.withdrawHandleAtStop = true;
  s.afterServerShutdown = [] {
    GlobalRUXDatabase().CloseConnection();
    GlobalZR7Database().CloseConnection();
  };
  return s;
}

ServiceHost& Host() {
  static ServiceHost host(ToolsHostSettings());
  return host;
}

}  // namespace

int ToolsMain(const std::vector<std::string>& args) {
  // The process keeps the C locale; numbers are formatted without it.
  SetLogRelativePath("\\TAVTools\\TAVToolsLog.txt");
  return Host().RunCommandLine(args, ToolsServiceMain);
}

void RunToolsServiceDispatcher() { Host().RunDispatcher(ToolsServiceMain); }

void ToolsServiceMain(uint32_t, char**) { Host().RunService(ToolsServiceHandler); }

// Runs on the dispatching thread: it only signals; the service thread stops its own work
// and reports the status.
void ToolsServiceHandler(uint32_t control) { Host().HandleControl(control); }

void RunToolsWebServer() { Host().RunWebServer(); }

void SignalToolsShutdown() { Host().RequestStop(); }

void StopToolsService() { Host().StopService(); }

void DeleteToolsService() { Host().DeleteServiceIfStopped(); }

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

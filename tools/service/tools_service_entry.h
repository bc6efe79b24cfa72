// The Tools service's life: the command line ("install", "uninstall", or run), the service
// dispatcher for "DV TAV Tools", the control handler, and RunToolsWebServer, which starts the
// embedded web server, serves the Tools folder's static content and request tags under
// "/tavtools", opens the two global database connections and blocks until the web server is
// told to shut down. ToolsMain and the control handler run on the main thread,
// RunToolsWebServer on the service thread, the extension callbacks on the web server's
// threads (they read only records written before the server serves).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/web/kluv.h"

inline constexpr const char* kToolsServiceName = "DV TAV Tools";

int ToolsMain(const std::vector<std::string>& args);
void RunToolsServiceDispatcher();
void ToolsServiceMain(uint32_t argc, char** argv);
void ToolsServiceHandler(uint32_t control);
void RunToolsWebServer();
void SignalToolsShutdown();
void StopToolsService();
void DeleteToolsService();
void FillToolsServerParameters(KLUVStartupRecord* record);
void FillToolsExtensionRecord(KLUVIsapiExtension* extension);
int GetToolsExtensionVersion(KLUVExtensionVersion* version);
uint32_t WriteToolsContentHeaders(platform::web::ExtensionControlBlock* ecb);
int TerminateToolsExtension(uint32_t flags);

// The header lines a static file under "/tavtools" is sent with, by its request path: none
// for a path without "."; otherwise its content type by extension, images cached for two
// hours, everything else expiring at once.
std::vector<std::string> ToolsContentHeaders(const std::string& pathInfo);
// The home-menu HTML the extension record points at (filled by FillToolsServerParameters).
const char* GetToolsHomeMenuText();
// What "uninstall" does between the stop request and the delete: wait 5 seconds (tests
// wait for the stop itself instead). An empty function restores the default.
void SetUninstallWaitForTest(std::function<void()> wait);

// The engine's life as a service: the command line ("install", "uninstall", or run), the
// service dispatcher, the control handler, and StartWIBServer, which starts the embedded
// web server, registers the static files and request tags under "/TAV", opens the
// databases, starts the scheduler, reports the service running and blocks until the web
// server is told to shut down; then it stops the scheduler and the web server itself.
// main and the control handler run on the main thread (the handler and StopWIBServer only
// signal), StartWIBServer on the service thread, the extension callbacks on the web
// server's threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/web/kluv.h"

inline constexpr const char* kServiceName = "DV Workload Advisor Kit";

// The process entry; 1 when the web server could not start (its port taken), else 0.
int TavMain(const std::vector<std::string>& args);
void RunServiceDispatcher();
void ServiceMain(uint32_t argc, char** argv);
void ServiceControlHandler(uint32_t control);
void InstallService(const std::string& account, const std::string& password);
void StopService();
void DeleteServiceIfStopped();
void StartWIBServer();
void StopWIBServer();
void BuildWIBStartupConfig(KLUVStartupRecord* record);
void BuildIsapiExtension(KLUVIsapiExtension* extension);
int GetExtensionVersion(KLUVExtensionVersion* version);
uint32_t HttpExtensionProc(platform::web::ExtensionControlBlock* ecb);
int TerminateExtension(uint32_t flags);
KLUVHandle GetWebServerHandle();

// The header lines a static file under "/TAV" is sent with, by its request path.
std::vector<std::string> StaticFileHeaders(const std::string& pathInfo);
// Seconds "uninstall" waits between the stop request and the delete (tests shorten it).
void SetUninstallWaitSecondsForTest(int seconds);

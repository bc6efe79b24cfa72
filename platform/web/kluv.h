// The web-agent library under the names and in the form the services call it: start-up
// record, static-file extension record with its three callbacks, request-tag table of C
// handlers writing through a printf-like page writer, shutdown wait, and the HTTP client of
// the event post with its state callback. A thin layer over WebServer and EventClient.
// Handles stay valid for the life of the process (a late KLUVSignalShutdown is harmless);
// any thread may call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/web/extension_control_block.h"

struct KLUVServer;
typedef KLUVServer* KLUVHandle;

// Passed to KLUVStartupHTTPServer. The services fill every field; the server's port,
// bind address and account come from the registry (platform::web::WebSettings) under the
// service name (see platform::web::SetServiceName).
struct KLUVStartupRecord {
  uint32_t dwSize;
  uint32_t dwVersion;
  char szMarketingName[516];
  char szBaseFolder[1055];
};

// The home-menu record the extension record points at: 12, the language ("ENG"), the menu
// HTML, then three zero words. Kept by the services; the server takes the menu's link as
// the home page that "/" and the folder's prefix lead to.
struct KLUVHomeMenu {
  uint32_t dwSize;
  const char* pszLanguage;
  const char* pszMenuHtml;
  uint32_t dwReserved[3];
};

struct KLUVExtensionVersion {
  uint32_t dwExtensionVersion;
  char lpszExtensionDesc[256];
};

typedef int (*KLUVGetExtensionVersionProc)(KLUVExtensionVersion* version);
typedef uint32_t (*KLUVHttpExtensionProc)(platform::web::ExtensionControlBlock* ecb);
typedef int (*KLUVTerminateExtensionProc)(uint32_t flags);

// Passed to KLUVRegisterIsapiExtension: the files of szFolder (a system path text such as
// "<base>\htm", backslashes allowed) are served under szVirtualRoot ("/TAV"), each through
// pfnHttpExtensionProc, which sends its header lines (kSendHeaderLine) and the file
// (kSendFile) through the control block's ServerSupportFunction.
struct KLUVIsapiExtension {
  uint32_t dwSize;
  char szVirtualRoot[780];
  char szFolder[264];
  uint32_t dwFlags;
  const KLUVHomeMenu* pHomeMenu;
  uint8_t bReserved[16];
  KLUVGetExtensionVersionProc pfnGetExtensionVersion;
  KLUVHttpExtensionProc pfnHttpExtensionProc;
  KLUVTerminateExtensionProc pfnTerminateExtension;
};

// The request record a tag handler receives; the texts live for the handler's call.
struct WebRequest {
  const char* pszMethod;       // "GET" or "POST"
  const char* pszQueryString;  // raw text after "?", "" when none
  const char* pszPostData;     // raw posted body, "" for a GET
  void* pContext;              // the server's; PageWriter needs it
};

// Appends printf-formatted text to the request's answer; returns the bytes appended.
typedef int (*PageWriter)(WebRequest* request, const char* format, ...);
typedef int (*RequestHandler)(WebRequest* request, PageWriter write);

// A request-tag table is an array of these ended by {nullptr, nullptr}.
struct KLUVHtmlTag {
  const char* pszTagName;
  RequestHandler pfnHandler;
};

// Starts a server; *server is its handle, or null when it could not start (the port is
// taken, the bind address is wrong). Connections wait in the kernel until the first
// KLUVExportHtmlTags (or KLUVWaitForShutdown), so every request finds the tags in place.
void KLUVStartupHTTPServer(const KLUVStartupRecord* record, KLUVHandle* server);
// Calls pfnGetExtensionVersion, then serves the folder. 1 done, 0 refused.
int KLUVRegisterIsapiExtension(KLUVHandle server, const KLUVIsapiExtension* extension);
// Answers <prefix>/<TagName> with the table's handlers (the table is copied). 1 done, 0 refused.
int KLUVExportHtmlTags(KLUVHandle server, const char* prefix, const KLUVHtmlTag* table);
// Blocks until KLUVSignalShutdown for this server.
int KLUVWaitForShutdown(KLUVHandle server);
int KLUVSignalShutdown(KLUVHandle server);
// Stops serving, then calls each extension's pfnTerminateExtension. Idempotent.
int KLUVShutdownHTTPServer(KLUVHandle server);

// The writer handed to tag handlers.
int KLUVWritePage(WebRequest* request, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A handler that could not open what its answer needs (a catalog, for want of descriptors):
// the request is answered 503 with Retry-After instead of what it wrote.
void KLUVAnswerUnavailable(WebRequest* request);

// HTTP client of the event post. KLUVClientPostUrl reads the file, then calls `callback`
// with the client in each state: KLUV_CLIENT_SEND_HEADERS (the callback may add header
// lines with KLUVClientSendBytes), then, once answered, KLUV_CLIENT_STATUS,
// KLUV_CLIENT_HEADER and KLUV_CLIENT_BODY; KLUV_CLIENT_FAILED when no answer came. It
// returns when the post is over, so the caller may then delete the file.
// The post always goes to 127.0.0.1 on the event port (registry ...\Platform\Web value
// EventPort, default 280) with 5 s connect and read time-outs; of `url` only the path is used.
struct KLUVClient;
typedef int (*KLUVClientCallback)(KLUVClient* client);

enum : int {
  KLUV_CLIENT_FAILED = 0,
  KLUV_CLIENT_SEND_HEADERS = 2,
  KLUV_CLIENT_STATUS = 4,
  KLUV_CLIENT_HEADER = 5,
  KLUV_CLIENT_BODY = 10,
};

// 1 when the receiver answered, 0 otherwise (file unreadable, nobody listening, time-out).
int KLUVClientPostUrl(KLUVHandle server, const char* url, const char* contentType, const char* filePath,
                      KLUVClientCallback callback, void* userObject);
int KLUVClientState(KLUVClient* client);
void* KLUVClientGetUserObject(KLUVClient* client);
// Adds header text ("Name: value\r\n", several lines allowed) while sending headers.
int KLUVClientSendBytes(KLUVClient* client, const void* bytes, uint32_t length, uint32_t* sent);
// The answer's status code, 0 before an answer.
int KLUVClientStatus(KLUVClient* client);
// The answer's header lines.
const char* KLUVClientHeader(KLUVClient* client);
// Whether to keep the answer's body (*cache); the client keeps nothing after the post anyway.
int KLUVClientCacheBuffer(KLUVClient* client, int* cache);

namespace platform::web {
// The registry key below ...\Platform\Web that KLUVStartupHTTPServer reads: the name set
// here, else this program's name ("TAV", "TAVTools").
void SetServiceName(const std::string& name);
// Test seam: connect and read time-outs of KLUVClientPostUrl (5 s each by default).
void SetClientTimeoutsForTest(int connectMs, int readMs);
}  // namespace platform::web

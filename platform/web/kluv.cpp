/*
 * C-style entry points that turn plain records and callbacks into calls on WebServer and
 * EventClient. Started servers go into one process-wide list that never shrinks, so a handle once
 * found there stays usable after the list's lock is released. A server starts with its connections
 * held; folders are registered, then exporting tags or waiting for shutdown opens it. Posting an
 * event needs no server: it runs on the caller's thread and drives the callback through a client
 * object on the stack.
 */
#include "platform/web/kluv.h"

#include <errno.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/web/event_client.h"
#include "platform/web/tag_writer.h"
#include "platform/web/web_server.h"
#include "platform/web/web_settings.h"

// `lock` guards only `terminators` and `terminated`; calls on `server` are made without it.
struct KLUVServer {
  platform::web::WebServer server;
  std::mutex lock;
  std::vector<KLUVTerminateExtensionProc> terminators;
  bool terminated = false;
};

// Lives on the stack of KLUVClientPostUrl, so a callback must not keep the pointer, nor the text
// KLUVClientHeader returns.
struct KLUVClient {
  int state = KLUV_CLIENT_FAILED;
  void* userObject = nullptr;
  std::string headerText;                     // added by the callback
  platform::web::EventPostResult answer;
};

namespace {

// One lock guards all the fields. A handle is the address of a KLUVServer, and unique_ptr keeps
// that address fixed when the vector grows.
struct Registry {
  std::mutex lock;
  std::vector<std::unique_ptr<KLUVServer>> servers;
  std::string serviceName;
  int connectMs = 5000;
  int readMs = 5000;
};

Registry& Servers() {
  static Registry r;
  return r;
}

// Compares addresses without dereferencing `h`, so an unknown handle is refused rather than read.
bool Known(KLUVHandle h) {
  if (h == nullptr) return false;
  auto& r = Servers();
  std::lock_guard lock(r.lock);
  for (const auto& s : r.servers)
    if (s.get() == h) return true;
  return false;
}

// Stops at the field's size, so a field filled to its last byte without a terminating zero is not
// read past its end.
std::string BoundedText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The page the home menu's link leads to ("<a href=TAV/AdminHome.htm>" -> "/TAV/AdminHome.htm");
// empty when the menu has no plain relative link.
std::string HomePageOf(const KLUVHomeMenu* menu) {
  if (menu == nullptr || menu->pszMenuHtml == nullptr) return "";
  std::string html = menu->pszMenuHtml;
  size_t at = html.find("href=");
  if (at == std::string::npos) return "";
  at += 5;
  if (at < html.size() && (html[at] == '"' || html[at] == '\'')) ++at;
  // The link ends at a quote, space or ">", or with the text when none follows. For "<a
  // href=TAV/AdminHome.htm>" this gives "TAV/AdminHome.htm", and the last line adds the slash.
  size_t end = html.find_first_of("\"' >", at);
  std::string target = html.substr(at, end == std::string::npos ? std::string::npos : end - at);
  // A colon means a scheme or port and a leading "//" another host; neither can be a page of this
  // server.
  if (target.empty() || target.find(':') != std::string::npos || target.rfind("//", 0) == 0) return "";
  return target[0] == '/' ? target : "/" + target;
}

}  // namespace

namespace platform::web {

// Takes effect only for servers started afterwards, as the name is read once at start-up.
void SetServiceName(const std::string& name) {
  auto& r = Servers();
  std::lock_guard lock(r.lock);
  r.serviceName = name;
}

void SetClientTimeoutsForTest(int connectMs, int readMs) {
  auto& r = Servers();
  std::lock_guard lock(r.lock);
  r.connectMs = connectMs;
  r.readMs = readMs;
}

}  // namespace platform::web

void KLUVStartupHTTPServer(const KLUVStartupRecord* /*record*/, KLUVHandle* server) {
  if (server == nullptr) return;
  *server = nullptr;
  auto& r = Servers();
  std::string name;
  {
    // The name is copied so that loading settings and starting run without the lock, which each
    // handle check needs.
    std::lock_guard lock(r.lock);
    name = r.serviceName.empty() ? std::string(program_invocation_short_name) : r.serviceName;
  }
  auto s = std::make_unique<KLUVServer>();
  // Connections wait until the service has put its tags in place (or waits for shutdown).
  if (!s->server.StartHeld(platform::web::WebSettings::Load(name))) return;
  // Only a server that started is listed; on a failed start `s` destroys it and the handle stays
  // null.
  std::lock_guard lock(r.lock);
  r.servers.push_back(std::move(s));
  *server = r.servers.back().get();
}

int KLUVRegisterIsapiExtension(KLUVHandle server, const KLUVIsapiExtension* extension) {
  if (!Known(server) || extension == nullptr) return 0;
  // The version callback may veto with 0, so it runs before anything is registered. An extension
  // without one is accepted.
  if (extension->pfnGetExtensionVersion != nullptr) {
    KLUVExtensionVersion version{};
    if (!extension->pfnGetExtensionVersion(&version)) return 0;
  }
  std::string prefix = BoundedText(extension->szVirtualRoot, sizeof extension->szVirtualRoot);
  std::string folder = platform::paths::Native(BoundedText(extension->szFolder, sizeof extension->szFolder));
  platform::web::ExtensionProc proc;
  // A null callback leaves `proc` empty instead of wrapping a null pointer that would crash when
  // called.
  if (KLUVHttpExtensionProc fn = extension->pfnHttpExtensionProc)
    proc = [fn](platform::web::ExtensionControlBlock* ecb) { return fn(ecb); };
  server->server.RegisterStaticFolder(prefix, folder, std::move(proc));
  std::string home = HomePageOf(extension->pHomeMenu);
  if (!home.empty()) server->server.SetHomePage(home);
  if (extension->pfnTerminateExtension != nullptr) {
    std::lock_guard lock(server->lock);
    server->terminators.push_back(extension->pfnTerminateExtension);
  }
  return 1;
}

// `pContext` must be the TagWriter that KLUVExportHtmlTags puts into the request; the cast cannot
// check it.
int KLUVWritePage(WebRequest* request, const char* format, ...) {
  if (request == nullptr || request->pContext == nullptr) return 0;
  va_list args;
  va_start(args, format);
  int n = static_cast<platform::web::TagWriter*>(request->pContext)->VPrintf(format, args);
  va_end(args);
  return n;
}

void KLUVAnswerUnavailable(WebRequest* request) {
  if (request != nullptr && request->pContext != nullptr)
    static_cast<platform::web::TagWriter*>(request->pContext)->Unavailable();
}

int KLUVExportHtmlTags(KLUVHandle server, const char* prefix, const KLUVHtmlTag* table) {
  if (!Known(server) || prefix == nullptr || table == nullptr) return 0;
  std::vector<platform::web::RequestTag> tags;
  for (const KLUVHtmlTag* t = table; t->pszTagName != nullptr || t->pfnHandler != nullptr; ++t) {
    // Only a fully null entry ends the table; one with just a name or just a handler is skipped
    // and the entries after it still count.
    if (t->pszTagName == nullptr || t->pfnHandler == nullptr) continue;
    RequestHandler fn = t->pfnHandler;
    tags.push_back({t->pszTagName, [fn](const platform::web::TagRequest& req, platform::web::TagWriter& out) {
                      // The record borrows the request's strings and the writer, so it is valid
                      // only during the handler's call.
                      WebRequest wr{req.method.c_str(), req.query.c_str(), req.posted.c_str(), &out};
                      return fn(&wr, &KLUVWritePage);
                    }});
  }
  // Tags go in before Open, or a connection that was waiting could be answered without them.
  server->server.ExportTags(prefix, std::move(tags));
  server->server.Open();
  return 1;
}

int KLUVWaitForShutdown(KLUVHandle server) {
  if (!Known(server)) return 0;
  // Opens a server that never exported tags; otherwise its connections would stay held during the
  // wait.
  server->server.Open();
  server->server.WaitForShutdown();
  return 1;
}

int KLUVSignalShutdown(KLUVHandle server) {
  if (!Known(server)) return 0;
  server->server.SignalShutdown();
  return 1;
}

int KLUVShutdownHTTPServer(KLUVHandle server) {
  if (!Known(server)) return 0;
  server->server.Shutdown();
  std::vector<KLUVTerminateExtensionProc> terminators;
  {
    // The first caller sets the flag and takes the list; later or concurrent callers return 1
    // without running the callbacks again.
    std::lock_guard lock(server->lock);
    if (server->terminated) return 1;
    server->terminated = true;
    terminators = server->terminators;
  }
  // Runs on a copy without the lock, so a callback may call back with this handle and not
  // deadlock.
  for (auto fn : terminators) fn(0);
  return 1;
}

int KLUVClientPostUrl(KLUVHandle /*server*/, const char* url, const char* contentType, const char* filePath,
                      KLUVClientCallback callback, void* userObject) {
  if (url == nullptr || filePath == nullptr) return 0;
  // The file is read whole before the first callback, so an unreadable one returns 0 with no
  // callback made.
  std::ifstream in(platform::paths::Native(filePath), std::ios::binary);
  if (!in) return 0;
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Only the path of the URL counts: the receiver is always this machine's event port.
  std::string path = url;
  size_t scheme = path.find("://");
  if (scheme != std::string::npos) {
    size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }

  KLUVClient client;
  client.userObject = userObject;
  // Set before the callback, because KLUVClientSendBytes takes header text in this state only.
  client.state = KLUV_CLIENT_SEND_HEADERS;
  if (callback) callback(&client);

  platform::web::EventClient poster;
  {
    auto& r = Servers();
    // Held just to copy the time-outs, so a slow post does not block other calls.
    std::lock_guard lock(r.lock);
    poster.SetTimeouts(std::chrono::milliseconds(r.connectMs), std::chrono::milliseconds(r.readMs));
  }
  client.answer = poster.Post(path, contentType ? contentType : "", body, {client.headerText});
  if (client.answer.state != platform::web::PostState::Answered) {
    client.state = KLUV_CLIENT_FAILED;
    if (callback) callback(&client);
    return 0;
  }
  // The answer is already complete here, so all three states see the same data. The status is not
  // judged: an answered 500 also returns 1.
  for (int state : {KLUV_CLIENT_STATUS, KLUV_CLIENT_HEADER, KLUV_CLIENT_BODY}) {
    client.state = state;
    if (callback) callback(&client);
  }
  return 1;
}

int KLUVClientState(KLUVClient* client) { return client ? client->state : KLUV_CLIENT_FAILED; }

void* KLUVClientGetUserObject(KLUVClient* client) { return client ? client->userObject : nullptr; }

int KLUVClientSendBytes(KLUVClient* client, const void* bytes, uint32_t length, uint32_t* sent) {
  if (sent) *sent = 0;
  if (client == nullptr || bytes == nullptr || client->state != KLUV_CLIENT_SEND_HEADERS) return 0;
  // Appended without a separator, so each line must bring its own "\r\n".
  client->headerText.append(static_cast<const char*>(bytes), length);
  if (sent) *sent = length;
  return 1;
}

int KLUVClientStatus(KLUVClient* client) {
  return client && client->answer.state == platform::web::PostState::Answered ? client->answer.status : 0;
}

const char* KLUVClientHeader(KLUVClient* client) { return client ? client->answer.headers.c_str() : ""; }

int KLUVClientCacheBuffer(KLUVClient* client, int* /*cache*/) { return client ? 1 : 0; }

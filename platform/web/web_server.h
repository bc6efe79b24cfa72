// One embedded web server: static folders under URL prefixes whose answer headers an
// extension decides, request-tag tables under prefixes, and the shutdown wait of the thread
// that runs a service. The owner (the service's run function) starts it, registers, waits,
// and shuts it down; registration and SignalShutdown may come from any thread, requests
// are served on the server's own threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/web/extension_control_block.h"
#include "platform/web/request_tag.h"
#include "platform/web/web_settings.h"

namespace platform::web {

class WebServer {
 public:
  WebServer();
  ~WebServer();  // shuts down
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds settings.bindAddress:settings.port and serves from then on. With an account in
  // the settings every request needs HTTP Basic credentials; without one only loopback
  // peers are served. Requests must name this server in Host and come from none of
  // another origin's pages; answers forbid framing and type guessing. A few serving threads
  // (one per processor, at least two) read requests and write answers for every connection
  // and hand each request to a handler thread; request heads and idle time are bounded,
  // connections are capped per client address and in all, and bodies are bounded, so slow
  // or idle clients hold up no one else. False, with a line on
  // the web log, when the address cannot be bound (a port in use is never shared) or it
  // was started before.
  bool Start(const WebSettings& settings);
  // The bound port (the free one chosen when settings.port was 0); 0 before Start.
  int Port() const;

  // GET <prefix>/<path> serves the file <folder>/<path>: the extension is called with the
  // request's path and file and sends header lines and the file through the server-support
  // function. A request naming nothing inside the folder answers 404. Without an
  // extension the file goes out with no header of its own.
  void RegisterStaticFolder(const std::string& prefix, const std::string& folder, ExtensionProc extension);
  // "/" and a folder's own prefix ("/TAV", "/TAV/") lead to `path` ("/TAV/AdminHome.htm").
  // The first home page set stays.
  void SetHomePage(const std::string& path);
  // GET <prefix>/<TagName>?<query> and POST <prefix>/<TagName> call the tag's handler.
  // Tag names and prefixes compare without regard to case; a tag wins over a file.
  void ExportTags(const std::string& prefix, std::vector<RequestTag> tags);

  // Blocks until SignalShutdown has been called (at once when it already was).
  void WaitForShutdown();
  void SignalShutdown();
  // Stops accepting, lets running requests end, and joins the server's threads. Idempotent.
  void Shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

}  // namespace platform::web

// One embedded web server: static folders under URL prefixes whose answer headers an
// extension decides, request-tag tables under prefixes, and the shutdown wait of the thread
// that runs a service. The owner (the service's run function) starts it, registers, waits,
// and shuts it down; registration and SignalShutdown may come from any thread, requests
// are served on the server's own threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/extension_control_block.h"
#include "platform/web/login_throttle.h"
#include "platform/web/request_tag.h"
#include "platform/web/web_settings.h"

namespace platform::web {

// What clients may take of one web server: plain values, fixed when the server is made.
// The defaults are the services' own; tests shorten the times.
struct WebLimits {
  unsigned connections = 8000;         // open at once, lowered to what the process may open
  unsigned perAddress = 64;            // open at once from one client address
  unsigned proxyConnections = 2048;    // of the configured reverse proxy, at most half the ceiling
  // A request (head and body) must arrive within `requestTime`, and each byte of its body
  // buys `1 / minimumRate` seconds more: a client slower than that is closed.
  std::chrono::milliseconds requestTime = std::chrono::seconds(10);
  size_t minimumRate = 8192;           // body bytes per second
  unsigned idleSeconds = 5;            // without any traffic, whatever the request's state
  std::chrono::milliseconds sweep = std::chrono::milliseconds(250);  // how often the bounds are looked at
  size_t requestLine = 8192;           // longer request lines are answered 414
  size_t bodyBudget = 32u << 20;       // body bytes that requests in flight hold together
  // At the ceiling a connection younger than this keeps its place while an older one can go.
  std::chrono::milliseconds grace = std::chrono::milliseconds(100);
  unsigned libraryConnections = 0;     // one serving thread's library takes at most (0: any)
  // At a stop, how long the requests under way may take to be answered.
  std::chrono::milliseconds answersAtStop = std::chrono::seconds(5);
  LoginLimits login;                   // the password windows and their log summary
};

// How the connection places stand, for monitoring and tests.
struct WebOccupancy {
  unsigned ceiling = 0;
  unsigned allowance = 0;  // connections over the ceiling while places are freed for them
  unsigned open = 0;       // a place is taken until the connection is closed
  unsigned freeing = 0;    // places asked to be freed, or cut and not yet closed
};

class WebServer {
 public:
  using Limits = WebLimits;

  explicit WebServer(Limits limits = Limits());
  ~WebServer();  // shuts down
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds settings.bindAddress:settings.port and serves from then on. With an account in
  // the settings every request needs HTTP Basic credentials; without one only loopback
  // peers are served. Requests must name this server in Host and come from none of
  // another origin's pages; answers forbid framing and type guessing. A few serving threads
  // read requests and write answers for every connection and hand each request to a handler
  // thread; credentials are checked from the head before a body is read; a request's time
  // and rate and the idle time are bounded, connections are capped per client address, for
  // the reverse proxy and in all (at the ceiling a newcomer takes the place of the client
  // that owes most against its bound), and bodies are bounded, each and all together, so
  // slow or idle clients hold up no one else. False, with a line on the web log, when the
  // address cannot be bound (a port in use is never shared) or it was started before.
  bool Start(const WebSettings& settings);
  // The same, but the port is only held (bound) until Open, newcomers refused meanwhile: a
  // service sets up its folders and tags first, so that no request finds them missing and no
  // newcomer waits in a queue nobody takes from.
  bool StartHeld(const WebSettings& settings);
  // Listening and serving begin for a server started held; true for one serving already.
  // False, with a line on the web log and the server stopped, when the port cannot be
  // listened on (another server held it at the same time and listens first).
  bool Open();
  // The bound port (the free one chosen when settings.port was 0); 0 before Start.
  int Port() const;
  // All zero before Start.
  WebOccupancy Places() const;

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
  // Stops accepting: the connections the kernel holds and those whose head has not come are
  // answered 503 (Retry-After) and closed, those between requests closed; writes the answers
  // of the requests under way (for answersAtStop at most), answers 503 what answers nothing
  // by then, logs what it did, and joins the server's threads. Idempotent.
  void Shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

}  // namespace platform::web

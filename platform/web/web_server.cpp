#include "platform/web/web_server.h"

#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "platform/web/connection_pool.h"
#include "platform/web/request_guard.h"
#include "platform/web/static_folder.h"
#include "platform/web/web_log.h"

namespace platform::web {

namespace {

// A request body larger than this is refused (413), whatever the method: the pages post
// small forms only.
constexpr size_t kMaxBodyBytes = 1024 * 1024;
// Connections served at once (each has its own thread while open); more wait for a free one.
constexpr size_t kMaxConnections = 1024;
// Connections the kernel holds for us before they are accepted, so a burst of clients is
// not left to SYN retries.
constexpr int kListenBacklog = 1024;
// Each read or write of a request or answer must make progress within this time.
constexpr time_t kIoTimeoutSeconds = 5;
// A kept-alive connection serves this many requests before the server closes it.
constexpr size_t kKeepAliveRequests = 100000;

// What every answer carries: no type guessing, no framing, scripts only from this server's
// files (no inline code, no code built from text). Styles may be set inline.
void AddSecurityHeaders(httplib::Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                 "img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; "
                 "form-action 'self'; frame-ancestors 'none'");
}

struct TagTable {
  std::string prefix;
  std::vector<RequestTag> tags;
};

// What the server-support function works on during one extension call.
struct FileRequest {
  httplib::Response* response = nullptr;
  std::string file;
  bool fileAsked = false;
};

std::string RawQuery(const std::string& target) {
  size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

void AddHeaderLines(httplib::Response& res, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string name = line.substr(0, colon);
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    res.set_header(name, line.substr(v));
  }
}

int ServerSupport(void* connId, uint32_t request, void* buffer, uint32_t* /*size*/, void* data) {
  auto* fr = static_cast<FileRequest*>(connId);
  if (fr == nullptr) return 0;
  if (request == kSendHeaderLine) {
    if (buffer == nullptr) return 0;
    AddHeaderLines(*fr->response, static_cast<const char*>(buffer));
    return 1;
  }
  if (request == kSendFile) {
    // Only the request's own, already confined file can be sent.
    if (data != nullptr && fr->file != static_cast<const char*>(data)) return 0;
    fr->fileAsked = true;
    return 1;
  }
  return 0;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Answers a request whose body is refused with 413 and closes its connection at once, so
// the body is neither read nor taken for the next request (the library would read it as
// one endless request line). The library hands handlers no socket, so the connection is
// found by its two ends; the library's own answer then finds it closed.
void RefuseBody(const httplib::Request& req, int localPort) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    sockaddr_storage peer{}, local{};
    socklen_t peerLength = sizeof peer, localLength = sizeof local;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
    auto port = [](const sockaddr_storage& a) {
      if (a.ss_family == AF_INET) return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port));
      if (a.ss_family == AF_INET6) return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port));
      return -1;
    };
    if (port(peer) != req.remote_port || port(local) != localPort) continue;
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), peerLength, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0 ||
        req.remote_addr != host)
      continue;
    static const char kAnswer[] =
        "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 0\r\n"
        "X-Content-Type-Options: nosniff\r\n\r\n";
    send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    shutdown(fd, SHUT_RDWR);
    break;
  }
  closedir(dir);
}

}  // namespace

struct WebServer::Impl {
  httplib::Server server;
  std::thread listener;
  std::unique_ptr<RequestGuard> guard;
  int port = 0;
  int listenFd = -1;
  std::string homePage;  // guarded by tablesLock
  bool started = false;
  bool stopped = false;
  std::atomic<bool> listenerDone{false};
  std::mutex lifeLock;

  std::shared_mutex tablesLock;
  std::vector<StaticFolder> folders;
  std::vector<TagTable> tagTables;

  std::mutex shutdownLock;
  std::condition_variable shutdownSignal;
  bool shutdownSignalled = false;

  void Install();
  void Serve(const httplib::Request& req, httplib::Response& res, const std::string& posted);
  std::optional<TagHandler> FindTag(const std::string& path);
  std::optional<std::string> HomeFor(const std::string& path);
  void ServeFile(const httplib::Request& req, httplib::Response& res);
};

void WebServer::Impl::Install() {
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RequestGuard::Facts facts{req.remote_addr,
                              req.method,
                              req.get_header_value("Authorization"),
                              req.get_header_value("Host"),
                              req.get_header_value("Origin"),
                              req.get_header_value("Referer"),
                              req.get_header_value("Sec-Fetch-Site")};
    facts.pageNavigation = (req.method == "GET" || req.method == "HEAD") &&
                           req.get_header_value("Sec-Fetch-Mode") == "navigate" &&
                           req.get_header_value("Sec-Fetch-Dest") == "document" && !FindTag(req.path);
    // Only forms are read; any other body is refused and the connection closed rather
    // than its bytes taken for the next request.
    if (req.method != "POST" && (std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > 0 || req.has_header("Transfer-Encoding"))) {
      res.status = 413;
      res.set_header("Connection", "close");
      RefuseBody(req, port);
      return httplib::Server::HandlerResponse::Handled;
    }
    auto verdict = guard->Check(facts);
    if (verdict == RequestGuard::Verdict::Allow) {
      if (!facts.authorization.empty()) guard->NoteLogin(req.remote_addr);
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (verdict == RequestGuard::Verdict::Unauthorized) {
      if (!facts.authorization.empty()) {
        int failures = guard->NoteFailedLogin(req.remote_addr);
        WebLog("web server: wrong user name or password from " + req.remote_addr + " (" + std::to_string(failures) +
               (failures == 1 ? " time)" : " times in a row)"));
        std::this_thread::sleep_for(RequestGuard::Penalty(failures));
      }
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"web\", charset=\"UTF-8\"");
    } else {
      res.status = 403;
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) { AddSecurityHeaders(res); });
  server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res, ""); });
  server.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    std::string posted;
    bool tooLarge = false;
    bool whole = reader([&](const char* data, size_t length) {
      if (posted.size() + length > kMaxBodyBytes) {
        tooLarge = true;
        return false;
      }
      posted.append(data, length);
      return true;
    });
    if (tooLarge || !whole) {
      res.status = 413;  // or a body that never arrived whole
      res.set_header("Connection", "close");
      return;
    }
    Serve(req, res, posted);
  });
}

std::optional<std::string> WebServer::Impl::HomeFor(const std::string& path) {
  std::shared_lock lock(tablesLock);
  if (homePage.empty()) return std::nullopt;
  if (path == "/") return homePage;
  for (const auto& f : folders) {
    auto rest = StaticFolder::Below(f.Prefix(), path);
    if (rest && rest->empty()) return homePage;
  }
  return std::nullopt;
}

std::optional<TagHandler> WebServer::Impl::FindTag(const std::string& path) {
  std::shared_lock lock(tablesLock);
  for (const auto& table : tagTables) {
    auto rest = StaticFolder::Below(table.prefix, path);
    if (!rest || rest->empty() || rest->find('/') != std::string::npos) continue;
    for (const auto& tag : table.tags)
      if (strcasecmp(tag.name.c_str(), rest->c_str()) == 0) return tag.handler;
  }
  return std::nullopt;
}

void WebServer::Impl::Serve(const httplib::Request& req, httplib::Response& res, const std::string& posted) {
  try {
    if (auto handler = FindTag(req.path)) {
      TagRequest tr{req.method, RawQuery(req.target), posted};
      std::string answer;
      TagWriter writer(answer);
      if (*handler) (*handler)(tr, writer);
      res.status = 200;
      // Plain text: pages read it, and no other site can run it as a script.
      res.set_content(answer, "text/plain; charset=utf-8");
      res.set_header("Cache-Control", "no-cache");
      return;
    }
    if (req.method == "GET" || req.method == "HEAD") {
      if (auto home = HomeFor(req.path)) {
        res.set_redirect(*home);
        return;
      }
      ServeFile(req, res);
      return;
    }
    res.status = 404;
  } catch (...) {
    // A handler's failure ends only its own request.
    res = httplib::Response();
    res.status = 500;
  }
}

void WebServer::Impl::ServeFile(const httplib::Request& req, httplib::Response& res) {
  std::optional<StaticFolder> match;
  std::string relative;
  {
    std::shared_lock lock(tablesLock);
    for (const auto& f : folders) {
      if (auto rest = StaticFolder::Below(f.Prefix(), req.path)) {
        match = f;
        relative = *rest;
        break;
      }
    }
  }
  std::optional<std::string> file;
  if (match) file = match->Resolve(relative);
  if (!file) {
    res.status = 404;
    return;
  }

  FileRequest fr;
  fr.response = &res;
  fr.file = *file;
  if (match->Extension()) {
    std::string query = RawQuery(req.target);
    ExtensionControlBlock ecb;
    ecb.ConnID = &fr;
    ecb.lpszMethod = req.method.c_str();
    ecb.lpszQueryString = query.c_str();
    ecb.lpszPathInfo = req.path.c_str();
    ecb.lpszPathTranslated = fr.file.c_str();
    ecb.ServerSupportFunction = &ServerSupport;
    match->Extension()(&ecb);
  } else {
    fr.fileAsked = true;
  }
  res.status = 200;
  if (fr.fileAsked && !ReadWholeFile(fr.file, res.body)) {
    res = httplib::Response();
    res.status = 404;
  }
}

WebServer::WebServer() : m_pImpl(std::make_unique<Impl>()) { m_pImpl->Install(); }

WebServer::~WebServer() { Shutdown(); }

bool WebServer::Start(const WebSettings& settings) {
  std::lock_guard life(m_pImpl->lifeLock);
  if (m_pImpl->started) return false;
  httplib::Server& server = m_pImpl->server;
  server.new_task_queue = [] { return new ConnectionPool(kMaxConnections); };
  server.set_tcp_nodelay(true);  // accepted connections inherit it: no wait for delayed ACKs
  server.set_read_timeout(kIoTimeoutSeconds, 0);
  server.set_write_timeout(kIoTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kIoTimeoutSeconds);
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_payload_max_length(kMaxBodyBytes);
  // Address reuse for a quick restart, but never a port shared with a second server.
  server.set_socket_options([impl = m_pImpl.get()](int fd) {
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl->listenFd = fd;
  });
  int port = settings.port;
  errno = 0;
  bool bound = port == 0 ? (port = server.bind_to_any_port(settings.bindAddress)) > 0
                         : server.bind_to_port(settings.bindAddress, port);
  if (!bound) {
    int error = errno;
    WebLog("web server: cannot listen on " + settings.bindAddress + ":" + std::to_string(settings.port) +
           (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
    return false;
  }
  // The library listens with a short queue; a second listen only lengthens it.
  if (m_pImpl->listenFd >= 0) listen(m_pImpl->listenFd, kListenBacklog);
  if (!RequestGuard::IsLoopback(settings.bindAddress) && settings.bindAddress != "localhost")
    WebLog("web server: listening on " + settings.bindAddress + ":" + std::to_string(port) +
           ", which other machines can reach; serve it through a TLS reverse proxy");
  m_pImpl->guard = std::make_unique<RequestGuard>(settings, port);
  m_pImpl->port = port;
  m_pImpl->started = true;
  m_pImpl->listener = std::thread([impl = m_pImpl.get()] {
    impl->server.listen_after_bind();
    impl->listenerDone = true;
  });
  return true;
}

int WebServer::Port() const { return m_pImpl->port; }

void WebServer::RegisterStaticFolder(const std::string& prefix, const std::string& folder, ExtensionProc extension) {
  std::unique_lock lock(m_pImpl->tablesLock);
  m_pImpl->folders.emplace_back(prefix, folder, std::move(extension));
}

void WebServer::SetHomePage(const std::string& path) {
  std::unique_lock lock(m_pImpl->tablesLock);
  if (m_pImpl->homePage.empty()) m_pImpl->homePage = path;
}

void WebServer::ExportTags(const std::string& prefix, std::vector<RequestTag> tags) {
  std::unique_lock lock(m_pImpl->tablesLock);
  m_pImpl->tagTables.push_back(TagTable{prefix, std::move(tags)});
}

void WebServer::WaitForShutdown() {
  std::unique_lock lock(m_pImpl->shutdownLock);
  m_pImpl->shutdownSignal.wait(lock, [this] { return m_pImpl->shutdownSignalled; });
}

void WebServer::SignalShutdown() {
  {
    std::lock_guard lock(m_pImpl->shutdownLock);
    m_pImpl->shutdownSignalled = true;
  }
  m_pImpl->shutdownSignal.notify_all();
}

void WebServer::Shutdown() {
  std::lock_guard life(m_pImpl->lifeLock);
  if (!m_pImpl->started || m_pImpl->stopped) return;
  m_pImpl->stopped = true;
  // The library ignores a stop that comes before its listening loop runs, and must be
  // stopped only once, so wait for the loop to be up first.
  while (!m_pImpl->server.is_running() && !m_pImpl->listenerDone)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!m_pImpl->listenerDone) m_pImpl->server.stop();
  if (m_pImpl->listener.joinable()) m_pImpl->listener.join();
}

}  // namespace platform::web

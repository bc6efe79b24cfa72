#include "platform/web/web_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/web/connection_pool.h"
#include "platform/web/request_guard.h"
#include "platform/web/static_folder.h"
#include "platform/web/web_log.h"

namespace platform::web {

namespace {

using Clock = std::chrono::steady_clock;

// A request body larger than this is refused (413), whatever the method: the pages post
// small forms only.
constexpr size_t kMaxBodyBytes = 1024 * 1024;
// Connections open at once; further ones are closed as they arrive. Lowered to what the
// process may open.
constexpr unsigned kMaxConnections = 8000;
// Connections open at once from one client address (the configured reverse proxy excepted).
constexpr unsigned kMaxConnectionsPerAddress = 32;
// Near the ceiling, connections waiting for a request are closed first.
constexpr unsigned kCrowdedConnections = kMaxConnections * 9 / 10;
// Connections the kernel holds for us before they are accepted.
constexpr int kListenBacklog = 1024;
// A connection without any traffic for this long is closed (an idle kept-alive one, a
// silent client, a reader that stopped reading its answer).
constexpr unsigned kIdleSeconds = 5;
// The whole request head (request line and header lines) must arrive within this time.
constexpr auto kHeadTime = std::chrono::seconds(10);
// How often the serving thread looks for heads over their time.
constexpr int kSweepMs = 250;
// Threads that run handlers at once: a handler waiting on a busy device holds only its own.
constexpr size_t kHandlerThreads = 64;

const char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; "
    "form-action 'self'; frame-ancestors 'none'";

struct TagTable {
  std::string prefix;
  std::vector<RequestTag> tags;
};

// One answer as the handlers build it; the serving thread turns it into the library's.
struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool close = false;

  void Set(const std::string& name, const std::string& value) {
    for (auto& h : headers)
      if (strcasecmp(h.first.c_str(), name.c_str()) == 0) {
        h.second = value;
        return;
      }
    headers.emplace_back(name, value);
  }
  bool Has(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
  }
};

// One open connection; made and dropped on the serving thread, which alone reads it.
struct Connection {
  MHD_Connection* handle = nullptr;
  std::string address;
  bool inHead = true;       // waiting for (the rest of) a request head
  Clock::time_point since;  // when that wait began
  bool cut = false;         // its time-out was shortened to close it
};

// One request; made when its request line arrives, dropped when it is completed. A handler
// thread fills `answer` while the connection is suspended, then sets `answered`.
struct Request {
  std::string target;  // as sent: path and query, still encoded
  std::string method;
  std::string path;    // decoded
  std::string body;
  bool bodyTooLarge = false;
  bool expectsBody = false;
  bool dispatched = false;
  std::atomic<bool> answered{false};
  Answer answer;
  RequestGuard::Facts facts;
};

std::string RawQuery(const std::string& target) {
  size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target, percent escapes decoded ("+" stays).
std::string DecodedPath(const std::string& target) {
  const std::string raw = target.substr(0, target.find('?'));
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 &&
        HexDigit(raw[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2]));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

std::string NumericAddress(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return "";
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return host;
}

socklen_t AddressLength(const sockaddr* address) {
  return address != nullptr && address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

std::string Header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value != nullptr ? value : "";
}

void AddHeaderLines(Answer& answer, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string name = line.substr(0, colon);
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    answer.Set(name, line.substr(v));
  }
}

// What the server-support function works on during one extension call.
struct FileRequest {
  Answer* answer = nullptr;
  std::string file;
  bool fileAsked = false;
};

int ServerSupport(void* connId, uint32_t request, void* buffer, uint32_t* /*size*/, void* data) {
  auto* fr = static_cast<FileRequest*>(connId);
  if (fr == nullptr) return 0;
  if (request == kSendHeaderLine) {
    if (buffer == nullptr) return 0;
    AddHeaderLines(*fr->answer, static_cast<const char*>(buffer));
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

// A listening socket on address:port, the port never shared with another listener; -1 with
// errno set when there is none.
int ListenOn(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  int fd = -1;
  int error = 0;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // Address reuse for a quick restart; Linux still refuses a port another socket listens on.
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, kListenBacklog) != 0) {
      error = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) errno = error;
  return fd;
}

int BoundPort(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
}

// Connections the process can hold: raises its own limit of open files as far as allowed.
unsigned ConnectionCeiling() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1000;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  // Room for the process's own files (databases, logs, SNMP sockets).
  rlim_t room = files.rlim_cur > 512 ? files.rlim_cur - 256 : files.rlim_cur / 2;
  return static_cast<unsigned>(std::min<rlim_t>(room, kMaxConnections));
}

}  // namespace

struct WebServer::Impl {
  MHD_Daemon* daemon = nullptr;
  std::thread serving;
  std::atomic<bool> stopServing{false};
  int wakeFd = -1;  // written to wake the serving thread (a resumed connection, the stop)
  int waitFd = -1;  // the serving thread waits here on the library's sockets and wakeFd
  std::unique_ptr<ConnectionPool> handlers;
  std::unique_ptr<RequestGuard> guard;
  int port = 0;
  unsigned ceiling = kMaxConnections;
  std::string reverseProxy;
  std::string homePage;  // guarded by tablesLock
  bool started = false;
  bool stopped = false;
  std::mutex lifeLock;

  std::shared_mutex tablesLock;
  std::vector<StaticFolder> folders;
  std::vector<TagTable> tagTables;

  std::mutex shutdownLock;
  std::condition_variable shutdownSignal;
  bool shutdownSignalled = false;

  // The serving thread's own.
  std::unordered_map<std::string, unsigned> perAddress;
  std::unordered_map<MHD_Connection*, std::unique_ptr<Connection>> connections;

  // The library's calls, all on the serving thread.
  static MHD_Result AcceptPolicy(void* cls, const sockaddr* address, socklen_t length);
  static void NotifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                               MHD_ConnectionNotificationCode code);
  static void* RequestLine(void* cls, const char* uri, MHD_Connection* connection);
  static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                           const char* version, const char* uploadData, size_t* uploadDataSize, void** requestContext);
  static void Completed(void* cls, MHD_Connection* connection, void** requestContext,
                        MHD_RequestTerminationCode code);

  void ServeLoop();
  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
  }
  void Sweep();
  MHD_Result Queue(MHD_Connection* connection, Request& request, const Answer& answer);
  // On a handler thread: the guard's verdict, then the tag, the home page or the file.
  void Handle(Request& request);
  void Serve(Request& request, Answer& answer);
  std::optional<TagHandler> FindTag(const std::string& path);
  std::optional<std::string> HomeFor(const std::string& path);
  void ServeFile(Request& request, Answer& answer);
};

MHD_Result WebServer::Impl::AcceptPolicy(void* cls, const sockaddr* address, socklen_t length) {
  auto* impl = static_cast<Impl*>(cls);
  const std::string peer = NumericAddress(address, length);
  if (!impl->reverseProxy.empty() && peer == impl->reverseProxy) return MHD_YES;
  auto it = impl->perAddress.find(peer);
  return it != impl->perAddress.end() && it->second >= kMaxConnectionsPerAddress ? MHD_NO : MHD_YES;
}

void WebServer::Impl::NotifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                                       MHD_ConnectionNotificationCode code) {
  auto* impl = static_cast<Impl*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto record = std::make_unique<Connection>();
    record->handle = connection;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const sockaddr* address = info != nullptr ? info->client_addr : nullptr;
    record->address = NumericAddress(address, AddressLength(address));
    record->since = Clock::now();
    ++impl->perAddress[record->address];
    *socketContext = record.get();
    impl->connections[connection] = std::move(record);
    return;
  }
  auto it = impl->connections.find(connection);
  if (it == impl->connections.end()) return;
  auto count = impl->perAddress.find(it->second->address);
  if (count != impl->perAddress.end() && --count->second == 0) impl->perAddress.erase(count);
  impl->connections.erase(it);
  *socketContext = nullptr;
}

void* WebServer::Impl::RequestLine(void*, const char* uri, MHD_Connection*) {
  auto* request = new Request;
  request->target = uri != nullptr ? uri : "";
  return request;
}

void WebServer::Impl::Completed(void* cls, MHD_Connection* connection, void** requestContext,
                                MHD_RequestTerminationCode) {
  auto* impl = static_cast<Impl*>(cls);
  delete static_cast<Request*>(*requestContext);
  *requestContext = nullptr;
  auto it = impl->connections.find(connection);
  if (it != impl->connections.end()) {
    // Kept alive: the wait for the next head begins.
    it->second->inHead = true;
    it->second->since = Clock::now();
  }
}

MHD_Result WebServer::Impl::Queue(MHD_Connection* connection, Request& request, const Answer& answer) {
  MHD_Response* response =
      MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  // What every answer carries: no type guessing, no framing, scripts only from this
  // server's files (no inline code, no code built from text). Styles may be set inline.
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  MHD_add_response_header(response, "Content-Security-Policy", kContentSecurityPolicy);
  // Nothing is guessed from a body whose type nobody named.
  if (!answer.Has("Content-Type") && !answer.body.empty())
    MHD_add_response_header(response, "Content-Type", "application/octet-stream");
  if (answer.close) MHD_add_response_header(response, "Connection", "close");
  (void)request;
  MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result WebServer::Impl::Access(void* cls, MHD_Connection* connection, const char*, const char* method,
                                   const char*, const char* uploadData, size_t* uploadDataSize,
                                   void** requestContext) {
  auto* impl = static_cast<Impl*>(cls);
  auto* request = static_cast<Request*>(*requestContext);
  if (request == nullptr) return MHD_NO;
  if (request->method.empty()) {
    // The head is complete: from here the connection's time is the request's.
    auto it = impl->connections.find(connection);
    if (it != impl->connections.end()) it->second->inHead = false;
    request->method = method != nullptr ? method : "";
    request->path = DecodedPath(request->target);
    const std::string length = Header(connection, "Content-Length");
    const bool chunked = !Header(connection, "Transfer-Encoding").empty();
    const unsigned long long announced = std::strtoull(length.c_str(), nullptr, 10);
    // Only forms are read, and only up to the bound: a longer announced body, or a body
    // with any other method, is refused before a byte of it is read, and the connection
    // closed rather than its bytes taken for the next request.
    if (announced > kMaxBodyBytes || (request->method != "POST" && (announced > 0 || chunked))) {
      Answer refused;
      refused.status = 413;
      refused.close = true;
      return impl->Queue(connection, *request, refused);
    }
    RequestGuard::Facts& facts = request->facts;
    facts.peerAddress = it != impl->connections.end() ? it->second->address : "";
    facts.method = request->method;
    facts.authorization = Header(connection, "Authorization");
    facts.host = Header(connection, "Host");
    facts.origin = Header(connection, "Origin");
    facts.referer = Header(connection, "Referer");
    facts.fetchSite = Header(connection, "Sec-Fetch-Site");
    facts.forwardedFor = Header(connection, "X-Forwarded-For");
    facts.pageNavigation = (request->method == "GET" || request->method == "HEAD") &&
                           Header(connection, "Sec-Fetch-Mode") == "navigate" &&
                           Header(connection, "Sec-Fetch-Dest") == "document" && !impl->FindTag(request->path);
    request->expectsBody = announced > 0 || chunked;
    // The body, if any, comes in the next calls; the last one (nothing uploaded) finds the
    // request whole, and only an answer to a whole request lets the connection be kept.
    return MHD_YES;
  }
  if (*uploadDataSize > 0 && request->expectsBody) {
    if (!request->bodyTooLarge) {
      if (request->body.size() + *uploadDataSize > kMaxBodyBytes) {
        request->bodyTooLarge = true;  // a chunked body cut at the bound
        request->body.clear();
      } else {
        request->body.append(uploadData, *uploadDataSize);
      }
    }
    *uploadDataSize = 0;
    if (request->bodyTooLarge) {
      Answer refused;
      refused.status = 413;
      refused.close = true;
      // Refused at once where the library allows; else the connection is dropped.
      return impl->Queue(connection, *request, refused);
    }
    return MHD_YES;
  }
  if (!request->dispatched) {
    request->dispatched = true;
    MHD_suspend_connection(connection);
    impl->handlers->enqueue([impl, request, connection] {
      impl->Handle(*request);
      request->answered.store(true, std::memory_order_release);
      MHD_resume_connection(connection);
      impl->Wake();
    });
    return MHD_YES;
  }
  if (!request->answered.load(std::memory_order_acquire)) return MHD_YES;
  return impl->Queue(connection, *request, request->answer);
}

void WebServer::Impl::Handle(Request& request) {
  Answer& answer = request.answer;
  try {
    auto verdict = guard->Check(request.facts);
    if (verdict == RequestGuard::Verdict::Unauthorized) {
      answer.status = 401;
      answer.Set("WWW-Authenticate", "Basic realm=\"web\", charset=\"UTF-8\"");
      return;
    }
    if (verdict == RequestGuard::Verdict::Forbidden) {
      answer.status = 403;
      return;
    }
    Serve(request, answer);
  } catch (...) {
    // A handler's failure ends only its own request.
    answer = Answer();
    answer.status = 500;
  }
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

void WebServer::Impl::Serve(Request& request, Answer& answer) {
  const bool get = request.method == "GET" || request.method == "HEAD";
  if (!get && request.method != "POST") {
    answer.status = 405;
    answer.Set("Allow", "GET, HEAD, POST");
    return;
  }
  if (auto handler = FindTag(request.path)) {
    TagRequest tr{request.method, RawQuery(request.target), request.body};
    std::string text;
    TagWriter writer(text);
    if (*handler) (*handler)(tr, writer);
    answer.status = 200;
    answer.body = std::move(text);
    // Plain text: pages read it, and no other site can run it as a script.
    answer.Set("Content-Type", "text/plain; charset=utf-8");
    answer.Set("Cache-Control", "no-cache");
    return;
  }
  if (get) {
    if (auto home = HomeFor(request.path)) {
      answer.status = 302;
      answer.Set("Location", *home);
      return;
    }
    ServeFile(request, answer);
    return;
  }
  answer.status = 404;
}

void WebServer::Impl::ServeFile(Request& request, Answer& answer) {
  std::optional<StaticFolder> match;
  std::string relative;
  {
    std::shared_lock lock(tablesLock);
    for (const auto& f : folders) {
      if (auto rest = StaticFolder::Below(f.Prefix(), request.path)) {
        match = f;
        relative = *rest;
        break;
      }
    }
  }
  std::optional<std::string> file;
  if (match) file = match->Resolve(relative);
  if (!file) {
    answer.status = 404;
    return;
  }

  FileRequest fr;
  fr.answer = &answer;
  fr.file = *file;
  if (match->Extension()) {
    std::string query = RawQuery(request.target);
    ExtensionControlBlock ecb;
    ecb.ConnID = &fr;
    ecb.lpszMethod = request.method.c_str();
    ecb.lpszQueryString = query.c_str();
    ecb.lpszPathInfo = request.path.c_str();
    ecb.lpszPathTranslated = fr.file.c_str();
    ecb.ServerSupportFunction = &ServerSupport;
    match->Extension()(&ecb);
  } else {
    fr.fileAsked = true;
  }
  answer.status = 200;
  if (fr.fileAsked && !ReadWholeFile(fr.file, answer.body)) {
    answer = Answer();
    answer.status = 404;
  }
}

void WebServer::Impl::Sweep() {
  const auto now = Clock::now();
  const bool crowded = connections.size() >= std::min(kCrowdedConnections, ceiling * 9 / 10);
  for (auto& [handle, c] : connections) {
    if (c->cut || !c->inHead) continue;
    // A head over its time, or near the ceiling any connection waiting for one: the
    // library closes it at its next silent second.
    if (now - c->since > kHeadTime || (crowded && now - c->since > std::chrono::seconds(1))) {
      MHD_set_connection_option(handle, MHD_CONNECTION_OPTION_TIMEOUT, 1u);
      c->cut = true;
    }
  }
}

void WebServer::Impl::ServeLoop() {
  auto nextSweep = Clock::now();
  epoll_event events[2];
  while (!stopServing.load()) {
    MHD_UNSIGNED_LONG_LONG libraryMs = 0;
    int waitMs = kSweepMs;
    if (MHD_get_timeout(daemon, &libraryMs) == MHD_YES) waitMs = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(libraryMs, kSweepMs));
    int n = epoll_wait(waitFd, events, 2, waitMs);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wakeFd) {
        uint64_t count;
        [[maybe_unused]] ssize_t r = read(wakeFd, &count, sizeof count);
      }
    }
    // The library handles its ready sockets, its time-outs and the resumed connections.
    MHD_run(daemon);
    if (Clock::now() >= nextSweep) {
      Sweep();
      nextSweep = Clock::now() + std::chrono::milliseconds(kSweepMs);
    }
  }
}

WebServer::WebServer() : m_pImpl(std::make_unique<Impl>()) {}

WebServer::~WebServer() { Shutdown(); }

bool WebServer::Start(const WebSettings& settings) {
  std::lock_guard life(m_pImpl->lifeLock);
  if (m_pImpl->started) return false;
  errno = 0;
  int listenFd = ListenOn(settings.bindAddress, settings.port);
  if (listenFd < 0) {
    int error = errno;
    WebLog("web server: cannot listen on " + settings.bindAddress + ":" + std::to_string(settings.port) +
           (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
    return false;
  }
  const int port = BoundPort(listenFd);
  Impl* impl = m_pImpl.get();
  impl->ceiling = ConnectionCeiling();
  impl->reverseProxy = settings.reverseProxy;
  impl->guard = std::make_unique<RequestGuard>(settings, port);
  impl->handlers = std::make_unique<ConnectionPool>(kHandlerThreads);
  impl->daemon = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, &Impl::AcceptPolicy, impl, &Impl::Access,
      impl, MHD_OPTION_LISTEN_SOCKET, listenFd, MHD_OPTION_CONNECTION_LIMIT, impl->ceiling,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_CONNECTION, &Impl::NotifyConnection, impl,
      MHD_OPTION_URI_LOG_CALLBACK, &Impl::RequestLine, impl, MHD_OPTION_NOTIFY_COMPLETED, &Impl::Completed, impl,
      MHD_OPTION_END);
  if (impl->daemon == nullptr) {
    close(listenFd);
    impl->handlers.reset();
    WebLog("web server: cannot serve on " + settings.bindAddress + ":" + std::to_string(port));
    return false;
  }
  const MHD_DaemonInfo* epollInfo = MHD_get_daemon_info(impl->daemon, MHD_DAEMON_INFO_EPOLL_FD);
  impl->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  impl->waitFd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = impl->wakeFd;
  epoll_event library{};
  library.events = EPOLLIN;
  library.data.fd = epollInfo != nullptr ? epollInfo->epoll_fd : -1;
  if (epollInfo == nullptr || impl->wakeFd < 0 || impl->waitFd < 0 ||
      epoll_ctl(impl->waitFd, EPOLL_CTL_ADD, impl->wakeFd, &wake) != 0 ||
      epoll_ctl(impl->waitFd, EPOLL_CTL_ADD, library.data.fd, &library) != 0) {
    MHD_stop_daemon(impl->daemon);
    impl->daemon = nullptr;
    if (impl->wakeFd >= 0) close(impl->wakeFd);
    if (impl->waitFd >= 0) close(impl->waitFd);
    impl->wakeFd = impl->waitFd = -1;
    impl->handlers.reset();
    WebLog("web server: cannot serve on " + settings.bindAddress + ":" + std::to_string(port));
    return false;
  }
  if (!RequestGuard::IsLoopback(settings.bindAddress) && settings.bindAddress != "localhost")
    WebLog("web server: listening on " + settings.bindAddress + ":" + std::to_string(port) +
           ", which other machines can reach; serve it through a TLS reverse proxy");
  impl->port = port;
  impl->started = true;
  impl->serving = std::thread([impl] { impl->ServeLoop(); });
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
  // No request starts once the serving thread has ended; the handlers still running then
  // end (each resumes its connection) before the library closes every connection.
  m_pImpl->stopServing = true;
  m_pImpl->Wake();
  if (m_pImpl->serving.joinable()) m_pImpl->serving.join();
  m_pImpl->handlers->shutdown();
  MHD_stop_daemon(m_pImpl->daemon);
  m_pImpl->daemon = nullptr;
  close(m_pImpl->wakeFd);
  close(m_pImpl->waitFd);
}

}  // namespace platform::web

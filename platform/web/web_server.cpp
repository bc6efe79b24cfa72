#include "platform/web/web_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

#include "platform/process/process.h"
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
// A connection still counts until its serving thread has seen it closed, which on a busy
// machine may come after the same client's next connection: 20 clients from one address
// reconnecting per request reach about 40.
constexpr unsigned kMaxConnectionsPerAddress = 64;
// Near the ceiling, connections waiting for a request are closed first.
constexpr unsigned kCrowdedConnections = kMaxConnections * 9 / 10;
// Connections the kernel holds for us before they are accepted.
constexpr int kListenBacklog = 1024;
// A connection without any traffic for this long is closed (an idle kept-alive one, a
// silent client, a reader that stopped reading its answer).
constexpr unsigned kIdleSeconds = 5;
// The whole request head (request line and header lines) must arrive within this time.
constexpr auto kHeadTime = std::chrono::seconds(10);
// How often a serving thread looks for heads over their time.
constexpr int kSweepMs = 250;
// Connections taken from the listening socket at one wake of a serving thread; the rest are
// left to the next wake or another serving thread.
constexpr int kAcceptsPerWake = 8;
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

// One open connection; made and dropped on its lane's serving thread, which alone reads it.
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

// A listening socket on address:port, the port never shared with another listener, that
// never blocks (the serving threads take turns at it); -1 with errno set when there is none.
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
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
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
  // One serving thread with its own instance of the library: it takes connections from the
  // shared listening socket (the kernel wakes one idle lane per new connection), reads
  // their requests and writes their answers. Several lanes keep a busy machine from
  // queueing every client behind one thread.
  struct Lane {
    Impl* impl = nullptr;
    MHD_Daemon* daemon = nullptr;
    std::thread serving;
    int wakeFd = -1;  // written to wake the serving thread (a resumed connection, the stop)
    int waitFd = -1;  // the serving thread waits here on the library's sockets, the listening one and wakeFd
    // The serving thread's own.
    std::unordered_map<MHD_Connection*, std::unique_ptr<Connection>> connections;
    bool startedNow = false;  // a connection being added was announced by the library

    void Wake() {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
    }
    void ServeLoop();
    void AcceptNew();
    void Sweep();
  };

  std::vector<std::unique_ptr<Lane>> lanes;
  int listenFd = -1;
  std::atomic<bool> stopServing{false};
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

  // Connections open on every lane and per client address, counted when a lane takes one
  // from the listening socket and until the library has closed it.
  std::mutex addressLock;
  std::unordered_map<std::string, unsigned> perAddress;
  unsigned openConnections = 0;

  // Counts the connection in if its address and the whole server have room for it.
  bool Admit(const std::string& address);
  void Release(const std::string& address);
  bool Crowded();

  // The library's calls, each on the serving thread of the lane it names.
  static void NotifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                               MHD_ConnectionNotificationCode code);
  static void* RequestLine(void* cls, const char* uri, MHD_Connection* connection);
  static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                           const char* version, const char* uploadData, size_t* uploadDataSize, void** requestContext);
  static void Completed(void* cls, MHD_Connection* connection, void** requestContext,
                        MHD_RequestTerminationCode code);

  bool StartLane(Lane& lane);
  void StopLanes();
  MHD_Result Queue(MHD_Connection* connection, Request& request, const Answer& answer);
  // On a handler thread: the guard's verdict, then the tag, the home page or the file.
  void Handle(Request& request);
  void Serve(Request& request, Answer& answer);
  std::optional<TagHandler> FindTag(const std::string& path);
  std::optional<std::string> HomeFor(const std::string& path);
  void ServeFile(Request& request, Answer& answer);
};

bool WebServer::Impl::Admit(const std::string& address) {
  std::lock_guard lock(addressLock);
  if (openConnections >= ceiling) return false;
  const bool proxy = !reverseProxy.empty() && address == reverseProxy;
  unsigned& count = perAddress[address];
  if (!proxy && count >= kMaxConnectionsPerAddress) {
    if (count == 0) perAddress.erase(address);
    return false;
  }
  ++count;
  ++openConnections;
  return true;
}

void WebServer::Impl::Release(const std::string& address) {
  std::lock_guard lock(addressLock);
  auto count = perAddress.find(address);
  if (count != perAddress.end() && --count->second == 0) perAddress.erase(count);
  if (openConnections > 0) --openConnections;
}

bool WebServer::Impl::Crowded() {
  std::lock_guard lock(addressLock);
  return openConnections >= std::min(kCrowdedConnections, ceiling * 9 / 10);
}

void WebServer::Impl::NotifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                                       MHD_ConnectionNotificationCode code) {
  auto* lane = static_cast<Lane*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto record = std::make_unique<Connection>();
    record->handle = connection;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const sockaddr* address = info != nullptr ? info->client_addr : nullptr;
    record->address = NumericAddress(address, AddressLength(address));
    record->since = Clock::now();
    *socketContext = record.get();
    lane->connections[connection] = std::move(record);
    lane->startedNow = true;
    return;
  }
  auto it = lane->connections.find(connection);
  if (it == lane->connections.end()) return;
  lane->impl->Release(it->second->address);
  lane->connections.erase(it);
  *socketContext = nullptr;
}

void* WebServer::Impl::RequestLine(void*, const char* uri, MHD_Connection*) {
  auto* request = new Request;
  request->target = uri != nullptr ? uri : "";
  return request;
}

void WebServer::Impl::Completed(void* cls, MHD_Connection* connection, void** requestContext,
                                MHD_RequestTerminationCode) {
  auto* lane = static_cast<Lane*>(cls);
  delete static_cast<Request*>(*requestContext);
  *requestContext = nullptr;
  auto it = lane->connections.find(connection);
  if (it != lane->connections.end()) {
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
  auto* lane = static_cast<Lane*>(cls);
  Impl* impl = lane->impl;
  auto* request = static_cast<Request*>(*requestContext);
  if (request == nullptr) return MHD_NO;
  if (request->method.empty()) {
    // The head is complete: from here the connection's time is the request's.
    auto it = lane->connections.find(connection);
    if (it != lane->connections.end()) it->second->inHead = false;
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
    facts.peerAddress = it != lane->connections.end() ? it->second->address : "";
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
    impl->handlers->enqueue([lane, request, connection] {
      lane->impl->Handle(*request);
      request->answered.store(true, std::memory_order_release);
      MHD_resume_connection(connection);
      lane->Wake();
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

void WebServer::Impl::Lane::Sweep() {
  const auto now = Clock::now();
  const bool crowded = impl->Crowded();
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

void WebServer::Impl::Lane::AcceptNew() {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(impl->listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none left (another lane took it), or out of descriptors until one closes
    }
    const auto* address = reinterpret_cast<const sockaddr*>(&peer);
    const std::string numeric = NumericAddress(address, length);
    if (!impl->Admit(numeric)) {
      close(fd);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    startedNow = false;
    // The library closes the socket when it cannot take it; what it announced it also ends.
    if (MHD_add_connection(daemon, fd, address, length) != MHD_YES && !startedNow) impl->Release(numeric);
  }
}

void WebServer::Impl::Lane::ServeLoop() {
  auto nextSweep = Clock::now();
  epoll_event events[4];
  while (!impl->stopServing.load()) {
    MHD_UNSIGNED_LONG_LONG libraryMs = 0;
    int waitMs = kSweepMs;
    if (MHD_get_timeout(daemon, &libraryMs) == MHD_YES) waitMs = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(libraryMs, kSweepMs));
    int n = epoll_wait(waitFd, events, 4, waitMs);
    bool incoming = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wakeFd) {
        uint64_t count;
        [[maybe_unused]] ssize_t r = read(wakeFd, &count, sizeof count);
      } else if (events[i].data.fd == impl->listenFd) {
        incoming = true;
      }
    }
    if (incoming && !impl->stopServing.load()) AcceptNew();
    // The library handles its ready sockets, its time-outs and the resumed connections.
    MHD_run(daemon);
    if (Clock::now() >= nextSweep) {
      Sweep();
      nextSweep = Clock::now() + std::chrono::milliseconds(kSweepMs);
    }
  }
}

bool WebServer::Impl::StartLane(Lane& lane) {
  lane.impl = this;
  // Each lane may hold every connection: the ceiling is kept across lanes by Admit.
  lane.daemon = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, &Impl::Access, &lane,
      MHD_OPTION_CONNECTION_LIMIT, ceiling, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_NOTIFY_CONNECTION, &Impl::NotifyConnection, &lane, MHD_OPTION_URI_LOG_CALLBACK, &Impl::RequestLine,
      &lane, MHD_OPTION_NOTIFY_COMPLETED, &Impl::Completed, &lane, MHD_OPTION_END);
  if (lane.daemon == nullptr) return false;
  const MHD_DaemonInfo* epollInfo = MHD_get_daemon_info(lane.daemon, MHD_DAEMON_INFO_EPOLL_FD);
  lane.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  lane.waitFd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = lane.wakeFd;
  epoll_event library{};
  library.events = EPOLLIN;
  library.data.fd = epollInfo != nullptr ? epollInfo->epoll_fd : -1;
  // One lane woken per new connection, not all of them.
  epoll_event listening{};
  listening.events = EPOLLIN | EPOLLEXCLUSIVE;
  listening.data.fd = listenFd;
  return epollInfo != nullptr && lane.wakeFd >= 0 && lane.waitFd >= 0 &&
         epoll_ctl(lane.waitFd, EPOLL_CTL_ADD, lane.wakeFd, &wake) == 0 &&
         epoll_ctl(lane.waitFd, EPOLL_CTL_ADD, library.data.fd, &library) == 0 &&
         epoll_ctl(lane.waitFd, EPOLL_CTL_ADD, listenFd, &listening) == 0;
}

// No request starts once the serving threads have ended; the handlers still running then
// end (each resumes its connection) before the library closes every connection.
void WebServer::Impl::StopLanes() {
  stopServing = true;
  for (auto& lane : lanes) {
    if (lane->wakeFd >= 0) lane->Wake();
  }
  for (auto& lane : lanes) {
    if (lane->serving.joinable()) lane->serving.join();
  }
  if (handlers) handlers->shutdown();
  for (auto& lane : lanes) {
    if (lane->daemon != nullptr) MHD_stop_daemon(lane->daemon);
    if (lane->wakeFd >= 0) close(lane->wakeFd);
    if (lane->waitFd >= 0) close(lane->waitFd);
  }
  lanes.clear();
  if (listenFd >= 0) close(listenFd);
  listenFd = -1;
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
  impl->listenFd = listenFd;
  impl->stopServing = false;
  // Twice the processors: the scheduler shares a busy machine between threads, so a serving
  // thread waiting for its turn holds up only its own lane's connections (measured with 20
  // clients on 2 processors: p99 16-20 ms with 2 lanes, 13-16 ms with 4 or 8, 48-61 ms with 1).
  const unsigned laneCount = std::clamp(2 * platform::process::UsableProcessors(), 4u, 16u);
  bool ready = true;
  for (unsigned i = 0; i < laneCount && ready; ++i) {
    impl->lanes.push_back(std::make_unique<Impl::Lane>());
    ready = impl->StartLane(*impl->lanes.back());
  }
  if (!ready) {
    impl->StopLanes();
    impl->handlers.reset();
    WebLog("web server: cannot serve on " + settings.bindAddress + ":" + std::to_string(port));
    return false;
  }
  if (!RequestGuard::IsLoopback(settings.bindAddress) && settings.bindAddress != "localhost")
    WebLog("web server: listening on " + settings.bindAddress + ":" + std::to_string(port) +
           ", which other machines can reach; serve it through a TLS reverse proxy");
  impl->port = port;
  impl->started = true;
  for (auto& lane : impl->lanes) lane->serving = std::thread([l = lane.get()] { l->ServeLoop(); });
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
  m_pImpl->StopLanes();
}

}  // namespace platform::web

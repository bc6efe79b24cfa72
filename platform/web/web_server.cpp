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
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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
// At the ceiling a newcomer is taken at once and the connection furthest behind its bound
// closed for it; this many may be over the ceiling while those close.
constexpr unsigned kCeilingSlack = 64;
// Places one newcomer frees at most (one for itself, the others for earlier newcomers that
// found no place to free).
constexpr unsigned kPlacesPerNewcomer = 4;
// Connections the kernel holds for us before they are accepted.
constexpr int kListenBacklog = 1024;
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
  bool proxy = false;       // counted under the reverse proxy's cap
  bool waiting = false;     // the client's turn: (the rest of) a request head or body is due
  Clock::rep deadline = 0;  // while waiting: its key in the lane's queues
  Clock::time_point since;  // when the current request's wait began
  size_t bodyBytes = 0;     // of the current request, so far
  bool cut = false;         // closed by us, and no longer counted; the library has yet to notice

  // The whole request must be in by then: its time, and more for each body byte at the
  // minimum rate.
  Clock::time_point Deadline(const WebServer::Limits& limits) const {
    const auto perByte = std::chrono::nanoseconds(1'000'000'000) / std::max<size_t>(limits.minimumRate, 1);
    return since + limits.requestTime + std::chrono::duration_cast<Clock::duration>(perByte * bodyBytes);
  }
};

// Waiting connections by deadline, the one furthest behind first.
using WaitQueue = std::set<std::pair<Clock::rep, Connection*>>;

// One request; made when its request line arrives, dropped when it is completed. A handler
// thread checks its credentials (before a body is read) or fills `answer` while the
// connection is suspended, then sets `answered`.
struct Request {
  enum class Step { Head, Checking, Body, Serving };
  std::string target;  // as sent: path and query, still encoded
  std::string method;
  std::string path;    // decoded
  std::string body;
  Step step = Step::Head;
  bool lineTooLong = false;
  bool bodyTooLarge = false;
  bool expectsBody = false;
  bool checked = false;  // `verdict` holds the guard's word, taken from the head
  RequestGuard::Verdict verdict = RequestGuard::Verdict::Allow;
  Clock::time_point checkStarted;
  std::atomic<bool> answered{false};
  Answer answer;
  RequestGuard::Facts facts;
};

// The header lines that decide how a request is read, each counted over every line.
struct HeadLines {
  unsigned hosts = 0;
  unsigned transferEncodings = 0;
  std::vector<std::string> contentLengths;  // distinct values
  std::string forwardedFor;                 // every X-Forwarded-For line, in order, joined by ", "

  // Repeated lines a client and a proxy could read differently.
  bool Conflicting() const {
    return hosts > 1 || contentLengths.size() > 1 || (transferEncodings > 0 && !contentLengths.empty());
  }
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

MHD_Result CountHeadLine(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* head = static_cast<HeadLines*>(cls);
  if (key == nullptr) return MHD_YES;
  std::string text = value != nullptr ? value : "";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (strcasecmp(key, "Host") == 0) {
    ++head->hosts;
  } else if (strcasecmp(key, "Transfer-Encoding") == 0) {
    ++head->transferEncodings;
  } else if (strcasecmp(key, "Content-Length") == 0) {
    if (std::find(head->contentLengths.begin(), head->contentLengths.end(), text) == head->contentLengths.end())
      head->contentLengths.push_back(text);
  } else if (strcasecmp(key, "X-Forwarded-For") == 0 && !text.empty()) {
    head->forwardedFor += (head->forwardedFor.empty() ? "" : ", ") + text;
  }
  return MHD_YES;
}

HeadLines ReadHeadLines(MHD_Connection* connection) {
  HeadLines head;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHeadLine, &head);
  return head;
}

// The answer to a request the guard refused.
void Refusal(RequestGuard::Verdict verdict, Answer& answer) {
  if (verdict == RequestGuard::Verdict::Unauthorized) {
    answer.status = 401;
    answer.Set("WWW-Authenticate", "Basic realm=\"web\", charset=\"UTF-8\"");
  } else {
    answer.status = 403;
  }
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

// Connections the process can hold, at most `wanted`: raises its own limit of open files as
// far as allowed.
unsigned ConnectionCeiling(unsigned wanted) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1000;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  // Room for the process's own files (databases, logs, SNMP sockets) and for newcomers over
  // the ceiling whose places are being freed.
  rlim_t room = files.rlim_cur > 512 + kCeilingSlack ? files.rlim_cur - 256 - kCeilingSlack : files.rlim_cur / 2;
  return std::max(1u, static_cast<unsigned>(std::min<rlim_t>(room, wanted)));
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
    Connection* startedNow = nullptr;  // the connection being added, once the library announced it
    // Places other lanes asked this one to free (at the ceiling, or the proxy's own cap),
    // when they had no connection of their own to close for a newcomer.
    std::atomic<unsigned> owedPlaces{0};
    std::atomic<unsigned> owedProxyPlaces{0};
    // The earliest deadline of this lane's waiting connections (of all, and of the proxy's)
    // as its serving thread last saw it, for a lane that looks for a place to free.
    static constexpr Clock::rep kNone = std::numeric_limits<Clock::rep>::max();
    std::atomic<Clock::rep> earliest{kNone};
    std::atomic<Clock::rep> earliestProxy{kNone};
    // The serving thread's own: its waiting connections, and those of them of the proxy.
    WaitQueue waiting;
    WaitQueue proxyWaiting;

    void Wake() {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
    }
    void ServeLoop();
    void AcceptNew();
    void Sweep();
    // Puts the connection in the queues or takes it out (also to move it when its deadline
    // changed), and publishes the earliest deadlines.
    void SetWaiting(Connection& c, bool waiting);
    // The waiting connection furthest behind its bound (of the proxy only, when asked),
    // never `spare`, or null.
    Connection* Furthest(bool proxyOnly, const Connection* spare);
    void Cut(Connection& c);
    // A newcomer is over the ceiling or the proxy's cap: frees the place furthest behind on
    // this lane or, when none waits here, asks the lane whose waiting one is furthest behind.
    void MakeRoom(bool proxyOnly, const Connection* newcomer);
    void PayOwedPlaces();
  };

  std::vector<std::unique_ptr<Lane>> lanes;
  int listenFd = -1;
  std::atomic<bool> stopServing{false};
  std::unique_ptr<ConnectionPool> handlers;
  std::unique_ptr<RequestGuard> guard;
  int port = 0;
  const Limits limits;
  unsigned ceiling = 0;       // connections; set at Start
  unsigned proxyCeiling = 0;  // of the reverse proxy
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
  // Places newcomers are having freed (on their own lane or another): counted free from the
  // newcomer's admission on.
  unsigned placesAsked = 0;
  unsigned proxyPlacesAsked = 0;

  enum class Admission { Refused, Admitted, OverCeiling, OverProxyCap };
  // Counts the connection in if its address has room for it; over the ceiling (or the
  // proxy's cap) it is counted in too, and `places` must be freed for it (more than one
  // when earlier newcomers found none to free).
  Admission Admit(const std::string& address, unsigned& places);
  void Release(const std::string& address);
  // Places asked for a newcomer that were freed or given up.
  void Settle(bool proxy, unsigned places);
  bool IsProxy(const std::string& address) const { return !reverseProxy.empty() && address == reverseProxy; }

  explicit Impl(const Limits& l) : limits(l) {}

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

WebServer::Impl::Admission WebServer::Impl::Admit(const std::string& address, unsigned& places) {
  std::lock_guard lock(addressLock);
  const unsigned open = openConnections - std::min(placesAsked + proxyPlacesAsked, openConnections);
  if (open >= ceiling + kCeilingSlack) return Admission::Refused;
  const bool proxy = IsProxy(address);
  unsigned& count = perAddress[address];
  const unsigned own = proxy ? count - std::min(proxyPlacesAsked, count) : count;
  if (proxy ? own >= proxyCeiling + kCeilingSlack : own >= limits.perAddress) {
    if (count == 0) perAddress.erase(address);
    return Admission::Refused;
  }
  const Admission admission = proxy && own >= proxyCeiling ? Admission::OverProxyCap
                              : open >= ceiling            ? Admission::OverCeiling
                                                           : Admission::Admitted;
  places = std::min(kPlacesPerNewcomer, admission == Admission::OverProxyCap ? own + 1 - proxyCeiling
                                        : admission == Admission::OverCeiling ? open + 1 - ceiling
                                                                              : 0u);
  // Counted free from now, so that newcomers meanwhile do not free them again.
  (admission == Admission::OverProxyCap ? proxyPlacesAsked : placesAsked) += places;
  ++count;
  ++openConnections;
  return admission;
}

void WebServer::Impl::Release(const std::string& address) {
  std::lock_guard lock(addressLock);
  auto count = perAddress.find(address);
  if (count != perAddress.end() && --count->second == 0) perAddress.erase(count);
  if (openConnections > 0) --openConnections;
}

void WebServer::Impl::Settle(bool proxy, unsigned places) {
  std::lock_guard lock(addressLock);
  unsigned& asked = proxy ? proxyPlacesAsked : placesAsked;
  asked -= std::min(asked, places);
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
    record->proxy = lane->impl->IsProxy(record->address);
    record->since = Clock::now();
    *socketContext = record.get();
    lane->startedNow = record.get();
    lane->SetWaiting(*record, true);
    lane->connections[connection] = std::move(record);
    return;
  }
  auto it = lane->connections.find(connection);
  if (it == lane->connections.end()) return;
  lane->SetWaiting(*it->second, false);
  if (!it->second->cut) lane->impl->Release(it->second->address);
  lane->connections.erase(it);
  *socketContext = nullptr;
}

void* WebServer::Impl::RequestLine(void* cls, const char* uri, MHD_Connection*) {
  auto* lane = static_cast<Lane*>(cls);
  auto* request = new Request;
  request->target = uri != nullptr ? uri : "";
  if (request->target.size() > lane->impl->limits.requestLine) {
    request->lineTooLong = true;
    request->target.clear();
  }
  return request;
}

void WebServer::Impl::Completed(void* cls, MHD_Connection* connection, void** requestContext,
                                MHD_RequestTerminationCode) {
  auto* lane = static_cast<Lane*>(cls);
  delete static_cast<Request*>(*requestContext);
  *requestContext = nullptr;
  auto it = lane->connections.find(connection);
  if (it != lane->connections.end()) {
    // Kept alive: the wait for the next request begins.
    it->second->since = Clock::now();
    it->second->bodyBytes = 0;
    lane->SetWaiting(*it->second, true);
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
  auto found = lane->connections.find(connection);
  Connection* record = found != lane->connections.end() ? found->second.get() : nullptr;
  // Refused before the body is read, and the connection closed rather than the body's
  // bytes taken for the next request.
  auto refuse = [&](int status, RequestGuard::Verdict verdict = RequestGuard::Verdict::Allow) {
    Answer refused;
    refused.status = status;
    if (verdict != RequestGuard::Verdict::Allow) Refusal(verdict, refused);
    refused.close = true;
    return impl->Queue(connection, *request, refused);
  };
  auto handOver = [&](bool checkOnly) {
    if (record != nullptr) lane->SetWaiting(*record, false);
    request->checkStarted = Clock::now();
    MHD_suspend_connection(connection);
    impl->handlers->enqueue([lane, request, connection, checkOnly] {
      if (checkOnly) {
        request->verdict = lane->impl->guard->Check(request->facts);
        request->checked = true;
      } else {
        lane->impl->Handle(*request);
      }
      request->answered.store(true, std::memory_order_release);
      MHD_resume_connection(connection);
      lane->Wake();
    });
    return MHD_YES;
  };

  switch (request->step) {
    case Request::Step::Head: {
      // The head is complete.
      request->method = method != nullptr ? method : "";
      request->path = DecodedPath(request->target);
      if (request->lineTooLong) return refuse(MHD_HTTP_URI_TOO_LONG);
      const HeadLines head = ReadHeadLines(connection);
      if (head.Conflicting()) return refuse(MHD_HTTP_BAD_REQUEST);
      const bool chunked = head.transferEncodings > 0;
      const unsigned long long announced =
          head.contentLengths.empty() ? 0 : std::strtoull(head.contentLengths.front().c_str(), nullptr, 10);
      // Only forms are read, and only up to the bound: a longer announced body, or a body
      // with any other method, is refused before a byte of it is read.
      if (announced > kMaxBodyBytes || (request->method != "POST" && (announced > 0 || chunked)))
        return refuse(MHD_HTTP_CONTENT_TOO_LARGE);
      RequestGuard::Facts& facts = request->facts;
      facts.peerAddress = record != nullptr ? record->address : "";
      facts.method = request->method;
      facts.authorization = Header(connection, "Authorization");
      facts.host = Header(connection, "Host");
      facts.origin = Header(connection, "Origin");
      facts.referer = Header(connection, "Referer");
      facts.fetchSite = Header(connection, "Sec-Fetch-Site");
      facts.forwardedFor = head.forwardedFor;
      facts.pageNavigation = (request->method == "GET" || request->method == "HEAD") &&
                             Header(connection, "Sec-Fetch-Mode") == "navigate" &&
                             Header(connection, "Sec-Fetch-Dest") == "document" && !impl->FindTag(request->path);
      request->expectsBody = announced > 0 || chunked;
      if (request->expectsBody) {
        // The credentials and the request's origin are checked before a byte of the body is
        // taken: here when that takes no password check, else on a handler thread, and the
        // library calls again once the check has resumed the connection.
        if (impl->guard->QuickToCheck(facts)) {
          request->verdict = impl->guard->Check(facts);
          request->checked = true;
          if (request->verdict != RequestGuard::Verdict::Allow) return refuse(0, request->verdict);
          request->step = Request::Step::Body;
          return MHD_YES;
        }
        request->step = Request::Step::Checking;
        return handOver(true);
      }
      // No body: the next call finds the request whole.
      request->step = Request::Step::Body;
      return MHD_YES;
    }
    case Request::Step::Checking: {
      if (!request->answered.load(std::memory_order_acquire)) return MHD_YES;
      request->answered.store(false, std::memory_order_relaxed);
      if (request->verdict != RequestGuard::Verdict::Allow) return refuse(0, request->verdict);
      if (record != nullptr) {
        // The time the check took is not the client's.
        record->since += Clock::now() - request->checkStarted;
        lane->SetWaiting(*record, true);
      }
      request->step = Request::Step::Body;
      return MHD_YES;
    }
    case Request::Step::Body: {
      if (*uploadDataSize > 0) {
        if (request->expectsBody && !request->bodyTooLarge) {
          if (request->body.size() + *uploadDataSize > kMaxBodyBytes) {
            request->bodyTooLarge = true;  // a chunked body cut at the bound
            request->body.clear();
          } else {
            request->body.append(uploadData, *uploadDataSize);
          }
        }
        if (record != nullptr) {
          record->bodyBytes += *uploadDataSize;
          lane->SetWaiting(*record, true);  // each byte buys time
        }
        *uploadDataSize = 0;
        // Refused at once where the library allows; else the connection is dropped.
        if (request->bodyTooLarge) return refuse(MHD_HTTP_CONTENT_TOO_LARGE);
        return MHD_YES;
      }
      // The request is whole; only an answer to a whole request lets the connection be kept.
      request->step = Request::Step::Serving;
      return handOver(false);
    }
    case Request::Step::Serving:
      if (!request->answered.load(std::memory_order_acquire)) return MHD_YES;
      return impl->Queue(connection, *request, request->answer);
  }
  return MHD_NO;
}

void WebServer::Impl::Handle(Request& request) {
  Answer& answer = request.answer;
  try {
    const auto verdict = request.checked ? request.verdict : guard->Check(request.facts);
    if (verdict != RequestGuard::Verdict::Allow) {
      Refusal(verdict, answer);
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

void WebServer::Impl::Lane::SetWaiting(Connection& c, bool waiting) {
  if (c.waiting) {
    this->waiting.erase({c.deadline, &c});
    if (c.proxy) proxyWaiting.erase({c.deadline, &c});
  }
  c.waiting = waiting && !c.cut;  // a cut one only waits for the library to close it
  if (c.waiting) {
    c.deadline = c.Deadline(impl->limits).time_since_epoch().count();
    this->waiting.emplace(c.deadline, &c);
    if (c.proxy) proxyWaiting.emplace(c.deadline, &c);
  }
  earliest.store(this->waiting.empty() ? kNone : this->waiting.begin()->first, std::memory_order_relaxed);
  earliestProxy.store(proxyWaiting.empty() ? kNone : proxyWaiting.begin()->first, std::memory_order_relaxed);
}

void WebServer::Impl::Lane::Cut(Connection& c) {
  // Shut down, not closed: the library sees the end at once, closes the socket itself and
  // announces it, and no descriptor is reused meanwhile.
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c.handle, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info != nullptr) shutdown(info->connect_fd, SHUT_RDWR);
  MHD_set_connection_option(c.handle, MHD_CONNECTION_OPTION_TIMEOUT, 1u);
  SetWaiting(c, false);
  c.cut = true;
  // Its place is free from now: the library closes it in this lane's next turn, within the
  // files kept beside the ceiling.
  impl->Release(c.address);
}

Connection* WebServer::Impl::Lane::Furthest(bool proxyOnly, const Connection* spare) {
  // The one that has waited longest for a request that never came, or whose body is
  // furthest behind the minimum rate.
  const WaitQueue& queue = proxyOnly ? proxyWaiting : waiting;
  auto it = queue.begin();
  if (it != queue.end() && it->second == spare) ++it;
  return it != queue.end() ? it->second : nullptr;
}

void WebServer::Impl::Lane::MakeRoom(bool proxyOnly, const Connection* newcomer) {
  // This lane's own first: it is freed at once, where asking another lane costs a wake-up and
  // a turn of it while more newcomers arrive.
  Connection* own = Furthest(proxyOnly, newcomer);
  if (own != nullptr) {
    Cut(*own);
    impl->Settle(proxyOnly, 1);
    return;
  }
  Lane* other = nullptr;
  Clock::rep otherAt = kNone;
  for (auto& lane : impl->lanes) {
    if (lane.get() == this) continue;
    const Clock::rep at = (proxyOnly ? lane->earliestProxy : lane->earliest).load(std::memory_order_relaxed);
    if (at < otherAt) {
      otherAt = at;
      other = lane.get();
    }
  }
  // None waits anywhere: the newcomer stays over the ceiling until a connection closes.
  if (other == nullptr) {
    impl->Settle(proxyOnly, 1);
    return;
  }
  (proxyOnly ? other->owedProxyPlaces : other->owedPlaces).fetch_add(1, std::memory_order_relaxed);
  other->Wake();
}

void WebServer::Impl::Lane::PayOwedPlaces() {
  for (bool proxyOnly : {false, true}) {
    const unsigned owed = (proxyOnly ? owedProxyPlaces : owedPlaces).exchange(0);
    if (owed == 0) continue;
    for (unsigned n = 0; n < owed; ++n) {
      Connection* furthest = Furthest(proxyOnly, nullptr);
      if (furthest == nullptr) break;  // the rest are given up: gone meanwhile, or busy
      Cut(*furthest);
    }
    impl->Settle(proxyOnly, owed);
  }
}

void WebServer::Impl::Lane::Sweep() {
  // Requests over their time or under the minimum rate, and kept-alive connections that
  // brought no new request in that time.
  const Clock::rep now = Clock::now().time_since_epoch().count();
  while (!waiting.empty() && waiting.begin()->first < now) Cut(*waiting.begin()->second);
  // A summary of refused passwords whose window has passed is written, off this thread.
  if (this == impl->lanes.front().get() && impl->guard->RefusalsDue())
    impl->handlers->enqueue([guard = impl->guard.get()] { guard->FlushRefusals(); });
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
    unsigned places = 0;
    const Admission admission = impl->Admit(numeric, places);
    if (admission == Admission::Refused) {
      close(fd);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    startedNow = nullptr;
    // The library closes the socket when it cannot take it; what it announced it also ends.
    if (MHD_add_connection(daemon, fd, address, length) != MHD_YES) {
      if (startedNow == nullptr) impl->Release(numeric);
      continue;
    }
    for (unsigned p = 0; p < places; ++p) MakeRoom(admission == Admission::OverProxyCap, startedNow);
  }
}

void WebServer::Impl::Lane::ServeLoop() {
  auto nextSweep = Clock::now();
  epoll_event events[4];
  while (!impl->stopServing.load()) {
    MHD_UNSIGNED_LONG_LONG libraryMs = 0;
    const auto sweepMs = static_cast<MHD_UNSIGNED_LONG_LONG>(std::max<long long>(impl->limits.sweep.count(), 1));
    int waitMs = static_cast<int>(sweepMs);
    if (MHD_get_timeout(daemon, &libraryMs) == MHD_YES) waitMs = static_cast<int>(std::min(libraryMs, sweepMs));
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
    PayOwedPlaces();
    // The library handles its ready sockets, its time-outs, the resumed connections and
    // the ones cut.
    MHD_run(daemon);
    if (Clock::now() >= nextSweep) {
      Sweep();
      nextSweep = Clock::now() + impl->limits.sweep;
    }
  }
}

bool WebServer::Impl::StartLane(Lane& lane) {
  lane.impl = this;
  // Each lane may hold every connection: the ceiling is kept across lanes by Admit.
  lane.daemon = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, &Impl::Access, &lane,
      MHD_OPTION_CONNECTION_LIMIT, ceiling + kCeilingSlack, MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds,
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

WebServer::WebServer(Limits limits) : m_pImpl(std::make_unique<Impl>(limits)) {}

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
  impl->ceiling = ConnectionCeiling(impl->limits.connections);
  impl->proxyCeiling = std::max(1u, std::min(impl->limits.proxyConnections, impl->ceiling / 2));
  impl->reverseProxy = RequestGuard::ProxyAddress(settings);
  impl->guard = std::make_unique<RequestGuard>(settings, port, impl->limits.login);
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

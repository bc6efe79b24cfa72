#include "platform/web/web_server.h"

#include <malloc.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <utility>

#include "platform/database/connection.h"
#include "platform/process/process.h"
#include "platform/web/body_buffer.h"
#include "platform/web/connection_pool.h"
#include "platform/web/request_guard.h"
#include "platform/web/serving_lanes.h"
#include "platform/web/static_folder.h"
#include "platform/web/web_log.h"

namespace platform::web {

namespace {

using Clock = std::chrono::steady_clock;

// A request body larger than this is refused (413), whatever the method: the pages post
// small forms, the largest a list of chosen devices (about 20 bytes each), and this leaves
// room for more than ten thousand of them.
constexpr size_t kMaxBodyBytes = 256 * 1024;
// Threads that run handlers at once: a handler waiting on a busy device holds only its own.
constexpr size_t kHandlerThreads = 64;
// At a stop, after the answers under way (WebLimits::answersAtStop), how long the clients of
// the connections closed by the stop may take to read their end before the rest close.
constexpr auto kEndsAtStop = std::chrono::milliseconds(1500);

const char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; "
    "form-action 'self'; frame-ancestors 'none'";

struct TagTable {
  std::string prefix;
  std::vector<RequestTag> tags;
};

// One answer as the handlers build it; the serving thread turns it into the library's. A
// file is answered from its descriptor, owned here until the library takes it.
struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool close = false;
  int file = -1;
  uint64_t fileSize = 0;

  Answer() = default;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  Answer& operator=(Answer&& other) noexcept {
    if (this != &other) {
      CloseFile();
      status = other.status;
      headers = std::move(other.headers);
      body = std::move(other.body);
      close = other.close;
      file = std::exchange(other.file, -1);
      fileSize = other.fileSize;
    }
    return *this;
  }
  ~Answer() { CloseFile(); }
  void CloseFile() {
    if (file >= 0) ::close(file);
    file = -1;
  }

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
// One request; made when its request line arrives, dropped when it is completed. A handler
// thread checks its credentials (before a body is read) or fills `answer` while the
// connection is suspended, then sets `answered`.
struct Request;
bool Dropped(const Request& request);

struct Request {
  enum class Step { Head, Checking, Body, Serving };
  explicit Request(ServingLanes& l) : lanes(l) {}
  ~Request() { lanes.GiveBodyBytes(held); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  // Room for `bytes` more of the body within what all bodies in flight may hold.
  bool Hold(size_t bytes) {
    if (!lanes.TakeBodyBytes(bytes)) return false;
    held += bytes;
    return true;
  }
  void DropBody() {
    body.Drop();
    lanes.GiveBodyBytes(held);
    held = 0;
  }
  ServingLanes& lanes;
  size_t held = 0;     // of the bodies' budget
  std::string target;  // as sent: path and query, still encoded
  std::string method;
  std::string path;    // decoded
  BodyBuffer body;
  size_t bodyBound = 0;  // what its head announced (chunked: the bound of every body)
  Step step = Step::Head;
  bool lineTooLong = false;
  int bodyRefused = 0;  // the status a body cut short is answered
  bool expectsBody = false;
  bool inHand = false;  // its head was read: counted in Impl::inHand until it ends
  bool checked = false;  // `verdict` holds the guard's word, taken from the head
  RequestGuard::Verdict verdict = RequestGuard::Verdict::Allow;
  Clock::time_point checkStarted;
  std::atomic<bool> answered{false};
  // The current hand-over to a handler thread: the handler takes it, or the serving thread
  // drops it (the client gone, the stop's time over) while it still waits, and the handler
  // then touches nothing of the request.
  enum Turn : int { Queued, Running, Dropped };
  std::shared_ptr<std::atomic<int>> turn;
  Answer answer;
  RequestGuard::Facts facts;
};

// Its handler was dropped before it began: the request ends unanswered.
bool Dropped(const Request& request) { return request.turn && request.turn->load() == Request::Dropped; }

// The header lines that decide how a request is read, each counted over every line.
struct HeadLines {
  bool malformed = false;  // a name that is not one token, a value holding a NUL or CR, a line not ended by CR LF
  unsigned hosts = 0;
  unsigned transferEncodings = 0;
  bool chunkedAlone = false;  // the one transfer coding is chunked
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

std::string Header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value != nullptr ? value : "";
}

bool SameText(const char* text, size_t size, const char* name) {
  return size == std::strlen(name) && strncasecmp(text, name, size) == 0;
}

// A name is one token (letters, digits and !#$%&'*+-.^_`|~): a proxy would read
// "Transfer-Encoding\v: chunked" or "Transfer-Encoding : chunked" as a coding this server
// must not overlook.
bool IsToken(const char* text, size_t size) {
  static const char kMarks[] = "!#$%&'*+-.^_`|~";
  if (size == 0) return false;
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && (c == '\0' || std::strchr(kMarks, c) == nullptr)) return false;
  }
  return true;
}

struct HeadLine {
  const char* key;
  size_t keySize;
  const char* value;
  size_t valueSize;
};

MHD_Result CollectHeadLine(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                           size_t valueSize) {
  if (key != nullptr) static_cast<std::vector<HeadLine>*>(cls)->push_back({key, keySize, value, valueSize});
  return MHD_YES;
}

// Whether a line of the head ends in CR LF right where its text does, judged from the head's
// own bytes. The library reads the head in place: each line's CR LF (or a LF alone) becomes
// NULs, the next line starting right after them, and a value is handed over up to its first
// NUL ("Host: 127.0.0.1:8410\0.evil" as the server's own host). So a line ends in CR LF where
// its text is followed by two NULs and then the next line; after the last comes the empty
// line, two bytes more, where the head ends. Anything else between is a LF alone or what a
// NUL hid. Nothing past `headEnd` is read: what lies there is the body, the next request or
// whatever the buffer held before.
bool EndsInCrLf(const char* end, const char* next, const char* headEnd) {
  if (end == nullptr || end + 2 > headEnd || end[0] != '\0' || end[1] != '\0') return false;
  if (next != nullptr) return next == end + 2;
  return end + 4 == headEnd && (end[2] == '\r' || end[2] == '\0') && (end[3] == '\n' || end[3] == '\0');
}

// `method` and `version` point into the head as the library holds it: the first at its start.
HeadLines ReadHeadLines(MHD_Connection* connection, const char* method, const char* version) {
  std::vector<HeadLine> lines;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &CollectHeadLine, &lines);
  HeadLines head;
  const MHD_ConnectionInfo* size = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  const char* headEnd = size != nullptr && method != nullptr ? method + size->header_size : nullptr;
  // The request line's end: its version's.
  if (headEnd == nullptr || version == nullptr ||
      !EndsInCrLf(version + std::strlen(version), lines.empty() ? nullptr : lines.front().key, headEnd))
    head.malformed = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const HeadLine& line = lines[i];
    const char* key = line.key;
    const size_t keySize = line.keySize;
    const char* end = line.value != nullptr ? line.value + line.valueSize : key + keySize;
    if (!IsToken(key, keySize) || !EndsInCrLf(end, i + 1 < lines.size() ? lines[i + 1].key : nullptr, headEnd) ||
        (line.value != nullptr && std::memchr(line.value, '\r', line.valueSize) != nullptr))
      head.malformed = true;
    std::string text = line.value != nullptr ? std::string(line.value, line.valueSize) : std::string();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (SameText(key, keySize, "Host")) {
      ++head.hosts;
    } else if (SameText(key, keySize, "Transfer-Encoding")) {
      ++head.transferEncodings;
      size_t start = text.find_first_not_of(" \t");
      head.chunkedAlone = start != std::string::npos && strcasecmp(text.c_str() + start, "chunked") == 0;
    } else if (SameText(key, keySize, "Content-Length")) {
      if (std::find(head.contentLengths.begin(), head.contentLengths.end(), text) == head.contentLengths.end())
        head.contentLengths.push_back(text);
    } else if (SameText(key, keySize, "X-Forwarded-For") && !text.empty()) {
      head.forwardedFor += (head.forwardedFor.empty() ? "" : ", ") + text;
    }
  }
  return head;
}

// Whether the request line is "method SP target SP HTTP/d.d" and nothing else. The library
// reads more: spaces before the target or after it (the target then ending in one, or holding
// one: it finds the version from the line's end), control characters, a version not in that
// form; a proxy in front would read such a line otherwise. `method` points to the line's start
// in the head as the library holds it, `version` into it; `target` is as sent.
bool RequestLineWellFormed(const char* method, const char* version, const std::string& target) {
  if (method == nullptr || version == nullptr || target.empty()) return false;
  const size_t methodSize = std::strlen(method);
  if (!IsToken(method, methodSize) || version != method + methodSize + 1 + target.size() + 1) return false;
  for (unsigned char c : target)
    if (c <= ' ' || c == 0x7f) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return std::strlen(version) == 8 && std::strncmp(version, "HTTP/", 5) == 0 && digit(version[5]) &&
         version[6] == '.' && digit(version[7]);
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

// How long a client answered 503 for want of descriptors (or a file that would not open)
// should wait before it asks again.
const char kRetryAfterSeconds[] = "2";

// A socket bound to address:port that never blocks (the serving threads take turns at it),
// not yet listening: the port is held from here, and a port another socket listens on is
// refused here, but newcomers are refused by the kernel until the serving threads listen
// (see ServingLanes::Open). -1 with errno set when there is none.
int BindOn(const std::string& address, int port) {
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
    // Bound without address reuse, the port is refused to any other socket while it is held
    // unlistened, another server's start as well. Where only closed connections of an earlier
    // run still hold it (a quick restart), it is bound with reuse, which Linux refuses for a
    // port another socket listens on; reuse is set for the connections at the listen too,
    // so that theirs do not hold up the next start.
    int yes = 1;
    bool bound = bind(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!bound && errno == EADDRINUSE)
      bound = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 && bind(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!bound) {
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

}  // namespace

struct WebServer::Impl : ServingLanes::Requests {
  std::unique_ptr<ServingLanes> lanes;
  std::unique_ptr<ConnectionPool> handlers;
  std::unique_ptr<RequestGuard> guard;
  int port = 0;
  std::string address;  // as bound
  const Limits limits;
  std::string homePage;  // guarded by tablesLock
  bool started = false;
  bool stopped = false;
  std::mutex lifeLock;
  // A summary of refused passwords, or the return of freed memory, is queued on a handler
  // thread: at most one of each at a time, however long the handlers are busy.
  std::atomic<bool> flushQueued{false};
  std::atomic<bool> trimQueued{false};
  // A spell of answers refused 503 because a file or a descriptor could not be had: its
  // first says why on the web log, the first request served after it how many there were.
  std::mutex spellLock;
  std::atomic<bool> inSpell{false};  // set and cleared under spellLock
  unsigned long spellRefused = 0;    // guarded by spellLock

  std::shared_mutex tablesLock;
  std::vector<StaticFolder> folders;
  std::vector<TagTable> tagTables;

  std::mutex shutdownLock;
  std::condition_variable shutdownSignal;
  bool shutdownSignalled = false;

  // At shutdown newcomers are refused, and the requests whose heads were read are answered
  // (their bodies read first) before the connections close.
  std::atomic<bool> stopping{false};
  std::atomic<int> inHand{0};
  std::mutex answeredLock;
  std::condition_variable allAnswered;

  explicit Impl(const Limits& l) : limits(l) {}

  // The lanes' calls, each on the serving thread of the lane it names.
  void* RequestBegins(ServingLanes::Lane& lane, MHD_Connection* connection, const char* uri) override;
  MHD_Result Access(ServingLanes::Lane& lane, MHD_Connection* connection, const char* method, const char* version,
                    const char* uploadData, size_t* uploadDataSize, void** requestContext) override;
  void RequestEnded(void* requestContext) override;
  bool Abandon(void* requestContext) override;
  void Swept() override;

  void StopLanes();
  MHD_Result Queue(MHD_Connection* connection, Request& request, Answer& answer);
  // On a handler thread: the guard's verdict, then the tag, the home page or the file.
  void Handle(Request& request);
  void Serve(Request& request, Answer& answer);
  std::optional<TagHandler> FindTag(const std::string& path);
  std::optional<std::string> HomeFor(const std::string& path);
  void ServeFile(Request& request, Answer& answer);
  // The answer becomes a 503 with Retry-After, for `why` (a spell's first names it on the log).
  void Unavailable(Answer& answer, const std::string& why);
  // A request was served: a spell of refusals is over.
  void Available();
};

void WebServer::Impl::Unavailable(Answer& answer, const std::string& why) {
  answer = Answer();
  answer.status = MHD_HTTP_SERVICE_UNAVAILABLE;
  answer.Set("Retry-After", kRetryAfterSeconds);
  answer.Set("Content-Type", "text/plain; charset=utf-8");
  answer.Set("Cache-Control", "no-store");
  answer.body = "The service cannot answer this now; try again in a few seconds.\n";
  bool first = false;
  {
    std::lock_guard lock(spellLock);
    first = !inSpell;
    inSpell = true;
    ++spellRefused;
  }
  if (first) WebLog("web server: " + why + "; pages and tags are answered 503 (Retry-After) meanwhile");
}

void WebServer::Impl::Available() {
  if (!inSpell.load()) return;
  unsigned long refused = 0;
  {
    std::lock_guard lock(spellLock);
    if (!inSpell) return;
    inSpell = false;
    refused = std::exchange(spellRefused, 0);
  }
  WebLog("web server: serving again after " + std::to_string(refused) +
         (refused == 1 ? " request" : " requests") + " answered 503");
}

void* WebServer::Impl::RequestBegins(ServingLanes::Lane& lane, MHD_Connection*, const char* uri) {
  auto* request = new Request(lane.Lanes());
  request->target = uri != nullptr ? uri : "";
  if (request->target.size() > limits.requestLine) {
    request->lineTooLong = true;
    request->target.clear();
  }
  return request;
}

void WebServer::Impl::RequestEnded(void* requestContext) {
  auto* request = static_cast<Request*>(requestContext);
  if (request != nullptr && request->inHand && inHand.fetch_sub(1) == 1) {
    std::lock_guard lock(answeredLock);
    allAnswered.notify_all();
  }
  delete request;
}

bool WebServer::Impl::Abandon(void* requestContext) {
  auto* request = static_cast<Request*>(requestContext);
  if (request == nullptr || !request->turn) return false;
  int queued = Request::Queued;
  return request->turn->compare_exchange_strong(queued, Request::Dropped);
}

void WebServer::Impl::Swept() {
  if (guard->RefusalsDue() && !flushQueued.exchange(true))
    handlers->enqueue([this] {
      guard->FlushRefusals();
      flushQueued = false;
    });
  // Bodies and connections that ended leave their memory free in the heap, and so do the
  // catalog handles that requests left idle, once closed; handed back, the service's size
  // and open files fall again after a siege.
  const bool idleHandles = platform::database::Connection::IdleHandlesDue();
  if ((idleHandles || lanes->MemoryToReturn()) && !trimQueued.exchange(true))
    handlers->enqueue([this, idleHandles] {
      if (idleHandles) platform::database::Connection::LetIdleHandlesGo();
      malloc_trim(0);
      trimQueued = false;
    });
}

MHD_Result WebServer::Impl::Queue(MHD_Connection* connection, Request& request, Answer& answer) {
  // A file is written from its descriptor a piece at a time, never held whole.
  MHD_Response* response =
      answer.file >= 0 ? MHD_create_response_from_fd64(answer.fileSize, answer.file)
                       : MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                                         MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  if (answer.file >= 0) answer.file = -1;  // the library's now, closed with the response
  for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  // What every answer carries: no type guessing, no framing, scripts only from this
  // server's files (no inline code, no code built from text). Styles may be set inline.
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  MHD_add_response_header(response, "Content-Security-Policy", kContentSecurityPolicy);
  // Nothing is guessed from a body whose type nobody named.
  if (!answer.Has("Content-Type") && (!answer.body.empty() || answer.fileSize > 0))
    MHD_add_response_header(response, "Content-Type", "application/octet-stream");
  // At a stop the connection ends after its answer.
  if (answer.close || stopping.load()) MHD_add_response_header(response, "Connection", "close");
  (void)request;
  MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result WebServer::Impl::Access(ServingLanes::Lane& lane, MHD_Connection* connection, const char* method,
                                   const char* version, const char* uploadData, size_t* uploadDataSize,
                                   void** requestContext) {
  auto* request = static_cast<Request*>(*requestContext);
  if (request == nullptr) return MHD_NO;
  // Refused before the body is read, and the connection closed rather than the body's
  // bytes taken for the next request.
  auto refuse = [&](int status, RequestGuard::Verdict verdict = RequestGuard::Verdict::Allow) {
    Answer refused;
    refused.status = status;
    if (verdict != RequestGuard::Verdict::Allow) Refusal(verdict, refused);
    if (status == MHD_HTTP_SERVICE_UNAVAILABLE) refused.Set("Retry-After", kRetryAfterSeconds);
    refused.close = true;
    if (stopping.load() && status == MHD_HTTP_SERVICE_UNAVAILABLE) lane.RefusedAtStop(connection);
    // The client may be sending its body meanwhile: the answer must not be lost to a reset.
    lane.Linger(connection);
    lane.Answering(connection);
    return Queue(connection, *request, refused);
  };
  auto handOver = [&](bool checkOnly) {
    lane.ClientsTurn(connection, false);
    request->checkStarted = Clock::now();
    MHD_suspend_connection(connection);
    request->turn = std::make_shared<std::atomic<int>>(Request::Queued);
    // By turns among the clients: a crowd's queued requests hold up another client's by one
    // of each of its addresses (the engine's keep-alive client waited 0.9 s at p50 behind
    // 8,000 connections of 160 addresses).
    handlers->enqueue([this, lane = &lane, request, connection, checkOnly, turn = request->turn] {
      int queued = Request::Queued;
      if (!turn->compare_exchange_strong(queued, Request::Running)) return;  // dropped: no longer ours
      if (checkOnly) {
        request->verdict = guard->Check(request->facts);
        request->checked = true;
      } else {
        Handle(*request);
      }
      request->answered.store(true, std::memory_order_release);
      MHD_resume_connection(connection);
      lane->Wake();
    }, guard->ClientAddress(request->facts));
    return MHD_YES;
  };

  switch (request->step) {
    case Request::Step::Head: {
      // The head is complete: from now on a stop waits for the request's answer (counted
      // before the stop is looked at, so that a stop beginning meanwhile sees it).
      if (!request->inHand) {
        request->inHand = true;
        ++inHand;
        lane.HeadRead(connection);
      }
      if (stopping.load()) return refuse(MHD_HTTP_SERVICE_UNAVAILABLE);
      request->method = method != nullptr ? method : "";
      request->path = DecodedPath(request->target);
      if (request->lineTooLong) return refuse(MHD_HTTP_URI_TOO_LONG);
      const HeadLines head = ReadHeadLines(connection, method, version);
      if (head.malformed || head.Conflicting() || !RequestLineWellFormed(method, version, request->target))
        return refuse(MHD_HTTP_BAD_REQUEST);
      // A request of HTTP/1.1 names its host; without it, it is malformed, not forbidden.
      if (head.hosts == 0 && std::strcmp(version, "HTTP/1.1") == 0) return refuse(MHD_HTTP_BAD_REQUEST);
      // Of the transfer codings only chunked alone is read: any other is refused at once,
      // before the connection would wait for a body it cannot tell the end of.
      const bool chunked = head.transferEncodings > 0;
      if (chunked && (head.transferEncodings > 1 || !head.chunkedAlone)) return refuse(MHD_HTTP_NOT_IMPLEMENTED);
      const unsigned long long announced =
          head.contentLengths.empty() ? 0 : std::strtoull(head.contentLengths.front().c_str(), nullptr, 10);
      // Only forms are read, and only up to the bound: a longer announced body, or a body
      // with any other method, is refused before a byte of it is read.
      if (announced > kMaxBodyBytes || (request->method != "POST" && (announced > 0 || chunked)))
        return refuse(MHD_HTTP_CONTENT_TOO_LARGE);
      const ServingLanes::Connection* record = lane.Find(connection);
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
                             Header(connection, "Sec-Fetch-Dest") == "document" && !FindTag(request->path);
      request->expectsBody = announced > 0 || chunked;
      // A body that would pass what the bodies in flight may hold together is refused while
      // it can still be answered; one that passes it while it comes is cut there.
      if (!lane.Lanes().BodyBytesFit(static_cast<size_t>(announced))) return refuse(MHD_HTTP_SERVICE_UNAVAILABLE);
      if (request->expectsBody) {
        request->bodyBound = chunked ? kMaxBodyBytes : static_cast<size_t>(announced);
        lane.BodyAnnounced(connection, request->bodyBound);
        // The credentials and the request's origin are checked before a byte of the body is
        // taken: here when that takes no password check, else on a handler thread, and the
        // library calls again once the check has resumed the connection.
        if (guard->QuickToCheck(facts)) {
          request->verdict = guard->Check(facts);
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
      if (Dropped(*request)) return MHD_NO;
      if (!request->answered.load(std::memory_order_acquire)) return MHD_YES;
      request->answered.store(false, std::memory_order_relaxed);
      if (request->verdict != RequestGuard::Verdict::Allow) return refuse(0, request->verdict);
      // The time the check took is not the client's.
      lane.NotClientsTime(connection, Clock::now() - request->checkStarted);
      lane.ClientsTurn(connection, true);
      request->step = Request::Step::Body;
      return MHD_YES;
    }
    case Request::Step::Body: {
      if (*uploadDataSize > 0) {
        if (request->expectsBody && request->bodyRefused == 0) {
          // A chunked body is cut at the bound, and a body that passes what all bodies in
          // flight may hold is refused for now, its memory given back at once.
          if (request->body.Size() + *uploadDataSize > request->bodyBound) {
            request->bodyRefused = MHD_HTTP_CONTENT_TOO_LARGE;
          } else if (!request->Hold(*uploadDataSize) ||
                     !request->body.Append(uploadData, *uploadDataSize, request->bodyBound)) {
            request->bodyRefused = MHD_HTTP_SERVICE_UNAVAILABLE;
          }
          if (request->bodyRefused != 0) request->DropBody();
        }
        lane.BodyArrived(connection, *uploadDataSize);  // each byte buys time
        *uploadDataSize = 0;
        // The library queues no answer while a body comes: the refusal is written here, and
        // the request ended.
        if (request->bodyRefused != 0) {
          lane.Answer(connection, request->bodyRefused);
          return MHD_NO;
        }
        return MHD_YES;
      }
      // The request is whole; only an answer to a whole request lets the connection be kept.
      request->step = Request::Step::Serving;
      return handOver(false);
    }
    case Request::Step::Serving:
      if (Dropped(*request)) return MHD_NO;
      if (!request->answered.load(std::memory_order_acquire)) return MHD_YES;
      lane.Answering(connection);
      return Queue(connection, *request, request->answer);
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
    // A tag opens catalogs: without a descriptor to open them with, its answer would be an
    // empty list or a missing database, told as if all were well.
    if (platform::process::DescriptorsExhausted()) {
      Unavailable(answer, "the process has no file descriptor left");
      return;
    }
    TagRequest tr{request.method, RawQuery(request.target), request.body.Text()};
    std::string text;
    TagWriter writer(text);
    if (*handler) (*handler)(tr, writer);
    if (writer.IsUnavailable()) {
      Unavailable(answer, "a tag could not open what it needs");
      return;
    }
    Available();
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
  if (!fr.fileAsked) return;
  // Only a file that is not there is missing (404): one that would not open for any other
  // reason (no descriptor left, a failing disk) is there, and is asked again later.
  errno = 0;
  const int fd = open(fr.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == 0) {
      answer = Answer();
      answer.status = 404;
    } else {
      Unavailable(answer, error == EMFILE || error == ENFILE
                              ? std::string("the process has no file descriptor left")
                              : "a page file could not be opened (" + std::string(std::strerror(error)) + ")");
    }
    return;
  }
  Available();
  answer.file = fd;
  answer.fileSize = static_cast<uint64_t>(st.st_size);
}

// No request starts once the serving threads have ended; the handlers still running then
// end (each resumes its connection) before the library closes every connection.
void WebServer::Impl::StopLanes() {
  if (lanes) lanes->StopServing();
  if (handlers) handlers->shutdown();
  if (lanes) lanes->Close();
}

WebServer::WebServer(Limits limits) : m_pImpl(std::make_unique<Impl>(limits)) {}

WebServer::~WebServer() { Shutdown(); }

bool WebServer::Start(const WebSettings& settings) { return StartHeld(settings) && Open(); }

bool WebServer::Open() {
  std::lock_guard life(m_pImpl->lifeLock);
  Impl& impl = *m_pImpl;
  if (!impl.lanes || impl.stopped) return false;
  errno = 0;
  if (impl.lanes->Open()) return true;
  // Another server held the port unlistened at the same time and listens on it first.
  const int error = errno;
  impl.StopLanes();
  impl.lanes.reset();
  impl.handlers.reset();
  impl.started = false;
  WebLog("web server: cannot listen on " + impl.address + ":" + std::to_string(impl.port) +
         (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
  impl.port = 0;
  return false;
}

bool WebServer::StartHeld(const WebSettings& settings) {
  std::lock_guard life(m_pImpl->lifeLock);
  if (m_pImpl->started) return false;
  errno = 0;
  int listenFd = BindOn(settings.bindAddress, settings.port);
  if (listenFd < 0) {
    int error = errno;
    WebLog("web server: cannot listen on " + settings.bindAddress + ":" + std::to_string(settings.port) +
           (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
    return false;
  }
  const int port = BoundPort(listenFd);
  Impl* impl = m_pImpl.get();
  impl->guard = std::make_unique<RequestGuard>(settings, port, impl->limits.login);
  impl->handlers = std::make_unique<ConnectionPool>(kHandlerThreads);
  impl->lanes = std::make_unique<ServingLanes>(impl->limits, *impl);
  // Twice the processors: the scheduler shares a busy machine between threads, so a serving
  // thread waiting for its turn holds up only its own lane's connections (measured with 20
  // clients on 2 processors: p99 16-20 ms with 2 lanes, 13-16 ms with 4 or 8, 48-61 ms with 1).
  const unsigned laneCount = std::clamp(2 * platform::process::UsableProcessors(), 4u, 16u);
  errno = 0;
  if (!impl->lanes->Start(listenFd, RequestGuard::ProxyAddress(settings), laneCount)) {
    const int error = errno;
    impl->StopLanes();
    impl->lanes.reset();
    impl->handlers.reset();
    WebLog("web server: cannot serve on " + settings.bindAddress + ":" + std::to_string(port) +
           (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
    return false;
  }
  if (!RequestGuard::IsLoopback(settings.bindAddress) && settings.bindAddress != "localhost")
    WebLog("web server: listening on " + settings.bindAddress + ":" + std::to_string(port) +
           ", which other machines can reach; serve it through a TLS reverse proxy");
  impl->port = port;
  impl->address = settings.bindAddress;
  impl->started = true;
  return true;
}

WebOccupancy WebServer::Places() const { return m_pImpl->lanes ? m_pImpl->lanes->Places() : WebOccupancy(); }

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
  Impl& impl = *m_pImpl;
  impl.stopping = true;
  impl.lanes->StopListening(impl.limits.answersAtStop);
  {
    std::unique_lock lock(impl.answeredLock);
    impl.allAnswered.wait_for(lock, impl.limits.answersAtStop, [&] { return impl.inHand.load() == 0; });
  }
  // What answers nothing yet is answered 503, and the clients' ends are read before the
  // connections close, so that none is reset.
  impl.lanes->EndUnderWay(kEndsAtStop);
  impl.StopLanes();
  // The refused passwords of a window not yet logged would be lost with the process.
  impl.guard->FlushRefusals(true);
  const ServingLanes::StopCounts done = impl.lanes->AtStop();
  const auto count = [](unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  WebLog("web server: stopped serving port " + std::to_string(impl.port) + ": " +
         count(done.underWay, "request", "requests") + " under way at the stop; " +
         std::to_string(done.answered) + " answered, " + std::to_string(done.cutMidBody) + " cut mid-body, " +
         count(done.closedIdle, "connection", "connections") + " closed idle, " +
         std::to_string(done.refused) + " refused 503 (Retry-After)" +
         (done.left > 0 ? ", " + std::to_string(done.left) + " left by their clients before their answer" : ""));
}

}  // namespace platform::web

#include "platform/web/serving_lanes.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>

namespace platform::web {

namespace {

using Clock = ServingLanes::Clock;

// At the ceiling a newcomer is taken at once and the connection furthest behind its bound
// closed for it; this many may be over the ceiling while those close. Sockets are never
// opened past it: the kernel holds further newcomers until a place is free.
constexpr unsigned kCeilingSlack = 64;
// Descriptors kept for the process's own files (databases, logs, SNMP sockets) beside those
// of the places and their allowance.
constexpr unsigned kOwnFiles = 256;
// The last of those places are kept for sorting newcomers once none can be made: at the bound
// the kernel hands newcomers over in the order they came, so an address's first connection
// would wait behind every one of a crowd's. There a newcomer whose address already holds its
// share is answered 503 at once and closed, and one whose address holds less takes one of
// these places.
constexpr unsigned kSortingPlaces = 16;
// Connections the kernel holds for us before they are accepted: as many as it allows (its
// somaxconn, 4,096 by default). At the ceiling under a siege newcomers come faster than
// places free for a moment, and a queue that overflows drops their SYNs, each dropped one a
// second's wait for its client (1,024 overflowed 593,719 times in a minute of 20,000 clients).
constexpr int kListenBacklog = 65535;
// Connections taken from the listening socket at one wake of a serving thread; the rest are
// left to the next wake or another serving thread.
constexpr int kAcceptsPerWake = 8;
// Bodies and connections that end before their memory is handed back to the system.
constexpr size_t kReturnAfterBytes = 1 << 20;
constexpr unsigned kReturnAfterConnections = 256;
// What the library may hold of one connection (its read buffer, the answer's head): a
// request line of the longest allowed (8 KB) and a head of a page's request fit, and 8,000
// connections that fill theirs hold 128 MB, where the library's own default holds twice that.
constexpr size_t kConnectionMemory = 16 * 1024;
// After accept found no descriptor free, how long the serving threads stop listening unless a
// connection closes first.
constexpr auto kFilesShortRetry = std::chrono::milliseconds(100);

const char k408[] = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
// Closed for a newcomer: the client learns why, and when to come back.
const char k503[] =
    "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 2\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
// A refused connection's socket is read and dropped this long at most after its answer, and
// no more than this (a client still sending then reads nothing), and this many at most
// linger at once (the rest close at once).
constexpr auto kLinger = std::chrono::seconds(1);
constexpr size_t kMostDrained = 8u << 20;
constexpr unsigned kMostLingering = 256;

std::string NumericAddress(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return "";
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return host;
}

socklen_t AddressLength(const sockaddr* address) {
  return address != nullptr && address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Connections the process can hold, at most `wanted`, and the sockets over it (`slack`, of
// which `sorting`): raises its own limit of open files as far as allowed. Every socket that
// may be open fits under the limit with the process's own files beside them (databases,
// logs, SNMP sockets, the lanes' own descriptors): above 576, 256 of them; below, half the
// limit, so that at 64 the services still open their catalogs.
unsigned ConnectionCeiling(unsigned wanted, unsigned& slack, unsigned& sorting, rlim_t& limit) {
  rlimit files{};
  slack = kCeilingSlack;
  sorting = kSortingPlaces;
  limit = 1024;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1000;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  limit = files.rlim_cur;
  if (files.rlim_cur > 512 + kCeilingSlack)
    return static_cast<unsigned>(std::min<rlim_t>(files.rlim_cur - kOwnFiles - kCeilingSlack, wanted));
  const unsigned sockets = std::max<unsigned>(4, static_cast<unsigned>(files.rlim_cur / 2));
  slack = std::clamp(sockets / 4, 2u, kCeilingSlack);
  sorting = std::max(1u, slack / 4);
  return std::max(1u, std::min(sockets - slack, wanted));
}

// Each lane holds four descriptors (its own wait and wake, the library's): under a low limit
// fewer lanes leave them to the process's files.
unsigned LanesFor(rlim_t limit, unsigned wanted) {
  if (limit > 512 + kCeilingSlack) return wanted;
  return std::clamp(static_cast<unsigned>(limit / 128), 1u, wanted);
}

// Makes the process's descriptor table large enough for `highest` now, once. It never
// shrinks, but each time it grows while threads share it the kernel waits a grace period
// (every processor passing a quiescent point), and every thread taking a descriptor waits
// with it. Grown on demand, it doubled from 256 slots to 8,192 in a siege's first second,
// each doubling holding up every serving thread's accept for up to 46 ms, and the
// kernel's queue overflowed meanwhile.
void MakeDescriptorRoom(int anyOpen, unsigned highest) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == 0) return;
  const rlim_t slot = std::min<rlim_t>(highest, files.rlim_cur - 1);
  const int placeholder = fcntl(anyOpen, F_DUPFD_CLOEXEC, static_cast<int>(slot));
  if (placeholder >= 0) close(placeholder);
}

Clock::rep Ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

}  // namespace

ServingLanes::ServingLanes(const WebLimits& limits, Requests& requests) : m_limits(limits), m_requests(requests) {}

ServingLanes::~ServingLanes() {
  StopServing();
  Close();
}

bool ServingLanes::Start(int listenFd, const std::string& reverseProxy, unsigned laneCount) {
  m_listenFd = listenFd;
  m_reverseProxy = reverseProxy;
  rlim_t limit = 0;
  m_ceiling = ConnectionCeiling(m_limits.connections, m_slack, m_sorting, limit);
  laneCount = LanesFor(limit, std::max(1u, laneCount));
  m_proxyCeiling = std::max(1u, std::min(m_limits.proxyConnections, m_ceiling / 2));
  MakeDescriptorRoom(listenFd, m_ceiling + m_slack + kOwnFiles);
  {
    std::lock_guard lock(m_spareLock);
    if (m_spareFd < 0) m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  m_stop = false;
  for (unsigned i = 0; i < laneCount; ++i) {
    m_lanes.push_back(std::make_unique<Lane>(*this));
    if (!m_lanes.back()->StartLibrary()) {
      const int error = errno;  // the caller says why; closing must not lose it
      Close();
      errno = error;
      return false;
    }
  }
  for (auto& lane : m_lanes) lane->m_serving = std::thread([l = lane.get()] { l->ServeLoop(); });
  return true;
}

bool ServingLanes::Open() {
  if (m_open.load()) return true;
  // Listening only now that every serving thread runs: a socket listening from the start
  // queued a crowd's newcomers while the service set up its tags, and overflowed (a crowd of
  // 6,000 waiting at the Tools service's start: 15,218 SYNs dropped in the 7 s after, each a
  // second's wait for its client).
  // The connections it takes inherit address reuse: their ends after a stop do not hold up
  // the next start's bind (see the web server's).
  int yes = 1;
  setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (listen(m_listenFd, kListenBacklog) != 0) return false;
  m_open = true;
  for (auto& lane : m_lanes) lane->Wake();
  return true;
}

void ServingLanes::StopListening(std::chrono::milliseconds answersFor) {
  m_answersForMs.store(answersFor.count());
  if (m_closing.exchange(true)) return;
  for (auto& lane : m_lanes) lane->Wake();
  if (m_listenFd < 0) return;
  // The connections the kernel holds were made, and their clients may have sent their
  // requests: each is answered 503 and closed, where the listening socket's shutdown would
  // reset them. Then it listens no more, and the kernel refuses what comes.
  RefuseQueued(m_listenFd);
  shutdown(m_listenFd, SHUT_RD);
}

void ServingLanes::RefuseQueued(int listenFd) {
  for (;;) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Lane::Refuse(fd);
      m_stopRefused.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if ((errno == EMFILE || errno == ENFILE) && RefuseWithSpare(listenFd)) {
      m_stopRefused.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    return;
  }
}

void ServingLanes::EndUnderWay(std::chrono::milliseconds lingerFor) {
  if (m_ending.exchange(true)) return;
  for (auto& lane : m_lanes) lane->Wake();
  // Each lane answers on its own thread; they end soon after, then the closed connections'
  // ends are read (a client reads its 503 and closes).
  const auto until = Clock::now() + lingerFor;
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  while (m_lanesEnded.load() < m_lanes.size() && !m_stop.load() && Clock::now() < until) pause();
  while ((m_toldOpen.load() > 0 || m_lingerCount.load() > 0) && Clock::now() < until) pause();
}

ServingLanes::StopCounts ServingLanes::AtStop() const {
  StopCounts counts;
  counts.underWay = m_stopUnderWay.load();
  counts.answered = m_stopAnswered.load();
  counts.cutMidBody = m_stopCut.load();
  counts.closedIdle = m_stopIdle.load();
  counts.refused = m_stopRefused.load();
  counts.left = m_stopLeft.load();
  return counts;
}

bool ServingLanes::RefuseWithSpare(int listenFd) {
  // A few calls, rare, and only here: the lock keeps two threads from both giving it up.
  std::lock_guard lock(m_spareLock);
  if (m_spareFd < 0) m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (m_spareFd < 0) return false;
  close(m_spareFd);
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) Lane::Refuse(fd);
  m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd >= 0;
}

void ServingLanes::StopServing() {
  m_stop = true;
  for (auto& lane : m_lanes) lane->Wake();
  for (auto& lane : m_lanes)
    if (lane->m_serving.joinable()) lane->m_serving.join();
}

void ServingLanes::Close() {
  for (auto& lane : m_lanes) {
    // The library closes every connection and ends their requests.
    if (lane->m_daemon != nullptr) MHD_stop_daemon(lane->m_daemon);
    lane->m_daemon = nullptr;
    if (lane->m_wakeFd >= 0) close(lane->m_wakeFd);
    if (lane->m_waitFd >= 0) close(lane->m_waitFd);
    for (auto& [fd, lingering] : lane->m_lingering) {
      close(fd);
      m_lingerCount.fetch_sub(1, std::memory_order_relaxed);
    }
    lane->m_lingering.clear();
  }
  m_lanes.clear();
  if (m_listenFd >= 0) close(m_listenFd);
  m_listenFd = -1;
  std::lock_guard lock(m_spareLock);
  if (m_spareFd >= 0) close(m_spareFd);
  m_spareFd = -1;
}

WebOccupancy ServingLanes::Places() const {
  std::lock_guard lock(m_countLock);
  WebOccupancy o;
  o.ceiling = m_ceiling;
  o.allowance = m_slack;
  o.open = m_all.open + m_reserved;
  o.freeing = m_all.asked + m_all.cutting;
  return o;
}

bool ServingLanes::TakeBodyBytes(size_t bytes) {
  size_t held = m_bodyBytes.load(std::memory_order_relaxed);
  do {
    if (held + bytes > m_limits.bodyBudget) return false;
  } while (!m_bodyBytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

bool ServingLanes::BodyBytesFit(size_t bytes) const {
  return m_bodyBytes.load(std::memory_order_relaxed) + bytes <= m_limits.bodyBudget;
}

void ServingLanes::GiveBodyBytes(size_t bytes) {
  m_bodyBytes.fetch_sub(bytes, std::memory_order_relaxed);
  m_bodyBytesGiven.fetch_add(bytes, std::memory_order_relaxed);
}

bool ServingLanes::MemoryToReturn() {
  if (m_bodyBytesGiven.load(std::memory_order_relaxed) < kReturnAfterBytes &&
      m_closedSince.load(std::memory_order_relaxed) < kReturnAfterConnections)
    return false;
  const Clock::rep now = Ticks(Clock::now());
  const Clock::rep last = m_lastReturn.load(std::memory_order_relaxed);
  if (now - last < std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count()) return false;
  m_lastReturn.store(now, std::memory_order_relaxed);
  m_bodyBytesGiven.store(0, std::memory_order_relaxed);
  m_closedSince.store(0, std::memory_order_relaxed);
  return true;
}

bool ServingLanes::Reserve(bool sorting) {
  std::lock_guard lock(m_countLock);
  if (m_all.open + m_reserved >= m_ceiling + m_slack - (sorting ? 0 : m_sorting)) return false;
  ++m_reserved;
  return true;
}

bool ServingLanes::HasRoom(bool sorting) const {
  std::lock_guard lock(m_countLock);
  return m_all.open + m_reserved < m_ceiling + m_slack - (sorting ? 0 : m_sorting);
}

bool ServingLanes::HoldsItsShare(const std::string& address) const {
  if (IsProxy(address)) return false;
  std::lock_guard lock(m_countLock);
  auto held = m_perAddress.find(address);
  const unsigned count = held != m_perAddress.end() ? held->second : 0;
  const size_t addresses = m_perAddress.size() + (count == 0 ? 1 : 0);
  return static_cast<size_t>(count + 1) * addresses > m_ceiling;
}

void ServingLanes::Unreserve() {
  std::lock_guard lock(m_countLock);
  if (m_reserved > 0) --m_reserved;
}

ServingLanes::Admission ServingLanes::Admit(const std::string& address) {
  std::lock_guard lock(m_countLock);
  const bool proxy = IsProxy(address);
  if (m_reserved > 0) --m_reserved;
  unsigned& count = m_perAddress[address];
  if (proxy ? m_proxy.open >= m_proxyCeiling + m_slack : count >= m_limits.perAddress) {
    if (count == 0) m_perAddress.erase(address);
    return Admission::Refused;
  }
  ++count;
  ++m_all.open;
  if (proxy) ++m_proxy.open;
  return Admission::Admitted;
}

void ServingLanes::Release(const Connection& c) {
  if (c.told) m_toldOpen.fetch_sub(1);
  Released(c.address, c.proxy, c.cut);
}

void ServingLanes::Released(const std::string& address, bool proxy, bool cut) {
  std::lock_guard lock(m_countLock);
  auto count = m_perAddress.find(address);
  if (count != m_perAddress.end() && --count->second == 0) m_perAddress.erase(count);
  for (Count* n : {&m_all, proxy ? &m_proxy : nullptr}) {
    if (n == nullptr) continue;
    if (n->open > 0) --n->open;
    if (cut && n->cutting > 0) --n->cutting;
  }
  m_closedSince.fetch_add(1, std::memory_order_relaxed);
  m_filesShortUntil.store(0, std::memory_order_relaxed);  // a descriptor is free
}

bool ServingLanes::FilesShort() const {
  return Ticks(Clock::now()) < m_filesShortUntil.load(std::memory_order_relaxed);
}

void ServingLanes::Cutting(bool proxy) {
  std::lock_guard lock(m_countLock);
  ++m_all.cutting;
  if (proxy) ++m_proxy.cutting;
}

void ServingLanes::Settle(bool proxy, unsigned owed) {
  std::lock_guard lock(m_countLock);
  for (Count* n : {&m_all, proxy ? &m_proxy : nullptr})
    if (n != nullptr) n->asked -= std::min(n->asked, owed);
}

void ServingLanes::AskForPlaces() {
  // The lanes asked are woken once the counts are unlocked: every lane takes this lock for
  // each connection it accepts or releases.
  std::vector<Lane*> woken;
  {
    std::lock_guard lock(m_countLock);
    AskForPlacesLocked(woken);
  }
  for (Lane* lane : woken) lane->Wake();
}

void ServingLanes::AskForPlacesLocked(std::vector<Lane*>& woken) {
  // The proxy's first: a place freed under its cap is one freed under the ceiling too.
  for (bool proxy : {true, false}) {
    Count& n = proxy ? m_proxy : m_all;
    const unsigned bound = proxy ? m_proxyCeiling : m_ceiling;
    const unsigned kept = n.open - std::min(n.open, n.asked + n.cutting);
    if (kept <= bound) continue;
    unsigned need = kept - bound;
    // The lanes by their worst candidate, across every lane: the connection that owes the
    // most against its bound goes first, wherever it is served.
    std::vector<std::pair<double, Lane*>> order;
    for (auto& lane : m_lanes) {
      const double worst = (proxy ? lane->m_worstProxy : lane->m_worst).load(std::memory_order_relaxed);
      if (worst != Lane::kNone) order.emplace_back(worst, lane.get());
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    auto ask = [&](Lane& lane, unsigned available) {
      std::atomic<unsigned>& owed = proxy ? lane.m_owedProxy : lane.m_owed;
      const unsigned give = std::min(need, available - std::min(available, owed.load(std::memory_order_relaxed)));
      if (give == 0) return;
      owed.fetch_add(give, std::memory_order_relaxed);
      n.asked += give;
      if (proxy) m_all.asked += give;
      need -= give;
      if (std::find(woken.begin(), woken.end(), &lane) == woken.end()) woken.push_back(&lane);
    };
    for (const auto& [worst, lane] : order) {
      if (need == 0) break;
      ask(*lane, (proxy ? lane->m_proxyCandidates : lane->m_candidates).load(std::memory_order_relaxed));
    }
    // Then a lane with a connection that was within its grace when last ranked and is past it
    // now: it ranks again, and gives back what it still cannot free.
    const Clock::rep now = Ticks(Clock::now());
    for (auto& lane : m_lanes) {
      if (need == 0) break;
      if ((proxy ? lane->m_nextOldProxy : lane->m_nextOld).load(std::memory_order_relaxed) <= now) ask(*lane, 1);
    }
  }
}

void ServingLanes::Lane::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
}

ServingLanes::Connection* ServingLanes::Lane::Record(MHD_Connection* connection) {
  auto it = m_connections.find(connection);
  return it != m_connections.end() ? it->second.get() : nullptr;
}

const ServingLanes::Connection* ServingLanes::Lane::Find(MHD_Connection* connection) const {
  auto it = m_connections.find(connection);
  return it != m_connections.end() ? it->second.get() : nullptr;
}

void ServingLanes::Lane::ClientsTurn(MHD_Connection* connection, bool clients) {
  if (Connection* c = Record(connection)) SetWaiting(*c, clients);
}

void ServingLanes::Lane::BodyAnnounced(MHD_Connection* connection, size_t expected) {
  if (Connection* c = Record(connection)) c->bodyExpected = expected;
}

void ServingLanes::Lane::BodyArrived(MHD_Connection* connection, size_t bytes) {
  if (Connection* c = Record(connection)) {
    c->bodyBytes += bytes;
    SetWaiting(*c, true);
  }
}

void ServingLanes::Lane::NotClientsTime(MHD_Connection* connection, Clock::duration time) {
  if (Connection* c = Record(connection)) c->since += time;
}

void ServingLanes::Lane::Linger(MHD_Connection* connection) {
  Connection* c = Record(connection);
  if (c == nullptr) return;
  c->linger = true;
}

void ServingLanes::Lane::Answer(MHD_Connection* connection, int status) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  const char* reason = status == 400   ? "Bad Request"
                       : status == 413 ? "Content Too Large"
                       : status == 503 ? "Service Unavailable"
                                       : "Refused";
  const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                           (status == 503 ? "\r\nRetry-After: 2" : "") +
                           "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  // The client's turn: nothing of an answer is under way, and this small one fits at once.
  send(info->connect_fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  Linger(connection);
}

void ServingLanes::Lane::HeadRead(MHD_Connection* connection) {
  if (Connection* c = Record(connection)) c->headWhole = true;
}

void ServingLanes::Lane::Answering(MHD_Connection* connection) {
  if (Connection* c = Record(connection)) c->answering = true;
}

void ServingLanes::Lane::RefusedAtStop(MHD_Connection* connection) {
  Connection* c = Record(connection);
  if (c == nullptr || c->told) return;
  c->told = true;
  m_lanes.m_toldOpen.fetch_add(1);
  m_lanes.m_stopRefused.fetch_add(1, std::memory_order_relaxed);
}

void ServingLanes::Lane::HungUp(int fd, uint32_t events) {
  auto it = m_bySocket.find(fd);
  if (it == m_bySocket.end()) return;
  // Noticed once: the end stays, and would be told at every wait.
  epoll_ctl(m_waitFd, EPOLL_CTL_DEL, fd, nullptr);
  Connection* c = it->second;
  m_bySocket.erase(it);
  // Looked at once the library has read what came before the end (a whole request may).
  m_hungUp.push_back(HangUp{c->serial, c->handle, (events & (EPOLLHUP | EPOLLERR)) != 0});
}

void ServingLanes::Lane::EndHungUp() {
  size_t kept = 0;
  for (size_t i = 0; i < m_hungUp.size(); ++i) {
    Connection* c = Record(m_hungUp[i].handle);
    if (c == nullptr || c->serial != m_hungUp[i].serial || c->cut) continue;
    int pending = 0;
    if (ioctl(c->fd, FIONREAD, &pending) != 0) pending = 0;
    const bool requestWhole = c->headWhole && c->bodyBytes >= c->bodyExpected;
    if (c->told || (c->waiting && (m_hungUp[i].reset || (!requestWhole && pending == 0)))) {
      // Nothing more can come: its place is free now, whatever the idle time.
      Cut(*c, false, true);
    } else if (c->waiting) {
      m_hungUp[kept++] = m_hungUp[i];  // the library has still to read what came
    } else if (!c->answering && c->request != nullptr && m_lanes.m_requests.Abandon(c->request)) {
      // Its handler had not begun: its request ends unanswered at once, for no one reads it.
      MHD_resume_connection(c->handle);
    }
    // Otherwise its answer is being made or written: the write finds the end.
  }
  m_hungUp.resize(kept);
}

void ServingLanes::Lane::Tell(Connection& c, bool refuse) {
  // Nothing of an answer is under way: a 503 that a client whose request is on its way reads
  // as its answer, then the end; what the client still sends is read until it closes.
  if (refuse) send(c.fd, k503, sizeof k503 - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  shutdown(c.fd, SHUT_WR);
  (refuse ? m_lanes.m_stopRefused : m_lanes.m_stopIdle).fetch_add(1, std::memory_order_relaxed);
  m_lanes.m_toldOpen.fetch_add(1);
  c.told = true;
  c.linger = true;
  SetWaiting(c, false);
  MHD_set_connection_option(c.handle, MHD_CONNECTION_OPTION_TIMEOUT, 1u);
}

void ServingLanes::Lane::SweepAtStop() {
  const auto answersFor = static_cast<unsigned>((m_lanes.m_answersForMs.load() + 999) / 1000) + 2;
  for (auto& [handle, c] : m_connections) {
    if (c->cut || c->told) continue;
    if (c->headWhole) {
      // Under way: the stop's time for answers bounds it, not the library's idle time.
      MHD_set_connection_option(handle, MHD_CONNECTION_OPTION_TIMEOUT, answersFor);
      m_lanes.m_stopUnderWay.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    int pending = 0;
    if (ioctl(c->fd, FIONREAD, &pending) != 0) pending = 0;
    // Between requests with nothing sent since: closed. A head begun, or a connection that
    // brought none yet (its client writes it when it sees its connect done): refused.
    Tell(*c, c->begun || !c->served || pending > 0);
  }
}

void ServingLanes::Lane::EndUnderWayHere() {
  std::vector<MHD_Connection*> resumed;
  for (auto& [handle, c] : m_connections) {
    // An answer being written goes on until the end.
    if (c->cut || c->told || c->answering) continue;
    int pending = 0;
    if (ioctl(c->fd, FIONREAD, &pending) != 0) pending = 0;
    if (!c->headWhole) {
      Tell(*c, c->begun || !c->served || pending > 0);
      continue;
    }
    // A body still coming, or a handler not done: nothing of its answer is written.
    if (!c->waiting && c->request != nullptr && m_lanes.m_requests.Abandon(c->request)) resumed.push_back(handle);
    Tell(*c, true);
  }
  for (MHD_Connection* handle : resumed) MHD_resume_connection(handle);
}

void ServingLanes::Lane::LibraryLog(void* cls, const char* format, va_list) {
  // A Content-Length the library cannot read it answers itself, before the request code sees
  // the head, and writes its answer's head twice (the second as the start of a body the first
  // announced): a strict client, or a proxy, reads a broken answer. Its own answer is
  // written here instead, once, and the library's then finds the socket ended for writing.
  if (format == nullptr || std::strstr(format, "Content-Length") == nullptr) return;
  const bool tooLarge = std::strstr(format, "Too large") != nullptr;
  if (!tooLarge && std::strstr(format, "Failed to parse") == nullptr) return;
  auto* lane = static_cast<Lane*>(cls);
  // The connection whose head the library is reading: its head is in, and no access call
  // came for it yet. Any other whose request began is still sending its head.
  MHD_Connection* reading = nullptr;
  for (const auto& [handle, c] : lane->m_connections) {
    if (!c->begun || c->accessed || c->cut ||
        MHD_get_connection_info(handle, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE) == nullptr)
      continue;
    if (reading != nullptr) return;  // not told apart: the library's answer goes out
    reading = handle;
  }
  if (reading == nullptr) return;
  lane->Answer(reading, tooLarge ? 413 : 400);
  const MHD_ConnectionInfo* info = MHD_get_connection_info(reading, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info != nullptr) shutdown(info->connect_fd, SHUT_WR);
}

void ServingLanes::Lane::Refuse(int fd) {
  // Written before the client's request may have come: a busy client writes it when it sees
  // its connect done and reads this as the answer. What it sent already is read, so that the
  // close sends no reset that would lose the answer.
  send(fd, k503, sizeof k503 - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  char buffer[4096];
  for (int i = 0; i < 4 && recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++i) {
  }
  close(fd);
}

void ServingLanes::Lane::Drain(int fd, bool force) {
  auto it = m_lingering.find(fd);
  if (it == m_lingering.end()) return;
  bool ended = force;
  char buffer[16384];
  for (int i = 0; i < 64 && !ended; ++i) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      it->second.drained += static_cast<size_t>(n);
      ended = it->second.drained > kMostDrained;
      continue;
    }
    ended = n == 0 || (errno != EAGAIN && errno != EINTR);
    break;
  }
  if (!ended) return;
  epoll_ctl(m_waitFd, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  m_lanes.Release(*it->second.record);
  m_lingering.erase(it);
  m_lanes.m_lingerCount.fetch_sub(1, std::memory_order_relaxed);
}

void ServingLanes::Lane::EndLingersDue() {
  const auto now = Clock::now();
  std::vector<int> due;
  for (const auto& [fd, lingering] : m_lingering)
    if (lingering.until <= now) due.push_back(fd);
  for (int fd : due) Drain(fd, true);
}

void ServingLanes::Lane::SetWaiting(Connection& c, bool waiting) {
  if (c.waiting) m_waiting.erase({c.deadline, &c});
  c.waiting = waiting && !c.cut;  // a cut one only waits for the library to close it
  if (c.waiting) {
    // The whole request must be in by then: its time, and more for each body byte at the
    // minimum rate.
    const WebLimits& limits = m_lanes.m_limits;
    const auto perByte = std::chrono::nanoseconds(1'000'000'000) / std::max<size_t>(limits.minimumRate, 1);
    c.deadline = Ticks(c.since + limits.requestTime + std::chrono::duration_cast<Clock::duration>(perByte * c.bodyBytes));
    m_waiting.emplace(c.deadline, &c);
  }
}

void ServingLanes::Lane::Cut(Connection& c, bool timedOut, bool gone) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c.handle, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info != nullptr && gone) {
    shutdown(info->connect_fd, SHUT_RDWR);
  } else if (info != nullptr) {
    // The client's turn, so nothing of an answer is under way: a request that began, or a
    // connection that never brought one, learns why it is closed.
    if (timedOut && (c.begun || !c.served)) send(info->connect_fd, k408, sizeof k408 - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    // Its place taken by a newcomer: a 503 it can read rather than a bare close, whether its
    // request is under way (a head or a body still owed) or not sent yet. A busy client sees
    // its connect done well after the kernel made it (a crowd's, 100 ms after connect()) and
    // writes its request then: it reads this as the answer to it. (A kept-alive connection
    // between requests is never cut for a newcomer.)
    if (!timedOut && (c.bodyExpected > 0 || c.begun || !c.served))
      send(info->connect_fd, k503, sizeof k503 - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    // Shut down, not closed: the library sees the end at once, closes the socket itself and
    // announces it, and no descriptor is reused meanwhile.
    shutdown(info->connect_fd, SHUT_RDWR);
  }
  MHD_set_connection_option(c.handle, MHD_CONNECTION_OPTION_TIMEOUT, 1u);
  SetWaiting(c, false);
  c.cut = true;
  m_lanes.Cutting(c.proxy);
}

void ServingLanes::Lane::Rank(bool atBound) {
  // What each waiting connection still owes against its bound: the body bytes still to come
  // (at least one, for a head) over the time it has left; a kept-alive connection between
  // requests owes nothing and goes last. A connection younger than the grace is left alone:
  // it may be the client whose request is on its way. At the bound of sockets open, where
  // newcomers come faster than connections grow old, a young one can go as well once the
  // library has read what it sent (a client that sends its request at once is being served).
  m_ranking.clear();
  m_taken = 0;
  const auto now = Clock::now();
  Clock::rep nextOld = std::numeric_limits<Clock::rep>::max(), nextOldProxy = nextOld;
  for (const auto& [deadline, c] : m_waiting) {
    if (now - c->arrived < m_lanes.m_limits.grace && !(atBound && c->arrived < m_runStarted)) {
      const Clock::rep old = Ticks(c->arrived + m_lanes.m_limits.grace);
      nextOld = std::min(nextOld, old);
      if (c->proxy) nextOldProxy = std::min(nextOldProxy, old);
      continue;
    }
    const double left = std::max(std::chrono::duration<double>(Clock::duration(deadline - Ticks(now))).count(), 0.001);
    const double bytes = c->bodyExpected > c->bodyBytes ? static_cast<double>(c->bodyExpected - c->bodyBytes)
                         : c->served && !c->begun     ? 0.0
                                                      : 1.0;
    m_ranking.push_back(Candidate{bytes / left, c->handle, c->serial, c->since, c->proxy});
  }
  std::sort(m_ranking.begin(), m_ranking.end(), [](const Candidate& a, const Candidate& b) { return a.owed > b.owed; });
  m_nextOld.store(nextOld, std::memory_order_relaxed);
  m_nextOldProxy.store(nextOldProxy, std::memory_order_relaxed);
  PublishRanking();
}

void ServingLanes::Lane::PublishRanking() {
  while (m_taken < m_ranking.size() && m_ranking[m_taken].handle == nullptr) ++m_taken;
  double worst = kNone, worstProxy = kNone;
  unsigned all = 0, proxies = 0;
  for (size_t i = m_taken; i < m_ranking.size(); ++i) {
    const Candidate& c = m_ranking[i];
    if (c.handle == nullptr) continue;
    if (c.owed <= 0) break;  // kept-alive connections between requests: never given up
    if (all++ == 0) worst = c.owed;
    if (c.proxy && proxies++ == 0) worstProxy = c.owed;
  }
  m_worst.store(worst, std::memory_order_relaxed);
  m_worstProxy.store(worstProxy, std::memory_order_relaxed);
  m_candidates.store(all, std::memory_order_relaxed);
  m_proxyCandidates.store(proxies, std::memory_order_relaxed);
}

ServingLanes::Connection* ServingLanes::Lane::NextCandidate(bool proxyOnly) {
  for (size_t i = m_taken; i < m_ranking.size(); ++i) {
    Candidate& candidate = m_ranking[i];
    if (candidate.handle == nullptr || (proxyOnly && !candidate.proxy)) continue;
    // Worst first: the rest owe nothing either (kept-alive between requests), and stay.
    if (candidate.owed <= 0) return nullptr;
    Connection* c = Record(candidate.handle);
    candidate.handle = nullptr;
    // Still the same connection, and still the same turn of the client's.
    if (c != nullptr && c->serial == candidate.serial && c->since == candidate.since && c->waiting && !c->cut)
      return c;
  }
  return nullptr;
}

void ServingLanes::Lane::PayOwedPlaces() {
  bool paid = false;
  for (bool proxyOnly : {true, false}) {
    const unsigned owed = (proxyOnly ? m_owedProxy : m_owed).exchange(0);
    if (owed == 0) continue;
    paid = true;
    bool fresh = false;
    for (unsigned n = 0; n < owed; ++n) {
      Connection* c = NextCandidate(proxyOnly);
      // A ranking of a while ago misses the connections that have passed their grace since.
      if (c == nullptr && !fresh) {
        Rank();
        fresh = true;
        c = NextCandidate(proxyOnly);
      }
      if (c == nullptr) break;  // the rest are asked again once there are candidates
      Cut(*c, false);
    }
    m_lanes.Settle(proxyOnly, owed);
  }
  if (paid) PublishRanking();
}

void ServingLanes::Lane::Sweep() {
  // Requests over their time or under the minimum rate, and kept-alive connections that
  // brought no new request in that time.
  const Clock::rep now = Ticks(Clock::now());
  // At a stop a request under way is refused as the stop's, not timed out.
  while (!m_waiting.empty() && m_waiting.begin()->first < now) {
    Connection& c = *m_waiting.begin()->second;
    if (m_lanes.m_closing.load() && c.headWhole)
      Tell(c, true);
    else
      Cut(c, true);
  }
  EndLingersDue();
  Rank();
  // Places newcomers are owed that no lane had a candidate for until now.
  m_lanes.AskForPlaces();
  if (this == m_lanes.m_lanes.front().get()) m_lanes.m_requests.Swept();
}

void ServingLanes::Lane::ReleaseClosed() {
  for (const auto& c : m_closed) m_lanes.Release(*c);
  m_closed.clear();
}

void ServingLanes::Lane::Listen(bool on) {
  if (on == m_listening) return;
  // One lane woken per new connection, not all of them.
  epoll_event listening{};
  listening.events = EPOLLIN | EPOLLEXCLUSIVE;
  listening.data.fd = m_lanes.m_listenFd;
  if (epoll_ctl(m_waitFd, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, m_lanes.m_listenFd, &listening) == 0) m_listening = on;
}

bool ServingLanes::Lane::MakeRoom(bool& ranked, int wanted) {
  // A kept-alive connection between requests is not closed for a newcomer: where no
  // connection owes bytes, newcomers wait in the kernel until a place is free.
  // As many as this wake may still take newcomers, so that the library closes them in one run.
  unsigned cut = 0;
  for (int n = 0; n < wanted; ++n) {
    if (!ranked) {
      Rank(true);
      ranked = true;
    }
    Connection* c = NextCandidate(false);
    if (c == nullptr) break;
    Cut(*c, false);
    ++cut;
  }
  if (cut == 0) {
    // Refused connections answered already come next: their sockets close now.
    std::vector<int> answered;
    for (const auto& [fd, lingering] : m_lingering)
      if (answered.size() < static_cast<size_t>(wanted)) answered.push_back(fd);
    for (int fd : answered) Drain(fd, true);
    return !answered.empty() && m_lanes.HasRoom();
  }
  // The library closes them now, and their places are free.
  m_runStarted = Clock::now();
  MHD_run(m_daemon);
  ReleaseClosed();
  PublishRanking();
  return m_lanes.HasRoom();
}

unsigned ServingLanes::Queued() const {
  // For a listening socket the kernel gives the length of its queue of newcomers as the
  // count of unacknowledged segments.
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(m_listenFd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  return info.tcpi_unacked;
}

void ServingLanes::WakeAfter(const Lane& lane) {
  for (size_t i = 0; i < m_lanes.size(); ++i)
    if (m_lanes[i].get() == &lane) {
      if (m_lanes.size() < 2) return;
      // Woken through its wake-up: the kernel wakes one waiting lane for a newcomer, and the
      // others' waits may not show the listening socket ready.
      Lane& next = *m_lanes[(i + 1) % m_lanes.size()];
      next.m_acceptAsked.store(true, std::memory_order_relaxed);
      next.Wake();
      return;
    }
}

void ServingLanes::Lane::AcceptNew() {
  bool ranked = false;
  // The kernel's queue is emptied at every wake, each lane taking its share of what waits
  // there: a newcomer left in it waits behind every one that came before it, where taken it
  // waits by the service's own rules (by turns among the addresses for a handler). Taken a
  // few at a wake, with the library's turn for every open connection between, up to 1,850 of
  // a crowd of 2,000 waited there on four busy processors (700 now).
  const unsigned lanes = static_cast<unsigned>(m_lanes.m_lanes.size());
  const unsigned share = std::max<unsigned>(kAcceptsPerWake, (m_lanes.Queued() + lanes - 1) / lanes);
  bool emptied = false;
  for (unsigned i = 0; i < share; ++i) {
    // Every socket that may be open is: the worst-ranked connection makes room for the
    // newcomer, or, where none can go, newcomers are sorted by their address's share in the
    // places kept for it, and once those are taken wait in the kernel until one is free.
    bool sorting = false;
    const int wanted = static_cast<int>(std::min<unsigned>(kAcceptsPerWake, share - i));
    if (!m_lanes.Reserve() && !(MakeRoom(ranked, wanted) && m_lanes.Reserve())) {
      if (!m_lanes.Reserve(true)) {
        Listen(false);
        return;
      }
      sorting = true;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(m_lanes.m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      m_lanes.Unreserve();
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        // Out of descriptors: the worst-ranked connection gives its descriptor, as at the
        // ceiling, or, where none can, the newcomer is answered 503 on the one kept for it.
        if (MakeRoom(ranked, 1) || m_lanes.RefuseWithSpare(m_lanes.m_listenFd)) continue;
        // None kept either: the newcomer stays ready in the kernel, so listening on would
        // wake every serving thread again at once, over and over. They listen again once a
        // connection has closed, or a short while later (the process's other files).
        m_lanes.m_filesShortUntil.store(Ticks(Clock::now() + kFilesShortRetry), std::memory_order_relaxed);
        Listen(false);
      }
      emptied = true;  // none left (another lane took it), or out of descriptors
      break;
    }
    const auto* address = reinterpret_cast<const sockaddr*>(&peer);
    const std::string numeric = NumericAddress(address, length);
    if (sorting && m_lanes.HoldsItsShare(numeric)) {
      m_lanes.Unreserve();
      Refuse(fd);
      continue;
    }
    if (m_lanes.Admit(numeric) == Admission::Refused) {
      // Its address (or the proxy) holds its cap: told so, never a bare end.
      Refuse(fd);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_startedNow = nullptr;
    // The library closes the socket when it cannot take it; what it announced it also ends,
    // and the place it held is free once that is released.
    if (MHD_add_connection(m_daemon, fd, address, length) != MHD_YES && m_startedNow == nullptr)
      m_lanes.Released(numeric, m_lanes.IsProxy(numeric), false);
    ReleaseClosed();
    m_lanes.AskForPlaces();
  }
  // More came than this lane's share: the next lane takes its own.
  if (!emptied) m_lanes.WakeAfter(*this);
}

void ServingLanes::Lane::ServeLoop() {
  auto nextSweep = Clock::now();
  epoll_event events[64];
  while (!m_lanes.m_stop.load()) {
    const bool filesShort = m_lanes.FilesShort(), closing = m_lanes.m_closing.load();
    if (!m_listening && !filesShort && !closing && m_lanes.m_open.load() && m_lanes.HasRoom(true)) Listen(true);
    if (m_listening && (filesShort || closing)) Listen(false);
    MHD_UNSIGNED_LONG_LONG libraryMs = 0;
    const auto sweepMs = static_cast<MHD_UNSIGNED_LONG_LONG>(std::max<long long>(m_lanes.m_limits.sweep.count(), 1));
    int waitMs = static_cast<int>(sweepMs);
    if (MHD_get_timeout(m_daemon, &libraryMs) == MHD_YES) waitMs = static_cast<int>(std::min(libraryMs, sweepMs));
    int n = epoll_wait(m_waitFd, events, 64, waitMs);
    bool incoming = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == m_wakeFd) {
        uint64_t count;
        [[maybe_unused]] ssize_t r = read(m_wakeFd, &count, sizeof count);
      } else if (events[i].data.fd == m_lanes.m_listenFd) {
        incoming = true;
      } else if (m_lingering.count(events[i].data.fd) != 0) {
        Drain(events[i].data.fd, false);
      } else {
        HungUp(events[i].data.fd, events[i].events);
      }
    }
    if (m_acceptAsked.exchange(false, std::memory_order_relaxed) && m_listening) incoming = true;
    if (incoming && !m_lanes.m_stop.load() && !m_lanes.m_closing.load()) AcceptNew();
    if (!m_sweptAtStop && m_lanes.m_closing.load()) {
      m_sweptAtStop = true;
      SweepAtStop();
    }
    if (!m_endedHere && m_lanes.m_ending.load()) {
      m_endedHere = true;
      EndUnderWayHere();
    }
    PayOwedPlaces();
    // The library handles its ready sockets, its time-outs, the resumed connections and
    // the ones cut, and closes what has ended.
    m_runStarted = Clock::now();
    MHD_run(m_daemon);
    ReleaseClosed();
    if (!m_hungUp.empty()) {
      EndHungUp();
      m_runStarted = Clock::now();
      MHD_run(m_daemon);
      ReleaseClosed();
    }
    if (m_endedHere && !m_endedCounted) {
      m_endedCounted = true;
      m_lanes.m_lanesEnded.fetch_add(1);
    }
    if (Clock::now() >= nextSweep) {
      Sweep();
      nextSweep = Clock::now() + m_lanes.m_limits.sweep;
    }
  }
}

bool ServingLanes::Lane::StartLibrary() {
  // Each lane's library may hold every connection: the ceiling is kept across lanes here.
  const unsigned libraryLimit =
      m_lanes.m_limits.libraryConnections > 0 ? m_lanes.m_limits.libraryConnections : m_lanes.m_ceiling + m_lanes.m_slack;
  // The library's own reading of heads is left at its default: it passes a header name
  // holding white space on as sent (at every level of its strictness), and the request code
  // refuses that itself.
  // Its messages are read for the one answer it writes wrong (see LibraryLog), and dropped.
  m_daemon = MHD_start_daemon(MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG,
                              0, nullptr, nullptr, &Lane::AccessCall, this, MHD_OPTION_EXTERNAL_LOGGER,
                              &Lane::LibraryLog, this, MHD_OPTION_CONNECTION_LIMIT, libraryLimit,
                              MHD_OPTION_CONNECTION_TIMEOUT, m_lanes.m_limits.idleSeconds,
                              MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
                              MHD_OPTION_NOTIFY_CONNECTION, &Lane::Notify, this, MHD_OPTION_URI_LOG_CALLBACK,
                              &Lane::RequestLine, this, MHD_OPTION_NOTIFY_COMPLETED, &Lane::Completed, this,
                              MHD_OPTION_END);
  if (m_daemon == nullptr) return false;
  const MHD_DaemonInfo* epollInfo = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_waitFd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = m_wakeFd;
  epoll_event library{};
  library.events = EPOLLIN;
  library.data.fd = epollInfo != nullptr ? epollInfo->epoll_fd : -1;
  if (epollInfo == nullptr || m_wakeFd < 0 || m_waitFd < 0 || epoll_ctl(m_waitFd, EPOLL_CTL_ADD, m_wakeFd, &wake) != 0 ||
      epoll_ctl(m_waitFd, EPOLL_CTL_ADD, library.data.fd, &library) != 0)
    return false;
  // Listening is tried here, and begins for good once the lanes are opened.
  Listen(true);
  const bool listens = m_listening;
  Listen(false);
  return listens;
}

void ServingLanes::Lane::Notify(void* cls, MHD_Connection* connection, void** socketContext,
                                MHD_ConnectionNotificationCode code) {
  auto* lane = static_cast<Lane*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto record = std::make_unique<Connection>();
    record->handle = connection;
    record->serial = ++lane->m_lanes.m_serials;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const sockaddr* address = info != nullptr ? info->client_addr : nullptr;
    record->address = NumericAddress(address, AddressLength(address));
    record->proxy = lane->m_lanes.IsProxy(record->address);
    record->arrived = record->since = Clock::now();
    *socketContext = record.get();
    lane->m_startedNow = record.get();
    // Its client's end (a close or a reset) is told at once, whatever the library waits for.
    const MHD_ConnectionInfo* socketInfo = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (socketInfo != nullptr) {
      record->fd = socketInfo->connect_fd;
      epoll_event end{};
      end.events = EPOLLRDHUP;
      end.data.fd = record->fd;
      if (epoll_ctl(lane->m_waitFd, EPOLL_CTL_ADD, record->fd, &end) == 0) lane->m_bySocket[record->fd] = record.get();
    }
    lane->SetWaiting(*record, true);
    lane->m_connections[connection] = std::move(record);
    return;
  }
  auto it = lane->m_connections.find(connection);
  if (it == lane->m_connections.end()) return;
  lane->SetWaiting(*it->second, false);
  if (lane->m_bySocket.erase(it->second->fd) != 0) epoll_ctl(lane->m_waitFd, EPOLL_CTL_DEL, it->second->fd, nullptr);
  // The library closes the socket after this call: a refused one is kept open by a copy.
  int kept = -1;
  if (it->second->linger) {
    // At a stop every connection closes this way, each copy taking the place of the
    // library's descriptor closed just after.
    if (lane->m_lanes.m_lingerCount.fetch_add(1, std::memory_order_relaxed) < kMostLingering ||
        lane->m_lanes.m_closing.load()) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info != nullptr) kept = fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0);
    }
    if (kept < 0) lane->m_lanes.m_lingerCount.fetch_sub(1, std::memory_order_relaxed);
  }
  if (kept >= 0) {
    // The answer is out: the end follows it, and what the client still sends is read.
    shutdown(kept, SHUT_WR);
    epoll_event readable{};
    readable.events = EPOLLIN | EPOLLRDHUP;
    readable.data.fd = kept;
    epoll_ctl(lane->m_waitFd, EPOLL_CTL_ADD, kept, &readable);
    lane->m_lingering[kept] = Lingering{Clock::now() + kLinger, std::move(it->second)};
    lane->m_connections.erase(it);
    *socketContext = nullptr;
    return;
  }
  // Released once the library has closed the socket, after its turn.
  lane->m_closed.push_back(std::move(it->second));
  lane->m_connections.erase(it);
  *socketContext = nullptr;
}

void* ServingLanes::Lane::RequestLine(void* cls, const char* uri, MHD_Connection* connection) {
  auto* lane = static_cast<Lane*>(cls);
  void* request = lane->m_lanes.m_requests.RequestBegins(*lane, connection, uri);
  if (Connection* c = lane->Record(connection)) {
    c->begun = true;
    c->request = request;
  }
  return request;
}

MHD_Result ServingLanes::Lane::AccessCall(void* cls, MHD_Connection* connection, const char*, const char* method,
                                          const char* version, const char* uploadData, size_t* uploadDataSize,
                                          void** requestContext) {
  auto* lane = static_cast<Lane*>(cls);
  if (Connection* c = lane->Record(connection)) c->accessed = true;
  return lane->m_lanes.m_requests.Access(*lane, connection, method, version, uploadData, uploadDataSize,
                                         requestContext);
}

void ServingLanes::Lane::Completed(void* cls, MHD_Connection* connection, void** requestContext,
                                   MHD_RequestTerminationCode code) {
  auto* lane = static_cast<Lane*>(cls);
  lane->m_lanes.m_requests.RequestEnded(*requestContext);
  *requestContext = nullptr;
  if (Connection* c = lane->Record(connection)) {
    ServingLanes& lanes = lane->m_lanes;
    // What the stop did, as the client read it; those the lane answered itself are counted.
    if (lanes.m_closing.load() && c->headWhole && !c->told) {
      if (!c->answering)
        lanes.m_stopLeft.fetch_add(1, std::memory_order_relaxed);
      else
        (code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? lanes.m_stopAnswered : lanes.m_stopCut)
            .fetch_add(1, std::memory_order_relaxed);
    }
    c->request = nullptr;
    c->headWhole = false;
    c->answering = false;
    // Kept alive: the wait for the next request begins.
    c->since = Clock::now();
    c->bodyBytes = 0;
    c->bodyExpected = 0;
    c->begun = false;
    c->accessed = false;
    c->served = true;
    lane->SetWaiting(*c, true);
  }
}

}  // namespace platform::web

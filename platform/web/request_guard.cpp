/*
 * Turns one request's headers and peer address into Allow, Unauthorized or Forbidden. The
 * constructor works out once which host names and which public origin stand for this server; they
 * do not change afterwards and are read without a lock. Check looks at the credentials or the
 * loopback peer first, then the Host, then where the request came from, comparing texts only once
 * both sides are in one normal form. Authorized goes through the remembered header, the throttle
 * and the password hash in that order, and its refusals feed a log window. The remembered header
 * and the log window have separate locks, which are not held together.
 */
#include "platform/web/request_guard.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/web/web_log.h"

namespace platform::web {

namespace {

// Compares without an early exit, so the time taken tells nothing of where texts differ.
bool SameText(const std::string& a, const std::string& b) {
  // A difference in length is noted here and the common part is still compared in full, so "abc"
  // against "abcd" ends with diff 1 although every compared byte matches.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Collects six bits per character and emits a byte whenever eight are ready. For "YTpi" the first
// two values, 24 and 19, make 1555 in 12 bits; shifted right by 4 that is 97, "a", and the whole
// gives "a:b". A character outside the alphabet, white space included, makes the result nullopt;
// empty text decodes to an empty string.
std::optional<std::string> DecodeBase64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    int v = value(text[i]);
    if (v < 0) return std::nullopt;
    // Old bits run off the top of the unsigned value harmlessly: at most 13 bits are waiting here,
    // and the mask below picks out the next byte.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // After the first "=" only more of them may follow. Their number is not checked, and bits left
  // over that do not fill a byte are dropped.
  for (; i < text.size(); ++i)
    if (text[i] != '=') return std::nullopt;
  return out;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The host of "scheme://host[:port][/...]" or of a Host header "host[:port]", lower case;
// IPv6 addresses keep their brackets.
std::string HostPart(std::string text) {
  size_t scheme = text.find("://");
  if (scheme != std::string::npos) text = text.substr(scheme + 3);
  size_t end;
  if (!text.empty() && text[0] == '[') {
    end = text.find(']');
    end = end == std::string::npos ? text.size() : end + 1;
  } else {
    // A bare IPv6 address ends at its first colon, so "::1" gives an empty host; callers have to
    // bracket it.
    end = text.find_first_of(":/?#");
    if (end == std::string::npos) end = text.size();
  }
  return Lower(text.substr(0, end));
}

int DefaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

// "host[:port]" in one form: lower case, the scheme's default port left out. Empty when
// the text is not an authority (no host, a port that is not a number, user info, a path).
std::string NormalAuthority(const std::string& authority, const std::string& scheme) {
  if (authority.empty() || authority.find_first_of("@/?#\\ \t") != std::string::npos) return "";
  std::string host = HostPart(authority);
  if (host.empty() || host == "[]") return "";
  // Cutting by the host's length works because HostPart only changes case here: the test above has
  // already refused "/", so no scheme can have been removed.
  std::string rest = authority.substr(host.size());
  int port = DefaultPort(scheme);
  if (!rest.empty()) {
    // At most a colon and five digits pass, so the sum below stays at or under 99999 and cannot
    // overflow before its range is tested.
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return "";
    port = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return "";
      port = port * 10 + (rest[i] - '0');
    }
    if (port == 0 || port > 65535) return "";
  }
  // The port is written back from its number, so leading zeros vanish too: with https, "Box:0443"
  // becomes "box", while with http it becomes "box:443".
  return port == DefaultPort(scheme) ? host : host + ":" + std::to_string(port);
}

// The origin of an Origin header or of a URL ("scheme://authority"), normalised; empty when
// there is none ("null", no scheme, not http or https).
std::string NormalOrigin(const std::string& text) {
  size_t sep = text.find("://");
  if (sep == std::string::npos) return "";
  std::string scheme = Lower(text.substr(0, sep));
  if (scheme != "http" && scheme != "https") return "";
  std::string rest = text.substr(sep + 3);
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string normal = NormalAuthority(authority, scheme);
  return normal.empty() ? "" : scheme + "://" + normal;
}

bool IsWildcard(const std::string& bind) { return bind.empty() || bind == "0.0.0.0" || bind == "::" || bind == "[::]"; }

std::string Bracketed(const std::string& address) {
  return address.find(':') != std::string::npos && address[0] != '[' ? "[" + address + "]" : address;
}

// Every address of this machine's interfaces, IPv6 ones in brackets.
std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  // On failure the list is empty, and the server is then known only by its other names.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface without an address is listed with a null pointer.
    if (a->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
      out.emplace_back(text);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
      out.push_back(Bracketed(Lower(text)));
    }
  }
  freeifaddrs(list);
  return out;
}


// Addresses a refusal summary tells apart; beyond them it says "at least".
constexpr size_t kMaxSummaryAddresses = 65536;

}  // namespace

RequestGuard::RequestGuard(const WebSettings& settings) : RequestGuard(settings, settings.port) {}

// Members are initialised in the order the class declares them: m_throttle copies the clock before
// m_now takes it by move. Declaring m_now ahead of m_throttle would hand the throttle an empty
// function.
RequestGuard::RequestGuard(const WebSettings& settings, int port, LoginThrottle::Limits limits,
                           std::function<LoginThrottle::Clock::time_point()> now)
    : m_bAccount(settings.HasAccount()),
      m_sUser(settings.user),
      m_sPasswordHash(settings.passwordHash),
      m_iPort(port),
      m_sReverseProxy(ProxyAddress(settings)),
      m_throttle(limits, now),
      m_now(std::move(now)),
      m_logWindow(limits.logWindow) {
  const std::string bind = Lower(Trim(settings.bindAddress));
  if (!IsWildcard(bind)) m_names.push_back(Bracketed(bind));
  const bool loopback = IsLoopback(bind) || bind == "localhost";
  if (IsWildcard(bind) || loopback)
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) m_names.emplace_back(name);
  // A server bound to loopback does not answer to the machine's host name. The buffer's last byte
  // is kept out of the call, so the name ends in a zero even when it is cut short.
  if (!loopback) {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') m_names.push_back(Lower(name));
  }
  // Read once, at construction: an address the machine gains later is not added to the names.
  if (IsWildcard(bind))
    for (auto& address : InterfaceAddresses()) m_names.push_back(address);
  m_sPublicOrigin = NormalOrigin(Trim(settings.publicOrigin));
  if (!m_sPublicOrigin.empty()) m_sPublicAuthority = m_sPublicOrigin.substr(m_sPublicOrigin.find("://") + 3);
}

bool RequestGuard::KnownAuthority(const std::string& authority) const {
  if (authority.empty()) return false;
  if (!m_sPublicAuthority.empty() && authority == m_sPublicAuthority) return true;
  std::string host = HostPart(authority);
  // The authority arrives normalised for http, where port 80 is left out, so the expected text is
  // built the same way. Bound to 8080, "box:8080" matches and plain "box" does not; bound to 80,
  // it is the other way round.
  std::string own = m_iPort == 80 ? host : host + ":" + std::to_string(m_iPort);
  if (authority != own) return false;
  return std::find(m_names.begin(), m_names.end(), host) != m_names.end();
}

std::string RequestGuard::OwnOrigin(const std::string& authority) const {
  if (!m_sPublicAuthority.empty() && authority == m_sPublicAuthority) return m_sPublicOrigin;
  return "http://" + authority;
}

std::string RequestGuard::ClientAddress(const Facts& request) const {
  if (m_sReverseProxy.empty() || request.peerAddress != m_sReverseProxy || Trim(request.forwardedFor).empty())
    return request.peerAddress;
  // The proxy appends the address it was reached from; what comes before is the client's say.
  const std::string& list = request.forwardedFor;
  const size_t comma = list.rfind(',');
  return Trim(comma == std::string::npos ? list : list.substr(comma + 1));
}

// Tries the cheapest answer first: the remembered header, then the throttle, then the slow hash.
// TryCheck takes its place before the hash is computed, so many guesses sent at once cannot all be
// checked before the first is counted; a right one gives its place back through Right.
bool RequestGuard::Authorized(const Facts& request) {
  // No credentials at all is a browser's first request, not a guess.
  if (Trim(request.authorization).empty()) return false;
  {
    // The lock covers only the comparison, so threads do not wait for each other's hashing. The
    // whole header is compared as sent: the same credentials spelled differently, say with
    // "basic", go through the full check again.
    std::lock_guard lock(m_knownLock);
    if (!m_sKnownRight.empty() && SameText(request.authorization, m_sKnownRight)) return true;
  }
  const std::string address = ClientAddress(request);
  const std::string user = BasicUser(request.authorization);
  std::vector<std::string> lines;
  bool right = false;
  if (!m_throttle.TryCheck(address, user)) {
    NoteRefused(address, false, 0, lines);
  } else if (VerifyBasic(request.authorization)) {
    m_throttle.Right(address, user);
    std::lock_guard lock(m_knownLock);
    m_sKnownRight = request.authorization;
    right = true;
  } else {
    NoteRefused(address, true, m_throttle.WrongInWindow(address, user), lines);
  }
  // Written after NoteRefused has released its lock, so slow logging does not hold up other
  // refusals.
  for (const auto& line : lines) WebLog(line);
  return right;
}

// With a 60 s window, refusals at 0, 10 and 65 s go like this: the first is logged by itself and
// opens a window; the second is counted; the third first brings out the summary of one try in 65
// s, then opens a new window and is counted there, since only 55 s have passed since the last
// refusal.
void RequestGuard::NoteRefused(const std::string& address, bool checked, int wrong, std::vector<std::string>& lines) {
  std::lock_guard lock(m_refusalLock);
  const auto now = m_now();
  // An expired window has to be closed before this try is counted, or the try would land in the
  // old summary.
  TakeSummary(now, lines);
  // Decided before m_lastRefused is overwritten. Quiet is measured from the last refusal, not from
  // the window's start, so a steady stream names no further address. The zero time point means
  // there has been no refusal yet.
  const bool quiet = m_lastRefused == LoginThrottle::Clock::time_point{} || now - m_lastRefused >= m_logWindow;
  m_lastRefused = now;
  if (!m_bWindowOpen) {
    m_bWindowOpen = true;
    m_windowOpened = now;
  }
  if (quiet) {
    // The first of a spell names its address; the rest go into the window's summary.
    if (checked)
      lines.push_back("web server: wrong user name or password from " + address + " (" + std::to_string(wrong) +
                      (wrong == 1 ? " time" : " times") + " recently)");
    else
      lines.push_back("web server: too many wrong passwords from " + address + "; further tries are refused unchecked");
    return;
  }
  // Beyond the cap new addresses are dropped to bound the memory, but the tries themselves still
  // count.
  if (m_refusedFrom.size() < kMaxSummaryAddresses) m_refusedFrom.insert(address);
  ++(checked ? m_refusedChecked : m_refusedUnchecked);
}

// Returns true only when a line was added. A window holding nothing but the try already logged by
// name is closed without a line.
bool RequestGuard::TakeSummary(LoginThrottle::Clock::time_point now, std::vector<std::string>& lines, bool early) {
  if (!m_bWindowOpen || (!early && now - m_windowOpened < m_logWindow)) return false;
  const long tries = m_refusedChecked + m_refusedUnchecked;
  if (tries > 0) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m_windowOpened).count();
    const size_t from = m_refusedFrom.size();
    // A try refused unchecked may have held the right password: it is not called wrong.
    const long wrong = m_refusedChecked, unchecked = m_refusedUnchecked;
    lines.push_back("web server: " + std::to_string(wrong) + (wrong == 1 ? " wrong password try" : " wrong password tries") +
                    (unchecked > 0 ? ", and " + std::to_string(unchecked) +
                                         (unchecked == 1 ? " try refused unchecked," : " tries refused unchecked,")
                                   : std::string()) +
                    " from " + (from >= kMaxSummaryAddresses ? "at least " : "") + std::to_string(from) +
                    (from == 1 ? " address" : " addresses") + " in the last " + std::to_string(seconds) + " s");
  }
  // Resets everything together; the next refusal opens a new window with its own start time.
  m_bWindowOpen = false;
  m_refusedFrom.clear();
  m_refusedChecked = m_refusedUnchecked = 0;
  return tries > 0;
}

// False also for a header already found right, although Authorized then answers without hashing.
bool RequestGuard::QuickToCheck(const Facts& request) const {
  return !m_bAccount || Trim(request.authorization).empty();
}

void RequestGuard::FlushRefusals(bool now) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(m_refusalLock);
    TakeSummary(m_now(), lines, now);
  }
  for (const auto& line : lines) WebLog(line);
}

bool RequestGuard::RefusalsDue() {
  std::lock_guard lock(m_refusalLock);
  // A window past its length is due even when no try was counted in it; the flush then just closes
  // it.
  return m_bWindowOpen && m_now() - m_windowOpened >= m_logWindow;
}

// The account test comes first, so a client without valid credentials gets Unauthorized whatever
// its Host. Without an account peerAddress decides, not the forwarded address. The request's
// method plays no part.
RequestGuard::Verdict RequestGuard::Check(const Facts& request) {
  if (m_bAccount) {
    if (!Authorized(request)) return Verdict::Unauthorized;
  } else if (!IsLoopback(request.peerAddress)) {
    return Verdict::Forbidden;
  }
  std::string authority = NormalAuthority(Trim(request.host), "http");
  if (!m_sPublicOrigin.empty()) {
    // A proxy may pass the browser's Host on, with the port of its own scheme.
    std::string proxied = NormalAuthority(Trim(request.host), m_sPublicOrigin.substr(0, m_sPublicOrigin.find("://")));
    if (proxied == m_sPublicAuthority) authority = proxied;
  }
  if (!KnownAuthority(authority)) return Verdict::Forbidden;
  // Placed after the Host test, so a page opened by a link still needs a known host name and skips
  // only the origin tests below.
  if (request.pageNavigation) return Verdict::Allow;
  // A browser names where a request comes from; "none" is the user's own navigation.
  const std::string site = Lower(Trim(request.fetchSite));
  if (!site.empty() && site != "same-origin" && site != "none") return Verdict::Forbidden;
  const std::string own = OwnOrigin(authority);
  // An absent header passes, but one that is present has to match: "null" normalises to an empty
  // text, which never equals the own origin.
  if (!request.origin.empty() && NormalOrigin(Trim(request.origin)) != own) return Verdict::Forbidden;
  if (!request.referer.empty() && NormalOrigin(Trim(request.referer)) != own) return Verdict::Forbidden;
  return Verdict::Allow;
}

RequestGuard::Verdict RequestGuard::Check(const std::string& peerAddress, const std::string& method,
                                          const std::string& authorization, const std::string& origin,
                                          const std::string& host) {
  // Facts is filled by position, so the order must follow its declaration: host comes before
  // origin there, the reverse of this parameter list.
  return Check(Facts{peerAddress, method, authorization, host, origin, "", "", "", false});
}

std::string RequestGuard::ProxyAddress(const WebSettings& settings) { return Trim(settings.reverseProxy); }

bool RequestGuard::IsLoopback(const std::string& address) {
  if (address == "::1") return true;
  std::string v4 = address;
  // The mapped prefix is seven characters long in either case; what follows it is tested as a
  // plain IPv4 text.
  if (strncasecmp(v4.c_str(), "::ffff:", 7) == 0) v4 = v4.substr(7);
  return v4.rfind("127.", 0) == 0;
}

bool RequestGuard::OriginNamesOtherHost(const std::string& origin, const std::string& host) {
  std::string o = Trim(origin);
  // An empty Origin has no "://" either and so counts as another host; a caller that accepts
  // requests without the header has to test for that first.
  if (o == "null" || o.find("://") == std::string::npos) return true;
  std::string originHost = HostPart(o);
  return originHost.empty() || originHost != HostPart(Trim(host));
}

// Only names the throttle's window, before anything is verified. Credentials that cannot be
// decoded share the empty name, and text without a colon is taken whole as the name.
std::string RequestGuard::BasicUser(const std::string& authorization) {
  std::string header = Trim(authorization);
  if (header.size() < 6 || strncasecmp(header.c_str(), "Basic ", 6) != 0) return "";
  auto decoded = DecodeBase64(Trim(header.substr(6)));
  if (!decoded) return "";
  std::string user = decoded->substr(0, decoded->find(':'));
  std::fill(decoded->begin(), decoded->end(), '\0');
  return user;
}

bool RequestGuard::VerifyBasic(const std::string& authorization) const {
  // An account without a usable hash lets nobody in.
  if (m_sPasswordHash.empty()) return false;
  std::string header = Trim(authorization);
  if (header.size() < 6 || strncasecmp(header.c_str(), "Basic ", 6) != 0) return false;
  auto decoded = DecodeBase64(Trim(header.substr(6)));
  if (!decoded) return false;
  // Split at the first colon: the password may hold further ones, the user name none. "a:b:c" is
  // user "a" with password "b:c".
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  std::string user = decoded->substr(0, colon);
  std::string password = decoded->substr(colon + 1);

  // crypt_data is large, so it goes on the heap instead of a serving thread's stack. Each call has
  // its own, which lets several threads hash at the same time, and crypt_r needs it zeroed before
  // first use.
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  // The stored hash doubles as the setting: its beginning tells crypt_r the method and salt, so
  // the right password reproduces the whole text. Failure shows as null or as a text starting with
  // "*", depending on the library.
  const char* hashed = crypt_r(password.c_str(), m_sPasswordHash.c_str(), data.get());
  bool passwordOk = hashed != nullptr && hashed[0] != '*' && SameText(hashed, m_sPasswordHash);
  // The result points into this block, so the comparison has to be finished before it is cleared.
  std::memset(data.get(), 0, sizeof(crypt_data));
  std::fill(password.begin(), password.end(), '\0');
  std::fill(decoded->begin(), decoded->end(), '\0');
  // The user name is compared only after the hashing, and both results are combined at the end, so
  // a wrong name takes as long as a wrong password.
  bool userOk = SameText(user, m_sUser);
  return passwordOk && userOk;
}

}  // namespace platform::web

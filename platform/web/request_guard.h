// Decides whether one request may be served: with an account set, HTTP Basic credentials
// checked against the crypt(3) hash; without one, loopback peers only; a Host header naming
// this server (so a rebound DNS name finds nothing); and nothing sent by a page of another
// origin (scheme, host and port, by Origin, Referer or Sec-Fetch-Site), whatever the method,
// but a link that opens one of the pages.
// Wrong passwords count per client address and user name in a decaying window (the
// throttle); over its limit credentials are refused unchecked, but a credential already
// found right is always served. The first refused try of a quiet spell is logged with its
// address, the later ones as one summary per log window (tries and addresses), so a flood
// of guesses from ever new addresses writes a line a minute. Built once at server start
// and owned by the server; any thread may call.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/web/login_throttle.h"
#include "platform/web/web_settings.h"

namespace platform::web {

class RequestGuard {
 public:
  enum class Verdict { Allow, Unauthorized, Forbidden };

  // What of one request the guard looks at; absent headers are empty.
  struct Facts {
    std::string peerAddress;
    std::string method;
    std::string authorization;
    std::string host;
    std::string origin;
    std::string referer;
    std::string fetchSite;  // Sec-Fetch-Site
    std::string forwardedFor;  // X-Forwarded-For, believed only from the configured reverse proxy
    // The browser opens a page (not a tag) as its top-level document, by a link or a
    // bookmark: a link from another site may lead there, since pages hold no data and
    // cannot be framed; what the page then asks for is checked as usual.
    bool pageNavigation = false;
  };

  // `port` is the port actually bound (settings.port may be 0 for "any").
  RequestGuard(const WebSettings& settings, int port, LoginThrottle::Limits limits = LoginThrottle::Limits(),
               std::function<LoginThrottle::Clock::time_point()> now = &LoginThrottle::Clock::now);
  explicit RequestGuard(const WebSettings& settings);

  // Wrong credentials are logged as above, never the password.
  Verdict Check(const Facts& request);
  // True when Check has no password to check for the request (no account, or no
  // credentials), so that it answers at once.
  bool QuickToCheck(const Facts& request) const;
  // Writes the summary of the refused tries once its window has passed (refusals write it
  // too); the server calls it now and then so that a last window is not held back, and at
  // its stop with `now` for the window still open.
  void FlushRefusals(bool now = false);
  // True when FlushRefusals has a summary to write.
  bool RefusalsDue();
  // The older form: Host given as "name[:port]", no Referer or Sec-Fetch-Site.
  Verdict Check(const std::string& peerAddress, const std::string& method,
                const std::string& authorization, const std::string& origin,
                const std::string& host);

  // The address a request comes from: the peer's, or the last one the configured reverse
  // proxy forwarded when the peer is that proxy.
  std::string ClientAddress(const Facts& request) const;

  // The configured reverse proxy's address, as peers are compared with it ("" when none).
  static std::string ProxyAddress(const WebSettings& settings);
  // 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8.
  static bool IsLoopback(const std::string& address);
  // True when the Origin header names a host other than the one in the Host header
  // ("null" names none and counts as another). Ports and schemes are not compared.
  static bool OriginNamesOtherHost(const std::string& origin, const std::string& host);

 private:
  bool VerifyBasic(const std::string& authorization) const;
  // The Basic credentials' user name ("" when there is none to read).
  static std::string BasicUser(const std::string& authorization);
  bool Authorized(const Facts& request);
  bool KnownAuthority(const std::string& authority) const;
  // The origin a page served through `authority` has ("http://name:port", or the public one).
  std::string OwnOrigin(const std::string& authority) const;

  bool m_bAccount;
  std::string m_sUser;
  std::string m_sPasswordHash;
  int m_iPort;
  std::vector<std::string> m_names;  // host names and addresses a Host header may give
  std::string m_sPublicOrigin;       // normalised; empty when none
  std::string m_sPublicAuthority;
  std::string m_sReverseProxy;

  // Counts one refused try; the lines to log now, if any, are added to `lines`.
  void NoteRefused(const std::string& address, bool checked, int wrong, std::vector<std::string>& lines);
  // With m_refusalLock held: the summary line of the open window once it has passed (with
  // `early`, at once).
  bool TakeSummary(LoginThrottle::Clock::time_point now, std::vector<std::string>& lines, bool early = false);

  LoginThrottle m_throttle;
  const std::function<LoginThrottle::Clock::time_point()> m_now;
  const LoginThrottle::Clock::duration m_logWindow;
  // The refused tries not yet logged; guarded by m_refusalLock.
  std::mutex m_refusalLock;
  bool m_bWindowOpen = false;
  LoginThrottle::Clock::time_point m_windowOpened{};
  LoginThrottle::Clock::time_point m_lastRefused{};
  std::unordered_set<std::string> m_refusedFrom;  // at most kMaxSummaryAddresses
  long m_refusedChecked = 0;
  long m_refusedUnchecked = 0;
  // The last Authorization value found right: served again without a check, so that a
  // full window never locks the owner of the password out.
  std::mutex m_knownLock;
  std::string m_sKnownRight;
};

}  // namespace platform::web

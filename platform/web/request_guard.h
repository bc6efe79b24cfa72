// Decides whether one request may be served: with an account set, HTTP Basic credentials
// checked against the crypt(3) hash; without one, loopback peers only; and no POST whose
// Origin names another host. Built once at server start; any thread may call (no state
// changes after construction).
#pragma once

#include <string>

#include "platform/web/web_settings.h"

namespace platform::web {

class RequestGuard {
 public:
  enum class Verdict { Allow, Unauthorized, Forbidden };

  explicit RequestGuard(const WebSettings& settings);

  Verdict Check(const std::string& peerAddress, const std::string& method,
                const std::string& authorization, const std::string& origin,
                const std::string& host) const;

  // 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8.
  static bool IsLoopback(const std::string& address);
  // True when the Origin header names a host other than the one in the Host header
  // ("null" names none and counts as another). Ports and schemes are not compared.
  static bool OriginNamesOtherHost(const std::string& origin, const std::string& host);

 private:
  bool VerifyBasic(const std::string& authorization) const;

  bool m_bAccount;
  std::string m_sUser;
  std::string m_sPasswordHash;
};

}  // namespace platform::web

#include "platform/web/request_guard.h"

#include <crypt.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

namespace platform::web {

namespace {

// Compares without an early exit, so the time taken tells nothing of where texts differ.
bool SameText(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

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
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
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
    end = text.find_first_of(":/?#");
    if (end == std::string::npos) end = text.size();
  }
  std::string host = text.substr(0, end);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

}  // namespace

RequestGuard::RequestGuard(const WebSettings& settings)
    : m_bAccount(settings.HasAccount()), m_sUser(settings.user), m_sPasswordHash(settings.passwordHash) {}

RequestGuard::Verdict RequestGuard::Check(const std::string& peerAddress, const std::string& method,
                                          const std::string& authorization, const std::string& origin,
                                          const std::string& host) const {
  if (m_bAccount) {
    if (!VerifyBasic(authorization)) return Verdict::Unauthorized;
  } else if (!IsLoopback(peerAddress)) {
    return Verdict::Forbidden;
  }
  if (strcasecmp(method.c_str(), "POST") == 0 && !origin.empty() && OriginNamesOtherHost(origin, host))
    return Verdict::Forbidden;
  return Verdict::Allow;
}

bool RequestGuard::IsLoopback(const std::string& address) {
  if (address == "::1") return true;
  std::string v4 = address;
  if (strncasecmp(v4.c_str(), "::ffff:", 7) == 0) v4 = v4.substr(7);
  return v4.rfind("127.", 0) == 0;
}

bool RequestGuard::OriginNamesOtherHost(const std::string& origin, const std::string& host) {
  std::string o = Trim(origin);
  if (o == "null" || o.find("://") == std::string::npos) return true;
  std::string originHost = HostPart(o);
  return originHost.empty() || originHost != HostPart(Trim(host));
}

bool RequestGuard::VerifyBasic(const std::string& authorization) const {
  // An account without a usable hash lets nobody in.
  if (m_sPasswordHash.empty()) return false;
  std::string header = Trim(authorization);
  if (header.size() < 6 || strncasecmp(header.c_str(), "Basic ", 6) != 0) return false;
  auto decoded = DecodeBase64(Trim(header.substr(6)));
  if (!decoded) return false;
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  std::string user = decoded->substr(0, colon);
  std::string password = decoded->substr(colon + 1);

  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* hashed = crypt_r(password.c_str(), m_sPasswordHash.c_str(), data.get());
  bool passwordOk = hashed != nullptr && hashed[0] != '*' && SameText(hashed, m_sPasswordHash);
  std::memset(data.get(), 0, sizeof(crypt_data));
  std::fill(password.begin(), password.end(), '\0');
  std::fill(decoded->begin(), decoded->end(), '\0');
  bool userOk = SameText(user, m_sUser);
  return passwordOk && userOk;
}

}  // namespace platform::web
